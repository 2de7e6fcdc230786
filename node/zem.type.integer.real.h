#pragma once

// zem.type.integer.real: converts an integer to a real number.

#include "type/ZemInteger.h"
#include "type/ZemReal.h"

// real = integer as a double.
void zem_type_integer_real__nodeEvent(ZemInteger integer, ZemReal *real);
