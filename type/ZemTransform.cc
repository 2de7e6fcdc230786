/*
 * Builds 3D transforms from Euler angles, a quaternion, a target to look at or a 4x4 matrix, and
 * combines, converts, tests and prints them. Each record holds its rotation twice: as the source
 * that the type tag selects in the union, and as nine row floats. The makers set both together,
 * and parsing ends in one of the makers. Code that needs a matrix reads the rows, while the
 * identity test, the JSON form and the summary read the source, so changing one without the other
 * makes them disagree.
 */
#include "type/ZemTransform.h"

#include <math.h>
#include <string.h>

#include "type/ZemText.h"
#include "type/ZemTransformShared.h"

// The adjacent literals join into one JSON text, so each piece must keep its own commas and
// escaped quotes for the whole to parse.
ZEM_MODULE_DETAILS(ZemTransform,
                   "{ \"title\" : \"3D Transform\", "
                   "\"description\" : \"A 3D transformation (scale, rotation, translation).\", "
                   "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemInteger\", \"ZemPoint3d\", \"ZemPoint4d\", \"ZemText\", "
                   "\"ZemTransform2d\" ] }");

namespace {

bool isNear(ZemPoint3d point, double x, double y, double z) {
  return ZemTransformShared_isNear(point.x, x) && ZemTransformShared_isNear(point.y, y) &&
         ZemTransformShared_isNear(point.z, z);
}

// What the JSON form writes of a float: values too small to matter are 0.
double cook(float value) {
  // NaN fails the comparison and passes through, while -0 and residues such as 5e-8 come out as
  // plain 0.
  const double widened = value;
  return fabs(widened) < 1.1920928955078125e-7 ? 0 : widened;
}

json_object *cookedArray(ZemPoint3d point) {
  return ZemTransformShared_newArray({cook(point.x), cook(point.y), cook(point.z)});
}

// Relies on both sides having the same order: element 3i + j of rows lands in rotation[i][j].
void setRotation(ZemTransform *transform, const float rows[9]) { memcpy(transform->rotation, rows, 9 * sizeof(float)); }

// A transform of the type with the translation and scale given and every other
// byte, the union's unused ones included, at 0.
ZemTransform blank(ZemTransformType type, ZemPoint3d translation, ZemPoint3d scale) {
  ZemTransform transform;
  // This clears the rotation rows too. Each maker that calls blank has to fill them before it
  // returns, or getMatrix would collapse all points onto the translation.
  memset(&transform, 0, sizeof transform);
  transform.type = type;
  transform.translation = translation;
  transform.scale = scale;
  return transform;
}

// Reads three floats from element 4c on and leaves out the fourth; c is 0 to 2 for the axes.
ZemPoint3d column(const float matrix[16], int c) {
  return ZemPoint3d_make(matrix[4 * c], matrix[4 * c + 1], matrix[4 * c + 2]);
}

// Compares with 0 rather than 1 because the remainder of a negative odd count is -1.
bool isOdd(ZemInteger count) { return count % 2 != 0; }

// The integer part of value; 0 where it is not a number or does not fit.
ZemInteger truncateToInteger(double value) { return fabs(value) < 9.2e18 ? static_cast<ZemInteger>(value) : 0; }

// Adds a correction in double to a stored float.
void addTo(float *element, double correction) { *element = static_cast<float>(*element + correction); }

}  // namespace

// --- Construction.

ZemTransform ZemTransform_makeIdentity(void) {
  return ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 1, 1));
}

// The angles are stored as given, without wrapping them to one turn, so getEuler hands back the
// same values.
ZemTransform ZemTransform_makeEuler(ZemPoint3d translation, ZemPoint3d rotation, ZemPoint3d scale) {
  ZemTransform transform = blank(ZemTransformTypeEuler, translation, scale);
  transform.euler = rotation;
  float rows[9];
  ZemTransform_rotationMatrixFromEuler(rotation, rows);
  setRotation(&transform, rows);
  return transform;
}

ZemTransform ZemTransform_makeQuaternion(ZemPoint3d translation, ZemPoint4d rotation, ZemPoint3d scale) {
  ZemTransform transform = blank(ZemTransformTypeQuaternion, translation, scale);
  // The rows must come from the normalised value, since rotationMatrixFromQuaternion does not
  // divide by the length. From (0, 0, 2, 0) it would put 1 - 2 * 4 = -7 in the first element; from
  // (0, 0, 1, 0) it puts -1, as a half turn about z should.
  transform.quaternion = ZemPoint4d_normalize(rotation);
  float rows[9];
  ZemTransform_rotationMatrixFromQuaternion(transform.quaternion, rows);
  setRotation(&transform, rows);
  return transform;
}

ZemTransform ZemTransform_makeFromTarget(ZemPoint3d position, ZemPoint3d target, ZemPoint3d upDirection) {
  ZemTransform transform = blank(ZemTransformTypeTarget, position, ZemPoint3d_make(1, 1, 1));
  transform.target = target;
  transform.upDirection = upDirection;
  // From position (0, 0, 5), target (0, 0, 0) and up (0, 1, 0), z is (0, 0, 1), x is (1, 0, 0) and
  // y is (0, 1, 0). Swapping the operands of a cross product would flip that axis. y needs no
  // normalising because z and x are already perpendicular unit vectors.
  const ZemPoint3d z = ZemPoint3d_normalize(ZemPoint3d_subtract(position, target));
  const ZemPoint3d x = ZemPoint3d_normalize(ZemPoint3d_crossProduct(upDirection, z));
  const ZemPoint3d y = ZemPoint3d_crossProduct(z, x);
  const float rows[9] = {x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
  setRotation(&transform, rows);
  return transform;
}

ZemTransform ZemTransform_makeFromMatrix4x4(const float matrix[16]) {
  // Lengths are not negative, so a mirrored axis keeps its sign in the rows: a first column of
  // (-2, 0, 0) gives scale 2 and row (-1, 0, 0). A zero column gives 0 / 0, hence NaN in its row.
  const ZemPoint3d scale =
      ZemPoint3d_make(ZemPoint3d_magnitude(column(matrix, 0)), ZemPoint3d_magnitude(column(matrix, 1)),
                      ZemPoint3d_magnitude(column(matrix, 2)));
  ZemTransform transform =
      blank(ZemTransformTypeQuaternion, ZemPoint3d_make(matrix[12], matrix[13], matrix[14]), scale);
  const float factors[3] = {scale.x, scale.y, scale.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) transform.rotation[i][j] = matrix[4 * i + j] / factors[i];
  // Comes after the loop because quaternionFromMatrix expects rows from which the scale has been
  // divided out.
  transform.quaternion = ZemTransform_quaternionFromMatrix(transform.rotation);
  return transform;
}

ZemTransform ZemTransform_makeFrom2d(ZemTransform2d transform) {
  // The plane's rotation becomes a turn about z, so points keep their z coordinate.
  return ZemTransform_makeEuler(ZemPoint3d_make(transform.translation.x, transform.translation.y, 0),
                                ZemPoint3d_make(0, 0, static_cast<float>(transform.rotation)),
                                ZemPoint3d_make(transform.scale.x, transform.scale.y, 1));
}

ZemTransform ZemTransform_composite(ZemTransform a, ZemTransform b) {
  float matrixA[16], matrixB[16], product[16];
  // Going through matrices lets a and b be of different types. The order of the factors puts a
  // first: if a scales by 2 and b moves x by 3, the point (1, 0, 0) goes to x = 2 and then to x =
  // 5.
  ZemTransform_getMatrix(a, matrixA);
  ZemTransform_getMatrix(b, matrixB);
  ZemTransform_multiplyMatrices4x4(matrixA, matrixB, product);
  return ZemTransform_makeFromMatrix4x4(product);
}

// --- Matrices and geometry.

void ZemTransform_getMatrix(ZemTransform transform, float matrix[16]) {
  // One factor per row makes the scale act along the axes before they are turned. With an x scale
  // of 2 and row 0 at (0, 1, 0), elements 0 to 2 are (0, 2, 0), so the point (1, 0, 0) lands 2
  // along y from the translation.
  const float factors[3] = {transform.scale.x, transform.scale.y, transform.scale.z};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) matrix[4 * i + j] = transform.rotation[i][j] * factors[i];
    matrix[4 * i + 3] = 0;
  }
  matrix[12] = transform.translation.x;
  matrix[13] = transform.translation.y;
  matrix[14] = transform.translation.z;
  matrix[15] = 1;
}

void ZemTransform_rotationMatrixFromEuler(ZemPoint3d euler, float matrix[9]) {
  // Widened first: the float overloads of sin and cos would round.
  const double a = euler.x, b = euler.y, c = euler.z;
  const double sa = sin(a), ca = cos(a);
  const double sb = sin(b), cb = cos(b);
  const double sc = sin(c), cc = cos(c);
  // A quarter turn about z has a = b = 0 and c = pi / 2. Row 0 is then (0, 1, 0) and row 1 is (-1,
  // 0, 0), up to rounding: x turns to y, and y to -x.
  const double rows[3][3] = {
      {cb * cc, cb * sc, -sb},
      {cc * sa * sb - ca * sc, ca * cc + sa * sb * sc, cb * sa},
      {ca * cc * sb + sa * sc, -cc * sa + ca * sb * sc, ca * cb},
  };
  for (int i = 0; i < 9; ++i) matrix[i] = static_cast<float>(rows[i / 3][i % 3]);
}

void ZemTransform_rotationMatrixFromQuaternion(ZemPoint4d q, float matrix[9]) {
  // The products and sums are float; the doubling and the subtraction from 1 double.
  auto twice = [](float sum) { return static_cast<float>(2.0 * sum); };
  auto oneMinusTwice = [](float sum) { return static_cast<float>(1.0 - 2.0 * sum); };
  // Reversing the sign of the terms with w would give the transpose, which is the inverse
  // rotation. Every term is a product of two components, so q and -q give the same rows.
  const float rows[9] = {
      oneMinusTwice(q.y * q.y + q.z * q.z), twice(q.x * q.y + q.w * q.z),         twice(q.x * q.z - q.w * q.y),
      twice(q.x * q.y - q.w * q.z),         oneMinusTwice(q.x * q.x + q.z * q.z), twice(q.y * q.z + q.w * q.x),
      twice(q.x * q.z + q.w * q.y),         twice(q.y * q.z - q.w * q.x),         oneMinusTwice(q.x * q.x + q.y * q.y),
  };
  memcpy(matrix, rows, sizeof rows);
}

void ZemTransform_invertMatrix4x4(const float matrix[16], float inverse[16]) {
  // All three factors are copied out of matrix before inverse is written, which is what lets both
  // be one array. The result undoes the steps in reverse: first the translation, then the
  // rotation, then the scale.
  float translation[16], rotation[16] = {}, scale[16];
  ZemTransform_getMatrix(ZemTransform_makeEuler(ZemPoint3d_make(-matrix[12], -matrix[13], -matrix[14]),
                                                ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(1, 1, 1)),
                         translation);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rotation[4 * i + j] = matrix[4 * j + i];
  // Element 15 of the product is this 1 times the translation matrix's 1; left at 0, it would make
  // the inverse end in 0.
  rotation[15] = 1;
  // Magnitudes are enough for negative scales because the transposed block keeps the sign. An x
  // scale of -2 leaves a factor of -2 there, and -2 * 1/2 * 1/2 = -0.5, the inverse of -2.
  ZemTransform_getMatrix(ZemTransform_makeEuler(ZemPoint3d_make(0, 0, 0), ZemPoint3d_make(0, 0, 0),
                                                ZemPoint3d_make(1 / ZemPoint3d_magnitude(column(matrix, 0)),
                                                                1 / ZemPoint3d_magnitude(column(matrix, 1)),
                                                                1 / ZemPoint3d_magnitude(column(matrix, 2)))),
                         scale);
  // The transposed block still carries the scale once, so the inverse scale
  // is applied twice. S is diagonal: the product may overwrite its first factor.
  ZemTransform_multiplyMatrices4x4(translation, rotation, inverse);
  ZemTransform_multiplyMatrices4x4(inverse, scale, inverse);
  ZemTransform_multiplyMatrices4x4(inverse, scale, inverse);
}

ZemRectangle ZemTransform_transformRectangle(const float matrix[16], ZemRectangle rectangle) {
  // Dividing by 2.0 keeps the edges in double, so they are narrowed to float only once, as
  // corners.
  const double left = rectangle.center.x - rectangle.size.x / 2.0;
  const double right = rectangle.center.x + rectangle.size.x / 2.0;
  const double bottom = rectangle.center.y - rectangle.size.y / 2.0;
  const double top = rectangle.center.y + rectangle.size.y / 2.0;
  const double corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  // A NaN comparison yields the later operand.
  auto smaller = [](float a, float b) { return b > a ? a : b; };
  auto larger = [](float a, float b) { return a > b ? a : b; };
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const ZemPoint3d p = ZemTransform_transformPoint(
        matrix, ZemPoint3d_make(static_cast<float>(corners[i][0]), static_cast<float>(corners[i][1]), 0));
    // The first corner seeds all four bounds; comparing it with the initial 0s would pull the
    // origin into the box. A 2 by 4 rectangle at the origin, given a quarter turn about z, has
    // corners at x = ±2 and y = ±1, so the result is 4 by 2.
    minX = i ? smaller(minX, p.x) : p.x;
    maxX = i ? larger(maxX, p.x) : p.x;
    minY = i ? smaller(minY, p.y) : p.y;
    maxY = i ? larger(maxY, p.y) : p.y;
  }
  return ZemRectangle_make(static_cast<float>((static_cast<double>(minX) + maxX) / 2),
                           static_cast<float>((static_cast<double>(minY) + maxY) / 2),
                           static_cast<float>(static_cast<double>(maxX) - minX),
                           static_cast<float>(static_cast<double>(maxY) - minY));
}

void ZemTransform_getBillboardMatrix(ZemInteger imageWidth, ZemInteger imageHeight, ZemReal imageScaleFactor,
                                     ZemBoolean preservePhysicalSize, ZemReal translationX, ZemReal translationY,
                                     ZemInteger viewportWidth, ZemInteger viewportHeight, ZemReal backingScaleFactor,
                                     ZemPoint2d quadCorner, float billboardMatrix[16]) {
  // With a backing scale of 2 and an image scale of 1, an image 100 pixels wide counts as 200.
  const double factor = preservePhysicalSize ? backingScaleFactor / imageScaleFactor : 1;
  // Whole counts are needed for the parity tests below: 1.5 * 33 = 49.5 is kept as 49.
  const ZemInteger width = truncateToInteger(factor * imageWidth);
  const ZemInteger height = truncateToInteger(factor * imageHeight);
  float *const m = billboardMatrix;
  ZemTransform_getMatrix(ZemTransform_makeIdentity(), m);
  // Returns before the divisions by viewportWidth. Elements 10 and 15 keep the identity's 1.
  if (viewportWidth <= 0) {
    m[0] = m[5] = 0;
    m[12] = static_cast<float>(translationX);
    m[13] = static_cast<float>(translationY);
    return;
  }
  // The viewport spans 2 units, from -1 to 1, so a width of 100 in 400 gives 0.5. The vertical
  // scale follows from the image's proportions: a height of 50 gives 0.5 * 50 / 100 = 0.25.
  m[0] = static_cast<float>(2.0 * width / viewportWidth);
  m[5] = m[0] * static_cast<float>(height) / static_cast<float>(width);
  // Both snap to pixels of the viewport's width.
  const double divisor = static_cast<float>(viewportWidth);
  // Maps the range -1 to 1 onto 0 to viewportWidth, drops the fraction and maps back. For 0.31 in
  // a width of 100, 65.5 becomes 65 and the result is 0.3.
  m[12] = static_cast<float>(floor((translationX + 1) / 2 * viewportWidth) / divisor * 2 - 1);
  m[13] = static_cast<float>(floor((translationY + 1) / 2 * viewportWidth) / divisor * 2 - 1);
  // A whole pixel is 2 / viewportWidth in a span of 2, so this is half a pixel.
  const double pixel = 1.0 / viewportWidth;
  // A unit quad with its corner at -0.5 is centred on its position, so an odd size puts its edges
  // between pixels: 5 pixels reach 2.5 to each side. The half pixel brings them back onto the
  // grid.
  if (ZemReal_areEqual(quadCorner.x, -0.5) && isOdd(width)) addTo(&m[12], pixel);
  if (ZemReal_areEqual(quadCorner.y, -0.5) && isOdd(height)) addTo(&m[13], -pixel);
  // Both corrections for the viewport's size act on the vertical translation.
  if (isOdd(viewportWidth)) addTo(&m[13], pixel);
  // Opposite in sign to the width's correction, so two odd viewport sizes cancel, apart from
  // rounding.
  if (isOdd(viewportHeight)) addTo(&m[13], -pixel);
}

ZemPoint4d ZemTransform_quaternionFromBasis(const float basis[9]) {
  // Finds w first and divides by 4w, so precision falls as the rotation nears a half turn. The
  // differences run the other way round from those in quaternionFromMatrix: the same nine numbers
  // give x, y and z of opposite sign.
  const float sum = 1 + basis[0] + basis[4] + basis[8];
  const float w = static_cast<float>(sqrt(static_cast<double>(sum)) / 2);
  const float quarter = 4 * w;
  return ZemPoint4d_make((basis[7] - basis[5]) / quarter, (basis[2] - basis[6]) / quarter,
                         (basis[3] - basis[1]) / quarter, w);
}

// --- Rotation conversions.

ZemPoint3d ZemTransform_eulerFromQuaternion(ZemPoint4d q) {
  // Products and inner sums are float; squares are rounded to float and added in double.
  auto squares = [](float a, float b) { return static_cast<double>(a * a) + static_cast<double>(b * b); };
  double sine = 2.0 * (q.w * q.y - q.z * q.x);
  // Rounding can carry the sine just past 1 in magnitude, where asin would return NaN. A NaN sine
  // passes both tests unchanged.
  if (sine > 1) sine = 1;
  if (sine < -1) sine = -1;
  // asin keeps y within a quarter turn either way, so the angles may differ from those that made
  // the quaternion and still mean the same rotation. A half turn about y, (0, 1, 0, 0), comes back
  // as x = pi, y = 0, z = pi.
  return ZemPoint3d_make(static_cast<float>(atan2(2.0 * (q.w * q.x + q.y * q.z), 1 - 2 * squares(q.x, q.y))),
                         static_cast<float>(asin(sine)),
                         static_cast<float>(atan2(2.0 * (q.w * q.z + q.x * q.y), 1 - 2 * squares(q.y, q.z))));
}

ZemPoint4d ZemTransform_quaternionFromEuler(ZemPoint3d euler) {
  // The suffixes 1, 2 and 3 stand for z, x and y, in that order. A z angle of pi / 2 alone gives
  // c1 = s1 = 0.7071 and the quaternion (0, 0, 0.7071, 0.7071).
  const double c1 = cos(euler.z / 2.0), s1 = sin(euler.z / 2.0);
  const double c2 = cos(euler.x / 2.0), s2 = sin(euler.x / 2.0);
  const double c3 = cos(euler.y / 2.0), s3 = sin(euler.y / 2.0);
  return ZemPoint4d_normalize(ZemPoint4d_make(
      static_cast<float>(c1 * s2 * c3 - s1 * c2 * s3), static_cast<float>(c1 * c2 * s3 + s1 * s2 * c3),
      static_cast<float>(s1 * c2 * c3 - c1 * s2 * s3), static_cast<float>(c1 * c2 * c3 + s1 * s2 * s3)));
}

ZemPoint4d ZemTransform_quaternionFromMatrix(const float m[3][3]) {
  float t;
  ZemPoint4d q;
  // The tests choose the branch in which t is at least 1 for a proper rotation, so the square root
  // never divides by something near 0. A half turn about z has the diagonal (-1, -1, 1): the third
  // branch gives t = 4 and q = (0, 0, 4, 0), scaled by 0.5 / 2 to (0, 0, 1, 0). The last branch
  // would have had t = 0.
  if (m[2][2] < 0) {
    if (m[0][0] > m[1][1]) {
      t = 1 + m[0][0] - m[1][1] - m[2][2];
      q = ZemPoint4d_make(t, m[0][1] + m[1][0], m[2][0] + m[0][2], m[1][2] - m[2][1]);
    } else {
      t = 1 - m[0][0] + m[1][1] - m[2][2];
      q = ZemPoint4d_make(m[0][1] + m[1][0], t, m[1][2] + m[2][1], m[2][0] - m[0][2]);
    }
  } else if (m[0][0] < -m[1][1]) {  // also where m22 is NaN
    t = 1 - m[0][0] - m[1][1] + m[2][2];
    q = ZemPoint4d_make(m[2][0] + m[0][2], m[1][2] + m[2][1], t, m[0][1] - m[1][0]);
  } else {
    t = 1 + m[0][0] + m[1][1] + m[2][2];
    q = ZemPoint4d_make(m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0], t);
  }
  return ZemPoint4d_multiply(q, static_cast<float>(0.5 / sqrt(static_cast<double>(t))));
}

// --- Queries.

ZemPoint3d ZemTransform_getEuler(ZemTransform transform) {
  // Returning the stored angles avoids the trip through a quaternion, which could change their
  // form.
  if (transform.type == ZemTransformTypeEuler) return transform.euler;
  return ZemTransform_eulerFromQuaternion(ZemTransform_getQuaternion(transform));
}

ZemPoint4d ZemTransform_getQuaternion(ZemTransform transform) {
  switch (transform.type) {
    case ZemTransformTypeQuaternion:
      return transform.quaternion;
    case ZemTransformTypeTarget:
      // The union holds the target, not a rotation: the rows are the rotation.
      return ZemTransform_quaternionFromMatrix(transform.rotation);
    default:
      // Also reached by a type value outside the enum, which is then read as angles.
      return ZemTransform_quaternionFromEuler(transform.euler);
  }
}

ZemPoint3d ZemTransform_getDirection(ZemTransform transform) {
  // Rebuilding the rotation with no translation and unit scale makes the transformed x axis a pure
  // direction.
  const ZemPoint3d origin = ZemPoint3d_make(0, 0, 0), unit = ZemPoint3d_make(1, 1, 1);
  ZemTransform rotation;
  if (transform.type == ZemTransformTypeEuler)
    rotation = ZemTransform_makeEuler(origin, transform.euler, unit);
  else if (transform.type == ZemTransformTypeQuaternion)
    rotation = ZemTransform_makeQuaternion(origin, transform.quaternion, unit);
  else
    return ZemPoint3d_make(transform.rotation[0][0], transform.rotation[0][1], transform.rotation[0][2]);
  float matrix[16];
  ZemTransform_getMatrix(rotation, matrix);
  return ZemTransform_transformPoint(matrix, ZemPoint3d_make(1, 0, 0));
}

ZemTransform2d ZemTransform_get2d(ZemTransform transform) {
  // Only the z angle is carried over; turns about x and y, and the z parts of translation and
  // scale, are dropped.
  return ZemTransform2d_make(ZemPoint2d_make(transform.translation.x, transform.translation.y),
                             ZemTransform_getEuler(transform).z, ZemPoint2d_make(transform.scale.x, transform.scale.y));
}

// --- Value-type family.

bool ZemTransform_isIdentity(ZemTransform transform) {
  if (!isNear(transform.translation, 0, 0, 0) || !isNear(transform.scale, 1, 1, 1)) return false;
  switch (transform.type) {
    case ZemTransformTypeEuler:
      // Angles are compared as numbers, so a full turn of 2 pi does not count as the identity.
      return isNear(transform.euler, 0, 0, 0);
    case ZemTransformTypeQuaternion: {
      const ZemPoint4d q = transform.quaternion;
      // q and -q are the same rotation, hence both signs of w.
      return isNear(ZemPoint3d_make(q.x, q.y, q.z), 0, 0, 0) &&
             (ZemTransformShared_isNear(q.w, 1) || ZemTransformShared_isNear(q.w, -1));
    }
    case ZemTransformTypeTarget:
      return isNear(transform.target, 1, 0, 0);
  }
  return false;
}

ZemTransform ZemTransform_makeFromJson(json_object *json) {
  ZemPoint3d translation = ZemPoint3d_make(0, 0, 0);
  ZemTransformShared_readPoint(json, "translation", &translation);
  ZemPoint3d target;
  // Tested first because a target outranks the other rotation members. The variable has no default
  // and is used only when the read succeeds.
  if (ZemTransformShared_readPoint(json, "target", &target)) {
    ZemPoint3d up = ZemPoint3d_make(0, 1, 0);
    ZemTransformShared_readPoint(json, "upDirection", &up);
    return ZemTransform_makeFromTarget(translation, target, up);
  }
  ZemPoint3d scale = ZemPoint3d_make(1, 1, 1);
  // The default is set before the read, whose result is ignored, so an absent member leaves (1, 1,
  // 1).
  ZemTransformShared_readPoint(json, "scale", &scale);
  ZemPoint4d quaternion;
  if (ZemTransformShared_readPoint(json, "quaternionRotation", &quaternion))
    return ZemTransform_makeQuaternion(translation, quaternion, scale);
  ZemPoint3d euler = ZemPoint3d_make(0, 0, 0);
  ZemTransformShared_readPoint(json, "eulerRotation", &euler);
  return ZemTransform_makeEuler(translation, euler, scale);
}

json_object *ZemTransform_getJson(ZemTransform transform) {
  // A transform within the identity test's tolerance loses its small differences here: a lone
  // translation of 0.000005 is written as the identity.
  if (ZemTransform_isIdentity(transform)) return json_object_new_string(ZemTransformShared_identityText);
  json_object *json = json_object_new_object();
  // json-c hands ownership of each added array to the object, so the caller has only the outer
  // object to release.
  json_object_object_add(json, "translation", cookedArray(transform.translation));
  switch (transform.type) {
    case ZemTransformTypeTarget:
      json_object_object_add(json, "target", cookedArray(transform.target));
      json_object_object_add(json, "upDirection", cookedArray(transform.upDirection));
      // Leaves before the scale is added, in step with makeFromJson, which reads no scale once it
      // finds a target.
      return json;
    case ZemTransformTypeQuaternion: {
      const ZemPoint4d q = transform.quaternion;
      json_object_object_add(json, "quaternionRotation",
                             ZemTransformShared_newArray({cook(q.x), cook(q.y), cook(q.z), cook(q.w)}));
      break;
    }
    default:
      json_object_object_add(json, "eulerRotation", cookedArray(transform.euler));
      break;
  }
  json_object_object_add(json, "scale", cookedArray(transform.scale));
  return json;
}

char *ZemTransform_getSummary(ZemTransform transform) {
  // Copied so that each path returns a heap string that the caller frees.
  if (ZemTransform_isIdentity(transform)) return strdup(ZemTransformShared_identitySummary);
  const ZemPoint3d t = transform.translation, s = transform.scale;
  if (transform.type == ZemTransformTypeTarget) {
    const ZemPoint3d target = transform.target, up = transform.upDirection;
    return ZemText_format("<div>position (%g, %g, %g)</div><div>target (%g, %g, %g)</div><div>up (%g, %g, %g)</div>",
                          t.x, t.y, t.z, target.x, target.y, target.z, up.x, up.y, up.z);
  }
  char *rotation;
  if (transform.type == ZemTransformTypeQuaternion) {
    const ZemPoint4d q = transform.quaternion;
    rotation = ZemText_format("(%g, %g, %g, %g) quaternion", q.x, q.y, q.z, q.w);
  } else {
    // Turns radians into degrees: 1.5707964 prints as 90.
    const float degrees = 57.29578f;
    const ZemPoint3d e = transform.euler;
    rotation = ZemText_format("(%g\u00b0, %g\u00b0, %g\u00b0) euler", e.x * degrees, e.y * degrees, e.z * degrees);
  }
  // A null rotation text is replaced by an empty one because %s must not receive null; free
  // accepts null.
  char *summary =
      ZemText_format("<div>translation (%g, %g, %g)</div><div>rotation %s</div><div>scale (%g, %g, %g)</div>", t.x, t.y,
                     t.z, rotation ? rotation : "", s.x, s.y, s.z);
  free(rotation);
  return summary;
}

ZemTransform ZemTransform_makeFromString(const char *json) {
  return ZemValue_makeFromString(json, ZemTransform_makeFromJson);
}

char *ZemTransform_getString(ZemTransform transform) {
  return ZemValue_printAndRelease(ZemTransform_getJson(transform));
}

void ZemTransform_retain(ZemTransform) {}

void ZemTransform_release(ZemTransform) {}
