#pragma once

// ZemInteger: a 64-bit signed integer, with extreme values, wrapping and
// random numbers. Follows the value-type conventions of type/ZemValueType.h;
// retain and release do nothing.

#include <stdint.h>

#include "type/ZemValueType.h"

typedef int64_t ZemInteger;

// A JSON integer gives its value; any other JSON value gives its text (a JSON
// string's own text, otherwise json-c's printing) read as a number in the C
// locale and truncated toward zero: "12 apples" gives 12, letters and true give
// 0, and NaN or a number outside the 64-bit range (1e30, "nan") gives
// INT64_MIN. Null gives 0.
ZEM_EXPORT ZemInteger ZemInteger_makeFromJson(json_object *json);
ZEM_EXPORT json_object *ZemInteger_getJson(ZemInteger value);
// The decimal digits, with "-" when negative.
ZEM_EXPORT char *ZemInteger_getSummary(ZemInteger value);
ZEM_EXPORT ZemInteger ZemInteger_makeFromString(const char *json);
ZEM_EXPORT char *ZemInteger_getString(ZemInteger value);
ZEM_EXPORT void ZemInteger_retain(ZemInteger value);
ZEM_EXPORT void ZemInteger_release(ZemInteger value);

// The smallest (largest) of count values and, in *position, its 1-based
// position: ties keep the first, and a value equal to INT64_MAX (INT64_MIN for
// max) is never taken, so that such values give that value with position 0.
// No values give 0 with position 0. position may be null.
ZEM_EXPORT ZemInteger ZemInteger_min(const ZemInteger *values, uint64_t count, uint64_t *position);
ZEM_EXPORT ZemInteger ZemInteger_max(const ZemInteger *values, uint64_t count, uint64_t *position);

// value wrapped into the closed interval between the two limits, given in
// either order: with limits 1 and 5, 6 gives 1, 7 gives 2, 0 gives 5. When the
// interval is the whole 64-bit range every value is inside it.
ZEM_EXPORT ZemInteger ZemInteger_wrap(ZemInteger value, ZemInteger limitA, ZemInteger limitB);

// A uniform integer between a and b (either order), both included, from the
// system's cryptographic random source. A range of more than 2^32 - 1 values
// yields only its first (size mod 2^32) values; equal limits give that value
// without drawing. Safe on any thread.
ZEM_EXPORT ZemInteger ZemInteger_random(ZemInteger a, ZemInteger b);

// The state of the 48-bit linear congruential generator of jrand48, bits 0-15,
// 16-31 and 32-47 in words 0, 1 and 2. The caller owns it; the seeded
// operations advance it, so callers that share one serialise their calls.
typedef unsigned short ZemRandomState[3];

// Seeds state with bits 0 to 47 of seed; bits 48 to 63 are ignored.
ZEM_EXPORT void ZemInteger_setRandomState(ZemRandomState state, uint64_t seed);

// A uniform integer between a and b (either order), both included, drawn from
// state with jrand48: for ranges of at most 2^31 values the first non-negative
// draw below the largest multiple of the range size that fits in 31 bits
// decides. Larger ranges, the whole 64-bit range included, take two draws per
// 64-bit candidate. Equal limits give that value and leave state alone.
ZEM_EXPORT ZemInteger ZemInteger_randomWithState(ZemRandomState state, ZemInteger a, ZemInteger b);

// The value of a hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"); 0 for any other byte.
ZEM_EXPORT ZemInteger ZemInteger_makeFromHexByte(char byte);

inline bool ZemInteger_areEqual(ZemInteger a, ZemInteger b) { return a == b; }
inline bool ZemInteger_isLessThan(ZemInteger a, ZemInteger b) { return a < b; }
