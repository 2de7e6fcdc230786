/*
 * Converts truth values to and from JSON and text, with the string forms passing through the JSON
 * ones.
 */
#include "type/ZemBoolean.h"

#include <ctype.h>
#include <string.h>

#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemBoolean,
                   "{ \"title\" : \"Boolean\", \"description\" : \"A boolean (true/false) value.\", "
                   "\"keywords\" : [ \"true\", \"false\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemList_ZemBoolean\" ] }");

ZemBoolean ZemBoolean_makeFromJson(json_object *json) {
  if (json_object_is_type(json, json_type_string)) {
    // The cast matters because tolower is undefined for negative characters. An empty string
    // yields its terminator here and falls through.
    const int first = tolower(static_cast<unsigned char>(json_object_get_string(json)[0]));
    // Without this test json-c would read "false" or "no" as true, since neither is empty.
    if (first == 'n' || first == 'f') return 0;
  }
  // A null pointer is not a string and ends here as 0.
  return json_object_get_boolean(json) ? 1 : 0;
}

json_object *ZemBoolean_getJson(ZemBoolean value) { return json_object_new_boolean(value != 0); }

char *ZemBoolean_getSummary(ZemBoolean value) { return strdup(value ? "true" : "false"); }

ZemBoolean ZemBoolean_makeFromString(const char *json) {
  return ZemValue_makeFromString(json, ZemBoolean_makeFromJson);
}

char *ZemBoolean_getString(ZemBoolean value) { return ZemValue_printAndRelease(ZemBoolean_getJson(value)); }

void ZemBoolean_retain(ZemBoolean) {}

void ZemBoolean_release(ZemBoolean) {}

ZemList_ZemBoolean ZemBoolean_getAllowedValues(void) {
  return ZemValue_allowedValues(ZemListCreate_ZemBoolean, ZemListAppendValue_ZemBoolean, 2);
}
