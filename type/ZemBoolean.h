#pragma once

// ZemBoolean: a 64-bit unsigned truth value, 0 false and every other value
// true. The operations here produce only 0 and 1. Follows the value-type
// conventions of type/ZemValueType.h; retain and release do nothing.

#include <stdint.h>

#include "type/ZemValueType.h"
#include "type/list/ZemListHandle.h"

typedef uint64_t ZemBoolean;
ZEM_LIST_HANDLE(ZemBoolean);

// False for a JSON string whose first character is "n" or "f" in either case;
// otherwise json-c's truth reading of the value, so that a JSON string with
// another first character is true when it is not empty ("0" and "off" read as
// true) and the number 0 is false. Null gives false.
ZEM_EXPORT ZemBoolean ZemBoolean_makeFromJson(json_object *json);
// JSON true for every nonzero value.
ZEM_EXPORT json_object *ZemBoolean_getJson(ZemBoolean value);
// "true" or "false".
ZEM_EXPORT char *ZemBoolean_getSummary(ZemBoolean value);
ZEM_EXPORT ZemBoolean ZemBoolean_makeFromString(const char *json);
// "true" or "false".
ZEM_EXPORT char *ZemBoolean_getString(ZemBoolean value);
ZEM_EXPORT void ZemBoolean_retain(ZemBoolean value);
ZEM_EXPORT void ZemBoolean_release(ZemBoolean value);
// A new registered list holding 0 and 1, not retained: the caller owns it.
ZEM_EXPORT ZemList_ZemBoolean ZemBoolean_getAllowedValues(void);

// The two 64-bit values are identical (so 1 and 2 are not equal).
inline bool ZemBoolean_areEqual(ZemBoolean a, ZemBoolean b) { return a == b; }
// False sorts before true; two true values are equivalent.
inline bool ZemBoolean_isLessThan(ZemBoolean a, ZemBoolean b) { return a == 0 && b != 0; }
