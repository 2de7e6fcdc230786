// The text type's conversions to and from other encodings, and its length in
// UTF-16 units.

#include <stdlib.h>
#include <string.h>

#include "platform/text/ZemUnicode.h"
#include "type/ZemText.h"
#include "type/ZemTextUnicode.h"

using ZemTextUnicode::makeFromUnits;

ZemText ZemText_makeFromUtf32(const uint32_t *values, uint64_t count) noexcept {
  // More code points than the Unicode layer takes give the empty text too.
  if (!values || count == 0 || count > INT32_MAX) return ZemTextUnicode::makeFromBytes("", __func__);
  std::u32string codePoints(count, 0);
  // Reading byte by byte takes the values as little-endian on every host and lets them lie
  // unaligned: 41 00 00 00 gives U+0041. The last byte is widened before its shift because 0x80 or
  // more would not fit a signed int.
  const auto *bytes = reinterpret_cast<const unsigned char *>(values);
  for (uint64_t i = 0; i < count; ++i, bytes += 4)
    codePoints[i] = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<char32_t>(bytes[3]) << 24;
  // A failed conversion gives the empty text, not null.
  return makeFromUnits(ZemUnicode::fromUtf32(codePoints).value_or(std::u16string()), __func__);
}

ZemText ZemText_makeFromMacRoman(const char *bytes) noexcept {
  if (!bytes) return nullptr;
  const std::optional<std::u16string> units = ZemUnicode::fromMacRoman(bytes);
  // Unlike the UTF-32 conversion, a failure here gives null.
  return units ? makeFromUnits(*units, __func__) : nullptr;
}

ZemText ZemText_makeFromCFString(std::u16string_view units) noexcept { return makeFromUnits(units, __func__); }

uint32_t *ZemText_getUtf32Values(ZemText text, uint64_t *count) noexcept {
  const std::optional<std::u16string> units = ZemTextUnicode::unitsOf(text);
  const std::optional<std::u32string> codePoints = units ? ZemUnicode::toUtf32(*units) : std::nullopt;
  // The array comes from malloc and is the caller's to free. Null, empty or unconvertible text and
  // a failed allocation all give null with a count of 0.
  auto *values = codePoints && !codePoints->empty()
                     ? static_cast<uint32_t *>(malloc(codePoints->size() * sizeof(uint32_t)))
                     : nullptr;
  if (values) memcpy(values, codePoints->data(), codePoints->size() * sizeof(uint32_t));
  if (count) *count = values ? codePoints->size() : 0;
  return values;
}

uint64_t ZemText_length(ZemText text) noexcept {
  const std::optional<std::u16string> units = ZemTextUnicode::unitsOf(text);
  // A character above U+FFFF counts as two; null gives 0.
  return units ? units->size() : 0;
}
