#pragma once

// ZemReal: a 64-bit IEEE 754 double. NaN and the infinities are ordinary
// values with JSON forms of their own. Follows the value-type conventions of
// type/ZemValueType.h; retain and release do nothing.

#include <math.h>
#include <stdint.h>

#include "type/ZemInteger.h"
#include "type/ZemValueType.h"
#include "type/list/ZemListHandle.h"

typedef double ZemReal;
ZEM_LIST_HANDLE(ZemReal);

// A JSON double gives its value, a JSON integer its value converted (integers
// above INT64_MAX too; json-c's parser saturates those beyond 64 bits); any other
// value gives its text read like atof in the C locale, so that the strings
// "nan", "inf" and "-inf" (in any letter case, and atof's other spellings)
// read as NaN and the infinities. Null and text without a number give 0.
ZEM_EXPORT ZemReal ZemReal_makeFromJson(json_object *json);
// A JSON double for a finite value; the JSON strings "nan", "inf" and "-inf"
// otherwise.
ZEM_EXPORT json_object *ZemReal_getJson(ZemReal value);
// The value formatted with "%g".
ZEM_EXPORT char *ZemReal_getSummary(ZemReal value);
ZEM_EXPORT ZemReal ZemReal_makeFromString(const char *json);
// json-c's plain printing of ZemReal_getJson ("%.17g"; "\"nan\"" for NaN).
ZEM_EXPORT char *ZemReal_getString(ZemReal value);
ZEM_EXPORT void ZemReal_retain(ZemReal value);
ZEM_EXPORT void ZemReal_release(ZemReal value);

// The smallest (largest) value and its 1-based position, as ZemInteger_min:
// the running value starts at the largest finite double (its negative for
// max), NaN is never taken, ties keep the first.
ZEM_EXPORT ZemReal ZemReal_min(const ZemReal *values, uint64_t count, uint64_t *position);
ZEM_EXPORT ZemReal ZemReal_max(const ZemReal *values, uint64_t count, uint64_t *position);

// Arithmetic mean of the list's items, summed in order; 0 for an empty list or none.
ZEM_EXPORT ZemReal ZemReal_average(ZemList_ZemReal list);

// value wrapped into [minimum, maximum], the limits taken in the order given:
// above maximum gives minimum + fmod(value - maximum, maximum - minimum), below
// minimum gives maximum - fmod(minimum - value, maximum - minimum). With equal
// limits an outside value gives the minimum. NaN comes back unchanged.
ZEM_EXPORT ZemReal ZemReal_wrap(ZemReal value, ZemReal minimum, ZemReal maximum);

// k / 2147483647 * (maximum - minimum) + minimum for a uniform k of 0 to
// 2147483647 from ZemInteger_random (ZemInteger_randomWithState on state):
// both limits can come out. The limits may come in either order.
ZEM_EXPORT ZemReal ZemReal_random(ZemReal minimum, ZemReal maximum);
ZEM_EXPORT ZemReal ZemReal_randomWithState(ZemRandomState state, ZemReal minimum, ZemReal maximum);

// Tolerant equality: never for NaN; within 0.00001 (inclusive) for finite
// values; exact when an infinity is involved.
inline bool ZemReal_areEqual(ZemReal a, ZemReal b) {
  if (isnan(a) || isnan(b)) return false;
  if (isfinite(a) && isfinite(b)) return fabs(a - b) <= 0.00001;
  return a == b;
}

// a < b; false whenever either is NaN, so NaN ties with every value.
inline bool ZemReal_isLessThan(ZemReal a, ZemReal b) { return a < b; }

// value held between the two limits, given in either order; NaN gives the smaller limit.
inline ZemReal ZemReal_clamp(ZemReal value, ZemReal limitA, ZemReal limitB) {
  const ZemReal low = limitB > limitA ? limitA : limitB;
  const ZemReal high = limitA > limitB ? limitA : limitB;
  const ZemReal atLeastLow = value > low ? value : low;
  return high > atLeastLow ? atLeastLow : high;
}
