#include "type/ZemTextUtf8.h"

#include <stdint.h>

namespace ZemTextUtf8 {
namespace {

// What a lead byte asks of the bytes after it: how many continuation bytes
// follow and the range the first of them must lie in (the others lie in
// 0x80-0xBF). The ranges rule out overlong forms (E0, F0), surrogates (ED)
// and code points above U+10FFFF (F4).
struct Lead {
  uint8_t continuations;  // 0 for ASCII
  uint8_t firstLow, firstHigh;
  bool valid;
};

Lead leadOf(uint8_t byte) {
  if (byte < 0x80) return {0, 0, 0, true};
  if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF, true};
  if (byte == 0xE0) return {2, 0xA0, 0xBF, true};
  if (byte == 0xED) return {2, 0x80, 0x9F, true};
  if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF, true};
  if (byte == 0xF0) return {3, 0x90, 0xBF, true};
  if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF, true};
  if (byte == 0xF4) return {3, 0x80, 0x8F, true};
  return {0, 0, 0, false};  // continuation bytes, C0, C1, F5-FF
}

enum class Step { complete, cutShort, invalid };

// Checks the character at bytes[0], which is not NUL, reading no further than
// end or the first NUL; *length receives its byte count when complete.
Step character(const uint8_t *bytes, const uint8_t *end, size_t *length) {
  const Lead lead = leadOf(bytes[0]);
  if (!lead.valid) return Step::invalid;
  for (size_t i = 1; i <= lead.continuations; ++i) {
    if (bytes + i == end || bytes[i] == 0) return Step::cutShort;
    const uint8_t low = i == 1 ? lead.firstLow : 0x80;
    const uint8_t high = i == 1 ? lead.firstHigh : 0xBF;
    if (bytes[i] < low || bytes[i] > high) return Step::invalid;
  }
  *length = 1 + lead.continuations;
  return Step::complete;
}

// Walks whole characters until the first NUL or end; the result says how the walk ended.
template <typename Visit>
Step walk(const char *text, const uint8_t *end, Visit visit) {
  auto *bytes = reinterpret_cast<const uint8_t *>(text);
  while (bytes != end && *bytes != 0) {
    size_t length = 0;
    const Step step = character(bytes, end, &length);
    if (step != Step::complete) return step;
    if (!visit(length)) break;
    bytes += length;
  }
  return Step::complete;
}

}  // namespace

bool isWellFormedPrefix(const char *bytes, size_t size) {
  const auto *end = reinterpret_cast<const uint8_t *>(bytes) + size;
  return walk(bytes, end, [](size_t) { return true; }) != Step::invalid;
}

bool isWellFormed(const char *text) {
  return walk(text, nullptr, [](size_t) { return true; }) == Step::complete;
}

Prefix prefixOfUnits(const char *text, size_t maxUnits) {
  size_t units = 0, bytes = 0;
  bool isWhole = true;
  walk(text, nullptr, [&](size_t length) {
    const size_t characterUnits = length == 4 ? 2 : 1;
    if (units + characterUnits > maxUnits) {
      isWhole = false;
      return false;
    }
    units += characterUnits;
    bytes += length;
    return true;
  });
  return {bytes, isWhole};
}

}  // namespace ZemTextUtf8
