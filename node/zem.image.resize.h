#pragma once

// zem.image.resize: scales an image to a width and height by sizing mode.

#include "type/ZemImage.h"
#include "type/ZemInteger.h"
#include "type/ZemSizingMode.h"

// The instance: registered with the heap registry, not retained.
void *zem_image_resize__nodeInstanceInit(void);
// resizedImage = the resized image: no image when image is missing or when
// width or height lies outside 1 to 65535 (sizes come from arithmetic on
// outside values: NaN, huge and negative products included); the image
// itself when the size is its own.
void zem_image_resize__nodeInstanceEvent(void **instance, ZemImage image, ZemSizingMode sizingMode, ZemInteger width,
                                         ZemInteger height, ZemImage *resizedImage);
// Drops what the instance holds; the composition releases the instance itself.
void zem_image_resize__nodeInstanceFini(void **instance);
