// The menus of enumeration-typed published ports: the allowed values of the
// port's type, found by the names of its functions among the program's own
// symbols, added to the port details as "menuItems".

#include <dlfcn.h>
#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/heap/ZemHeap.h"
#include "runtime/ZemRuntimeCommunicator.h"

namespace {

// The five functions of a type with allowed values. Its values are at most 64
// bits and are handed on as they come: an enumeration's 32-bit value travels
// in the low half of the register.
struct EnumerationFunctions {
  void *(*getAllowedValues)(void);
  json_object *(*getJson)(uint64_t value);
  char *(*getSummary)(uint64_t value);
  uint64_t (*getCount)(void *list);
  uint64_t (*getValue)(void *list, uint64_t index);
};

// Finds the type's functions; false when any is missing. (glibc has no scope
// that starts at the calling image; the program's own symbols come first in
// the default scope.)
bool findEnumerationFunctions(const std::string &type, EnumerationFunctions &functions) {
  const struct {
    std::string name;
    void **function;
  } symbols[] = {
      {type + "_getAllowedValues", reinterpret_cast<void **>(&functions.getAllowedValues)},
      {type + "_getJson", reinterpret_cast<void **>(&functions.getJson)},
      {type + "_getSummary", reinterpret_cast<void **>(&functions.getSummary)},
      {"ZemListGetCount_" + type, reinterpret_cast<void **>(&functions.getCount)},
      {"ZemListGetValue_" + type, reinterpret_cast<void **>(&functions.getValue)},
  };
  for (const auto &symbol : symbols)
    if (!(*symbol.function = dlsym(RTLD_DEFAULT, symbol.name.c_str()))) return false;
  return true;
}

// The {"value", "name"} objects of the allowed values whose JSON is a string.
json_object *makeMenuItems(const EnumerationFunctions &functions) {
  json_object *items = json_object_new_array();
  void *list = functions.getAllowedValues();
  if (!list) return items;
  ZemRetain(list);
  const uint64_t count = functions.getCount(list);
  for (uint64_t index = 1; index <= count; ++index) {
    const uint64_t value = functions.getValue(list, index);
    json_object *json = functions.getJson(value);
    if (json_object_is_type(json, json_type_string)) {
      char *summary = functions.getSummary(value);
      json_object *item = json_object_new_object();
      json_object_object_add(item, "value", json_object_new_string(json_object_get_string(json)));
      json_object_object_add(item, "name", json_object_new_string(summary ? summary : ""));
      json_object_array_add(items, item);
      free(summary);
    }
    json_object_put(json);
  }
  ZemRelease(list);
  return items;
}

}  // namespace

char *ZemRuntimeCommunicator::mergeEnumDetails(const char *typeName, const char *details) {
  if (!typeName || !details) return nullptr;
  EnumerationFunctions functions;
  if (!findEnumerationFunctions(typeName, functions)) return nullptr;
  json_object *parsed = json_tokener_parse(details);
  // Menu items go into an object only ("null" and other values parse too).
  if (!json_object_is_type(parsed, json_type_object)) {
    json_object_put(parsed);
    return nullptr;
  }
  json_object *items = makeMenuItems(functions);
  if (json_object_array_length(items) > 0)
    json_object_object_add(parsed, "menuItems", items);
  else
    json_object_put(items);
  char *merged = strdup(json_object_to_json_string(parsed));
  json_object_put(parsed);
  return merged;
}
