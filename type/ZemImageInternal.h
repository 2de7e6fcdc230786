#pragma once

// What the image type's sources share; not for other modules.

#include "type/ZemImage.h"
#include "type/ZemShader.h"

// Whether pointer is a live image of this process (the heap registry knows
// it as one): for addresses read from text.
bool ZemImage_isLive(const void *pointer);

// A new shader (not retained) that draws the image's pixels as they are,
// upside down when flip is set: the 2D or the rectangle passthru shader by
// the image's texture target. Null, logged, for another target.
ZemShader ZemImage_makePassthruShader(ZemImage image, bool flip);

// Gives a pool texture that no image wraps back to the texture pool.
void ZemImage_returnPoolTexture(uint32_t internalFormat, uint64_t pixelsWide, uint64_t pixelsHigh, uint32_t texture);
