#pragma once

// zem.image.color.adjust: saturation, vibrance, hue, temperature, tint,
// contrast, brightness, exposure and gamma of an image.

#include "type/ZemImage.h"
#include "type/ZemReal.h"

// The instance, with the class's shader "Adjust Image Colors": registered
// with the heap registry (plain free), not retained.
void *zem_image_color_adjust__nodeInstanceInit(void);
// adjustedImage = a new image (not retained) of the image's size and colour
// depth; every value at 0 and gamma at 1 give its colours back. No image when
// image is missing or the render fails.
void zem_image_color_adjust__nodeInstanceEvent(void **instance, ZemImage image, ZemReal saturation, ZemReal vibrance,
                                               ZemReal hueShift, ZemReal temperature, ZemReal tint, ZemReal contrast,
                                               ZemReal brightness, ZemReal exposure, ZemReal gamma,
                                               ZemImage *adjustedImage);
// Drops what the instance holds; the composition releases the instance itself.
void zem_image_color_adjust__nodeInstanceFini(void **instance);
