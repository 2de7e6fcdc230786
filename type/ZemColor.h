#pragma once

// ZemColor: red, green, blue and alpha (opacity) as single-precision numbers,
// nominally 0 to 1. Alpha is straight (the colour channels are not multiplied
// by it), and no operation clamps a stored colour: values outside 0 to 1 and
// non-finite values are kept. Follows the value-type conventions of
// type/ZemValueType.h; retain and release do nothing.

#include "type/ZemText.h"
#include "type/ZemValueType.h"
#include "type/list/ZemListHandle.h"

typedef struct ZemColor {
  float r;
  float g;
  float b;
  float a;
} ZemColor;
static_assert(sizeof(ZemColor) == 16, "four floats, nothing between them");
ZEM_LIST_HANDLE(ZemColor);

// Reads, starting from transparent black (0, 0, 0, 0):
// - a JSON string "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" (either letter
//   case; a character that is no hexadecimal digit counts 0; alpha 1 when not
//   given; a "#" text of any other length gives transparent black);
// - any other JSON string as "r, g, b, a" with alpha first 1 (numbers of at
//   most 20 characters; scanning stops at the first mismatch, the channels
//   after it keep 0 and alpha keeps 1);
// - an array [r, g, b] or [r, g, b, a] (alpha 1 with fewer than four items);
// - an object with "r", "g", "b" and "a" read as reals ("nan" and "inf"
//   understood); a missing member leaves 0, alpha too: an object without "a"
//   is fully transparent.
// Anything else gives transparent black. Numbers in text have "." for the
// decimal point whatever the process's locale, here and in the summaries.
ZEM_EXPORT ZemColor ZemColor_makeFromJson(json_object *json);
// {"r", "g", "b", "a"}; a non-finite channel is written as "nan", "inf" or "-inf".
ZEM_EXPORT json_object *ZemColor_getJson(ZemColor color);
// An HTML table: a swatch, the channels normalised and as 8-bit values, and
// the hexadecimal form without alpha.
ZEM_EXPORT char *ZemColor_getSummary(ZemColor color);
// One line of HTML: a swatch and the four channels with two decimals.
ZEM_EXPORT char *ZemColor_getShortSummary(ZemColor color);
ZEM_EXPORT ZemColor ZemColor_makeFromString(const char *json);
ZEM_EXPORT char *ZemColor_getString(ZemColor color);
ZEM_EXPORT void ZemColor_retain(ZemColor color);
ZEM_EXPORT void ZemColor_release(ZemColor color);

// "#rrggbb", or "#rrggbbaa" with includeAlpha: two lower-case hexadecimal
// digits per channel, each channel clamped into 0 to 1, times 255 and
// truncated (0.5 gives 7f, NaN 00). A new registered text, not retained: the
// caller owns it.
ZEM_EXPORT ZemText ZemColor_getHex(ZemColor color, bool includeAlpha);

// hue in whole turns (1 is the full circle, any real wraps), saturation and
// lightness from 0 to 1 (clamped; a saturation below 0.00001 gives the grey of
// the unclamped lightness).
ZEM_EXPORT ZemColor ZemColor_makeWithHSLA(double hue, double saturation, double lightness, double alpha);
// Hue from 0 up to 1; grey gives hue and saturation 0.
ZEM_EXPORT void ZemColor_getHSLA(ZemColor color, double *hue, double *saturation, double *lightness,
                                 double *alpha);
// (largest + smallest of red, green and blue) / 2.
ZEM_EXPORT double ZemColor_getLightness(ZemColor color);
ZEM_EXPORT ZemColor ZemColor_makeWithCMYKA(double cyan, double magenta, double yellow, double black,
                                           double alpha);
// Black is 1 - the largest of red, green and blue; for black (within 0.00001)
// cyan, magenta and yellow are 0.
ZEM_EXPORT void ZemColor_getCMYKA(ZemColor color, double *cyan, double *magenta, double *yellow,
                                  double *black, double *alpha);

// The colour channels averaged with alpha as their weights and alpha the plain
// mean; transparent black when the alphas add up to less than 0.00001, for an
// empty list and for no list.
ZEM_EXPORT ZemColor ZemColor_average(ZemList_ZemColor colors);

// Every pair of channels is equal by ZemReal_areEqual.
ZEM_EXPORT bool ZemColor_areEqual(ZemColor a, ZemColor b);
// Every channel differs by at most tolerance (bound included); NaN differs.
ZEM_EXPORT bool ZemColor_areEqualWithinTolerance(ZemColor a, ZemColor b, float tolerance);
// Lexicographic in red, green and blue, then a.a < b.a.
ZEM_EXPORT bool ZemColor_isLessThan(ZemColor a, ZemColor b);

// Each channel rounded to float.
inline ZemColor ZemColor_makeWithRGBA(double red, double green, double blue, double alpha) {
  return ZemColor{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                  static_cast<float>(alpha)};
}

inline void ZemColor_getRGBA(ZemColor color, double *red, double *green, double *blue, double *alpha) {
  *red = color.r;
  *green = color.g;
  *blue = color.b;
  *alpha = color.a;
}
