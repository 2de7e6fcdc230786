/*
 * Reads colors from JSON strings, arrays and objects, writes them back as JSON, hex or HTML
 * summaries, and converts them to and from HSL and CMYK. Channels are floats with a nominal range
 * of 0 to 1; the readers do not clamp them, while the 8-bit output does. Strings starting with "#"
 * go to the hex reader and the others to the number reader. The HSL getter and the lightness
 * getter share one helper for the extreme channels. Comparison and averaging work directly on the
 * four channels.
 */
#include "type/ZemColor.h"

#include <math.h>
#include <stdio.h>

#include "platform/heap/ZemHeap.h"
#include "type/ZemDeferCleanup.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemColor,
                   "{ \"title\" : \"Color\", "
                   "\"description\" : \"A color, with component values specifying red, green, blue, "
                   "and alpha (opacity).\", "
                   "\"keywords\" : [ \"rgba\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemList_ZemColor\", \"ZemReal\", \"ZemText\" ] }");

namespace {

// The conversions must match the arguments in ZemColor_getSummary: the hex text, four reals, four
// integers, then the hex text again.
constexpr const char summaryTemplate[] =
    "<style> th,td { text-align: right; } td { font-weight: normal; } .left { text-align: left; } "
    "</style> <table cellspacing=6> <tr> <td class='left'><span style='background-color:%s;'>"
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span></td> <th>Red</th> <th>Green</th> <th>Blue</th> "
    "<th>Alpha</th> </tr> <tr> <th>Normalized:</th> <td>%4.03f</td> <td>%4.03f</td> <td>%4.03f</td> "
    "<td>%4.03f</td> </tr> <tr> <th>8-bit:</th> <td>%d</td> <td>%d</td> <td>%d</td> <td>%d</td> "
    "</tr> <tr> <th>Hex:</th> <td class='left' colspan=4>&nbsp;%s</td> </tr> </table>";
static_assert(sizeof summaryTemplate - 1 == 532, "the summary template is one line of 532 bytes");

// Clamped into 0 to 1, times 255, truncated: above 1 gives 255, negative or NaN 0.
int eightBitValue(float channel) { return static_cast<int>(ZemReal_clamp(channel, 0, 1) * 255.0); }

// d1, d2, ... are the digits after the "#"; divisions in single precision.
ZemColor colorFromHexadecimal(const char *text, size_t length) {
  auto digit = [text](size_t position) { return static_cast<int>(ZemInteger_makeFromHexByte(text[position])); };
  // Dividing by 15 equals doubling the digit: "8" gives 8/15, the same as "88" giving 136/255.
  auto singleDigit = [&](size_t position) { return digit(position) / 15.0f; };
  auto digitPair = [&](size_t position) { return (16 * digit(position) + digit(position + 1)) / 255.0f; };
  // The length includes the "#", so 4 is #rgb, 5 #rgba, 7 #rrggbb and 9 #rrggbbaa. The forms
  // without alpha are opaque, and any other length gives transparent black.
  switch (length) {
    case 4: return ZemColor{singleDigit(1), singleDigit(2), singleDigit(3), 1};
    case 5: return ZemColor{singleDigit(1), singleDigit(2), singleDigit(3), singleDigit(4)};
    case 7: return ZemColor{digitPair(1), digitPair(3), digitPair(5), 1};
    case 9: return ZemColor{digitPair(1), digitPair(3), digitPair(5), digitPair(7)};
    default: return ZemColor{0, 0, 0, 0};
  }
}

ZemColor colorFromText(const char *text) {
  // Channels that the scan does not reach keep these values: "0.5, 0.2" gives 0.5, 0.2, 0 and an
  // opaque alpha.
  ZemColor color{0, 0, 0, 1};
  // Has to live through the scan, because sscanf takes its decimal separator from the current
  // locale.
  const ZemCLocaleScope numbersInC;
  // Scanning stops at the first mismatch. Blanks are accepted after a comma but not before it, so
  // "0.5 ,0.2" sets red alone.
  sscanf(text, "%20g, %20g, %20g, %20g", &color.r, &color.g, &color.b, &color.a);
  return color;
}

ZemColor colorFromArray(json_object *array) {
  const size_t length = json_object_array_length(array);
  auto item = [array, length](size_t index) {
    return index < length ? static_cast<float>(ZemValue_getDouble(json_object_array_get_idx(array, index))) : 0.0f;
  };
  // Missing colors count as 0 but a missing alpha as 1: [0.5] becomes 0.5, 0, 0, 1.
  return ZemColor{item(0), item(1), item(2), length >= 4 ? item(3) : 1.0f};
}

ZemColor colorFromObject(json_object *object) {
  auto member = [object](const char *name) {
    json_object *value = nullptr;
    // An absent member is 0, alpha included, so {"r":1} is fully transparent, unlike the array and
    // text forms.
    return json_object_object_get_ex(object, name, &value) ? static_cast<float>(ZemReal_makeFromJson(value)) : 0.0f;
  };
  return ZemColor{member("r"), member("g"), member("b"), member("a")};
}

// The largest and smallest of red, green and blue, rounded to float; fmax and
// fmin pass over a NaN operand.
void extremesOf(ZemColor color, float *largest, float *smallest) {
  const double r = color.r, g = color.g, b = color.b;
  *largest = static_cast<float>(fmax(fmax(r, g), b));
  *smallest = static_cast<float>(fmin(fmin(r, g), b));
}

}  // namespace

ZemColor ZemColor_makeFromJson(json_object *json) {
  switch (json_object_get_type(json)) {
    case json_type_string: {
      const char *text = json_object_get_string(json);
      if (text[0] == '#') return colorFromHexadecimal(text, static_cast<size_t>(json_object_get_string_len(json)));
      return colorFromText(text);
    }
    case json_type_array: return colorFromArray(json);
    case json_type_object: return colorFromObject(json);
    // Numbers, booleans and null end here as transparent black.
    default: return ZemColor{0, 0, 0, 0};
  }
}

json_object *ZemColor_getJson(ZemColor color) {
  json_object *json = json_object_new_object();
  // The object takes over the reference to each value added, so releasing the object releases its
  // four channels too.
  json_object_object_add(json, "r", ZemReal_getJson(color.r));
  json_object_object_add(json, "g", ZemReal_getJson(color.g));
  json_object_object_add(json, "b", ZemReal_getJson(color.b));
  json_object_object_add(json, "a", ZemReal_getJson(color.a));
  return json;
}

char *ZemColor_getSummary(ZemColor color) {
  ZemText hex = ZemColor_getHex(color, false);
  ZemRetain(hex);
  // Runs when the function returns, after the formatting has read the text.
  ZemDeferCleanup releaseHex([hex] { ZemRelease(hex); });
  return ZemText_format(summaryTemplate, hex, static_cast<double>(color.r), static_cast<double>(color.g),
                        static_cast<double>(color.b), static_cast<double>(color.a), eightBitValue(color.r),
                        eightBitValue(color.g), eightBitValue(color.b), eightBitValue(color.a), hex);
}

char *ZemColor_getShortSummary(ZemColor color) {
  return ZemText_format(
      "<span style='background-color:#%02x%02x%02x;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> %4.02f, %4.02f, %4.02f, "
      "%4.02f",
      eightBitValue(color.r), eightBitValue(color.g), eightBitValue(color.b), static_cast<double>(color.r),
      static_cast<double>(color.g), static_cast<double>(color.b), static_cast<double>(color.a));
}

ZemColor ZemColor_makeFromString(const char *json) { return ZemValue_makeFromString(json, ZemColor_makeFromJson); }

char *ZemColor_getString(ZemColor color) { return ZemValue_printAndRelease(ZemColor_getJson(color)); }

void ZemColor_retain(ZemColor) {}

void ZemColor_release(ZemColor) {}

ZemText ZemColor_getHex(ZemColor color, bool includeAlpha) {
  // Room for the longer form and its terminator. eightBitValue stays within 0 to 255, so each
  // channel takes exactly two digits.
  char hex[sizeof "#rrggbbaa"];
  if (includeAlpha)
    snprintf(hex, sizeof hex, "#%02x%02x%02x%02x", eightBitValue(color.r), eightBitValue(color.g),
             eightBitValue(color.b), eightBitValue(color.a));
  else
    snprintf(hex, sizeof hex, "#%02x%02x%02x", eightBitValue(color.r), eightBitValue(color.g), eightBitValue(color.b));
  return ZemText_make(hex);
}

ZemColor ZemColor_makeWithHSLA(double hue, double saturation, double lightness, double alpha) {
  // Without saturation the hue has no effect, and the result is a grey with all three channels at
  // the lightness.
  if (saturation < 0.00001) return ZemColor_makeWithRGBA(lightness, lightness, lightness, alpha);

  // fmod keeps the sign of the hue: bring a negative remainder into 0 to 1, so
  // that every argument below stays within one turn of that range.
  double turn = fmod(hue, 1);
  if (turn < 0) turn += 1;
  const float l = static_cast<float>(ZemReal_clamp(lightness, 0, 1));
  const float s = static_cast<float>(ZemReal_clamp(saturation, 0, 1));
  // m2 is the largest channel of the result and m1 the smallest, with the lightness halfway
  // between them. Lightness 0.5 and saturation 1 give m2 = 1 and m1 = 0.
  const float m2 = lightness < 0.5 ? l * (1 + s) : (l + s) - l * s;
  const float m1 = 2 * l - m2;
  // Follows one channel around the color wheel: it rises from m1 to m2 over the first sixth, stays
  // at m2 up to one half, falls back by two thirds and rests at m1. Red and blue read the same
  // curve a third of a turn ahead and behind. For hue 0 red is read at 1/3 and gets m2, while
  // green at 0 gets m1.
  auto channel = [m1, m2](float x) {
    if (x < 0) x += 1;
    if (x > 1) x -= 1;
    if (x < 1.0f / 6) return m1 + (m2 - m1) * 6 * x;
    if (x < 0.5f) return m2;
    if (x < 2.0f / 3) return m1 + (m2 - m1) * (2.0f / 3 - x) * 6;
    return m1;
  };
  const float third = 1.0f / 3;
  return ZemColor_makeWithRGBA(channel(static_cast<float>(turn + third)), channel(static_cast<float>(turn)),
                               channel(static_cast<float>(turn - third)), alpha);
}

void ZemColor_getHSLA(ZemColor color, double *hue, double *saturation, double *lightness, double *alpha) {
  float max, min;
  extremesOf(color, &max, &min);
  const float l = (max + min) / 2;
  *lightness = l;
  *alpha = color.a;
  // A grey has no hue, and this exit also keeps the divisions below from dividing by a zero
  // spread.
  if (max == min) {
    *hue = 0;
    *saturation = 0;
    return;
  }
  // The spread is divided by the largest one possible at this lightness: for 1, 0.5, 0.5 the
  // lightness is 0.75, d is 0.5 and the saturation 0.5 / 0.5 = 1.
  const float d = max - min;
  *saturation = l > 0.5f ? d / (2 - max - min) : d / (max + min);
  const double r = color.r, g = color.g, b = color.b;
  double h;
  // h counts sixths of a turn, starting from the channel that is largest. The 6 keeps reds that
  // lean to blue from going negative: 1, 0, 0.5 gives -0.5 + 6 = 5.5, a hue of about 0.917. The
  // exact comparisons work because max is a copy of one channel.
  if (max == color.r)
    h = (g - b) / d + (g < b ? 6 : 0);
  else if (max == color.g)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  *hue = h / 6;
}

double ZemColor_getLightness(ZemColor color) {
  float max, min;
  extremesOf(color, &max, &min);
  return static_cast<double>(max + min) / 2;
}

// Black scales down what each ink lets through: cyan 0.5 with black 0.5 leaves red at 0.25.
ZemColor ZemColor_makeWithCMYKA(double cyan, double magenta, double yellow, double black, double alpha) {
  return ZemColor_makeWithRGBA((1 - cyan) * (1 - black), (1 - magenta) * (1 - black), (1 - yellow) * (1 - black),
                               alpha);
}

void ZemColor_getCMYKA(ZemColor color, double *cyan, double *magenta, double *yellow, double *black,
                       double *alpha) {
  const double r = color.r, g = color.g, b = color.b;
  // Black is what the brightest channel lacks, so that channel needs no ink of its own. For 0.5,
  // 0.25, 0 black is 0.5, cyan 0, magenta 0.5 and yellow 1.
  const double k = 1 - fmax(fmax(r, g), b);
  *black = k;
  *alpha = color.a;
  // For black the divisor 1 - k would be zero or close to it, so the inks are set to 0 instead.
  if (ZemReal_areEqual(k, 1)) {
    *cyan = *magenta = *yellow = 0;
    return;
  }
  *cyan = (1 - r - k) / (1 - k);
  *magenta = (1 - g - k) / (1 - k);
  *yellow = (1 - b - k) / (1 - k);
}

// Weights each color by its alpha, so a fully transparent entry adds no tint but still lowers the
// resulting alpha. Opaque red with a fully transparent green gives pure red at alpha 0.5.
ZemColor ZemColor_average(ZemList_ZemColor colors) {
  float r = 0, g = 0, b = 0, a = 0;
  const uint64_t count = ZemListGetCount_ZemColor(colors);
  // List positions start at 1.
  for (uint64_t i = 1; i <= count; ++i) {
    const ZemColor color = ZemListGetValue_ZemColor(colors, i);
    r += color.r * color.a;
    g += color.g * color.a;
    b += color.b * color.a;
    a += color.a;
  }
  // Covers an empty list as well as one with next to no opacity, before the divisions by a and
  // count.
  if (static_cast<double>(a) < 0.00001) return ZemColor{0, 0, 0, 0};
  return ZemColor{r / a, g / a, b / a, a / static_cast<float>(count)};
}

bool ZemColor_areEqual(ZemColor a, ZemColor b) {
  return ZemReal_areEqual(a.r, b.r) && ZemReal_areEqual(a.g, b.g) && ZemReal_areEqual(a.b, b.b) &&
         ZemReal_areEqual(a.a, b.a);
}

bool ZemColor_areEqualWithinTolerance(ZemColor a, ZemColor b, float tolerance) {
  // The limit itself counts as within. A NaN difference fails the comparison, so a color with a
  // NaN channel does not match even itself.
  auto within = [tolerance](float x, float y) { return fabs(static_cast<double>(x - y)) <= tolerance; };
  return within(a.r, b.r) && within(a.g, b.g) && within(a.b, b.b) && within(a.a, b.a);
}

// Orders by red, then green, then blue, with alpha as the last tie-breaker: red 0.2 sorts before
// red 0.3 whatever the other channels hold.
bool ZemColor_isLessThan(ZemColor a, ZemColor b) {
  // A NaN channel is neither smaller nor larger: the next channel decides.
  for (float ZemColor::*channel : {&ZemColor::r, &ZemColor::g, &ZemColor::b}) {
    if (a.*channel < b.*channel) return true;
    if (a.*channel > b.*channel) return false;
  }
  return a.a < b.a;
}
