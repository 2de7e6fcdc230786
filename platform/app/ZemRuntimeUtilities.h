#pragma once

#include <stdint.h>

namespace ZemRuntimeUtilities {

// A 64-bit hash of a NUL-terminated text (FNV-1a): equal texts hash equally,
// on every run and in every process. Null hashes like the empty text.
uint64_t hash(const char *text);

}  // namespace ZemRuntimeUtilities
