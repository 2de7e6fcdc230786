/*
 * Checks ZemTransform, which takes its rotation as Euler angles, a quaternion or a target with an
 * up direction, and also holds it as a 3x3 array. Points act as row vectors, so row i of the
 * rotation is where axis i ends up; scale applies first, then rotation, then translation. The
 * tests go from rotations to 4x4 matrices, then to rectangles and billboards, and last to JSON,
 * summaries and the 2D conversion. Tables give the expected values, while the random tests compare
 * two routes to one result.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <memory>
#include <random>
#include <string>

#include "type/ZemTransform.h"

namespace {

const float halfPi = static_cast<float>(M_PI / 2);

std::string take(char *text) {
  std::unique_ptr<char, decltype(&free)> owned(text, free);
  return text ? text : "(null)";
}

ZemPoint3d point(float x, float y, float z) { return ZemPoint3d_make(x, y, z); }

void expectNear(ZemPoint3d actual, ZemPoint3d expected, float tolerance, const std::string &context) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << context;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << context;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << context;
}

void expectRows(const float rotation[3][3], const float (&expected)[9], float tolerance, const std::string &context) {
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(rotation[i / 3][i % 3], expected[i], tolerance) << context << " element " << i;
}

// Fixed seeds: the same transforms in every run.
class RandomTransforms : public ::testing::Test {
 protected:
  // Draws advance the shared generator, so reordering them changes the values that follow. Google
  // Test builds a new fixture for each test, which restores the seed.
  float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(generator); }
  ZemPoint3d uniformPoint(float low, float high) {
    return point(uniform(low, high), uniform(low, high), uniform(low, high));
  }
  // A scale component of magnitude 0.25 to 4, of either sign.
  float scaleComponent() { return (uniform(0, 1) < 0.5f ? -1 : 1) * uniform(0.25f, 4); }
  ZemTransform next() {
    const ZemPoint3d scale = point(scaleComponent(), scaleComponent(), scaleComponent());
    return ZemTransform_makeEuler(uniformPoint(-10, 10), uniformPoint(-3.1f, 3.1f), scale);
  }
  std::mt19937 generator{20240601};
};

// In a quarter turn about z, x goes to y, so row 0 is (0, 1, 0), and y goes to -x, so row 1 is
// (-1, 0, 0). Swapping rows and columns would turn the other way.
TEST(TransformRotation, TurnsTheAxesAsDescribed) {
  struct Case {
    ZemTransform transform;
    float rows[9];
  };
  // A quaternion holds half the angle: sine and cosine of 45 degrees in z and w give a turn of 90
  // degrees.
  const float s = static_cast<float>(sin(M_PI / 4)), c = static_cast<float>(cos(M_PI / 4));
  const Case cases[] = {
      {ZemTransform_makeIdentity(), {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      // about x: y becomes z
      {ZemTransform_makeEuler(point(0, 0, 0), point(halfPi, 0, 0), point(1, 1, 1)), {1, 0, 0, 0, 0, 1, 0, -1, 0}},
      // about y: x becomes -z
      {ZemTransform_makeEuler(point(0, 0, 0), point(0, halfPi, 0), point(1, 1, 1)), {0, 0, -1, 0, 1, 0, 1, 0, 0}},
      // about z: x becomes y
      {ZemTransform_makeEuler(point(0, 0, 0), point(0, 0, halfPi), point(1, 1, 1)), {0, 1, 0, -1, 0, 0, 0, 0, 1}},
      {ZemTransform_makeQuaternion(point(0, 0, 0), ZemPoint4d_make(0, 0, s, c), point(1, 1, 1)),
       {0, 1, 0, -1, 0, 0, 0, 0, 1}},
      // an unnormalised quaternion is normalised first
      {ZemTransform_makeQuaternion(point(0, 0, 0), ZemPoint4d_make(0, 0, 3 * s, 3 * c), point(1, 1, 1)),
       {0, 1, 0, -1, 0, 0, 0, 0, 1}},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    expectRows(cases[i].transform.rotation, cases[i].rows, 1e-6f, std::to_string(i));
  const ZemTransform a = ZemTransform_makeEuler(point(0, 0, 0), point(halfPi, 0, 0), point(1, 1, 1));
  float matrix[16];
  ZemTransform_getMatrix(a, matrix);
  expectNear(ZemTransform_transformPoint(matrix, point(0, 1, 0)), point(0, 0, 1), 1e-6f, "y about x");
}

// The middle angle stops at 1.5, short of pi/2 (about 1.5708), where the first and last angles can
// no longer be told apart. Those two stay within 3 of zero, short of pi, so the angles read back
// are unique.
TEST(TransformRotation, EulerAndQuaternionAgreeOverAGrid) {
  for (float a = -3; a <= 3; a += 0.5f)
    for (float b = -1.5f; b <= 1.5f; b += 0.25f)
      for (float c = -3; c <= 3; c += 0.5f) {
        const ZemPoint3d euler = point(a, b, c);
        const std::string context = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
        const ZemPoint4d quaternion = ZemTransform_quaternionFromEuler(euler);
        const ZemTransform fromEuler = ZemTransform_makeEuler(point(0, 0, 0), euler, point(1, 1, 1));
        const ZemTransform fromQuaternion = ZemTransform_makeQuaternion(point(0, 0, 0), quaternion, point(1, 1, 1));
        float rows[9];
        memcpy(rows, fromEuler.rotation, sizeof rows);
        expectRows(fromQuaternion.rotation, rows, 2e-6f, context);
        // Looser than the row check because the middle angle is ill-conditioned near its limit: at
        // 1.5 its cosine is about 0.07, which magnifies rounding errors in the rows roughly
        // fourteen times.
        expectNear(ZemTransform_getEuler(fromQuaternion), euler, 2e-3f, context);
        // The quaternion read back from the rows is the same up to its sign.
        const ZemPoint4d back = ZemTransform_quaternionFromMatrix(fromEuler.rotation);
        // A negative dot product means the result landed on the negated quaternion: (0, 0, 0, -1)
        // against (0, 0, 0, 1) gives -1, so the signs are flipped before comparing.
        const float sign =
            back.x * quaternion.x + back.y * quaternion.y + back.z * quaternion.z + back.w * quaternion.w < 0 ? -1.f
                                                                                                              : 1.f;
        EXPECT_NEAR(sign * back.x, quaternion.x, 1e-5f) << context;
        EXPECT_NEAR(sign * back.y, quaternion.y, 1e-5f) << context;
        EXPECT_NEAR(sign * back.z, quaternion.z, 1e-5f) << context;
        EXPECT_NEAR(sign * back.w, quaternion.w, 1e-5f) << context;
      }
}

// The two calls are not a round trip: negating x, y and z of a unit quaternion gives the inverse
// turn, so a caller that needs the original rotation has to undo that. quaternionFromMatrix,
// checked above, keeps the signs when given a transform's own rows.
TEST(TransformRotation, QuaternionFromBasisHasTheReversedSigns) {
  const ZemPoint4d q = ZemPoint4d_normalize(ZemPoint4d_make(0.1f, -0.2f, 0.3f, 0.9f));
  float basis[9];
  ZemTransform_rotationMatrixFromQuaternion(q, basis);
  const ZemPoint4d fromBasis = ZemTransform_quaternionFromBasis(basis);
  EXPECT_NEAR(fromBasis.x, -q.x, 1e-6f);
  EXPECT_NEAR(fromBasis.y, -q.y, 1e-6f);
  EXPECT_NEAR(fromBasis.z, -q.z, 1e-6f);
  EXPECT_NEAR(fromBasis.w, q.w, 1e-6f);
}

// Translation and scale have no effect, as the second case shows. For a target the result is the x
// axis of the turned frame, not the line of sight: looking along -z leaves it at (1, 0, 0),
// looking along x moves it to (0, 0, 1).
TEST(TransformRotation, DirectionIsTheTurnedXAxis) {
  const std::pair<ZemTransform, ZemPoint3d> cases[] = {
      {ZemTransform_makeIdentity(), point(1, 0, 0)},
      {ZemTransform_makeEuler(point(5, 5, 5), point(0, 0, halfPi), point(3, 3, 3)), point(0, 1, 0)},
      {ZemTransform_makeQuaternion(point(0, 0, 0), ZemPoint4d_make(0, 1, 0, 1), point(1, 1, 1)), point(0, 0, -1)},
      {ZemTransform_makeFromTarget(point(0, 0, 0), point(0, 0, -1), point(0, 1, 0)), point(1, 0, 0)},
      {ZemTransform_makeFromTarget(point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)), point(0, 0, 1)},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    expectNear(ZemTransform_getDirection(cases[i].first), cases[i].second, 1e-6f, std::to_string(i));
}

// Elements 0, 5, 10 and 15, those divisible by 5, are the diagonal. The in-place call must match
// the separate one exactly, so the inversion may not overwrite an input element it still has to
// read.
TEST_F(RandomTransforms, MatrixTimesItsInverseIsTheIdentity) {
  for (int i = 0; i < 200; ++i) {
    float matrix[16], inverse[16], product[16];
    ZemTransform_getMatrix(next(), matrix);
    ZemTransform_invertMatrix4x4(matrix, inverse);
    ZemTransform_multiplyMatrices4x4(matrix, inverse, product);
    for (int e = 0; e < 16; ++e)
      EXPECT_NEAR(product[e], e % 5 == 0 ? 1 : 0, 2e-5f) << "transform " << i << " element " << e;
    ZemTransform_invertMatrix4x4(matrix, matrix);  // in place
    for (int e = 0; e < 16; ++e) EXPECT_EQ(matrix[e], inverse[e]);
  }
}

// The first argument applies first, checked by sending a point through both matrices in turn. With
// unequal scales the combination is in general sheared, which a translation, a unit quaternion and
// a scale cannot express, so the composite's matrix has to draw on more than those three.
TEST_F(RandomTransforms, CompositionAppliesOneAfterTheOther) {
  for (int i = 0; i < 200; ++i) {
    const ZemTransform a = next(), b = next();
    const ZemTransform composite = ZemTransform_composite(a, b);
    EXPECT_EQ(composite.type, ZemTransformTypeQuaternion);
    float matrixA[16], matrixB[16], matrixAB[16];
    ZemTransform_getMatrix(a, matrixA);
    ZemTransform_getMatrix(b, matrixB);
    ZemTransform_getMatrix(composite, matrixAB);
    const ZemPoint3d p = uniformPoint(-5, 5);
    const ZemPoint3d expected = ZemTransform_transformPoint(matrixB, ZemTransform_transformPoint(matrixA, p));
    expectNear(ZemTransform_transformPoint(matrixAB, p), expected, 2e-3f * (1 + ZemPoint3d_magnitude(expected)),
               "pair " + std::to_string(i));
  }
  // The order shows at the origin: shifted first, it lands on (1, 0, 0) and is then turned to (0,
  // 1, 0). Turned first, it would stay put and end at (1, 0, 0).
  const ZemTransform shift = ZemTransform_makeEuler(point(1, 0, 0), point(0, 0, 0), point(1, 1, 1));
  const ZemTransform turn = ZemTransform_makeEuler(point(0, 0, 0), point(0, 0, halfPi), point(1, 1, 1));
  float matrix[16];
  ZemTransform_getMatrix(ZemTransform_composite(shift, turn), matrix);
  expectNear(ZemTransform_transformPoint(matrix, point(0, 0, 0)), point(0, 1, 0), 1e-6f, "shift, then turn");
}

// Just the matrices are compared, since the parts are not unique: scale (-1, -1, 1) gives the same
// matrix as a half turn about z, so recovered scales and angles may differ from the originals.
TEST_F(RandomTransforms, MatrixDecompositionKeepsTheMatrix) {
  for (int i = 0; i < 100; ++i) {
    float matrix[16], back[16];
    ZemTransform_getMatrix(next(), matrix);
    ZemTransform_getMatrix(ZemTransform_makeFromMatrix4x4(matrix), back);
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(back[e], matrix[e], 1e-5f * (1 + fabsf(matrix[e]))) << i << " " << e;
  }
}

// The result is an axis-aligned box around the transformed rectangle, given by centre and size. A
// 2 by 2 square turned 45 degrees spans its diagonal, 2 * sqrt(2). In the third case scale comes
// first: 4 by 2 becomes 8 by 2, and the quarter turn makes it 2 by 8.
TEST(TransformGeometry, RectangleIsBoundedAfterTheTransform) {
  struct Case {
    ZemTransform transform;
    ZemRectangle rectangle, expected;
  };
  const float diagonal = static_cast<float>(M_SQRT2);
  const Case cases[] = {
      {ZemTransform_makeEuler(point(0, 0, 0), point(0, 0, static_cast<float>(M_PI / 4)), point(1, 1, 1)),
       ZemRectangle_make(0, 0, 2, 2), ZemRectangle_make(0, 0, 2 * diagonal, 2 * diagonal)},
      {ZemTransform_makeEuler(point(3, -1, 7), point(0, 0, static_cast<float>(M_PI / 4)), point(1, 1, 1)),
       ZemRectangle_make(1, 0, 2, 2),
       ZemRectangle_make(3 + diagonal / 2, -1 + diagonal / 2, 2 * diagonal, 2 * diagonal)},
      {ZemTransform_makeEuler(point(0, 0, 0), point(0, 0, halfPi), point(2, 1, 1)), ZemRectangle_make(0, 0, 4, 2),
       ZemRectangle_make(0, 0, 2, 8)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    float matrix[16];
    ZemTransform_getMatrix(cases[i].transform, matrix);
    const ZemRectangle r = ZemTransform_transformRectangle(matrix, cases[i].rectangle);
    EXPECT_NEAR(r.center.x, cases[i].expected.center.x, 1e-5f) << i;
    EXPECT_NEAR(r.center.y, cases[i].expected.center.y, 1e-5f) << i;
    EXPECT_NEAR(r.size.x, cases[i].expected.size.x, 1e-5f) << i;
    EXPECT_NEAR(r.size.y, cases[i].expected.size.y, 1e-5f) << i;
  }
}

// The viewport counts as 2 units wide, so a pixel is 2 / viewportWidth in both directions; the
// height affects snapping but not size. Three pixels in a width of 100 give 2 * 3 / 100 = 0.06.
// With preserve set, a backing scale of 2 doubles that to 0.12. A zero width gives zero size and
// leaves the position as passed.
TEST(TransformGeometry, BillboardScalesAndSnapsToPixels) {
  struct Case {
    const char *name;
    ZemInteger imageWidth, imageHeight;
    ZemReal imageScale;
    ZemBoolean preserve;
    ZemReal x, y;
    ZemInteger viewportWidth, viewportHeight;
    ZemReal backingScale;
    ZemPoint2d corner;
    float m0, m5, m12, m13;
  };
  // With corner (-0.5, -0.5) odd sizes matter: in a 100 pixel viewport a 3 pixel image would begin
  // at 50 - 1.5 = 48.5, so it moves half a pixel (0.01), up in x and down in y. At a width of 101
  // it begins at 50.5 - 1.5 = 49 and x stays. In the snapping case 0.013 is 0.65 of a pixel and
  // goes to 0, not up to 0.02.
  const ZemPoint2d lowerLeft = ZemPoint2d_make(-0.5f, -0.5f), centre = ZemPoint2d_make(0, 0);
  const Case cases[] = {
      {"no viewport", 3, 3, 1, 0, 0.3, -0.7, 0, 100, 1, lowerLeft, 0, 0, 0.3f, -0.7f},
      {"odd image, corner", 3, 3, 1, 0, 0, 0, 100, 100, 1, lowerLeft, 0.06f, 0.06f, 0.01f, -0.01f},
      {"odd image, centred", 3, 3, 1, 0, 0, 0, 100, 100, 1, centre, 0.06f, 0.06f, 0, 0},
      {"odd viewport width", 3, 3, 1, 0, 0, 0, 101, 100, 1, lowerLeft, 6 / 101.f, 6 / 101.f, 0, -1 / 101.f},
      {"odd viewport height", 4, 2, 1, 0, 0, 0, 100, 101, 1, lowerLeft, 0.08f, 0.04f, 0, -0.01f},
      {"snapped to the width's pixels", 2, 2, 1, 0, 0.013, 0.5, 100, 50, 1, centre, 0.04f, 0.04f, 0.0f, 0.5f},
      {"physical size", 3, 5, 1, 1, 0, 0, 100, 100, 2, lowerLeft, 0.12f, 0.2f, 0, 0},
      {"physical size ignored", 3, 5, 1, 0, 0, 0, 100, 100, 2, lowerLeft, 0.06f, 0.1f, 0.01f, -0.01f},
  };
  for (const Case &c : cases) {
    float m[16];
    ZemTransform_getBillboardMatrix(c.imageWidth, c.imageHeight, c.imageScale, c.preserve, c.x, c.y, c.viewportWidth,
                                    c.viewportHeight, c.backingScale, c.corner, m);
    EXPECT_NEAR(m[0], c.m0, 1e-7f) << c.name;
    EXPECT_NEAR(m[5], c.m5, 1e-7f) << c.name;
    EXPECT_NEAR(m[12], c.m12, 1e-7f) << c.name;
    EXPECT_NEAR(m[13], c.m13, 1e-7f) << c.name;
    for (int e : {1, 2, 3, 4, 6, 7, 8, 9, 11, 14}) EXPECT_EQ(m[e], 0) << c.name << " element " << e;
    EXPECT_EQ(m[10], 1) << c.name;
    EXPECT_EQ(m[15], 1) << c.name;
  }
}

// Given as arrays, quaternionRotation and target both win over eulerRotation; a value of another
// type leaves the choice to the next form. A target takes no scale: the [2, 2, 2] beside it is
// dropped and scale reads as 1. The short translation [1, 2] is filled to (1, 2, 0) and the long
// scale is cut to (3, 4, 5).
TEST(TransformJson, ReadsTheForms) {
  struct Case {
    const char *json;
    ZemTransformType type;
    ZemPoint3d translation, scale;
    float rows[9];
    bool identity;
  };
  const ZemPoint3d zero = point(0, 0, 0), one = point(1, 1, 1);
  const Case cases[] = {
      {"\"identity\"", ZemTransformTypeEuler, zero, one, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"null", ZemTransformTypeEuler, zero, one, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"3", ZemTransformTypeEuler, zero, one, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"{}", ZemTransformTypeEuler, zero, one, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"{\"eulerRotation\": [0, 0, 0]}", ZemTransformTypeEuler, zero, one, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"{\"quaternionRotation\": [0, 0, 0, -2]}",
       ZemTransformTypeQuaternion,
       zero,
       one,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       true},
      {"{\"quaternionRotation\": [0, 0, 1, 1], \"eulerRotation\": [1, 2, 3]}",
       ZemTransformTypeQuaternion,
       zero,
       one,
       {0, 1, 0, -1, 0, 0, 0, 0, 1},
       false},
      {"{\"target\": [0, 0, -1], \"eulerRotation\": [1, 0, 0], \"scale\": [2, 2, 2]}",
       ZemTransformTypeTarget,
       zero,
       one,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       false},
      // Looking along x from the origin: counted as the identity whatever the rows.
      {"{\"target\": [1, 0, 0]}", ZemTransformTypeTarget, zero, one, {0, 0, 1, 0, 1, 0, -1, 0, 0}, true},
      {"{\"target\": [1, 0, 0], \"upDirection\": [0, 0, 1]}",
       ZemTransformTypeTarget,
       zero,
       one,
       {0, -1, 0, 0, 0, 1, -1, 0, 0},
       true},
      {"{\"translation\": [1, 2], \"scale\": [3, 4, 5, 6]}",
       ZemTransformTypeEuler,
       point(1, 2, 0),
       point(3, 4, 5),
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       false},
      // Members that are not arrays are absent: json-c aborts on an array read of them.
      {"{\"translation\": 5, \"scale\": \"2, 2, 2\", \"eulerRotation\": {\"x\": 1}}",
       ZemTransformTypeEuler,
       zero,
       one,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       true},
      {"{\"target\": \"x\", \"quaternionRotation\": true, \"eulerRotation\": [0, 0, 1.5707964]}",
       ZemTransformTypeEuler,
       zero,
       one,
       {0, 1, 0, -1, 0, 0, 0, 0, 1},
       false},
      {"{\"target\": [0, 0, -1], \"translation\": null, \"upDirection\": 7}",
       ZemTransformTypeTarget,
       zero,
       one,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       false},
  };
  for (const Case &c : cases) {
    const ZemTransform t = ZemTransform_makeFromString(c.json);
    EXPECT_EQ(t.type, c.type) << c.json;
    expectNear(t.translation, c.translation, 0, c.json);
    expectNear(t.scale, c.scale, 0, c.json);
    expectRows(t.rotation, c.rows, 1e-6f, c.json);
    EXPECT_EQ(ZemTransform_isIdentity(t), c.identity) << c.json;
    EXPECT_EQ(take(ZemTransform_getString(t)) == "\"identity\"", c.identity) << c.json;
  }
  // Normalising divides by the length, 2, and keeps the sign: w becomes -1, not 1, though both are
  // the same rotation.
  const ZemTransform negative = ZemTransform_makeFromString("{\"quaternionRotation\": [0, 0, 0, -2]}");
  EXPECT_EQ(negative.quaternion.w, -1);
  const ZemTransform target = ZemTransform_makeFromString("{\"target\": [0, 0, -1], \"translation\": [1, 2, 3]}");
  expectNear(target.translation, point(1, 2, 3), 0, "position");
  expectNear(target.upDirection, point(0, 1, 0), 0, "default up");
  EXPECT_EQ(ZemTransform_makeFromJson(nullptr).type, ZemTransformTypeEuler);
}

// The type picks the rotation key, and a target writes upDirection instead of scale. The last case
// has a z scale of 2 because its tiny translation alone would count as the identity and be written
// as that word.
TEST(TransformJson, WritesTheForms) {
  const std::pair<ZemTransform, const char *> cases[] = {
      {ZemTransform_makeIdentity(), "\"identity\""},
      {ZemTransform_makeEuler(point(1, 0, 0), point(0, 0.5f, 0), point(1, 2, 1)),
       "{\"translation\":[1.0,0.0,0.0],\"eulerRotation\":[0.0,0.5,0.0],\"scale\":[1.0,2.0,1.0]}"},
      {ZemTransform_makeQuaternion(point(0, 0, 0), ZemPoint4d_make(0, 0, 0, 1), point(2, 2, 2)),
       "{\"translation\":[0.0,0.0,0.0],\"quaternionRotation\":[0.0,0.0,0.0,1.0],\"scale\":[2.0,2.0,2.0]}"},
      {ZemTransform_makeFromTarget(point(0, 0, 0), point(0, 0, -1), point(0, 1, 0)),
       "{\"translation\":[0.0,0.0,0.0],\"target\":[0.0,0.0,-1.0],\"upDirection\":[0.0,1.0,0.0]}"},
      // Components below 2^-23 are written as 0; others as they are.
      {ZemTransform_makeEuler(point(1e-8f, 2e-7f, -1e-8f), point(0, 0, 0), point(1, 1, 2)),
       "{\"translation\":[0.0,2.0000000233721948e-07,0.0],\"eulerRotation\":[0.0,0.0,0.0],\"scale\":[1.0,1.0,2.0]}"},
  };
  for (const auto &[transform, expected] : cases) EXPECT_EQ(take(ZemTransform_getString(transform)), expected);

  // Written and read back, a Target looking along x becomes the Euler identity.
  const ZemTransform along = ZemTransform_makeFromString(
      take(ZemTransform_getString(ZemTransform_makeFromTarget(point(0, 0, 0), point(1, 0, 0), point(0, 1, 0))))
          .c_str());
  EXPECT_EQ(along.type, ZemTransformTypeEuler);
}

// A component passes when it is strictly within 0.00001 of its identity value. For a target those
// values are position (0, 0, 0) and target (1, 0, 0), with the up direction ignored. Fields are
// tested, not the resulting rotation: target (2, 0, 0) looks the same way as (1, 0, 0) but fails.
TEST(TransformJson, IdentityThresholds) {
  const std::pair<ZemTransform, bool> cases[] = {
      {ZemTransform_makeEuler(point(0.00001f, 0, 0), point(0, 0, 0), point(1, 1, 1)), false},
      {ZemTransform_makeEuler(point(0.000009f, 0, 0), point(0, 0, 0), point(1, 1, 1)), true},
      {ZemTransform_makeEuler(point(0, 0, 0), point(0, 0, -0.000009f), point(1, 1.000009f, 1)), true},
      {ZemTransform_makeEuler(point(0, 0, 0), point(0, 0.00001f, 0), point(1, 1, 1)), false},
      {ZemTransform_makeEuler(point(0, 0, 0), point(0, 0, 0), point(1, 1, 0.99999f)), false},
      {ZemTransform_makeEuler(point(0, 0, NAN), point(0, 0, 0), point(1, 1, 1)), false},
      {ZemTransform_makeQuaternion(point(0, 0, 0), ZemPoint4d_make(0.000005f, 0, 0, 1), point(1, 1, 1)), true},
      {ZemTransform_makeQuaternion(point(0, 0, 0), ZemPoint4d_make(0, 0, 0.00002f, -1), point(1, 1, 1)), false},
      {ZemTransform_makeFromTarget(point(0, 0, 0), point(1.000009f, 0, 0), point(0, 0, 1)), true},
      {ZemTransform_makeFromTarget(point(0, 0, 0), point(2, 0, 0), point(0, 1, 0)), false},
      {ZemTransform_makeFromTarget(point(0.00001f, 0, 0), point(1, 0, 0), point(0, 1, 0)), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ZemTransform_isIdentity(cases[i].first), cases[i].second) << i;
}

// Euler angles are shown in degrees; quaternion parts are shown as plain numbers after
// normalising, so w = 2 prints as 1. A target is described without a scale.
TEST(TransformSummary, DescribesEachType) {
  const std::pair<ZemTransform, const char *> cases[] = {
      {ZemTransform_makeIdentity(), "identity transform (no change)"},
      {ZemTransform_makeEuler(point(1, 2, 3), point(0, 0, 0), point(1, 1, 1)),
       "<div>translation (1, 2, 3)</div><div>rotation (0\u00b0, 0\u00b0, 0\u00b0) euler</div><div>scale (1, 1, "
       "1)</div>"},
      {ZemTransform_makeEuler(point(0, 0, 0), point(halfPi, 0, -halfPi), point(2, 1, 1)),
       "<div>translation (0, 0, 0)</div><div>rotation (90\u00b0, 0\u00b0, -90\u00b0) euler</div><div>scale (2, 1, "
       "1)</div>"},
      {ZemTransform_makeQuaternion(point(0, 0, 1), ZemPoint4d_make(0, 0, 0, 2), point(1, 1, 1)),
       "<div>translation (0, 0, 1)</div><div>rotation (0, 0, 0, 1) quaternion</div><div>scale (1, 1, 1)</div>"},
      {ZemTransform_makeFromTarget(point(1, 2, 3), point(0, 0, 0), point(0, 0, 1)),
       "<div>position (1, 2, 3)</div><div>target (0, 0, 0)</div><div>up (0, 0, 1)</div>"},
  };
  for (const auto &[transform, expected] : cases) EXPECT_EQ(take(ZemTransform_getSummary(transform)), expected);
}

// The flat rotation becomes the Euler angle about z, with depth 0 and a z scale of 1.
TEST(Transform2dConversion, KeepsTranslationRotationAndScale) {
  const ZemTransform2d flat = ZemTransform2d_make(ZemPoint2d_make(1, -2), 0.75, ZemPoint2d_make(3, 0.5f));
  const ZemTransform solid = ZemTransform_makeFrom2d(flat);
  EXPECT_EQ(solid.type, ZemTransformTypeEuler);
  expectNear(solid.translation, point(1, -2, 0), 0, "translation");
  expectNear(solid.euler, point(0, 0, 0.75f), 0, "angles");
  expectNear(solid.scale, point(3, 0.5f, 1), 0, "scale");
  // Composing with the identity changes the type to quaternion, so get2d has to recover the angle
  // from the rotation and not from stored Euler angles, hence the tolerance.
  const ZemTransform2d back = ZemTransform_get2d(ZemTransform_composite(solid, ZemTransform_makeIdentity()));
  EXPECT_NEAR(back.rotation, 0.75, 1e-6);
  EXPECT_NEAR(back.translation.x, 1, 1e-6);
  EXPECT_NEAR(back.scale.y, 0.5, 1e-6);
  EXPECT_EQ(ZemTransform_get2d(solid).rotation, 0.75f);
}

}  // namespace
