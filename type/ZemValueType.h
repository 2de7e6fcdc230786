#pragma once

// The conventions that every value type follows, and the few helpers they share.
//
// A value type T is one module, type/T.{h,cc}, of plain functions over plain
// values. Its header declares and documents:
//
// - The exported operations, each `ZEM_EXPORT <result> T_<operation>(...)`:
//   C linkage and default visibility, so that the name reaches the executable's
//   dynamic symbol table (the runtime finds some by composed name at run time).
//   Every type has
//     T   T_makeFromJson(json_object *json)   reads the JSON form; never fails,
//                                             null and JSON it does not
//                                             understand give the default value;
//                                             only reads json
//     json_object *T_getJson(T value)         new JSON value, the caller releases
//     char *T_getSummary(T value)             malloc'd display text (HTML allowed),
//                                             the caller frees; not registered
//     T   T_makeFromString(const char *json)  ZemValue_makeFromString below
//     char *T_getString(T value)              ZemValue_printAndRelease below
//     void T_retain(T value), T_release(T)    the heap registry's retain and release
//                                             for heap values; no-ops otherwise
//   and, where the type defines them, `bool T_areEqual(T, T)`,
//   `bool T_isLessThan(T, T)` (strict order: the lists sort with it) and
//   `ZemList_T T_getAllowedValues(void)` (enumerations and the Boolean).
//
// - Inline helpers: small functions that callers compile into their own code
//   (the scalar comparators, ZemReal_clamp, point arithmetic). They are defined
//   once, in the type's header, as plain C++ `inline` functions without
//   ZEM_EXPORT: every module carries its own copy and none reaches the symbol
//   table.
//
// - Module details: the type's source defines, with ZEM_MODULE_DETAILS, the
//   exported constant text `T__moduleDetails` (module name with dots written as
//   underscores, two underscores, `moduleDetails`): a JSON object with "title",
//   "description", "keywords", "version" ("1.0.0") and, where the module has
//   them, "dependencies", in that order, one space inside braces and brackets
//   and on both sides of every colon. Nothing reads it.
//
// - Enumerations are `typedef enum : uint32_t { T_Name = 0, ... } T;` (4-byte
//   items in lists), with a table of ZemEnumerationName rows indexed by value
//   for their keys and summaries, ZemEnumeration_valueOfKey for makeFromJson
//   and ZemValue_allowedValues for getAllowedValues (see type/ZemTextCase.cc).
//   Their getAllowedValues, getJson, getSummary and their list's GetCount and
//   GetValue are what the runtime's menus look up by name.
//
// - A list type for T, when it has one, is one line in type/list/ZemListTypes.h
//   (and T's include there). Keywords that a module has none of are written
//   "keywords" : [ ].
//
// Value-type operations never log and never fail; they are safe on any thread
// (they keep no state) unless their header says otherwise.

#include <json-c/json.h>
#include <locale.h>
#include <stdint.h>

#include "platform/ZemExport.h"

// Defines the exported module details text of module `name`.
#define ZEM_MODULE_DETAILS(name, json) ZEM_EXPORT const char *const name##__moduleDetails = json

// The string form shared by every type: parses text as JSON (json-c's
// json_tokener_parse: trailing text after a value is ignored) and reads the
// result with makeFromJson. Null text and text that is not JSON read as no
// value. The parsed value is released.
template <typename Value>
Value ZemValue_makeFromString(const char *text, Value (*makeFromJson)(json_object *)) {
  json_object *json = text ? json_tokener_parse(text) : nullptr;
  Value value = makeFromJson(json);
  json_object_put(json);
  return value;
}

// Prints json in json-c's plain form (flags 0) into a malloc'd copy that the
// caller frees, and releases json. Null prints as "null". Returns null only
// when memory runs out.
char *ZemValue_printAndRelease(json_object *json);

// While it lives, the calling thread reads and writes numbers in the C locale
// ("." for the decimal point) whatever locale the host set for the process,
// for the scanf and printf families; the thread's own locale comes back at its
// end. Text forms and summaries of numbers never follow the host's language.
class ZemCLocaleScope {
 public:
  ZemCLocaleScope();
  ~ZemCLocaleScope();
  ZemCLocaleScope(const ZemCLocaleScope &) = delete;
  ZemCLocaleScope &operator=(const ZemCLocaleScope &) = delete;

 private:
  locale_t saved;  // null when the C locale could not be made (no memory)
};

// json-c's reading of a value as a double (json_object_get_double: a JSON
// string counts only when it is one whole number), in the C locale.
double ZemValue_getDouble(json_object *json);

// Reads a number from the start of text like strtod and strtold, but always in
// the C locale: the plug-in runs inside a host that may change the process's
// locale, and JSON numbers use "." whatever the host's language.
double ZemValue_readDouble(const char *text);
long double ZemValue_readLongDouble(const char *text);

// The extreme-value scan of the integer and real min and max: a running value
// starts at start and is replaced, from the first value on, by every value
// that isBetter(value, running) calls better, *position (when not null)
// becoming its 1-based position. Ties keep the first; values that are never
// better (NaN) are never taken. No values give 0 with position 0.
template <typename Value, typename Better>
Value ZemValue_extreme(const Value *values, uint64_t count, uint64_t *position, Value start, Better isBetter) {
  uint64_t found = 0;
  Value running = count ? start : Value(0);
  for (uint64_t i = 0; i < count; ++i)
    if (isBetter(values[i], running)) {
      running = values[i];
      found = i + 1;
    }
  if (position) *position = found;
  return running;
}

// An enumeration's JSON key and display name; enumerations keep a table of
// them indexed by value.
struct ZemEnumerationName {
  const char *key;
  const char *summary;
};

// The value (row index) among the first count rows whose key equals the text
// of the JSON string json, compared exactly; fallback for anything else,
// other JSON values and null included.
uint32_t ZemEnumeration_valueOfKey(const ZemEnumerationName *names, uint32_t count, json_object *json,
                                   uint32_t fallback);

// The values 0 to count - 1 in a new list made with create and filled with
// append: the getAllowedValues of enumerations and the Boolean.
template <typename List, typename Value>
List ZemValue_allowedValues(List (*create)(void), void (*append)(List, Value), uint32_t count) {
  List values = create();
  for (uint32_t value = 0; value < count; ++value) append(values, static_cast<Value>(value));
  return values;
}
