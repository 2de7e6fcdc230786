#pragma once

// zem.image.blur.directional: blurs an image along an angle (degrees).

#include "type/ZemBlurShape.h"
#include "type/ZemBoolean.h"
#include "type/ZemImage.h"
#include "type/ZemReal.h"

// The instance (the blur object): registered with the heap registry, not
// retained. The class has no finalisation: the object's last release frees it.
void *zem_image_blur_directional__nodeInstanceInit(void);
// blurredImage = the blur; no image when image is missing.
void zem_image_blur_directional__nodeInstanceEvent(void **instance, ZemImage image, ZemImage mask, ZemBlurShape shape,
                                                   ZemReal radius, ZemReal angle, ZemBoolean symmetric,
                                                   ZemBoolean expandBounds, ZemReal quality, ZemImage *blurredImage);
