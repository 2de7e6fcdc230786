// The points, colour and enumerations are found by name at run time: the
// control link builds enumeration menus from names it composes. Linked like
// the composition executable: the value-type library whole, names exported.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Names that follow no type and operation pattern are spelled out here in full. The blur shape and
// time unit comparisons stand here because the enumeration operations below leave areEqual and
// isLessThan out.
const char *const exportedNames[] = {
    "ZemPoint2d_rectangleIntersection", "ZemPoint2d_rectangleUnion", "ZemColor_getShortSummary", "ZemColor_getHex",
    "ZemColor_makeWithHSLA", "ZemColor_getHSLA", "ZemColor_getLightness", "ZemColor_makeWithCMYKA",
    "ZemColor_getCMYKA", "ZemColor_average", "ZemColor_areEqualWithinTolerance",
    "ZemImageColorDepth_getGlInternalFormat", "ZemTimeUnit_getSeconds", "ZemBlurShape_areEqual",
    "ZemBlurShape_isLessThan", "ZemTimeUnit_areEqual", "ZemTimeUnit_isLessThan", "ZemGl_stringForConstant",
    "ZemUnixTimeOffset", "ZemTime__moduleDetails", "ZemTime_format", "ZemTime_round", "ZemListGetValue_ZemTime",
    "ZemTransform__moduleDetails", "ZemTransform_getMatrix", "ZemTransform_composite",
    "ZemTransform2d__moduleDetails", "ZemTransform2d_makeIdentity",
};

const char *const valueTypes[] = {"ZemPoint2d", "ZemPoint3d", "ZemPoint4d", "ZemColor", "ZemTime"};
// Value types without an order.
const char *const transforms[] = {"ZemTransform", "ZemTransform2d"};
// The order matters: areEqual and isLessThan must stay the last two, because the loop over the
// transforms stops two entries short of the end. An operation added after them would be asked of
// the transforms in their place.
const char *const valueOperations[] = {"makeFromJson", "getJson", "getSummary", "makeFromString", "getString",
                                       "retain", "release", "areEqual", "isLessThan"};
const char *const pointOperations[] = {"random", "randomWithState"};

// The menu test pairs this array by position with its table of expected sizes, so a type added or
// moved here needs the same change there.
const char *const enumerations[] = {"ZemBlurShape", "ZemSizingMode", "ZemBlendMode", "ZemImageColorDepth",
                                    "ZemImageWrapMode", "ZemTimeUnit"};
// No comparison is listed, since not every enumeration exports one: ZemSizingMode_areEqual and
// ZemBlendMode_isLessThan are expected below to have no symbol.
const char *const enumerationOperations[] = {"makeFromJson", "getJson", "getSummary", "makeFromString",
                                             "getString", "retain", "release", "getAllowedValues"};

// The fixed names and four products of type and operation go into one list, which is then looked
// up in a single pass. For the five value types and nine operations that is 45 names, from
// ZemPoint2d_makeFromJson to ZemTime_isLessThan.
TEST(ValueExports, EveryOperationIsFoundByName) {
  std::vector<std::string> names(std::begin(exportedNames), std::end(exportedNames));
  for (const char *type : valueTypes)
    for (const char *operation : valueOperations) names.push_back(std::string(type) + "_" + operation);
  for (const char *type : {"ZemPoint2d", "ZemPoint3d", "ZemPoint4d"})
    for (const char *operation : pointOperations) names.push_back(std::string(type) + "_" + operation);
  // With nine operations, i + 2 < 9 lets i run from 0 to 6, that is from makeFromJson to release.
  for (const char *type : transforms)  // every operation but areEqual and isLessThan
    for (size_t i = 0; i + 2 < std::size(valueOperations); ++i)
      names.push_back(std::string(type) + "_" + valueOperations[i]);
  for (const char *type : enumerations)
    for (const char *operation : enumerationOperations) names.push_back(std::string(type) + "_" + operation);
  // RTLD_DEFAULT searches the program and the libraries loaded with it, but only their dynamic
  // symbols. A function that is linked in but not exported is therefore reported too. EXPECT keeps
  // the loop going, so one run shows every name that is not found.
  for (const std::string &name : names) EXPECT_NE(dlsym(RTLD_DEFAULT, name.c_str()), nullptr) << name;
}

// The reverse check: a helper that gains an exported definition of its own fails here.
TEST(ValueExports, InlineHelpersHaveNoSymbol) {
  for (const char *name :
       {"ZemPoint2d_make", "ZemPoint3d_make", "ZemPoint4d_make", "ZemPoint3d_add", "ZemPoint3d_subtract",
        "ZemPoint3d_multiply", "ZemPoint3d_crossProduct", "ZemPoint3d_magnitude", "ZemPoint3d_normalize",
        "ZemPoint4d_multiply", "ZemPoint4d_normalize", "ZemRectangle_make", "ZemBox_make", "ZemColor_makeWithRGBA",
        "ZemColor_getRGBA", "ZemSizingMode_areEqual", "ZemBlendMode_isLessThan", "ZemTransform_transformPoint",
        "ZemTransform_multiplyMatrices4x4", "ZemTransform_isIdentity", "ZemTime_isLeapYear"})
    EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

// What a menu of an enumeration-typed port is made of: for every allowed
// value its key and its summary, all reached through composed names.
std::vector<std::pair<std::string, std::string>> menuOf(const std::string &type) {
  // A name that is not found is recorded as a failure, but the null pointer is still returned, so
  // the caller must check it before any call.
  auto symbol = [&](const std::string &name) {
    void *found = dlsym(RTLD_DEFAULT, name.c_str());
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  // A symbol carries no type, so these casts are the only statement of each signature and must be
  // kept in step with the library by hand. Enumeration values travel as uint32_t, which fits their
  // width of four bytes.
  auto getAllowedValues = reinterpret_cast<void *(*)(void)>(symbol(type + "_getAllowedValues"));
  auto getJson = reinterpret_cast<json_object *(*)(uint32_t)>(symbol(type + "_getJson"));
  auto getSummary = reinterpret_cast<char *(*)(uint32_t)>(symbol(type + "_getSummary"));
  auto getCount = reinterpret_cast<uint64_t (*)(void *)>(symbol("ZemListGetCount_" + type));
  auto getValue = reinterpret_cast<uint32_t (*)(void *, uint64_t)>(symbol("ZemListGetValue_" + type));
  auto retain = reinterpret_cast<void (*)(void *)>(symbol("ZemList_" + type + "_retain"));
  auto release = reinterpret_cast<void (*)(void *)>(symbol("ZemList_" + type + "_release"));
  std::vector<std::pair<std::string, std::string>> items;
  // EXPECT does not leave the function, so this check keeps a null pointer from being called. The
  // empty menu then fails the caller's comparison as well.
  if (!getAllowedValues || !getJson || !getSummary || !getCount || !getValue || !retain || !release) return items;

  void *values = getAllowedValues();
  // The new list is retained before use, and the release after the loop gives that reference back.
  retain(values);
  // List indices start at 1, so the count itself is the last valid index.
  for (uint64_t i = 1; i <= getCount(values); ++i) {
    const uint32_t value = getValue(values, i);
    json_object *json = getJson(value);
    char *summary = getSummary(value);
    // The key's characters belong to the JSON object, so they are copied into the pair before
    // json_object_put drops it. A value whose JSON is not a string adds no row and shows as a
    // short menu.
    if (json_object_is_type(json, json_type_string)) items.emplace_back(json_object_get_string(json), summary);
    free(summary);
    json_object_put(json);
  }
  release(values);
  return items;
}

TEST(ValueExports, EnumerationMenusAreBuiltFromComposedNames) {
  using Items = std::vector<std::pair<std::string, std::string>>;
  // Vector equality compares position by position, so the order of the allowed values is checked
  // along with the words.
  EXPECT_EQ(menuOf("ZemSizingMode"), (Items{{"stretch", "Stretch"}, {"fit", "Fit"}, {"fill", "Fill"}}));
  EXPECT_EQ(menuOf("ZemImageColorDepth"),
            (Items{{"8bpc", "8 bits per channel"}, {"16bpc", "16 bits per channel"}, {"32bpc", "32 bits per channel"}}));
  // Sizes in the order of the enumerations array: 4 belongs to ZemBlurShape, 27 to ZemBlendMode
  // and 14 to ZemTimeUnit.
  const size_t counts[] = {4, 3, 27, 3, 4, 14};
  for (size_t i = 0; i < std::size(enumerations); ++i)
    EXPECT_EQ(menuOf(enumerations[i]).size(), counts[i]) << enumerations[i];
}

}  // namespace
