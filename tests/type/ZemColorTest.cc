/*
 * Checks how colours are read, written, converted, averaged and compared, mostly by walking tables
 * of inputs and expected results. Colours are compared in two ways: sameColor wants each channel
 * exactly equal but lets NaN match NaN, while nearColor first allows the small tolerance of
 * ZemColor_areEqual. Text results pass through take or takeText, which copy the bytes and then
 * dispose of the original, by free for a plain C string and by retain and release for a registered
 * text.
 */
#include "type/ZemColor.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>

#include "platform/heap/ZemHeap.h"
#include "type/list/ZemList.h"

namespace {

const float nan = NAN;

// NaN is unequal to itself under ==, so a pair of NaNs needs the second test.
bool same(float a, float b) { return a == b || (isnan(a) && isnan(b)); }

::testing::AssertionResult sameColor(ZemColor actual, ZemColor expected) {
  if (same(actual.r, expected.r) && same(actual.g, expected.g) && same(actual.b, expected.b) &&
      same(actual.a, expected.a))
    return ::testing::AssertionSuccess();
  // Prints only the actual colour, so callers stream the input to show which table row failed.
  return ::testing::AssertionFailure() << "got (" << actual.r << ", " << actual.g << ", " << actual.b << ", "
                                       << actual.a << ")";
}

::testing::AssertionResult nearColor(ZemColor actual, ZemColor expected) {
  // The tolerance never accepts NaN, so the exact comparison below still decides for such colours
  // and also supplies the failure text.
  if (ZemColor_areEqual(actual, expected)) return ::testing::AssertionSuccess();
  return sameColor(actual, expected);
}

// Takes ownership of a malloc'd string. Null gives "(null)", and free accepts null.
std::string take(char *text) {
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}

// A registered text that nobody kept: copied, then disposed of.
std::string takeText(ZemText text) {
  // The bytes must be copied before the release, which drops the only reference. Unlike take, this
  // needs a text that is not null.
  std::string copy = text;
  ZemText_retain(text);
  ZemText_release(text);
  return copy;
}

// A single hex digit counts in fifteenths and a pair in 255ths, so "8" is 8/15 and "80" is
// 128/255. A missing alpha gives 1 in arrays and comma texts but 0 in objects. In the row with the
// long number the 20-character limit ends the text before the comma, so green stays 0.
TEST(Color, JsonFormsAndWhatTheyDefaultTo) {
  const struct {
    const char *json;
    ZemColor expected;
  } cases[] = {
      {"\"#f00\"", {1, 0, 0, 1}},
      {"\"#F008\"", {1, 0, 0, 8 / 15.0f}},
      {"\"#ff8000\"", {1, 128 / 255.0f, 0, 1}},
      {"\"#FF800080\"", {1, 128 / 255.0f, 0, 128 / 255.0f}},
      {"\"#zzz\"", {0, 0, 0, 1}},       // not digits: each counts 0
      {"\"#ff80\"", {1, 1, 8 / 15.0f, 0}},
      {"\"#ff800\"", {0, 0, 0, 0}},     // 6 characters: no form
      {"\"#ff80008\"", {0, 0, 0, 0}},   // 8 characters: no form
      {"\"#ff8000800\"", {0, 0, 0, 0}},
      {"\"#\"", {0, 0, 0, 0}},
      {"\"\"", {0, 0, 0, 1}},
      {"\"0.1, 0.2, 0.3\"", {0.1f, 0.2f, 0.3f, 1}},
      {"\"0.1,0.2,0.3,0.4\"", {0.1f, 0.2f, 0.3f, 0.4f}},
      {"\"0.5, red\"", {0.5, 0, 0, 1}},
      {"\"0.1234567890123456789999, 0.5\"", {0.12345678901234567899f, 0, 0, 1}},  // 20 characters at most
      {"[0.1, 0.2]", {0.1f, 0.2f, 0, 1}},
      {"[0.1, 0.2, 0.3, 0.4, 0.5]", {0.1f, 0.2f, 0.3f, 0.4f}},
      {"[]", {0, 0, 0, 1}},
      {"{\"r\": 1, \"g\": 1, \"b\": 1}", {1, 1, 1, 0}},  // no "a": transparent
      {"{\"r\": \"nan\", \"a\": 0.5}", {nan, 0, 0, 0.5}},
      {"null", {0, 0, 0, 0}},
      {"3", {0, 0, 0, 0}},
      {"true", {0, 0, 0, 0}},
  };
  for (const auto &c : cases) EXPECT_TRUE(sameColor(ZemColor_makeFromString(c.json), c.expected)) << c.json;
}

// JSON has no literal for NaN or infinity, so these channels travel as quoted words and must
// survive the way back.
TEST(Color, JsonKeepsNonFiniteChannels) {
  const ZemColor color = {nan, INFINITY, -0.5, 2};
  const std::string json = take(ZemColor_getString(color));
  EXPECT_EQ(json, "{\"r\":\"nan\",\"g\":\"inf\",\"b\":-0.5,\"a\":2.0}");
  // ZemColor_areEqual could not be used here, because the NaN red channel would make it false.
  EXPECT_TRUE(sameColor(ZemColor_makeFromString(json.c_str()), color));
}

// Each channel is clamped to 0..1, multiplied by 255 and cut off, not rounded: 0.5 gives 127.5, so
// 7f, and 0.1 gives 25.5, so 19. NaN is written as 00.
TEST(Color, HexadecimalFormClampsAndTruncatesEachChannel) {
  const struct {
    ZemColor color;
    const char *withoutAlpha, *withAlpha;
  } cases[] = {
      {{1, 0.5, 0, 1}, "#ff7f00", "#ff7f00ff"},
      {{2, -1, nan, 0.5}, "#ff0000", "#ff00007f"},
      {{0.1f, 0.2f, 0.3f, 0}, "#19334c", "#19334c00"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(takeText(ZemColor_getHex(c.color, false)), c.withoutAlpha);
    EXPECT_EQ(takeText(ZemColor_getHex(c.color, true)), c.withAlpha);
  }
}

TEST(Color, SummariesAreExactTextsAndKeepNothingAlive) {
  const size_t live = ZemHeap_getLiveCount();
  // The normalized row shows channels as they are, while the 8-bit and hex rows clamp them: 2
  // stays 2.000 above but becomes 255, and -0.25 becomes 0.
  EXPECT_EQ(take(ZemColor_getSummary(ZemColor{1, 0.5, 2, -0.25})),
            "<style> th,td { text-align: right; } td { font-weight: normal; } .left { text-align: left; } </style> "
            "<table cellspacing=6> <tr> <td class='left'><span style='background-color:#ff7fff;'>"
            "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span></td> <th>Red</th> <th>Green</th> <th>Blue</th> <th>Alpha</th> "
            "</tr> <tr> <th>Normalized:</th> <td>1.000</td> <td>0.500</td> <td>2.000</td> <td>-0.250</td> </tr> "
            "<tr> <th>8-bit:</th> <td>255</td> <td>127</td> <td>255</td> <td>0</td> </tr> <tr> <th>Hex:</th> "
            "<td class='left' colspan=4>&nbsp;#ff7fff</td> </tr> </table>");
  // A registered object that the summary made and did not dispose of would raise the count here.
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
  // 0.125 lies exactly halfway between two printed values and goes to the even digit, giving 0.12.
  EXPECT_EQ(take(ZemColor_getShortSummary(ZemColor{1, 0.5, 0, 0.125})),
            "<span style='background-color:#ff7f00;'>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span> 1.00, 0.50, 0.00, 0.12");
}

// Hue is a fraction of a turn. For 0.2, six times the hue is 1.2, between yellow at 1 and green at
// 2, so red has fallen to 2 - 1.2 = 0.8 while green is 1.
TEST(Color, FromHsla) {
  const struct {
    double hue, saturation, lightness;
    ZemColor expected;
  } cases[] = {
      {0, 1, 0.5, {1, 0, 0, 1}},
      {1 / 3.0, 1, 0.5, {0, 1, 0, 1}},
      {2 / 3.0, 1, 0.5, {0, 0, 1, 1}},
      {0.2, 1, 0.5, {0.8f, 1, 0, 1}},
      {-0.8, 1, 0.5, {0.8f, 1, 0, 1}},  // a hue below -2/3 wraps like any other
      {0.5, 0, 0.7, {0.7f, 0.7f, 0.7f, 1}},
      {0.5, -1, 1.5, {1.5, 1.5, 1.5, 1}},  // grey keeps the unclamped lightness
      {0, 2, 0.25, {0.5, 0, 0, 1}},        // saturation clamped to 1
  };
  for (const auto &c : cases) {
    const ZemColor color = ZemColor_makeWithHSLA(c.hue, c.saturation, c.lightness, 1);
    EXPECT_TRUE(nearColor(color, c.expected)) << c.hue << " " << c.saturation << " " << c.lightness;
    // The tolerance above would let a channel slightly below zero pass; this does not.
    EXPECT_GE(fmin(fmin(color.r, color.g), color.b), 0) << c.hue;
  }
  // Whole turns do not matter, in either direction.
  const double hues[][2] = {{1.25, 0.25}, {-0.8, 0.2}, {-0.25, 0.75}, {-2.9, 0.1}, {7.5, 0.5}};
  // These pairs must agree exactly, with no tolerance: -2.9 plus three turns is 0.1, and 7.5 less
  // seven turns is 0.5.
  for (const auto &pair : hues)
    EXPECT_TRUE(sameColor(ZemColor_makeWithHSLA(pair[0], 0.8, 0.4, 0.5), ZemColor_makeWithHSLA(pair[1], 0.8, 0.4, 0.5)))
        << pair[0] << " against " << pair[1];
}

// In the last row the largest channel is 0.9 and the smallest 0.5. Lightness is their mean, 0.7,
// and saturation is 0.4 / (2 - 0.9 - 0.5). Blue is largest, so the hue is 4/6 shifted by (0.5 -
// 0.6) / 0.4 / 6, about 0.625. Greys have no spread and give hue and saturation 0.
TEST(Color, ToHsla) {
  const struct {
    ZemColor color;
    double hue, saturation, lightness;
  } cases[] = {
      {{1, 0, 0, 1}, 0, 1, 0.5},
      {{0, 1, 0, 0.5}, 2 / 6.0, 1, 0.5},
      {{0, 0, 1, 1}, 4 / 6.0, 1, 0.5},
      {{1, 0, 1, 1}, 5 / 6.0, 1, 0.5},  // green below blue: the hue wraps past 1
      {{0.5, 0.5, 0.5, 1}, 0, 0, 0.5},
      {{0.75, 0.25, 0.25, 1}, 0, 0.5, 0.5},
      {{0.5, 0.6, 0.9, 1}, (0.5 - 0.6) / 0.4 / 6 + 4 / 6.0, 0.4 / 0.6, 0.7},
  };
  for (const auto &c : cases) {
    double hue, saturation, lightness, alpha;
    ZemColor_getHSLA(c.color, &hue, &saturation, &lightness, &alpha);
    EXPECT_NEAR(hue, c.hue, 1e-6) << c.color.r << " " << c.color.g << " " << c.color.b;
    EXPECT_NEAR(saturation, c.saturation, 1e-6);
    EXPECT_NEAR(lightness, c.lightness, 1e-6);
    EXPECT_EQ(alpha, c.color.a);
    EXPECT_NEAR(ZemColor_getLightness(c.color), c.lightness, 1e-6);
  }
}

// Black is 1 minus the largest channel, and each ink is the channel's distance from the largest
// divided by the largest. For {0.5, 0.25, 0} magenta is 0.25 / 0.5 = 0.5. Pure black would divide
// by zero; its inks are expected to be 0.
TEST(Color, CmykaBothWays) {
  const struct {
    ZemColor color;
    double cyan, magenta, yellow, black;
  } cases[] = {
      {{0, 0, 0, 1}, 0, 0, 0, 1},
      {{1, 0, 0, 1}, 0, 1, 1, 0},
      {{1, 1, 1, 0.5}, 0, 0, 0, 0},
      {{0.5, 0.25, 0, 1}, 0, 0.5, 1, 0.5},
  };
  for (const auto &c : cases) {
    double cyan, magenta, yellow, black, alpha;
    ZemColor_getCMYKA(c.color, &cyan, &magenta, &yellow, &black, &alpha);
    EXPECT_DOUBLE_EQ(cyan, c.cyan) << c.color.r << " " << c.color.g << " " << c.color.b;
    EXPECT_DOUBLE_EQ(magenta, c.magenta);
    EXPECT_DOUBLE_EQ(yellow, c.yellow);
    EXPECT_DOUBLE_EQ(black, c.black);
    EXPECT_EQ(alpha, c.color.a);
    // Starts from the table's values, not the computed ones, so each direction is checked by
    // itself.
    EXPECT_TRUE(sameColor(ZemColor_makeWithCMYKA(c.cyan, c.magenta, c.yellow, c.black, c.color.a), c.color));
  }
}

// Each colour channel is the sum of channel times alpha, divided by the sum of the alphas; alpha
// itself is a plain mean. With alphas 0.25 and 0.75, red is 0.25 / 1 and alpha 1 / 2. When the
// alphas sum to 0, the result is all zeros.
TEST(Color, AverageWeightsChannelsByAlpha) {
  const struct {
    std::vector<ZemColor> colors;
    ZemColor expected;
  } cases[] = {
      {{{1, 0, 0, 1}, {0, 0, 1, 0}}, {1, 0, 0, 0.5}},
      {{{1, 0, 0, 0.25}, {0, 1, 0, 0.75}}, {0.25, 0.75, 0, 0.5}},
      {{{1, 1, 1, 0}, {0.5, 0.5, 0.5, 0}}, {0, 0, 0, 0}},
      {{}, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    ZemList_ZemColor list = ZemListCreate_ZemColor();
    // Pairs with the release below, which disposes of the list.
    ZemList_ZemColor_retain(list);
    for (const ZemColor &color : c.colors) ZemListAppendValue_ZemColor(list, color);
    EXPECT_TRUE(sameColor(ZemColor_average(list), c.expected)) << c.colors.size() << " colours";
    ZemList_ZemColor_release(list);
  }
  EXPECT_TRUE(sameColor(ZemColor_average(nullptr), ZemColor{0, 0, 0, 0}));
}

TEST(Color, EqualityAndOrder) {
  // The tolerance lies between these two cases: a difference of 0.000009 still counts as equal,
  // 0.00002 in alpha does not.
  EXPECT_TRUE(ZemColor_areEqual(ZemColor{0.5, 0, 0, 1}, ZemColor{0.500009f, 0, 0, 1}));
  EXPECT_FALSE(ZemColor_areEqual(ZemColor{0.5, 0, 0, 1}, ZemColor{0.5, 0, 0, 0.99998f}));
  EXPECT_FALSE(ZemColor_areEqual(ZemColor{nan, 0, 0, 1}, ZemColor{nan, 0, 0, 1}));

  // 0.25, 0.5 and 0.75 are exact in binary, so the first two rows sit right on the limit and show
  // that it is included.
  const struct {
    float otherRed;
    bool withinQuarter;
  } tolerances[] = {{0.75, true}, {0.25, true}, {0.7501f, false}, {nan, false}};
  for (const auto &t : tolerances)
    EXPECT_EQ(ZemColor_areEqualWithinTolerance(ZemColor{0.5, 1, 1, 1}, ZemColor{t.otherRed, 1, 1, 1}, 0.25),
              t.withinQuarter)
        << t.otherRed;

  // Channels are compared in the order red, green, blue, alpha, and the first that differs
  // decides, even if all later ones point the other way.
  EXPECT_TRUE(ZemColor_isLessThan(ZemColor{0.2, 1, 1, 1}, ZemColor{0.3, 0, 0, 0}));
  EXPECT_FALSE(ZemColor_isLessThan(ZemColor{0.3, 0, 0, 0}, ZemColor{0.2, 1, 1, 1}));
  EXPECT_FALSE(ZemColor_isLessThan(ZemColor{0.2, 1, 1, 1}, ZemColor{0.2, 1, 1, 1}));
  EXPECT_TRUE(ZemColor_isLessThan(ZemColor{0.2, 1, 1, 0.5}, ZemColor{0.2, 1, 1, 1}));
  EXPECT_TRUE(ZemColor_isLessThan(ZemColor{nan, 0, 1, 1}, ZemColor{0, 1, 0, 0}));  // NaN ties: green decides
}

}  // namespace
