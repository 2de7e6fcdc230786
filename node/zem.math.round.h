#pragma once

// zem.math.round: rounds a real number to the nearest integer.

#include "type/ZemInteger.h"
#include "type/ZemReal.h"

// rounded = real rounded with halfway cases away from zero (2.5 gives 3,
// -2.5 gives -3). lround leaves NaN and values beyond the 64-bit range
// unspecified; here NaN gives 0 and the others the nearest 64-bit limit, so
// that what follows (image sizes) sees the same value on every machine.
void zem_math_round__nodeEvent(ZemReal real, ZemInteger *rounded);
