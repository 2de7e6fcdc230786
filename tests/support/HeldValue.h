#pragma once

// Values of the heap registry that a test holds: one reference each, released
// when the holder goes.

#include <memory>

#include "platform/heap/ZemHeap.h"

struct HeapRelease {
  void operator()(const void *value) const { ZemRelease(value); }
};

template <typename Record>
using Held = std::unique_ptr<Record, HeapRelease>;

// Retains value (null is fine) and holds that reference.
template <typename Record>
Held<Record> holdValue(Record *value) {
  ZemRetain(value);
  return Held<Record>(value);
}
