#pragma once

// ZemPoint4d: a vector of four single-precision numbers (homogeneous
// positions, quaternions, colours in shaders). Follows the value-type
// conventions of type/ZemValueType.h; retain and release do nothing.

#include <math.h>

#include "type/ZemInteger.h"
#include "type/ZemValueType.h"

// Packed: the point lists hand out arrays of points that the graphics code
// uploads as they are.
typedef struct ZemPoint4d {
  float x;
  float y;
  float z;
  float w;
} ZemPoint4d;
static_assert(sizeof(ZemPoint4d) == 16, "four floats, nothing between them");

// Reads three forms, starting from (0, 0, 0, 0): a JSON string "x, y, z, w"
// (numbers of at most 20 characters; scanning stops at the first mismatch and
// the rest stay 0), an array [x, y, z, w] (missing items stay 0, further items
// are ignored), or an object with "x", "y", "z" and "w" read as reals
// (ZemReal_makeFromJson: "nan", "inf" and "-inf" are understood, "1.5cm" reads
// 1.5; missing members stay 0). Anything else gives (0, 0, 0, 0). Numbers in
// text have "." for the decimal point whatever the process's locale.
ZEM_EXPORT ZemPoint4d ZemPoint4d_makeFromJson(json_object *json);
// {"x", "y", "z", "w"}; a non-finite component is written as "nan", "inf" or "-inf".
ZEM_EXPORT json_object *ZemPoint4d_getJson(ZemPoint4d point);
// "%g, %g, %g, %g".
ZEM_EXPORT char *ZemPoint4d_getSummary(ZemPoint4d point);
ZEM_EXPORT ZemPoint4d ZemPoint4d_makeFromString(const char *json);
ZEM_EXPORT char *ZemPoint4d_getString(ZemPoint4d point);
ZEM_EXPORT void ZemPoint4d_retain(ZemPoint4d point);
ZEM_EXPORT void ZemPoint4d_release(ZemPoint4d point);
// Every pair of components is equal by ZemReal_areEqual.
ZEM_EXPORT bool ZemPoint4d_areEqual(ZemPoint4d a, ZemPoint4d b);
// Lexicographic in x, y, z, then w, by ZemReal_isLessThan: a NaN component ties.
ZEM_EXPORT bool ZemPoint4d_isLessThan(ZemPoint4d a, ZemPoint4d b);
// Each component ZemReal_random between the two points' components, x first.
ZEM_EXPORT ZemPoint4d ZemPoint4d_random(ZemPoint4d minimum, ZemPoint4d maximum);
// The same from the caller's state, which advances once per component.
ZEM_EXPORT ZemPoint4d ZemPoint4d_randomWithState(ZemRandomState state, ZemPoint4d minimum,
                                                 ZemPoint4d maximum);

inline ZemPoint4d ZemPoint4d_make(float x, float y, float z, float w) {
  return ZemPoint4d{x, y, z, w};
}

inline ZemPoint4d ZemPoint4d_multiply(ZemPoint4d point, float factor) {
  return ZemPoint4d{point.x * factor, point.y * factor, point.z * factor, point.w * factor};
}

// The zero vector gives NaN components.
inline ZemPoint4d ZemPoint4d_normalize(ZemPoint4d point) {
  const float magnitude =
      sqrtf(((point.x * point.x + point.y * point.y) + point.z * point.z) + point.w * point.w);
  return ZemPoint4d{point.x / magnitude, point.y / magnitude, point.z / magnitude,
                    point.w / magnitude};
}
