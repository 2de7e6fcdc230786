/*
 * Ties each colour depth to its key and summary, and to the OpenGL internal format it gives a base
 * pixel format. The enumeration operations are generated from the name table below. The internal
 * format is found in two steps: formatsFor picks a family by the channels of the base format, then
 * the depth picks one member of that family.
 */
#include "type/ZemImageColorDepth.h"

#include <stdlib.h>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlConstantNames.h"
#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemImageColorDepth,
                   "{ \"title\" : \"Image Color Depth\", \"description\" : \"An image's color bit-depth\", "
                   "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemList_ZemImageColorDepth\", \"ZemText\", \"ZemGlPool\" ] }");

namespace {

// Rows carry no value of their own, so their order must follow the enumeration: row 1, "16bpc", is
// ZemImageColorDepth_16.
constexpr ZemEnumerationName names[] = {
    {"8bpc", "8 bits per channel"},
    {"16bpc", "16 bits per channel"},
    {"32bpc", "32 bits per channel"},
};
constexpr ZemEnumerationForms forms{names, {"", "0 bits per channel"}};

// OpenGL's constants, as numbers: the value types need no GL headers.
constexpr uint32_t glRgb = 0x1907, glBgr = 0x80E0, glYcbcr422Apple = 0x85B9;
constexpr uint32_t glRgba = 0x1908, glBgra = 0x80E1;
constexpr uint32_t glLuminance = 0x1909, glLuminanceAlpha = 0x190A;

// One channel family, with a member for each depth.
struct InternalFormats {
  uint32_t eightBit, halfFloat, fullFloat;
};

constexpr InternalFormats rgbFormats{glRgb, 0x881B /* GL_RGB16F_ARB */, 0x8815 /* GL_RGB32F_ARB */};
constexpr InternalFormats rgbaFormats{glRgba, 0x881A /* GL_RGBA16F_ARB */, 0x8814 /* GL_RGBA32F_ARB */};
constexpr InternalFormats luminanceFormats{0x8040 /* GL_LUMINANCE8 */, 0x881E /* GL_LUMINANCE16F_ARB */,
                                           0x8818 /* GL_LUMINANCE32F_ARB */};
constexpr InternalFormats luminanceAlphaFormats{0x8045 /* GL_LUMINANCE8_ALPHA8 */,
                                                0x881F /* GL_LUMINANCE_ALPHA16F_ARB */,
                                                0x8819 /* GL_LUMINANCE_ALPHA32F_ARB */};

// Channel order is dropped here, since it matters to pixel transfers and not to texture storage.
// GL_BGRA at ZemImageColorDepth_16 takes rgbaFormats and ends as 0x881A, the same as GL_RGBA.
const InternalFormats *formatsFor(uint32_t baseFormat) {
  switch (baseFormat) {
    case glRgb:
    case glBgr:
    case glYcbcr422Apple: return &rgbFormats;
    case glRgba:
    case glBgra: return &rgbaFormats;
    case glLuminance: return &luminanceFormats;
    case glLuminanceAlpha: return &luminanceAlphaFormats;
    default: return nullptr;
  }
}

}  // namespace

ZEM_ENUMERATION_OPERATIONS(ZemImageColorDepth, forms)

uint32_t ZemImageColorDepth_getGlInternalFormat(uint32_t baseFormat, ZemImageColorDepth depth) {
  const InternalFormats *formats = formatsFor(baseFormat);
  if (!formats) {
    char *name = ZemGl_stringForConstant(baseFormat);
    // The message's source, line and function are fixed texts, not this file's.
    ZemLog("ZemImageColorDepth", 83, "ZemImageColorDepth_getGlInternalFormat", "Error: Unknown baseFormat %x (%s)",
           baseFormat, name ? name : "?");
    free(name);
    // The depth is not consulted on this path: an unknown base format at 32 bits per channel still
    // gives plain GL_RGB.
    return glRgb;
  }
  switch (depth) {
    case ZemImageColorDepth_16: return formats->halfFloat;
    case ZemImageColorDepth_32: return formats->fullFloat;
    // Takes ZemImageColorDepth_8 together with any value outside the enumeration, such as 7.
    default: return formats->eightBit;
  }
}
