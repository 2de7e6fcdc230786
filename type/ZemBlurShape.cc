/*
 * Ties the blur shapes to their keys and summaries and generates the enumeration and ordering
 * operations from that table.
 */
#include "type/ZemBlurShape.h"

#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemBlurShape,
                   "{ \"title\" : \"Blur Shape\", \"description\" : \"Weights for pixels in a blur\", "
                   "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemList_ZemBlurShape\" ] }");

namespace {

constexpr ZemEnumerationName names[] = {
    {"gaussian", "Gaussian"},
    {"linear", "Linear"},
    {"box", "Box"},
    {"disc", "Disc"},
};
// Row 0 doubles as the fallback, so an out-of-range value is written as Gaussian.
constexpr ZemEnumerationForms forms{names, names[ZemBlurShape_Gaussian]};

}  // namespace

ZEM_ENUMERATION_OPERATIONS(ZemBlurShape, forms)

ZEM_ENUMERATION_ORDER_OPERATIONS(ZemBlurShape)
