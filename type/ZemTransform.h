#pragma once

// ZemTransform: a 3D transformation made of a scale, a rotation and a
// translation, applied to a point in that order. A plain record passed by
// value that owns nothing. Follows the value-type conventions of
// type/ZemValueType.h (no areEqual, no isLessThan); retain and release do
// nothing. Every operation is pure and may run on any thread.
//
// Arithmetic is in single precision unless a function says otherwise; the
// steps are fixed (the identity test and the JSON form depend on them), so the
// code must be built without contraction of multiply-adds.
//
// 4x4 matrices are 16 floats owned by the caller, in column-major order:
// element 4c + r is row r of column c, the translation in elements 12 to 14.
// Points are column vectors, p becoming M·p. Degenerate input (a zero scale,
// a zero quaternion, a target at the position) gives infinite or NaN results.

#include <stdint.h>

#include "type/ZemBoolean.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemReal.h"
#include "type/ZemTransform2d.h"
#include "type/ZemValueType.h"

// Which member of ZemTransform's union is the rotation source.
typedef enum : int32_t {
  ZemTransformTypeEuler = 0,
  ZemTransformTypeQuaternion = 1,
  ZemTransformTypeTarget = 2,
} ZemTransformType;

typedef struct ZemTransform {
  ZemPoint3d translation;  // applied last
  float rotation[3][3];    // row i is the image of axis i; set with the source below
  ZemPoint3d scale;        // applied first
  ZemTransformType type;
  union {
    ZemPoint3d euler;       // Euler: angles in radians about x, y and z
    ZemPoint4d quaternion;  // Quaternion: unit quaternion (x, y, z, w)
    struct {                // Target: as given at construction
      ZemPoint3d target;    // the point looked at
      ZemPoint3d upDirection;
    };
  };
} ZemTransform;

// --- Construction.

// Translation (0, 0, 0), scale (1, 1, 1), Euler angles (0, 0, 0).
ZEM_EXPORT ZemTransform ZemTransform_makeIdentity(void);
// Type Euler with the angles as given (radians, about x, then y, then z).
ZEM_EXPORT ZemTransform ZemTransform_makeEuler(ZemPoint3d translation, ZemPoint3d rotation, ZemPoint3d scale);
// Type Quaternion with the quaternion normalised.
ZEM_EXPORT ZemTransform ZemTransform_makeQuaternion(ZemPoint3d translation, ZemPoint4d rotation, ZemPoint3d scale);
// Type Target at position, its z axis pointing from target to position and its
// x axis perpendicular to upDirection; scale (1, 1, 1). An up direction along
// the line of sight, or a target at the position, gives NaN rotation rows.
ZEM_EXPORT ZemTransform ZemTransform_makeFromTarget(ZemPoint3d position, ZemPoint3d target, ZemPoint3d upDirection);
// Type Quaternion: the scale is the length of each of the first three columns,
// the rotation rows those columns divided by it.
ZEM_EXPORT ZemTransform ZemTransform_makeFromMatrix4x4(const float matrix[16]);
// Type Euler: translation (x, y, 0), angles (0, 0, rotation), scale (x, y, 1).
ZEM_EXPORT ZemTransform ZemTransform_makeFrom2d(ZemTransform2d transform);
// The transform that applies a and then b; type Quaternion.
ZEM_EXPORT ZemTransform ZemTransform_composite(ZemTransform a, ZemTransform b);

// --- Matrices and geometry.

// The matrix form: column i is rotation row i times scale component i, column 3
// the translation with 1.
ZEM_EXPORT void ZemTransform_getMatrix(ZemTransform transform, float matrix[16]);
// Rotation rows (element 3i + j is row i, column j) that turn a point about x,
// then y, then z.
ZEM_EXPORT void ZemTransform_rotationMatrixFromEuler(ZemPoint3d euler, float matrix[9]);
// Rotation rows of a unit quaternion.
ZEM_EXPORT void ZemTransform_rotationMatrixFromQuaternion(ZemPoint4d quaternion, float matrix[9]);
// The inverse of a matrix made of translation, rotation and scale (negative
// scale components included). matrix and inverse may be the same array.
ZEM_EXPORT void ZemTransform_invertMatrix4x4(const float matrix[16], float inverse[16]);
// The rectangle that bounds rectangle's four corners transformed by matrix (z
// ignored).
ZEM_EXPORT ZemRectangle ZemTransform_transformRectangle(const float matrix[16], ZemRectangle rectangle);
// The matrix that scales a unit quad to an image's size in pixels of the
// viewport and snaps its position to whole pixels. With preservePhysicalSize
// the image's size is scaled by backingScaleFactor / imageScaleFactor first.
// A viewport width of 0 or less gives no scale and the translation unsnapped.
ZEM_EXPORT void ZemTransform_getBillboardMatrix(ZemInteger imageWidth, ZemInteger imageHeight, ZemReal imageScaleFactor,
                                                ZemBoolean preservePhysicalSize, ZemReal translationX,
                                                ZemReal translationY, ZemInteger viewportWidth,
                                                ZemInteger viewportHeight, ZemReal backingScaleFactor,
                                                ZemPoint2d quadCorner, float billboardMatrix[16]);
// The quaternion of a basis (9 floats as a rotation matrix), without
// normalisation; a basis whose trace is -1 or less gives NaN or infinities.
ZEM_EXPORT ZemPoint4d ZemTransform_quaternionFromBasis(const float basis[9]);

// The product that transforms a point by a and then by b (B·A read as
// column-major matrices). Elements are written in index order as they are
// computed, so product may be the array a only when b is diagonal.
inline void ZemTransform_multiplyMatrices4x4(const float a[16], const float b[16], float product[16]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      product[4 * i + j] =
          a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
}

// M·p without perspective division (elements 3, 7, 11 and 15 are not used).
inline ZemPoint3d ZemTransform_transformPoint(const float matrix[16], ZemPoint3d point) {
  return ZemPoint3d_make(point.x * matrix[0] + point.y * matrix[4] + point.z * matrix[8] + matrix[12],
                         point.x * matrix[1] + point.y * matrix[5] + point.z * matrix[9] + matrix[13],
                         point.x * matrix[2] + point.y * matrix[6] + point.z * matrix[10] + matrix[14]);
}

// --- Queries. A Target transform answers from its rotation rows.

// The Euler angles: as stored, or from the quaternion.
ZEM_EXPORT ZemPoint3d ZemTransform_getEuler(ZemTransform transform);
// The quaternion: as stored, or from the Euler angles.
ZEM_EXPORT ZemPoint4d ZemTransform_getQuaternion(ZemTransform transform);
// The rotated x axis.
ZEM_EXPORT ZemPoint3d ZemTransform_getDirection(ZemTransform transform);
// Translation and scale x and y, and the rotation about z.
ZEM_EXPORT ZemTransform2d ZemTransform_get2d(ZemTransform transform);

// --- Value-type family.

// Starts from the identity. In a JSON object, "target" (an array of 3) makes a
// Target transform from it, "translation" (position, default (0, 0, 0)) and
// "upDirection" (default (0, 1, 0)), and nothing else is read. Otherwise
// "quaternionRotation" (4 numbers), or else "eulerRotation" (3), gives the
// rotation, and "translation" and "scale" (3 each) replace the identity's.
// Missing elements read 0; members that are not arrays are taken as absent;
// anything but an object gives the identity.
ZEM_EXPORT ZemTransform ZemTransform_makeFromJson(json_object *json);
// The JSON string "identity" for the identity (see below); otherwise an object
// with "translation", then "eulerRotation", "quaternionRotation" or "target"
// and "upDirection" by type, then "scale" (not for Target). Numbers below
// 2^-23 in magnitude are written as 0.
ZEM_EXPORT json_object *ZemTransform_getJson(ZemTransform transform);
// "identity transform (no change)", or the fields in <div>s: position, target
// and up for Target; otherwise translation, rotation (in degrees for Euler) and
// scale.
ZEM_EXPORT char *ZemTransform_getSummary(ZemTransform transform);
ZEM_EXPORT ZemTransform ZemTransform_makeFromString(const char *json);
ZEM_EXPORT char *ZemTransform_getString(ZemTransform transform);
ZEM_EXPORT void ZemTransform_retain(ZemTransform transform);
ZEM_EXPORT void ZemTransform_release(ZemTransform transform);

// --- Module-internal, for the module and its tests.

// Translation within the float 0.00001 of 0 and scale of 1 (differences in
// double, strictly below), and: Euler angles near 0; or a quaternion near
// (0, 0, 0, ±1); or a target near (1, 0, 0), whatever its up direction. NaN
// never is.
bool ZemTransform_isIdentity(ZemTransform transform);
ZemPoint3d ZemTransform_eulerFromQuaternion(ZemPoint4d quaternion);
ZemPoint4d ZemTransform_quaternionFromEuler(ZemPoint3d euler);
// The quaternion of rotation rows, up to its sign.
ZemPoint4d ZemTransform_quaternionFromMatrix(const float rotation[3][3]);
