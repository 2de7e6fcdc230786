/*
 * Hashes byte by byte; the unsigned cast makes bytes above 127 independent of char's signedness.
 */
#include "platform/app/ZemRuntimeUtilities.h"

uint64_t ZemRuntimeUtilities::hash(const char *text) {
  uint64_t value = 0xcbf29ce484222325ull;
  for (const char *c = text ? text : ""; *c; ++c) {
    value ^= static_cast<unsigned char>(*c);
    value *= 0x100000001b3ull;
  }
  return value;
}
