/*
 * Clamps a real to the 64-bit integer range before rounding it, so that lround sees only values
 * whose result fits.
 */
#include "node/zem.math.round.h"

#include <math.h>
#include <stdint.h>

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_math_round,
                   "{ \"title\" : \"Round\", \"keywords\" : [ \"near\", \"close\", \"approximate\", \"integer\", "
                   "\"whole\", \"real\" ], \"version\" : \"2.0.0\", \"exampleCompositions\" : [ ] }");

void zem_math_round__nodeEvent(ZemReal real, ZemInteger *rounded) {
  // 2^63 is exactly representable; every double below it rounds into range.
  constexpr double limit = 9223372036854775808.0;
  // NaN compares false with both limits, so without this test it would fall through to lround.
  if (isnan(real))
    *rounded = 0;
  else if (real >= limit)
    *rounded = INT64_MAX;
  else if (real <= -limit)
    *rounded = INT64_MIN;
  else
    *rounded = lround(real);
}
