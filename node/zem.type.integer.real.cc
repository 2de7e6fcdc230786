/*
 * Converts by a plain cast; integers beyond 2^53 in magnitude may round to a neighbouring double.
 */
#include "node/zem.type.integer.real.h"

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_type_integer_real,
                   "{ \"title\" : \"Convert Integer to Real Number\", \"keywords\" : [ ], \"version\" : \"1.0.0\" }");

void zem_type_integer_real__nodeEvent(ZemInteger integer, ZemReal *real) { *real = static_cast<ZemReal>(integer); }
