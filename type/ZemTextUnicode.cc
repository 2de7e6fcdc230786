/*
 * Carries texts between their stored UTF-8 bytes and the UTF-16 units that the text operations
 * work on. Units go back through makeFromUnits to makeFromBytes, which allocates and registers the
 * new text. Ranges are worked out in units and then passed through cutBefore, so neither end
 * splits a surrogate pair.
 */
#include "type/ZemTextUnicode.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "platform/heap/ZemHeap.h"
#include "platform/text/ZemUnicode.h"

bool ZemText_isASCII7(ZemText text) {
  for (const char *byte = text; *byte; ++byte)
    if (static_cast<unsigned char>(*byte) > 0x7F) return false;
  return true;
}

namespace ZemTextUnicode {

std::optional<std::u16string> unitsOf(ZemText text) {
  if (!text) return std::nullopt;
  return ZemUnicode::fromUtf8(text);
}

std::u16string unitsOrNone(ZemText text) { return unitsOf(text).value_or(std::u16string()); }

ZemText makeFromBytes(std::string_view bytes, const char *function, const char *variable) {
  // The view need not end in NUL, so the search is bounded by its size.
  const size_t length = strnlen(bytes.data(), bytes.size());
  auto *text = static_cast<char *>(malloc(length + 1));
  if (!text) return nullptr;
  memcpy(text, bytes.data(), length);
  text[length] = '\0';
  // Registered with free, which ties the allocation above to malloc.
  ZemRegisterF(text, free, "ZemText", __LINE__, function, variable);
  return text;
}

ZemText makeFromUnits(std::u16string_view units, const char *function) {
  return makeFromBytes(ZemUnicode::toUtf8Replacing(units).value_or(std::string()), function);
}

size_t cutBefore(std::u16string_view units, int64_t index) {
  const int64_t clamped = std::clamp<int64_t>(index, 0, static_cast<int64_t>(units.size()));
  return ZemUnicode::codePointStart(units, static_cast<size_t>(clamped));
}

std::pair<size_t, size_t> substringRange(std::u16string_view units, int64_t start, int64_t length) {
  const int64_t unitCount = static_cast<int64_t>(units.size());
  if (start > unitCount) return {0, 0};
  if (start < 1) {
    // Start -1 with length 4 becomes start 1 with length 2, the range [0, 2).
    length -= 1 - start;
    start = 1;
  }
  if (length <= 0) return {0, 0};
  // Limits the length to what remains: start 4 and length 10 in five units give 2, the range [3,
  // 5).
  length = std::min(length, unitCount - start + 1);
  return {cutBefore(units, start - 1), cutBefore(units, start - 1 + length)};
}

void dispose(ZemText text) {
  ZemRetain(text);
  ZemRelease(text);
}

}  // namespace ZemTextUnicode
