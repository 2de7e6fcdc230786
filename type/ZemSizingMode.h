#pragma once

// ZemSizingMode: how an image is fitted into a size of other proportions. An
// enumeration with the operations of type/ZemEnumeration.h.
//
// value  key        summary
// 0      "stretch"  "Stretch"
// 1      "fit"      "Fit"
// 2      "fill"     "Fill"
// Any other value is written as the empty JSON string and summarised as "".

#include "type/ZemEnumeration.h"

typedef enum : uint32_t {
  ZemSizingMode_Stretch = 0,
  ZemSizingMode_Fit = 1,
  ZemSizingMode_Fill = 2,
} ZemSizingMode;

ZEM_ENUMERATION_DECLARATIONS(ZemSizingMode);
