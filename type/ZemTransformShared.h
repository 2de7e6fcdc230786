#pragma once

// What the 2D and 3D transforms share: the identity's tolerance, text and
// summary, and the arrays of their JSON forms. That JSON comes from outside,
// and json-c aborts the process when an array operation meets another kind of
// value: every read checks the kind first.

#include <json-c/json.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <initializer_list>

// True when value lies within the float 0.00001 of target (in double,
// strictly); never for NaN.
inline bool ZemTransformShared_isNear(double value, double target) {
  const double tolerance = 0.00001f;
  return fabs(value - target) < tolerance;
}

// The JSON text and the summary of the identity transform.
inline constexpr const char *ZemTransformShared_identityText = "identity";
inline constexpr const char *ZemTransformShared_identitySummary = "identity transform (no change)";

// The member's first count numbers into values; false, leaving values as they
// are, when object is no JSON object or the member is missing or no array.
bool ZemTransformShared_readFloats(json_object *object, const char *key, float *values, size_t count);

// True when object is a JSON object whose member key is an array: then its
// first elements become the point's components, rounded to float (elements
// past the end read 0, others json-c's double of them). Otherwise (no object,
// no such member, a member that is not an array) the point is left as it is
// and the result is false.
template <typename Point>  // ZemPoint2d, ZemPoint3d or ZemPoint4d
bool ZemTransformShared_readPoint(json_object *object, const char *key, Point *point) {
  // Points are packed floats, x first.
  constexpr size_t count = sizeof(Point) / sizeof(float);
  float values[count];
  if (!ZemTransformShared_readFloats(object, key, values, count)) return false;
  memcpy(point, values, sizeof(Point));
  return true;
}

// A new JSON array of the numbers as JSON doubles.
json_object *ZemTransformShared_newArray(std::initializer_list<double> numbers);
