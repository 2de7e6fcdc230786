#pragma once

// zem.image.get.size: the width and height of an image.

#include "type/ZemImage.h"
#include "type/ZemInteger.h"

// width and height of image in pixels; with no image they are not written
// and keep their previous values.
void zem_image_get_size__nodeEvent(ZemImage image, ZemInteger *width, ZemInteger *height);
