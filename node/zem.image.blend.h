#pragma once

// zem.image.blend: blends a foreground image over a background image in one
// of the blend modes, at an opacity.

#include "type/ZemBlendMode.h"
#include "type/ZemBoolean.h"
#include "type/ZemImage.h"
#include "type/ZemReal.h"

// The instance: registered with the heap registry, not retained.
void *zem_image_blend__nodeInstanceInit(void);
// blended = the blend; no image when neither image is given.
void zem_image_blend__nodeInstanceEvent(void **instance, ZemImage background, ZemImage foreground,
                                        ZemBlendMode blendMode, ZemReal foregroundOpacity, ZemBoolean replaceOpacity,
                                        ZemImage *blended);
// Drops what the instance holds; the composition releases the instance itself.
void zem_image_blend__nodeInstanceFini(void **instance);
