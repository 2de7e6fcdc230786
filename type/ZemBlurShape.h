#pragma once

// ZemBlurShape: the weighting of a blur. An enumeration with the operations of
// type/ZemEnumeration.h, and an order.
//
// value  key         summary
// 0      "gaussian"  "Gaussian"
// 1      "linear"    "Linear"
// 2      "box"       "Box"
// 3      "disc"      "Disc"
// Any other value is written as "gaussian" and summarised as "Gaussian".

#include "type/ZemEnumeration.h"

typedef enum : uint32_t {
  ZemBlurShape_Gaussian = 0,
  ZemBlurShape_Linear = 1,
  ZemBlurShape_Box = 2,
  ZemBlurShape_Disc = 3,
} ZemBlurShape;

ZEM_ENUMERATION_DECLARATIONS(ZemBlurShape);
ZEM_ENUMERATION_ORDER_DECLARATIONS(ZemBlurShape);
