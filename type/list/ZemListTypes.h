#pragma once

// The table of list types: one line per element type, with its order
// (`ordered`: the element type has areEqual and isLessThan; `unordered`) and
// its items (`owned`: the list retains the items it stores; `values`). Adding
// a list type is one line here and its element type's include; the element
// type must follow the conventions of type/ZemValueType.h.

#include "type/ZemBlendMode.h"
#include "type/ZemBlurShape.h"
#include "type/ZemBoolean.h"
#include "type/ZemColor.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemImageWrapMode.h"
#include "type/ZemInteger.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemReal.h"
#include "type/ZemSizingMode.h"
#include "type/ZemText.h"
#include "type/ZemTextCase.h"
#include "type/ZemTime.h"
#include "type/ZemTimeUnit.h"

#define ZEM_LIST_TYPES(X)                  \
  X(ZemBoolean, ordered, values)           \
  X(ZemInteger, ordered, values)           \
  X(ZemReal, ordered, values)              \
  X(ZemText, ordered, owned)               \
  X(ZemTextCase, unordered, values)        \
  X(ZemPoint2d, ordered, values)           \
  X(ZemPoint3d, ordered, values)           \
  X(ZemPoint4d, ordered, values)           \
  X(ZemColor, ordered, values)             \
  X(ZemBlurShape, ordered, values)         \
  X(ZemSizingMode, unordered, values)      \
  X(ZemBlendMode, unordered, values)       \
  X(ZemImageColorDepth, unordered, values) \
  X(ZemImageWrapMode, unordered, values)   \
  X(ZemTimeUnit, ordered, values)          \
  X(ZemTime, ordered, values)
