/*
 * Converts case styles to and from JSON keys and looks up their display names, all through one
 * table. Coming in, a string is parsed to JSON and its key searched for; going out, the value
 * picks a row whose key becomes a JSON string. The values are plain numbers, so there is nothing
 * to retain or release.
 */
#include "type/ZemTextCase.h"

#include <string.h>

#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemTextCase,
                   "{ \"title\" : \"Text Case\", \"description\" : \"Describes text casing styles.\", "
                   "\"keywords\" : [ ], \"version\" : \"1.0.0\", \"dependencies\" : [ \"ZemList_ZemTextCase\" ] }");

namespace {

// Indexed by value; the last row also serves every value outside the enumeration.
constexpr ZemEnumerationName names[] = {
    {"lower", "Lowercase all"},
    {"upper", "Uppercase all"},
    {"word", "Uppercase first letter of each word"},
    {"sentence", "Uppercase first letter of each sentence"},
};
// A new style needs its row at the index of its value; the range check and the allowed values
// follow this count.
constexpr uint32_t nameCount = sizeof names / sizeof names[0];

// The value is unsigned, so one comparison is enough: 7 is not below 4 and reads row 3.
const ZemEnumerationName &nameOf(ZemTextCase value) { return names[value < nameCount ? value : ZemTextCase_Sentence]; }

}  // namespace

ZemTextCase ZemTextCase_makeFromJson(json_object *json) {
  // Only the first three keys are looked for: everything else is sentence case.
  return static_cast<ZemTextCase>(ZemEnumeration_valueOfKey(names, ZemTextCase_Sentence, json, ZemTextCase_Sentence));
}

json_object *ZemTextCase_getJson(ZemTextCase value) { return json_object_new_string(nameOf(value).key); }

// The copy comes from strdup, so the caller frees it; null when memory runs out.
char *ZemTextCase_getSummary(ZemTextCase value) { return strdup(nameOf(value).summary); }

ZemTextCase ZemTextCase_makeFromString(const char *json) {
  return ZemValue_makeFromString(json, ZemTextCase_makeFromJson);
}

char *ZemTextCase_getString(ZemTextCase value) { return ZemValue_printAndRelease(ZemTextCase_getJson(value)); }

void ZemTextCase_retain(ZemTextCase) {}

void ZemTextCase_release(ZemTextCase) {}

ZemList_ZemTextCase ZemTextCase_getAllowedValues(void) {
  return ZemValue_allowedValues(ZemListCreate_ZemTextCase, ZemListAppendValue_ZemTextCase, nameCount);
}
