/*
 * Checks 2D, 3D and 4D points and rectangles against tables of expected values: JSON reading and
 * writing, summaries, equality, order, rectangle overlap, vector arithmetic and random draws. The
 * overloads of "of" bring the point types to one four-component form that sameComponents compares,
 * so a table row can state what one input gives in three dimensions side by side. Text returned by
 * the library passes through take, which copies it and frees the original. The tests hand nothing
 * to one another; the seeded random check builds two generator states of its own and moves them in
 * step.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>

#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemReal.h"

namespace {

const float inf = INFINITY;
// Inside this namespace the constant hides the function nan of math.h, so a plain nan in the
// tables is this value.
const float nan = NAN;

// The four components as read into each point type; unused ones stay 0.
struct Components {
  float x, y, z, w;
};

Components of(ZemPoint2d p) { return {p.x, p.y, 0, 0}; }
Components of(ZemPoint3d p) { return {p.x, p.y, p.z, 0}; }
Components of(ZemPoint4d p) { return {p.x, p.y, p.z, p.w}; }

// NaN must match NaN here, because == is false for it and an expected NaN could not be stated
// otherwise. Infinities match by sign, and 0 equals -0. There is no tolerance, so expected values
// must be exact in single precision.
bool same(float a, float b) { return a == b || (isnan(a) && isnan(b)); }

::testing::AssertionResult sameComponents(Components actual, Components expected) {
  if (same(actual.x, expected.x) && same(actual.y, expected.y) && same(actual.z, expected.z) &&
      same(actual.w, expected.w))
    return ::testing::AssertionSuccess();
  // Just the actual values are printed; the failing row is identified by the trace or by the
  // expression that EXPECT_TRUE prints.
  return ::testing::AssertionFailure() << "got (" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                                       << actual.w << ")";
}

// Takes ownership of text allocated with malloc, so the pointer must not be used afterwards. A
// null pointer becomes "(null)", since building a std::string from null is undefined, and the
// comparison then fails with readable output. The copy has to be made before the free.
std::string take(char *text) {
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}

TEST(Point, JsonFormsReadIntoEachDimension) {
  // Components that the input does not supply are expected as 0, and surplus ones are ignored. In
  // the row with 25 digits the first 20 form the number; the next character is then a digit and
  // not a comma, so y stays 0.
  const struct {
    const char *json;
    Components point2d, point3d, point4d;
  } cases[] = {
      {"\"1.5,-2\"", {1.5, -2, 0, 0}, {1.5, -2, 0, 0}, {1.5, -2, 0, 0}},
      {"\"1.5, -2\"", {1.5, -2, 0, 0}, {1.5, -2, 0, 0}, {1.5, -2, 0, 0}},
      {"\"1.5 ,-2\"", {1.5, 0, 0, 0}, {1.5, 0, 0, 0}, {1.5, 0, 0, 0}},  // the comma must follow the number
      {"\"1.5\"", {1.5, 0, 0, 0}, {1.5, 0, 0, 0}, {1.5, 0, 0, 0}},
      {"\"1, 2, 3, 4, 5\"", {1, 2, 0, 0}, {1, 2, 3, 0}, {1, 2, 3, 4}},
      {"\"x\"", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // A number is read from at most 20 characters; the rest stops the scan.
      {"\"1234567890123456789012345, 2\"", {12345678901234567890.0f, 0, 0, 0}, {12345678901234567890.0f, 0, 0, 0},
       {12345678901234567890.0f, 0, 0, 0}},
      {"[1]", {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"[1, 2, 3]", {1, 2, 0, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}},
      {"[1, 2, 3, 4, 5]", {1, 2, 0, 0}, {1, 2, 3, 0}, {1, 2, 3, 4}},
      {"[]", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"{\"y\": 2}", {0, 2, 0, 0}, {0, 2, 0, 0}, {0, 2, 0, 0}},
      {"{\"x\": 1, \"y\": 2, \"z\": 3, \"w\": 4}", {1, 2, 0, 0}, {1, 2, 3, 0}, {1, 2, 3, 4}},
      {"{\"x\": \"inf\", \"w\": \"-inf\"}", {inf, 0, 0, 0}, {inf, 0, 0, 0}, {inf, 0, 0, -inf}},
      {"{\"x\": \"nan\"}", {nan, 0, 0, 0}, {nan, 0, 0, 0}, {nan, 0, 0, 0}},
      // Members are read as reals in 2D and 4D, by json-c's double reading in 3D.
      {"{\"x\": \"1.5cm\", \"y\": true}", {1.5, 0, 0, 0}, {0, 1, 0, 0}, {1.5, 0, 0, 0}},
      {"{\"x\": null}", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"null", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"7", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"not json", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_TRUE(sameComponents(of(ZemPoint2d_makeFromString(c.json)), c.point2d)) << "2D";
    // The 3D reading differs for members that are not plain numbers: json-c gives 0 for "1.5cm"
    // because of the trailing letters and 1 for true, while the real reading keeps the leading 1.5
    // and gives 0 for true.
    EXPECT_TRUE(sameComponents(of(ZemPoint3d_makeFromString(c.json)), c.point3d)) << "3D";
    EXPECT_TRUE(sameComponents(of(ZemPoint4d_makeFromString(c.json)), c.point4d)) << "4D";
  }
}

TEST(Point, NonFiniteComponentsAreStringsIn2dAnd4dAndDoublesIn3d) {
  EXPECT_EQ(take(ZemPoint2d_getString(ZemPoint2d_make(inf, -inf))), "{\"x\":\"inf\",\"y\":\"-inf\"}");
  EXPECT_EQ(take(ZemPoint4d_getString(ZemPoint4d_make(1, 2.5, 0, nan))), "{\"x\":1.0,\"y\":2.5,\"z\":0.0,\"w\":\"nan\"}");

  // The caller owns json and must put it. z is borrowed from it, as json_object_object_get_ex adds
  // no reference, so z may not be used after the put and needs none of its own.
  json_object *json = ZemPoint3d_getJson(ZemPoint3d_make(0, 0, nan));
  json_object *z = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(json, "z", &z));
  EXPECT_TRUE(json_object_is_type(z, json_type_double));
  EXPECT_TRUE(isnan(json_object_get_double(z)));
  json_object_put(json);
}

TEST(Point, StringFormsRoundTrip) {
  const ZemPoint2d p2 = ZemPoint2d_make(1.25, nan);
  // The temporary string from take lives until the end of the full expression, which keeps c_str()
  // valid while it is parsed. The NaN in y comes back because 2D writes it as a string.
  EXPECT_TRUE(sameComponents(of(ZemPoint2d_makeFromString(take(ZemPoint2d_getString(p2)).c_str())), of(p2)));
  const ZemPoint3d p3 = ZemPoint3d_make(-1, 0.5, 3e9);
  EXPECT_TRUE(sameComponents(of(ZemPoint3d_makeFromString(take(ZemPoint3d_getString(p3)).c_str())), of(p3)));
  // 0.1f has no exact decimal of a few digits, so this row also needs the text to carry enough
  // digits to give back the same float.
  const ZemPoint4d p4 = ZemPoint4d_make(inf, -inf, 0.1f, 7);
  EXPECT_TRUE(sameComponents(of(ZemPoint4d_makeFromString(take(ZemPoint4d_getString(p4)).c_str())), of(p4)));
}

TEST(Point, SummariesListTheComponents) {
  EXPECT_EQ(take(ZemPoint2d_getSummary(ZemPoint2d_make(1.5, -2))), "1.5, -2");
  // The summary is bare text, not JSON, and is shortened: 1e-7f is not exactly 1e-7, but the
  // difference lies beyond the digits shown.
  EXPECT_EQ(take(ZemPoint3d_getSummary(ZemPoint3d_make(1, 2, 1e-7f))), "1, 2, 1e-07");
  EXPECT_EQ(take(ZemPoint4d_getSummary(ZemPoint4d_make(0, inf, nan, 4))), "0, inf, nan, 4");
}

TEST(Point, EqualityIsStrictIn2dAndTolerantPerComponentIn3dAnd4d) {
  // 2D takes single-precision differences below 0.00001; an infinite
  // difference is NaN and fails. 3D and 4D use ZemReal_areEqual per component.
  EXPECT_FALSE(ZemPoint2d_areEqual(ZemPoint2d_make(inf, 0), ZemPoint2d_make(inf, 0)));
  // Equal infinities count as equal here, unlike in the 2D case above, while a NaN component makes
  // two points unequal even when both hold it.
  EXPECT_TRUE(ZemPoint3d_areEqual(ZemPoint3d_make(inf, 0, 0), ZemPoint3d_make(inf, 0, 0)));
  EXPECT_FALSE(ZemPoint3d_areEqual(ZemPoint3d_make(0, 0, nan), ZemPoint3d_make(0, 0, nan)));
  EXPECT_TRUE(ZemPoint4d_areEqual(ZemPoint4d_make(1, 2, 3, inf), ZemPoint4d_make(1, 2, 3.000009f, inf)));
  EXPECT_FALSE(ZemPoint4d_areEqual(ZemPoint4d_make(1, 2, 3, 4), ZemPoint4d_make(1, 2, 3, 4.00002f)));

  // The difference of about 0.000009 is under the bound, and the 0.00002 of the next line is over
  // it.
  EXPECT_TRUE(ZemPoint2d_areEqual(ZemPoint2d_make(1, 2), ZemPoint2d_make(1.000009f, 2)));
  EXPECT_FALSE(ZemPoint2d_areEqual(ZemPoint2d_make(1, 2), ZemPoint2d_make(1, 2.00002f)));
  EXPECT_FALSE(ZemPoint2d_areEqual(ZemPoint2d_make(nan, 0), ZemPoint2d_make(nan, 0)));
}

TEST(Point, OrderIsLexicographicAndNanTies) {
  // A row with both flags false is a tie: neither point comes before the other.
  const struct {
    ZemPoint2d a, b;
    bool aFirst, bFirst;
  } cases[] = {
      {{1, 5}, {2, 0}, true, false},
      {{1, 5}, {1, 6}, true, false},
      {{1, 5}, {1, 5}, false, false},
      {{nan, 1}, {0, 2}, true, false},  // x ties: y decides
      {{nan, nan}, {0, 0}, false, false},
  };
  // Both directions are checked, so an order that puts two points before each other fails. For
  // {nan, 1} and {0, 2}, nan < 0 and 0 < nan are both false, which leaves the decision to 1 < 2.
  for (const auto &c : cases) {
    EXPECT_EQ(ZemPoint2d_isLessThan(c.a, c.b), c.aFirst) << c.a.x << "," << c.a.y << " < " << c.b.x << "," << c.b.y;
    EXPECT_EQ(ZemPoint2d_isLessThan(c.b, c.a), c.bFirst) << c.b.x << "," << c.b.y << " < " << c.a.x << "," << c.a.y;
  }
  EXPECT_TRUE(ZemPoint3d_isLessThan(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(1, 2, 4)));
  EXPECT_FALSE(ZemPoint4d_isLessThan(ZemPoint4d_make(1, 2, 3, 5), ZemPoint4d_make(1, 2, 3, 4)));
  // NaN in z ties with 0, so the comparison goes on to w, where 4 < 5.
  EXPECT_TRUE(ZemPoint4d_isLessThan(ZemPoint4d_make(1, 2, nan, 4), ZemPoint4d_make(1, 2, 0, 5)));
}

::testing::AssertionResult sameRectangle(ZemRectangle actual, ZemRectangle expected) {
  // Plain == on purpose of exact rows: unlike sameComponents, a NaN in any field fails, even if
  // NaN was expected.
  if (actual.center.x == expected.center.x && actual.center.y == expected.center.y &&
      actual.size.x == expected.size.x && actual.size.y == expected.size.y)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got centre (" << actual.center.x << ", " << actual.center.y << ") size ("
                                       << actual.size.x << ", " << actual.size.y << ")";
}

TEST(Rectangle, IntersectionAndUnion) {
  const ZemRectangle zero = ZemRectangle_make(0, 0, 0, 0);
  // A rectangle is given as centre x, centre y, width, height. In the first row a spans -1 to 1
  // and b spans 0 to 2 on both axes, so they share 0 to 1 (centre 0.5, size 1) and together cover
  // -1 to 2 (centre 0.5, size 3).
  const struct {
    const char *what;
    ZemRectangle a, b, intersection, union_;
  } cases[] = {
      {"overlapping corners", ZemRectangle_make(0, 0, 2, 2), ZemRectangle_make(1, 1, 2, 2),
       ZemRectangle_make(0.5, 0.5, 1, 1), ZemRectangle_make(0.5, 0.5, 3, 3)},
      {"one inside the other", ZemRectangle_make(0, 0, 10, 10), ZemRectangle_make(1, -2, 2, 4),
       ZemRectangle_make(1, -2, 2, 4), ZemRectangle_make(0, 0, 10, 10)},
      {"touching edges", ZemRectangle_make(0, 0, 2, 2), ZemRectangle_make(2, 0, 2, 2), zero,
       ZemRectangle_make(1, 0, 4, 2)},
      // Offsets of powers of two keep every edge exact in single precision.
      {"overlap below 0.00001", ZemRectangle_make(0, 0, 2, 2), ZemRectangle_make(0, 2 - 0x1p-17f, 2, 2), zero,
       ZemRectangle_make(0, 1 - 0x1p-18f, 2, 4 - 0x1p-17f)},
      {"overlap of 0.001", ZemRectangle_make(0, 0, 2, 2), ZemRectangle_make(2 - 0x1p-10f, 0, 2, 2),
       ZemRectangle_make(1 - 0x1p-11f, 0, 0x1p-10f, 2), ZemRectangle_make(1 - 0x1p-11f, 0, 4 - 0x1p-10f, 2)},
      {"apart", ZemRectangle_make(-5, 0, 2, 2), ZemRectangle_make(5, 0, 2, 2), zero, ZemRectangle_make(0, 0, 12, 2)},
      {"union with the zero rectangle covers the origin", ZemRectangle_make(5, 5, 2, 2), zero, zero,
       ZemRectangle_make(3, 3, 6, 6)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const ZemRectangle intersection = ZemPoint2d_rectangleIntersection(c.a, c.b);
    EXPECT_TRUE(sameRectangle(intersection, c.intersection)) << "intersection";
    // The swapped call is held against the first result and not the table, which checks that the
    // order of arguments has no effect.
    EXPECT_TRUE(sameRectangle(ZemPoint2d_rectangleIntersection(c.b, c.a), intersection)) << "intersection, swapped";
    EXPECT_TRUE(sameRectangle(ZemPoint2d_rectangleUnion(c.a, c.b), c.union_)) << "union";
  }
}

TEST(Point, VectorHelpers) {
  EXPECT_TRUE(sameComponents(of(ZemPoint3d_normalize(ZemPoint3d_make(3, 0, 4))), {0.6f, 0, 0.8f, 0}));
  // The length is 0, so the division 0/0 gives NaN in the three components; the last 0 is the
  // unused w filled in by "of".
  EXPECT_TRUE(sameComponents(of(ZemPoint3d_normalize(ZemPoint3d_make(0, 0, 0))), {nan, nan, nan, 0}));
  EXPECT_TRUE(sameComponents(of(ZemPoint4d_normalize(ZemPoint4d_make(0, 0, 0, 0))), {nan, nan, nan, nan}));
  EXPECT_TRUE(sameComponents(of(ZemPoint4d_normalize(ZemPoint4d_make(1, 1, 1, 1))), {0.5, 0.5, 0.5, 0.5}));
  // The square root of 4 + 9 + 36 is 7; EXPECT_FLOAT_EQ leaves room for a few units of rounding.
  EXPECT_FLOAT_EQ(ZemPoint3d_magnitude(ZemPoint3d_make(2, 3, 6)), 7);
  EXPECT_TRUE(sameComponents(of(ZemPoint3d_crossProduct(ZemPoint3d_make(1, 0, 0), ZemPoint3d_make(0, 1, 0))),
                             {0, 0, 1, 0}));
  // The sum is (5, 7, 9), and taking away (2, 2, 2) leaves (3, 5, 7).
  EXPECT_TRUE(sameComponents(of(ZemPoint3d_subtract(ZemPoint3d_add(ZemPoint3d_make(1, 2, 3), ZemPoint3d_make(4, 5, 6)),
                                                    ZemPoint3d_multiply(ZemPoint3d_make(1, 1, 1), 2))),
                             {3, 5, 7, 0}));
}

TEST(Point, RandomComponentsAreDrawnInOrderBetweenTheLimits) {
  EXPECT_TRUE(sameComponents(of(ZemPoint2d_random(ZemPoint2d_make(3, -1), ZemPoint2d_make(3, -1))), {3, -1, 0, 0}));
  for (int i = 0; i < 100; ++i) {
    // The z limits are given high before low, so the range must hold for limits in either order.
    const ZemPoint3d p = ZemPoint3d_random(ZemPoint3d_make(0, 10, -1), ZemPoint3d_make(1, 20, -2));
    EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 10 && p.y <= 20 && p.z >= -2 && p.z <= -1);
  }

  // One draw per component, x first, from the caller's state.
  ZemRandomState pointState, realState;
  // Both states start from the same seed, so they yield the same sequence as long as they are used
  // alike.
  ZemInteger_setRandomState(pointState, 1234);
  ZemInteger_setRandomState(realState, 1234);
  const ZemPoint4d p = ZemPoint4d_randomWithState(pointState, ZemPoint4d_make(0, 0, 0, 0), ZemPoint4d_make(1, 2, 3, 4));
  Components expected;
  // The order of these four statements matters, as each draw advances realState. The results are
  // narrowed to float on assignment, as the point's components are.
  expected.x = ZemReal_randomWithState(realState, 0, 1);
  expected.y = ZemReal_randomWithState(realState, 0, 2);
  expected.z = ZemReal_randomWithState(realState, 0, 3);
  expected.w = ZemReal_randomWithState(realState, 0, 4);
  EXPECT_TRUE(sameComponents(of(p), expected));
  // Equal next draws show that the point consumed as much of the sequence as the four separate
  // reals did.
  EXPECT_EQ(ZemInteger_randomWithState(pointState, 0, 1000000), ZemInteger_randomWithState(realState, 0, 1000000));
}

}  // namespace
