// A host may set the process's number locale: a German one writes "1,5" for
// 1.5 and reads "1.5" as 1. The value types read and write numbers with "."
// whatever the host set.

#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>

#include <string>

#include "tests/support/FreedText.h"
#include "tests/support/TimeEnvironment.h"
#include "type/ZemColor.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemTime.h"
#include "type/ZemTransform2d.h"

namespace {

// The process's number locale is German while a test runs.
class HostNumberLocale : public ::testing::Test {
 protected:
  // Generated once for the suite, before the first SetUp asks setlocale for the German locale.
  static void SetUpTestSuite() { locales = new GeneratedLocales({"de_DE.UTF-8"}); }
  static void TearDownTestSuite() { delete locales; }
  void SetUp() override {
    ASSERT_TRUE(locales->ok()) << "localedef could not generate the test locales";
    // Changes number formatting for the whole process, not just this thread, until TearDown.
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char text[8];
    // Proves that the locale really changes the decimal sign; without this the tests could pass
    // under "C" and show nothing.
    snprintf(text, sizeof text, "%g", 1.5);
    ASSERT_STREQ(text, "1,5") << "the host's locale is in force";
  }
  // Runs after a failed test as well, so the German locale does not leak into later tests.
  void TearDown() override { setlocale(LC_NUMERIC, "C"); }
  static GeneratedLocales *locales;
};
GeneratedLocales *HostNumberLocale::locales = nullptr;

// One JSON text and the four numbers it holds. The 2D and 3D points are read from the same text
// and take the leading ones.
struct Reading {
  const char *json;
  float x, y, z, w;
};

TEST_F(HostNumberLocale, PointsReadAndWriteNumbersWithADot) {
  // One string, an array of strings and an object of strings. The numbers are quoted, so the value
  // types must convert text themselves; a conversion that followed the locale would stop at the
  // dot and read "2.25" as 2.
  const Reading readings[] = {
      {"\"1.5, 2.25, -0.5, 4.75\"", 1.5f, 2.25f, -0.5f, 4.75f},
      {"[\"1.5\", \"2.25\", \"-0.5\", \"4.75\"]", 1.5f, 2.25f, -0.5f, 4.75f},
      {"{\"x\": \"1.5\", \"y\": \"2.25\", \"z\": \"-0.5\", \"w\": \"4.75\"}", 1.5f, 2.25f, -0.5f, 4.75f},
  };
  for (const Reading &r : readings) {
    const ZemPoint2d p2 = ZemPoint2d_makeFromString(r.json);
    // Exact comparison works because these numbers are sums of powers of two, which a float holds
    // without rounding.
    EXPECT_EQ(p2.x, r.x) << r.json;
    EXPECT_EQ(p2.y, r.y) << r.json;
    const ZemPoint3d p3 = ZemPoint3d_makeFromString(r.json);
    EXPECT_EQ(p3.x, r.x) << r.json;
    EXPECT_EQ(p3.z, r.z) << r.json;
    const ZemPoint4d p4 = ZemPoint4d_makeFromString(r.json);
    EXPECT_EQ(p4.y, r.y) << r.json;
    EXPECT_EQ(p4.w, r.w) << r.json;
  }
  EXPECT_EQ(freedText(ZemPoint2d_getSummary({1.5, 2.25})), "1.5, 2.25");
  EXPECT_EQ(freedText(ZemPoint3d_getSummary({1.5, 2.25, -0.5})), "1.5, 2.25, -0.5");
  EXPECT_EQ(freedText(ZemPoint4d_getSummary({1.5, 2.25, -0.5, 4.75})), "1.5, 2.25, -0.5, 4.75");
}

TEST_F(HostNumberLocale, ColoursReadAndWriteNumbersWithADot) {
  // The array mixes quoted numbers with a bare 1, so both kinds of element are read.
  for (const char *json : {"\"0.5, 0.25, 1, 0.75\"", "[\"0.5\", \"0.25\", 1, \"0.75\"]"}) {
    const ZemColor color = ZemColor_makeFromString(json);
    EXPECT_EQ(color.r, 0.5f) << json;
    EXPECT_EQ(color.g, 0.25f) << json;
    EXPECT_EQ(color.b, 1) << json;
    EXPECT_EQ(color.a, 0.75f) << json;
  }
  const ZemColor color{0.5, 0.25, 1, 0.75};
  // The short summary writes two decimals, the full one three.
  EXPECT_NE(freedText(ZemColor_getShortSummary(color)).find(" 0.50, 0.25, 1.00, 0.75"), std::string::npos);
  const std::string summary = freedText(ZemColor_getSummary(color));
  EXPECT_NE(summary.find("<td>0.500</td> <td>0.250</td> <td>1.000</td> <td>0.750</td>"), std::string::npos) << summary;
}

TEST_F(HostNumberLocale, OtherValuesReadAndWriteNumbersWithADot) {
  // Fixes the zone, so that the time printed below does not depend on the machine.
  const ScopedZone zone("UTC");
  EXPECT_EQ(freedText(ZemReal_getSummary(1.5)), "1.5");
  EXPECT_EQ(freedText(ZemText_format("%g %.2f", 1.5, 0.25)), "1.5 0.25");
  // Times count seconds from the start of 2001, so 9.25 is nine and a quarter seconds past
  // midnight.
  EXPECT_EQ(freedText(ZemTime_getSummary(9.25)), "2001-01-01 00:00:09.25");
  EXPECT_EQ(ZemTime_makeFromString("\"1.5\""), 1.5);
  EXPECT_EQ(ZemTransform2d_makeFromString("{\"rotation\": \"1.5\"}").rotation, 1.5f);
  // The host's own formatting is left as it was.
  char text[8];
  // Comes after the calls above, to show that none of them left the process's locale switched.
  snprintf(text, sizeof text, "%g", 1.5);
  EXPECT_STREQ(text, "1,5");
}

}  // namespace
