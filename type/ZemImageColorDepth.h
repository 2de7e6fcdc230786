#pragma once

// ZemImageColorDepth: the bits per channel of an image texture. An enumeration
// with the operations of type/ZemEnumeration.h, and the OpenGL internal format
// that a depth gives a base pixel format.
//
// value  key      summary                 texture channels
// 0      "8bpc"   "8 bits per channel"    8-bit
// 1      "16bpc"  "16 bits per channel"   16-bit float
// 2      "32bpc"  "32 bits per channel"   32-bit float
// Any other value is written as the empty JSON string and summarised as
// "0 bits per channel".

#include "type/ZemEnumeration.h"

typedef enum : uint32_t {
  ZemImageColorDepth_8 = 0,
  ZemImageColorDepth_16 = 1,
  ZemImageColorDepth_32 = 2,
} ZemImageColorDepth;

ZEM_ENUMERATION_DECLARATIONS(ZemImageColorDepth);

// The internal format of a texture of baseFormat (GL_RGB, GL_BGR and
// GL_YCBCR_422_APPLE give the RGB row, GL_RGBA and GL_BGRA the RGBA row, then
// GL_LUMINANCE and GL_LUMINANCE_ALPHA) at depth: the 8-bit form (GL_RGB,
// GL_RGBA, GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8), or for depths 1 and 2 the
// 16-bit and 32-bit float forms. Any other depth takes the 8-bit form. Any
// other base format logs an error naming it and gives GL_RGB.
ZEM_EXPORT uint32_t ZemImageColorDepth_getGlInternalFormat(uint32_t baseFormat, ZemImageColorDepth depth);
