#pragma once

// ZemTextCase: the case styles that a text can be put in. A 32-bit
// enumeration; values outside it behave as sentence case. Follows the
// value-type conventions of type/ZemValueType.h; retain and release do
// nothing, and the type defines no equality or order.

#include <stdint.h>

#include "type/ZemValueType.h"
#include "type/list/ZemListHandle.h"

typedef enum : uint32_t {
  ZemTextCase_Lower = 0,     // "lower": every letter lower-case
  ZemTextCase_Upper = 1,     // "upper": every letter upper-case
  ZemTextCase_Word = 2,      // "word": first letter of every word upper-case, the rest lower-case
  ZemTextCase_Sentence = 3,  // "sentence": all lower-case, then the first letter of every sentence capitalised
} ZemTextCase;
ZEM_LIST_HANDLE(ZemTextCase);

// The text of a JSON string compared exactly with "lower", "upper" and "word";
// everything else ("sentence", "Lower", numbers, null) gives sentence.
ZEM_EXPORT ZemTextCase ZemTextCase_makeFromJson(json_object *json);
// The JSON string of the key; values outside the enumeration give "sentence".
ZEM_EXPORT json_object *ZemTextCase_getJson(ZemTextCase value);
// The display name ("Lowercase all" ...); values outside the enumeration give
// "Uppercase first letter of each sentence".
ZEM_EXPORT char *ZemTextCase_getSummary(ZemTextCase value);
ZEM_EXPORT ZemTextCase ZemTextCase_makeFromString(const char *json);
// The key in double quotes.
ZEM_EXPORT char *ZemTextCase_getString(ZemTextCase value);
ZEM_EXPORT void ZemTextCase_retain(ZemTextCase value);
ZEM_EXPORT void ZemTextCase_release(ZemTextCase value);
// A new registered list of the four values in order, not retained: the caller owns it.
ZEM_EXPORT ZemList_ZemTextCase ZemTextCase_getAllowedValues(void);
