#pragma once

// zem.data.share.ZemReal: passes a real number on unchanged, so that one value
// can feed several inputs.

#include "type/ZemReal.h"

// sameValue = value, NaN and infinities included.
void zem_data_share_ZemReal__nodeEvent(ZemReal value, ZemReal *sameValue);
