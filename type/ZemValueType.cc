/*
 * Keeps number reading independent of the host's language through one shared C locale, either
 * installed on the calling thread while json-c converts or passed straight to strtod_l and
 * strtold_l. Printing JSON and looking up enumeration keys do not use it.
 */
#include "type/ZemValueType.h"

#include <locale.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Made once and never freed: readers may run during static destruction.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

// uselocale returns the thread's previous locale, so a null saved means nothing was switched and
// the destructor has nothing to put back.
ZemCLocaleScope::ZemCLocaleScope() : saved(cLocale() ? uselocale(cLocale()) : static_cast<locale_t>(0)) {}

ZemCLocaleScope::~ZemCLocaleScope() {
  if (saved) uselocale(saved);
}

char *ZemValue_printAndRelease(json_object *json) {
  // The printed text belongs to json, so it is copied before the put that may free it.
  char *text = strdup(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN));
  json_object_put(json);
  return text;
}

double ZemValue_getDouble(json_object *json) {
  const ZemCLocaleScope numbersInC;
  return json_object_get_double(json);
}

double ZemValue_readDouble(const char *text) {
  const locale_t locale = cLocale();
  return locale ? strtod_l(text, nullptr, locale) : strtod(text, nullptr);
}

long double ZemValue_readLongDouble(const char *text) {
  const locale_t locale = cLocale();
  return locale ? strtold_l(text, nullptr, locale) : strtold(text, nullptr);
}

uint32_t ZemEnumeration_valueOfKey(const ZemEnumerationName *names, uint32_t count, json_object *json,
                                   uint32_t fallback) {
  if (!json_object_is_type(json, json_type_string)) return fallback;
  const char *key = json_object_get_string(json);
  for (uint32_t value = 0; value < count; ++value)
    if (strcmp(key, names[value].key) == 0) return value;
  return fallback;
}
