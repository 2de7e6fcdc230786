/*
 * Maps an enumeration's numbers to texts and back through its table; a number past the table's end
 * gets the fallback texts.
 */
#include "type/ZemEnumeration.h"

#include <string.h>

namespace {

// Marks a failed key lookup, since 0 is itself a value.
constexpr uint32_t noValue = UINT32_MAX;

const ZemEnumerationName &namesOf(const ZemEnumerationForms &forms, uint32_t value) {
  return value < forms.names.size() ? forms.names[value] : forms.outOfRange;
}

}  // namespace

uint32_t ZemEnumeration_makeFromJson(const ZemEnumerationForms &forms, json_object *json) {
  const uint32_t value =
      ZemEnumeration_valueOfKey(forms.names.data(), static_cast<uint32_t>(forms.names.size()), json, noValue);
  if (value != noValue) return value;
  // json_object_get_string would turn a number into text, which could then match an alias.
  if (!json_object_is_type(json, json_type_string)) return 0;
  for (const ZemEnumerationAlias &alias : forms.aliases)
    if (strcmp(json_object_get_string(json), alias.key) == 0) return alias.value;
  return 0;
}

json_object *ZemEnumeration_getJson(const ZemEnumerationForms &forms, uint32_t value) {
  return json_object_new_string(namesOf(forms, value).key);
}

char *ZemEnumeration_getSummary(const ZemEnumerationForms &forms, uint32_t value) {
  return strdup(namesOf(forms, value).summary);
}
