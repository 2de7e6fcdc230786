#pragma once

// What the enumeration value types share. An enumeration E is a 32-bit value
// whose JSON form is a lower-case key string and whose summary is a display
// name; the runtime builds the menu of an enumeration-typed published port
// from E_getAllowedValues, E_getJson and E_getSummary, which it finds by name.
//
// Each enumeration module describes its values with a ZemEnumerationForms
// table and exports, besides what its header adds:
//   E     E_makeFromJson(json_object *json)  the value whose key (or alias)
//                                            equals a JSON string byte for
//                                            byte; any other text, a value
//                                            that is not a string, and null
//                                            give 0
//   json_object *E_getJson(E value)          new JSON string of the value's
//                                            key; E's fallback key for a value
//                                            outside the table
//   char *E_getSummary(E value)              malloc'd display name, the caller
//                                            frees; E's fallback outside the table
//   E     E_makeFromString(const char *json) ZemValue_makeFromString
//   char *E_getString(E value)               the key in double quotes
//   void  E_retain(E), E_release(E)          do nothing
//   ZemList_E E_getAllowedValues(void)       a new registered list of every
//                                            value from 0 in order, not
//                                            retained: the caller owns it

#include <stdint.h>

#include <span>

#include "type/ZemValueType.h"
#include "type/list/ZemListHandle.h"

// Declares the operations above for E, with its list handle; E is the
// enumeration type, with uint32_t as its underlying type.
#define ZEM_ENUMERATION_DECLARATIONS(E)                 \
  ZEM_LIST_HANDLE(E);                                   \
  ZEM_EXPORT E E##_makeFromJson(json_object *json);     \
  ZEM_EXPORT json_object *E##_getJson(E value);         \
  ZEM_EXPORT char *E##_getSummary(E value);             \
  ZEM_EXPORT E E##_makeFromString(const char *json);    \
  ZEM_EXPORT char *E##_getString(E value);              \
  ZEM_EXPORT void E##_retain(E value);                  \
  ZEM_EXPORT void E##_release(E value);                 \
  ZEM_EXPORT ZemList_##E E##_getAllowedValues(void)

// A further key that reads as value but is never written.
struct ZemEnumerationAlias {
  const char *key;
  uint32_t value;
};

// ZemEnumerationName (type/ZemValueType.h) holds a value's key and summary.
struct ZemEnumerationForms {
  std::span<const ZemEnumerationName> names;  // indexed by value, from 0
  ZemEnumerationName outOfRange;              // the forms of any other value
  std::span<const ZemEnumerationAlias> aliases = {};
};

// The first value whose key, then the first alias whose key, equals the text
// of the JSON string exactly; 0 for anything else.
uint32_t ZemEnumeration_makeFromJson(const ZemEnumerationForms &forms, json_object *json);
json_object *ZemEnumeration_getJson(const ZemEnumerationForms &forms, uint32_t value);
char *ZemEnumeration_getSummary(const ZemEnumerationForms &forms, uint32_t value);

// Defines the operations above for E over its forms.
#define ZEM_ENUMERATION_OPERATIONS(E, forms)                                                   \
  E E##_makeFromJson(json_object *json) {                                                      \
    return static_cast<E>(ZemEnumeration_makeFromJson(forms, json));                           \
  }                                                                                            \
  json_object *E##_getJson(E value) { return ZemEnumeration_getJson(forms, value); }           \
  char *E##_getSummary(E value) { return ZemEnumeration_getSummary(forms, value); }            \
  E E##_makeFromString(const char *json) { return ZemValue_makeFromString(json, E##_makeFromJson); } \
  char *E##_getString(E value) { return ZemValue_printAndRelease(E##_getJson(value)); }        \
  void E##_retain(E) {}                                                                        \
  void E##_release(E) {}                                                                       \
  ZemList_##E E##_getAllowedValues(void) {                                                     \
    return ZemValue_allowedValues(ZemListCreate_##E, ZemListAppendValue_##E,                   \
                                  static_cast<uint32_t>((forms).names.size()));                \
  }

// Declares and defines the order of an enumeration that has one: equal
// values, and the values compared as unsigned numbers.
#define ZEM_ENUMERATION_ORDER_DECLARATIONS(E)     \
  ZEM_EXPORT bool E##_areEqual(E a, E b);         \
  ZEM_EXPORT bool E##_isLessThan(E a, E b)
#define ZEM_ENUMERATION_ORDER_OPERATIONS(E)       \
  bool E##_areEqual(E a, E b) { return a == b; }  \
  bool E##_isLessThan(E a, E b) { return a < b; }
