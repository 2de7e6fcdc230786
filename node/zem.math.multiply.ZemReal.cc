/*
 * Folds a list of reals into one number by a running product, written out once after the last
 * item.
 */
#include "node/zem.math.multiply.ZemReal.h"

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_math_multiply_ZemReal,
                   "{ \"title\" : \"Multiply\", \"keywords\" : [ \"product\", \"times\", \"*\", \"arithmetic\", "
                   "\"calculate\" ], \"version\" : \"2.0.0\", \"genericTypes\" : { \"ZemReal\" : { "
                   "\"defaultType\" : \"ZemReal\", \"compatibleTypes\" : [ \"ZemInteger\", \"ZemReal\" ] } }, "
                   "\"exampleCompositions\" : [ ] }");

void zem_math_multiply_ZemReal__nodeEvent(ZemList_ZemReal values, ZemReal *product) {
  ZemReal result = 1;
  const uint64_t count = ZemListGetCount_ZemReal(values);
  // List indexes run from 1 to count inclusive: items 2, 3 and 4 take result through 2, 6 and 24.
  for (uint64_t i = 1; i <= count; ++i) result *= ZemListGetValue_ZemReal(values, i);
  *product = result;
}
