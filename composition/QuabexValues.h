#pragma once

// The value operations of each port data type (QuabexGraph.h's TypeIndex),
// on the value in a port's data slot: how wide the slot is, how a value is
// made from JSON text, written out and summarised, and whether the slot holds
// a reference.

#include <stddef.h>

#include "runtime/ZemNodeRegistry.h"

namespace Quabex {

struct ValueType {
  size_t slotSize;          // bytes: 8, or 4 for the enumerations
  bool isReferenceCounted;  // images and lists: the slot holds one reference
  // Stores the value that a JSON text gives into the slot, unretained (the
  // slot's old value is not looked at). Images are read in the forms that
  // may come from outside the process only (type/ZemImageJson.h).
  void (*storeFromText)(void *slot, const char *text);
  // malloc'd texts the caller frees: the JSON text, its interprocess form
  // (the same but for images), the summary.
  char *(*getString)(const void *slot);
  char *(*getInterprocessString)(const void *slot);
  char *(*getSummary)(const void *slot);
  // The value's reference: only for reference-counted types.
  void (*retain)(const void *slot);
  void (*release)(const void *slot);
};

// The operations of a data type; null for event-only ports and any other index.
const ValueType *valueType(ZemCompositionTypeIndex typeIndex);

// Stores the value of slot from into slot to. A reference-counted value is
// retained first and the one that to held released after, so that copying
// the value a slot already holds keeps it alive.
void copyValue(const ValueType &type, void *to, const void *from);

}  // namespace Quabex
