#pragma once

// zem.image.blend: blends a foreground image over a background image in one
// of the blend modes, at an opacity.

#include "type/ZemBlendMode.h"
#include "type/ZemBoolean.h"
#include "type/ZemImage.h"
#include "type/ZemReal.h"
#include "type/ZemShader.h"

// The instance record, registered with the heap registry (plain free). The
// shader is the blend mode's: made by the first event that has an image,
// again whenever the mode changes, released by the finalisation; none while
// currentBlendMode is -1.
typedef struct ZemImageBlendInstance {
  ZemShader shader;  // retained
  int64_t currentBlendMode;
} ZemImageBlendInstance;

// A new instance (not retained), or null when memory runs out.
void *zem_image_blend__nodeInstanceInit(void);
// blended = a new image (not retained) of the background's size, or the
// foreground's when there is no background, at the deeper of their colour
// depths, the foreground stretched over it; a missing image counts as one
// transparent pixel. No image when neither is given or the render fails.
void zem_image_blend__nodeInstanceEvent(void **instance, ZemImage background, ZemImage foreground,
                                        ZemBlendMode blendMode, ZemReal foregroundOpacity, ZemBoolean replaceOpacity,
                                        ZemImage *blended);
// Drops what the instance holds; the composition releases the instance itself.
void zem_image_blend__nodeInstanceFini(void **instance);
