/*
 * Supplies the text forms of the sizing modes and hands them to the macros that generate the
 * module's details and the enumeration's operations.
 */
#include "type/ZemSizingMode.h"

#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemSizingMode,
                   "{ \"title\" : \"Sizing Mode\", \"description\" : \"Controls how an image is resized in "
                   "the event that the dimensions are not evenly scaled.\", "
                   "\"keywords\" : [ \"resize\", \"scale\", \"fit\", \"fill\", \"stretch\" ], "
                   "\"version\" : \"1.0.0\", \"dependencies\" : [ \"ZemList_ZemSizingMode\" ] }");

namespace {

// The rows stand in the order of the enumeration's values, stretch 0, fit 1, fill 2.
constexpr ZemEnumerationName names[] = {
    {"stretch", "Stretch"},
    {"fit", "Fit"},
    {"fill", "Fill"},
};
constexpr ZemEnumerationForms forms{names, {"", ""}};

}  // namespace

ZEM_ENUMERATION_OPERATIONS(ZemSizingMode, forms)
