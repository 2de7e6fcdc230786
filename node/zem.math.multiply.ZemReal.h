#pragma once

// zem.math.multiply.ZemReal: the product of the items of a list of reals.

#include "type/ZemReal.h"
#include "type/list/ZemList.h"

// product = 1 times every item, in index order, in double precision; 1 for
// an empty or missing list.
void zem_math_multiply_ZemReal__nodeEvent(ZemList_ZemReal values, ZemReal *product);
