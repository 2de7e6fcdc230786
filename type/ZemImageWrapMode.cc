/*
 * Supplies the JSON keys and display names of the wrap modes and lets the shared enumeration macro
 * generate the type's operations from them.
 */
#include "type/ZemImageWrapMode.h"

#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemImageWrapMode,
                   "{ \"title\" : \"Image Wrap Mode\", \"description\" : \"Controls what an image displays "
                   "when the pixels requested are out of range.\", "
                   "\"keywords\" : [ \"overlap\", \"repeat\", \"clamp\", \"tile\" ], "
                   "\"version\" : \"1.0.0\", \"dependencies\" : [ \"ZemList_ZemImageWrapMode\" ] }");

namespace {

// Rows carry no number, so they are kept in the order of the enumerators' values, 0 to 3.
constexpr ZemEnumerationName names[] = {
    {"none", "None"},
    {"clamp", "Clamp Edge"},
    {"repeat", "Repeat"},
    {"mirror", "Mirror Repeat"},
};
constexpr ZemEnumerationForms forms{names, {"", ""}};

}  // namespace

ZEM_ENUMERATION_OPERATIONS(ZemImageWrapMode, forms)
