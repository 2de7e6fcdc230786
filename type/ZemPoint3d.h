#pragma once

// ZemPoint3d: a position, size or direction of three single-precision numbers,
// its vector arithmetic, and ZemBox, the axis-aligned box given by its centre
// and size. Follows the value-type conventions of type/ZemValueType.h; retain
// and release do nothing. All arithmetic is in single precision.

#include <math.h>

#include "type/ZemInteger.h"
#include "type/ZemValueType.h"

// Packed: the point lists hand out arrays of points that the graphics code
// uploads as they are.
typedef struct ZemPoint3d {
  float x;
  float y;
  float z;
} ZemPoint3d;
static_assert(sizeof(ZemPoint3d) == 12, "three floats, nothing between them");

// center is the middle, size the full extent along each axis.
typedef struct ZemBox {
  ZemPoint3d center;
  ZemPoint3d size;
} ZemBox;

// Reads three forms, starting from (0, 0, 0): a JSON string "x, y, z" (numbers
// of at most 20 characters; scanning stops at the first mismatch and the rest
// stay 0), an array [x, y, z] (missing items stay 0, further items are
// ignored), or an object with "x", "y" and "z" read by json-c's double
// reading, unlike 2D and 4D points: a string counts only when it is a whole
// number ("1.5" and "inf" read, "1.5cm" gives 0) and true reads as 1. Anything
// else gives (0, 0, 0).
ZEM_EXPORT ZemPoint3d ZemPoint3d_makeFromJson(json_object *json);
// {"x", "y", "z"} as plain JSON doubles, non-finite components included.
ZEM_EXPORT json_object *ZemPoint3d_getJson(ZemPoint3d point);
// "%g, %g, %g".
ZEM_EXPORT char *ZemPoint3d_getSummary(ZemPoint3d point);
ZEM_EXPORT ZemPoint3d ZemPoint3d_makeFromString(const char *json);
ZEM_EXPORT char *ZemPoint3d_getString(ZemPoint3d point);
ZEM_EXPORT void ZemPoint3d_retain(ZemPoint3d point);
ZEM_EXPORT void ZemPoint3d_release(ZemPoint3d point);
// Every pair of components is equal by ZemReal_areEqual (so infinities equal
// themselves and a NaN component equals nothing).
ZEM_EXPORT bool ZemPoint3d_areEqual(ZemPoint3d a, ZemPoint3d b);
// Lexicographic in x, y, then z, by ZemReal_isLessThan: a NaN component ties.
ZEM_EXPORT bool ZemPoint3d_isLessThan(ZemPoint3d a, ZemPoint3d b);
// Each component ZemReal_random between the two points' components, x first.
ZEM_EXPORT ZemPoint3d ZemPoint3d_random(ZemPoint3d minimum, ZemPoint3d maximum);
// The same from the caller's state, which advances once per component.
ZEM_EXPORT ZemPoint3d ZemPoint3d_randomWithState(ZemRandomState state, ZemPoint3d minimum,
                                                 ZemPoint3d maximum);

inline ZemPoint3d ZemPoint3d_make(float x, float y, float z) { return ZemPoint3d{x, y, z}; }

inline ZemPoint3d ZemPoint3d_add(ZemPoint3d a, ZemPoint3d b) {
  return ZemPoint3d{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline ZemPoint3d ZemPoint3d_subtract(ZemPoint3d a, ZemPoint3d b) {
  return ZemPoint3d{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline ZemPoint3d ZemPoint3d_multiply(ZemPoint3d point, float factor) {
  return ZemPoint3d{point.x * factor, point.y * factor, point.z * factor};
}

inline ZemPoint3d ZemPoint3d_crossProduct(ZemPoint3d u, ZemPoint3d v) {
  return ZemPoint3d{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

inline float ZemPoint3d_magnitude(ZemPoint3d point) {
  return sqrtf((point.x * point.x + point.y * point.y) + point.z * point.z);
}

// The zero vector gives NaN components.
inline ZemPoint3d ZemPoint3d_normalize(ZemPoint3d point) {
  const float magnitude = ZemPoint3d_magnitude(point);
  return ZemPoint3d{point.x / magnitude, point.y / magnitude, point.z / magnitude};
}

inline ZemBox ZemBox_make(ZemPoint3d center, ZemPoint3d size) { return ZemBox{center, size}; }
