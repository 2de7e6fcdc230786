#pragma once

// ZemBlendMode: how a foreground image is combined with a background. An
// enumeration with the operations of type/ZemEnumeration.h.
//
// The keys are the lower-case, hyphenated names ("normal", "darker-components",
// "linear-dodge", ...); the summaries give the name and, for most modes, the
// formula after an em dash, with b the background and f the foreground
// ("Multiply — b•f"). "darker-component" and "lighter-component" are read as
// DarkerComponents and LighterComponents but never written. Any other value is
// written as the empty JSON string and summarised as "".

#include "type/ZemEnumeration.h"

typedef enum : uint32_t {
  ZemBlendMode_Normal = 0,
  ZemBlendMode_Multiply = 1,
  ZemBlendMode_DarkerComponents = 2,
  ZemBlendMode_DarkerColor = 3,
  ZemBlendMode_LinearBurn = 4,
  ZemBlendMode_ColorBurn = 5,
  ZemBlendMode_Screen = 6,
  ZemBlendMode_LighterComponents = 7,
  ZemBlendMode_LighterColor = 8,
  ZemBlendMode_LinearDodge = 9,
  ZemBlendMode_ColorDodge = 10,
  ZemBlendMode_Overlay = 11,
  ZemBlendMode_SoftLight = 12,
  ZemBlendMode_HardLight = 13,
  ZemBlendMode_VividLight = 14,
  ZemBlendMode_LinearLight = 15,
  ZemBlendMode_PinLight = 16,
  ZemBlendMode_HardMix = 17,
  ZemBlendMode_Difference = 18,
  ZemBlendMode_Exclusion = 19,
  ZemBlendMode_Subtract = 20,
  ZemBlendMode_Divide = 21,
  ZemBlendMode_Hue = 22,
  ZemBlendMode_Saturation = 23,
  ZemBlendMode_Color = 24,
  ZemBlendMode_Luminosity = 25,
  ZemBlendMode_Power = 26,
} ZemBlendMode;

ZEM_ENUMERATION_DECLARATIONS(ZemBlendMode);
