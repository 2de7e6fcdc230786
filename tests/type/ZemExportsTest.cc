// The names that the program finds by name at run time must be in its dynamic
// symbol table; the inline helpers must not. Linked like the composition
// executable: the value-type and list libraries whole, names exported.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>
#include <vector>

#include "type/list/ZemListTypes.h"

namespace {

// Written out by hand, so a new exported function is checked once its name is added here; the
// names of the list types are generated below. The types do not share one fixed set:
// ZemText_areEqual is listed because it must have a symbol, while ZemInteger_areEqual must have
// none and stands in the second test.
const char *const valueTypeNames[] = {
    "ZemBoolean_makeFromJson", "ZemBoolean_getJson", "ZemBoolean_getSummary", "ZemBoolean_makeFromString",
    "ZemBoolean_getString", "ZemBoolean_retain", "ZemBoolean_release", "ZemBoolean_getAllowedValues",
    "ZemInteger_makeFromJson", "ZemInteger_getJson", "ZemInteger_getSummary", "ZemInteger_makeFromString",
    "ZemInteger_getString", "ZemInteger_retain", "ZemInteger_release", "ZemInteger_min", "ZemInteger_max",
    "ZemInteger_wrap", "ZemInteger_random", "ZemInteger_setRandomState", "ZemInteger_randomWithState",
    "ZemInteger_makeFromHexByte",
    "ZemReal_makeFromJson", "ZemReal_getJson", "ZemReal_getSummary", "ZemReal_makeFromString", "ZemReal_getString",
    "ZemReal_retain", "ZemReal_release", "ZemReal_min", "ZemReal_max", "ZemReal_average", "ZemReal_wrap",
    "ZemReal_random", "ZemReal_randomWithState",
    "ZemText_make", "ZemText_makeWithMaxLength", "ZemText_makeFromData", "ZemText_makeFromJson",
    "ZemText_makeFromString", "ZemText_getJson", "ZemText_getString", "ZemText_getSummary", "ZemText_format",
    "ZemText_retain", "ZemText_release", "ZemText_byteCount", "ZemText_isEmpty", "ZemText_areEqual",
    "ZemText_isLessThan",
    "ZemTextCase_makeFromJson", "ZemTextCase_getJson", "ZemTextCase_getSummary", "ZemTextCase_makeFromString",
    "ZemTextCase_getString", "ZemTextCase_retain", "ZemTextCase_release", "ZemTextCase_getAllowedValues",
};

// The comma is part of the macro, so that calls written side by side form the elements of an array
// initializer.
#define NAME(name) name,
// Chosen by pasting the ORDER argument onto LIST_ORDER_NAMES_, so ORDER must be the bare word
// ordered or unordered. The compiler joins adjacent literals: "ZemListSort_" #T becomes one
// string.
#define LIST_ORDER_NAMES_ordered(T) \
  NAME("ZemListSort_" #T) NAME("ZemList_" #T "_areEqual") NAME("ZemList_" #T "_isLessThan") \
  NAME("ZemListRemoveDuplicates_" #T)
// Expands to nothing: a list of an unordered type has no sort, comparison or duplicate removal to
// look for. The second test checks this with ZemTextCase.
#define LIST_ORDER_NAMES_unordered(T)
// ZEM_LIST_TYPES calls this once for each element type, so a type added to that list is tested
// without a change here. ITEMS is accepted because the list passes it, and is not used.
#define LIST_NAMES(T, ORDER, ITEMS)                                                                              \
  NAME("ZemList_" #T "_makeFromJson") NAME("ZemListCreate_" #T) NAME("ZemListAppendValue_" #T)                   \
  NAME("ZemList_" #T "_getJson") NAME("ZemListGetCount_" #T) NAME("ZemListGetValue_" #T)                         \
  NAME("ZemList_" #T "_getSummary") NAME("ZemListCreateWithCount_" #T) NAME("ZemListCopy_" #T)                   \
  NAME("ZemListGetData_" #T) NAME("ZemListSetValue_" #T) NAME("ZemListInsertValue_" #T)                          \
  NAME("ZemListPrependValue_" #T) NAME("ZemListExchangeValues_" #T) NAME("ZemListShuffle_" #T)                   \
  NAME("ZemListReverse_" #T) NAME("ZemListSubset_" #T) NAME("ZemListRemoveFirstValue_" #T)                       \
  NAME("ZemListRemoveLastValue_" #T) NAME("ZemListRemoveAll_" #T) NAME("ZemListRemoveValue_" #T)                 \
  NAME("ZemList_" #T "_makeFromString") NAME("ZemList_" #T "_getString") NAME("ZemList_" #T "_retain")           \
  NAME("ZemList_" #T "_release") LIST_ORDER_NAMES_##ORDER(T)
const char *const listTypeNames[] = {ZEM_LIST_TYPES(LIST_NAMES)};

// Two modules for each element type: the type's own and that of its list.
#define MODULE(T, ORDER, ITEMS) NAME(#T) NAME("ZemList_" #T)
const char *const modules[] = {ZEM_LIST_TYPES(MODULE)};

TEST(Exports, EveryOperationOfTheValueAndListTypesIsFoundByName) {
  std::vector<const char *> names(std::begin(valueTypeNames), std::end(valueTypeNames));
  names.insert(names.end(), std::begin(listTypeNames), std::end(listTypeNames));
  // RTLD_DEFAULT searches the executable and the libraries loaded with it, so a name fails if the
  // linker dropped or hid it. EXPECT rather than ASSERT lets one run report each missing name.
  for (const char *name : names) EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

TEST(Exports, InlineHelpersAndUnorderedListsHaveNoSymbol) {
  for (const char *name : {"ZemBoolean_areEqual", "ZemBoolean_isLessThan", "ZemInteger_areEqual",
                           "ZemInteger_isLessThan", "ZemReal_areEqual", "ZemReal_isLessThan", "ZemReal_clamp",
                           "ZemListSort_ZemTextCase", "ZemList_ZemTextCase_areEqual"})
    EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

// Each module's details: a JSON object with its keys in order and version 1.0.0.
TEST(Exports, ModuleDetailsAreJsonObjectsWithTheirKeysInOrder) {
  for (const char *module : modules) {
    const std::string symbol = std::string(module) + "__moduleDetails";
    // The symbol is a variable that holds a string pointer, so its address is a pointer to a
    // pointer and is dereferenced once to reach the JSON text.
    auto *details = static_cast<const char *const *>(dlsym(RTLD_DEFAULT, symbol.c_str()));
    ASSERT_NE(details, nullptr) << symbol;
    // Malformed text parses to null, which is not of object type, so the next assertion catches it
    // too.
    json_object *json = json_tokener_parse(*details);
    ASSERT_TRUE(json_object_is_type(json, json_type_object)) << *details;
    std::string keys;
    // json-c visits keys in the order they were added, which for parsed text is the order written;
    // this is what makes the comparison of order meaningful.
    json_object_object_foreach(json, key, value) {
      (void)value;
      keys += std::string(keys.empty() ? "" : ",") + key;
    }
    EXPECT_TRUE(keys == "title,description,keywords,version,dependencies" ||
                keys == "title,description,keywords,version" || keys == "title,keywords,version,dependencies")
        << symbol << ": " << keys;
    json_object *version = nullptr;
    // The value is borrowed from json. If the key is missing, version stays null and the string
    // comparison fails.
    json_object_object_get_ex(json, "version", &version);
    EXPECT_STREQ(json_object_get_string(version), "1.0.0") << symbol;
    // Frees the object and the borrowed version with it, so it must follow their last use.
    json_object_put(json);
  }
}

}  // namespace
