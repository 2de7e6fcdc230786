/*
 * Puts five enumerations through the same checks by wrapping each one's functions in a record of
 * callables that work on plain 32-bit numbers. The ENUMERATION macro builds the function names
 * from the type's name, the enumeration template wraps those functions, and enumerations() returns
 * the records that the table-driven tests walk. A row's position in a record is the value it
 * stands for, so the rows must keep the order of the values. The remaining tests cover list
 * ownership and behaviour particular to blend modes, blur shapes and colour depths.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/heap/ZemHeap.h"
#include "tests/support/LogCapture.h"
#include "type/ZemBlendMode.h"
#include "type/ZemBlurShape.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemImageWrapMode.h"
#include "type/ZemSizingMode.h"
#include "type/ZemTimeUnit.h"
#include "type/list/ZemList.h"

namespace {

// Takes ownership of a malloc'd string and frees it once copied; null gives "(null)".
std::string take(char *text) {
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}

// One enumeration's operations with its values widened to 32-bit numbers, so
// that one test can walk every enumeration.
struct Enumeration {
  // The type's name, shown in failure messages to tell which enumeration was being walked.
  const char *name;
  // Keys stand here without the quotes that their JSON text has.
  std::vector<std::pair<const char *, std::string>> keysAndSummaries;  // by value
  // What getJson and getSummary give for a number that has no row: ZemBlurShape falls back to its
  // first value, others to an empty key.
  const char *outOfRangeKey;
  std::string outOfRangeSummary;
  std::function<uint32_t(json_object *)> makeFromJson;
  std::function<uint32_t(const char *)> makeFromString;
  std::function<json_object *(uint32_t)> getJson;
  // The strings from getSummary and getString belong to the caller, who passes them to take.
  std::function<char *(uint32_t)> getSummary;
  std::function<char *(uint32_t)> getString;
  std::function<std::vector<uint32_t>()> allowedValues;  // read through the list's count and value operations
};

// E and List are deduced from the function pointers passed in, so callers name neither.
template <typename E, typename List>
Enumeration enumeration(const char *name, std::vector<std::pair<const char *, std::string>> keysAndSummaries,
                        const char *outOfRangeKey, std::string outOfRangeSummary, E (*makeFromJson)(json_object *),
                        E (*makeFromString)(const char *), json_object *(*getJson)(E), char *(*getSummary)(E),
                        char *(*getString)(E), List (*getAllowedValues)(void), uint64_t (*getCount)(List),
                        E (*getValue)(List, uint64_t), void (*release)(List), void (*retain)(List)) {
  // The lambdas capture the function pointers by value, so they stay usable after this call
  // returns. Their casts let a test pass numbers that no enumerator has.
  return Enumeration{
      name,
      std::move(keysAndSummaries),
      outOfRangeKey,
      std::move(outOfRangeSummary),
      [=](json_object *json) { return static_cast<uint32_t>(makeFromJson(json)); },
      [=](const char *text) { return static_cast<uint32_t>(makeFromString(text)); },
      [=](uint32_t value) { return getJson(static_cast<E>(value)); },
      [=](uint32_t value) { return getSummary(static_cast<E>(value)); },
      [=](uint32_t value) { return getString(static_cast<E>(value)); },
      [=] {
        List list = getAllowedValues();
        // The list arrives without an owner; this reference lets the release below dispose of it.
        retain(list);
        std::vector<uint32_t> values;
        // List positions count from 1, so the loop includes the count itself.
        for (uint64_t i = 1; i <= getCount(list); ++i) values.push_back(getValue(list, i));
        release(list);
        return values;
      },
  };
}

// The keys and summaries by value come last.
#define ENUMERATION(E, key, summary, ...)                                                                          \
  enumeration(#E, {__VA_ARGS__}, key, summary, E##_makeFromJson, E##_makeFromString, E##_getJson, E##_getSummary, \
              E##_getString, E##_getAllowedValues, ZemListGetCount_##E, ZemListGetValue_##E,              \
              ZemList_##E##_release, ZemList_##E##_retain)

// The preprocessor splits each braced pair at its comma, and __VA_ARGS__ joins the pieces again
// with commas. That works only because the pairs are the macro's last arguments. A new value needs
// its row at the matching position: "box" is third, so it is tested as 2.
std::vector<Enumeration> enumerations() {
  return {
      ENUMERATION(ZemBlurShape, "gaussian", "Gaussian", {"gaussian", "Gaussian"}, {"linear", "Linear"}, {"box", "Box"},
                  {"disc", "Disc"}),
      ENUMERATION(ZemSizingMode, "", "", {"stretch", "Stretch"}, {"fit", "Fit"}, {"fill", "Fill"}),
      ENUMERATION(ZemBlendMode, "", "",
                  {"normal", "Normal — Alpha"},
                  {"multiply", "Multiply — b•f"},
                  {"darker-components", "Darker Components — min(b,f)"},
                  {"darker-color", "Darker Color — min(b,f)"},
                  {"linear-burn", "Linear Burn — b+f-1"},
                  {"color-burn", "Color Burn — 1-(1-b)/f"},
                  {"screen", "Screen — 1-(1-b)•(1-f)"},
                  {"lighter-components", "Lighter Components — max(b,f)"},
                  {"lighter-color", "Lighter Color — max(b,f)"},
                  {"linear-dodge", "Linear Dodge (Add) — b+f"},
                  {"color-dodge", "Color Dodge — b/(1-f)"},
                  {"overlay", "Overlay"},
                  {"soft-light", "Soft Light"},
                  {"hard-light", "Hard Light"},
                  {"vivid-light", "Vivid Light"},
                  {"linear-light", "Linear Light"},
                  {"pin-light", "Pin Light"},
                  {"hard-mix", "Hard Mix"},
                  {"difference", "Difference — abs(b-f)"},
                  {"exclusion", "Exclusion — b+f-2•b•f"},
                  {"subtract", "Subtract — b-f"},
                  {"divide", "Divide — b/f"},
                  {"hue", "Hue"},
                  {"saturation", "Saturation"},
                  {"color", "Color"},
                  {"luminosity", "Luminosity"},
                  {"power", "Power — b^f"}),
      ENUMERATION(ZemImageColorDepth, "", "0 bits per channel", {"8bpc", "8 bits per channel"},
                  {"16bpc", "16 bits per channel"}, {"32bpc", "32 bits per channel"}),
      ENUMERATION(ZemImageWrapMode, "", "", {"none", "None"}, {"clamp", "Clamp Edge"}, {"repeat", "Repeat"},
                  {"mirror", "Mirror Repeat"}),
  };
}

// Takes each value to JSON, to JSON text and to its summary, and reads both JSON forms back.
TEST(Enumeration, EveryValueThroughItsKeyAndBack) {
  for (const Enumeration &e : enumerations()) {
    SCOPED_TRACE(e.name);
    std::vector<uint32_t> expectedValues;
    for (uint32_t value = 0; value < e.keysAndSummaries.size(); ++value) {
      const auto &[key, summary] = e.keysAndSummaries[value];
      // Collects 0, 1, 2 and so on, so the allowed values must come complete and in ascending
      // order.
      expectedValues.push_back(value);
      json_object *json = e.getJson(value);
      ASSERT_TRUE(json_object_is_type(json, json_type_string)) << value;
      EXPECT_STREQ(json_object_get_string(json), key);
      EXPECT_EQ(e.makeFromJson(json), value) << key;
      // The test owns the JSON object, and the string compared above lives inside it, so it is put
      // back only after the last use.
      json_object_put(json);
      // getString gives JSON text, so the key fit comes out with its quotes, as "fit".
      EXPECT_EQ(take(e.getString(value)), std::string("\"") + key + "\"");
      EXPECT_EQ(e.makeFromString((std::string("\"") + key + "\"").c_str()), value) << key;
      EXPECT_EQ(take(e.getSummary(value)), summary) << value;
    }
    EXPECT_EQ(e.allowedValues(), expectedValues);
  }
}

// Every input goes to every enumeration, so an input added here must not be a key in any table for
// a value other than 0: "repeat" in lower case would read as 2 for ZemImageWrapMode.
TEST(Enumeration, InputThatNamesNoValueReadsAsZero) {
  const char *const inputs[] = {
      "\"Linear\"", "\"FIT\"", "\"Multiply\"", "\"16BPC\"", "\"Repeat\"",  // other letter case
      "\"unknown\"", "\"\"", "\" box\"", "1", "2.5", "true", "null", "[\"linear\"]", "{\"fit\": 1}",
      "fit",  // a bare word is not JSON
  };
  for (const Enumeration &e : enumerations())
    for (const char *input : inputs) EXPECT_EQ(e.makeFromString(input), 0u) << e.name << " " << input;
}

TEST(Enumeration, ValuesOutsideTheTableHaveFallbackForms) {
  for (const Enumeration &e : enumerations()) {
    SCOPED_TRACE(e.name);
    // The first number past the table, one far beyond it and the largest there is. For
    // ZemBlurShape, with four rows, the first is 4.
    for (uint32_t value : {static_cast<uint32_t>(e.keysAndSummaries.size()), 1000u, UINT32_MAX}) {
      json_object *json = e.getJson(value);
      // Written out and read back, such a value becomes 0: "gaussian" is the key of 0, and an
      // empty key names no value.
      EXPECT_STREQ(json_object_get_string(json), e.outOfRangeKey) << value;
      json_object_put(json);
      EXPECT_EQ(take(e.getSummary(value)), e.outOfRangeSummary) << value;
    }
  }
}

TEST(Enumeration, AllowedValuesAreNewListsThatTheCallerOwns) {
  const size_t live = ZemHeap_getLiveCount();
  ZemList_ZemBlendMode list = ZemBlendMode_getAllowedValues();
  EXPECT_EQ(ZemHeap_getLiveCount(), live + 1);
  EXPECT_EQ(ZemRetain(list), 1);  // registered with no owner
  // Both calls return the count after the change. At 0 the list is disposed of, which brings the
  // live count back to where it began.
  EXPECT_EQ(ZemRelease(list), 0);
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

// The singular spelling is accepted only on reading; writing the value gives the plural key.
TEST(BlendMode, SingularKeysReadAsThePluralModes) {
  EXPECT_EQ(ZemBlendMode_makeFromString("\"darker-component\""), ZemBlendMode_DarkerComponents);
  EXPECT_EQ(ZemBlendMode_makeFromString("\"lighter-component\""), ZemBlendMode_LighterComponents);
  EXPECT_EQ(take(ZemBlendMode_getString(ZemBlendMode_makeFromString("\"lighter-component\""))),
            "\"lighter-components\"");
}

TEST(BlurShape, OrderComparesUnsignedValues) {
  // As a signed number UINT32_MAX would be -1 and sort before every shape, so this line and the
  // next would both fail under a signed comparison.
  EXPECT_TRUE(ZemBlurShape_isLessThan(ZemBlurShape_Disc, static_cast<ZemBlurShape>(UINT32_MAX)));
  EXPECT_FALSE(ZemBlurShape_isLessThan(static_cast<ZemBlurShape>(UINT32_MAX), ZemBlurShape_Gaussian));
  EXPECT_FALSE(ZemBlurShape_isLessThan(ZemBlurShape_Box, ZemBlurShape_Box));
  EXPECT_TRUE(ZemBlurShape_areEqual(ZemBlurShape_Box, ZemBlurShape_Box));
  EXPECT_FALSE(ZemBlurShape_areEqual(ZemBlurShape_Box, ZemBlurShape_Disc));
}

// The base formats fall into groups that share results: the first three give the RGB formats, the
// next two the RGBA ones, and each luminance format has its own.
TEST(ImageColorDepth, InternalFormatOfEachBaseFormatAndDepth) {
  const struct {
    uint32_t baseFormat;
    uint32_t eightBit, halfFloat, fullFloat;
  } rows[] = {
      {0x1907 /* GL_RGB */, 0x1907, 0x881B, 0x8815},
      {0x80E0 /* GL_BGR */, 0x1907, 0x881B, 0x8815},
      {0x85B9 /* GL_YCBCR_422_APPLE */, 0x1907, 0x881B, 0x8815},
      {0x1908 /* GL_RGBA */, 0x1908, 0x881A, 0x8814},
      {0x80E1 /* GL_BGRA */, 0x1908, 0x881A, 0x8814},
      {0x1909 /* GL_LUMINANCE */, 0x8040, 0x881E, 0x8818},
      {0x190A /* GL_LUMINANCE_ALPHA */, 0x8045, 0x881F, 0x8819},
  };
  LogCapture log;
  for (const auto &row : rows) {
    EXPECT_EQ(ZemImageColorDepth_getGlInternalFormat(row.baseFormat, ZemImageColorDepth_8), row.eightBit);
    EXPECT_EQ(ZemImageColorDepth_getGlInternalFormat(row.baseFormat, ZemImageColorDepth_16), row.halfFloat);
    EXPECT_EQ(ZemImageColorDepth_getGlInternalFormat(row.baseFormat, ZemImageColorDepth_32), row.fullFloat);
    // 5 is none of the three depths, and such a depth is treated as 8 bits per channel.
    EXPECT_EQ(ZemImageColorDepth_getGlInternalFormat(row.baseFormat, static_cast<ZemImageColorDepth>(5)),
              row.eightBit);
  }
  // One capture spans all rows, so this also shows that the unknown depth is accepted without a
  // log line.
  EXPECT_TRUE(log.lines().empty());
}

// The line gives the number in hexadecimal, followed by its GL name in brackets, or by the number
// again with 0x when it has no known name.
TEST(ImageColorDepth, UnknownBaseFormatIsLoggedByNameAndGivesRgb) {
  const struct {
    uint32_t baseFormat;
    const char *line;
  } cases[] = {
      {0x1903, "ZemImageColorDepth:83 ZemImageColorDepth_getGlInternalFormat: Error: Unknown baseFormat 1903 (GL_RED)"},
      {0x4321, "ZemImageColorDepth:83 ZemImageColorDepth_getGlInternalFormat: Error: Unknown baseFormat 4321 (0x4321)"},
  };
  for (const auto &c : cases) {
    // A new capture for each case, so that its lines hold only what this call logged.
    LogCapture log;
    // The depth asked for is ignored here: the result is plain GL_RGB, not the 0x8815 that GL_RGB
    // gives at 32 bits.
    EXPECT_EQ(ZemImageColorDepth_getGlInternalFormat(c.baseFormat, ZemImageColorDepth_32), 0x1907u);
    // Compares the whole line, prefix and number included, and requires it to be the only one.
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
  }
}

}  // namespace
