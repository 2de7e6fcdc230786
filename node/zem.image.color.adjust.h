#pragma once

// zem.image.color.adjust: saturation, vibrance, hue, temperature, tint,
// contrast, brightness, exposure and gamma of an image.

#include "type/ZemImage.h"
#include "type/ZemReal.h"

// The instance: registered with the heap registry, not retained.
void *zem_image_color_adjust__nodeInstanceInit(void);
// adjustedImage = the adjusted image; no image when image is missing.
void zem_image_color_adjust__nodeInstanceEvent(void **instance, ZemImage image, ZemReal saturation, ZemReal vibrance,
                                               ZemReal hueShift, ZemReal temperature, ZemReal tint, ZemReal contrast,
                                               ZemReal brightness, ZemReal exposure, ZemReal gamma,
                                               ZemImage *adjustedImage);
// Drops what the instance holds; the composition releases the instance itself.
void zem_image_color_adjust__nodeInstanceFini(void **instance);
