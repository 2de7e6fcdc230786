/*
 * Exercises ZemTransform2d from JSON to struct and back, along with its identity test and its HTML
 * summary. Input that is missing, malformed or of the wrong shape falls back part by part to the
 * identity: translation (0, 0), rotation 0, scale (1, 1). Tables of cases feed the parser, the
 * predicate and the writers, and a last test joins writer and parser to show that a transform
 * survives the trip.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "type/ZemTransform2d.h"

namespace {

// The return value is built before owned is destroyed, so the text is copied first and freed
// afterwards.
std::string take(char *text) {
  std::unique_ptr<char, decltype(&free)> owned(text, free);
  return text ? text : "(null)";
}

ZemTransform2d make(float x, float y, double rotation, float scaleX, float scaleY) {
  return ZemTransform2d_make(ZemPoint2d_make(x, y), rotation, ZemPoint2d_make(scaleX, scaleY));
}

void expectFields(const ZemTransform2d &t, float x, float y, double rotation, float scaleX, float scaleY,
                  const char *context) {
  EXPECT_EQ(t.translation.x, x) << context;
  EXPECT_EQ(t.translation.y, y) << context;
  EXPECT_EQ(t.rotation, rotation) << context;
  EXPECT_EQ(t.scale.x, scaleX) << context;
  EXPECT_EQ(t.scale.y, scaleY) << context;
}

TEST(Transform2d, ReadsJson) {
  struct Case {
    const char *json;
    float x, y;
    double rotation;
    float scaleX, scaleY;
  };
  // The 0.1 case tells the precisions apart: translation is compared as the float 0.1f, rotation
  // as the double 0.1, so a rotation read through a float would fail.
  const Case cases[] = {
      {"\"identity\"", 0, 0, 0, 1, 1},
      {"null", 0, 0, 0, 1, 1},
      {"{}", 0, 0, 0, 1, 1},
      {"[1, 2]", 0, 0, 0, 1, 1},
      {"{\"rotation\": 1.5707963267948966}", 0, 0, 1.5707963267948966, 1, 1},
      {"{\"translation\": [1]}", 1, 0, 0, 1, 1},
      {"{\"translation\": [1, 2, 3], \"scale\": [3, 4], \"extra\": 5}", 1, 2, 0, 3, 4},
      {"{\"translation\": [0.1], \"rotation\": 0.1}", 0.1f, 0, 0.1, 1, 1},
      // Members that are not arrays are absent (json-c aborts on an array read of them).
      {"{\"translation\": 5, \"scale\": {\"x\": 2}}", 0, 0, 0, 1, 1},
      {"{\"translation\": \"1, 2\", \"scale\": null, \"rotation\": 2}", 0, 0, 2, 1, 1},
  };
  for (const Case &c : cases)
    expectFields(ZemTransform2d_makeFromString(c.json), c.x, c.y, c.rotation, c.scaleX, c.scaleY, c.json);
  expectFields(ZemTransform2d_makeFromJson(nullptr), 0, 0, 0, 1, 1, "no value");
  expectFields(ZemTransform2d_makeFromString("not json"), 0, 0, 0, 1, 1, "not json");
}

TEST(Transform2d, IdentityBoundaries) {
  struct Case {
    ZemTransform2d transform;
    bool identity;
  };
  // Deviations must be strictly below the limit: 0.000009 passes, 0.00001f does not. The float
  // 0.00001f is slightly less than the decimal 0.00001, so a limit held as a double would let it
  // through. NaN fails because a less-than test on it is false.
  const Case cases[] = {
      {ZemTransform2d_makeIdentity(), true}, {make(0, 0, 0.000009, 1, 1), true},
      {make(0, 0, -0.000009, 1, 1), true},   {make(0, 0, 6.283185307179586, 1, 1), false},  // a whole turn
      {make(0, 0, 0.00001f, 1, 1), false},   {make(0, 0, 0, 1.00001f, 1), false},
      {make(0, 0, 0, 1.000009f, 1), true},   {make(0, 0, 0, 1, 0.99999f), false},
      {make(0.00001f, 0, 0, 1, 1), false},   {make(0, -0.000009f, 0, 1, 1), true},
      {make(NAN, 0, 0, 1, 1), false},        {make(0, 0, NAN, 1, 1), false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ZemTransform2d_isIdentity(c.transform), c.identity)
        << c.transform.translation.x << " " << c.transform.translation.y << " " << c.transform.rotation << " "
        << c.transform.scale.x << " " << c.transform.scale.y;
    EXPECT_EQ(take(ZemTransform2d_getString(c.transform)) == "\"identity\"", c.identity);
  }
}

TEST(Transform2d, WritesJsonAndSummary) {
  // The zero y scale in the small-value case matters: with scale (1, 1) the 1e-8 shift would count
  // as the identity and be written as that word.
  const std::pair<ZemTransform2d, const char *> strings[] = {
      {ZemTransform2d_makeIdentity(), "\"identity\""},
      {make(1, 0.5f, 0.25, 2, 3), "{\"translation\":[1.0,0.5],\"rotation\":0.25,\"scale\":[2.0,3.0]}"},
      // Small values are written as they are.
      {make(1e-8f, 0, 0, 1, 0), "{\"translation\":[9.9999999392252903e-09,0.0],\"rotation\":0.0,\"scale\":[1.0,0.0]}"},
  };
  for (const auto &[transform, expected] : strings) EXPECT_EQ(take(ZemTransform2d_getString(transform)), expected);

  const std::pair<ZemTransform2d, const char *> summaries[] = {
      {ZemTransform2d_makeIdentity(), "identity transform (no change)"},
      {make(0, 0, 1.5707963267948966, 1, 1),
       "<div>translation (0, 0)</div><div>rotation 90\u00b0</div><div>scale (1, 1)</div>"},
      {make(1.5f, -2, -3.141592653589793, 0.5f, 4),
       "<div>translation (1.5, -2)</div><div>rotation -180\u00b0</div><div>scale (0.5, 4)</div>"},
  };
  for (const auto &[transform, expected] : summaries) EXPECT_EQ(take(ZemTransform2d_getSummary(transform)), expected);
}

TEST(Transform2d, RoundTripsThroughItsString) {
  // The fields are compared exactly, so the writer has to print enough digits to recover both
  // float and double values.
  const ZemTransform2d transform = make(0.1f, -7, 1e-3, 0.25f, -1);
  const ZemTransform2d read = ZemTransform2d_makeFromString(take(ZemTransform2d_getString(transform)).c_str());
  expectFields(read, 0.1f, -7, 1e-3, 0.25f, -1, "round trip");
}

}  // namespace
