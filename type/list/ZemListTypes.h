#pragma once

// The table of list types: one line per element type, with its order
// (`ordered`: the element type has areEqual and isLessThan; `unordered`) and
// its items (`owned`: the list retains the items it stores; `values`). Adding
// a list type is one line here and its element type's include; the element
// type must follow the conventions of type/ZemValueType.h.

#include "type/ZemBoolean.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemTextCase.h"

#define ZEM_LIST_TYPES(X)           \
  X(ZemBoolean, ordered, values)    \
  X(ZemInteger, ordered, values)    \
  X(ZemReal, ordered, values)       \
  X(ZemText, ordered, owned)        \
  X(ZemTextCase, unordered, values)
