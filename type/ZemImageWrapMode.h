#pragma once

// ZemImageWrapMode: what an image shows outside its edges. An enumeration with
// the operations of type/ZemEnumeration.h.
//
// value  key       summary          texture wrap mode (set by the image type)
// 0      "none"    "None"           clamp to border
// 1      "clamp"   "Clamp Edge"     clamp to edge
// 2      "repeat"  "Repeat"         repeat
// 3      "mirror"  "Mirror Repeat"  mirrored repeat
// Any other value is written as the empty JSON string and summarised as "".

#include "type/ZemEnumeration.h"

typedef enum : uint32_t {
  ZemImageWrapMode_None = 0,
  ZemImageWrapMode_Clamp = 1,
  ZemImageWrapMode_Repeat = 2,
  ZemImageWrapMode_Mirror = 3,
} ZemImageWrapMode;

ZEM_ENUMERATION_DECLARATIONS(ZemImageWrapMode);
