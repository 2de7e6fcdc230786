// The text type's editing operations: each makes a new text from the units of
// its arguments (or hands an argument back where the header says so).

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/ZemUnicode.h"
#include "platform/text/ZemUnicodeCompare.h"
#include "type/ZemText.h"
#include "type/ZemTextUnicode.h"

using ZemTextUnicode::cutBefore;
using ZemTextUnicode::makeFromUnits;
using ZemTextUnicode::unitsOf;
using ZemTextUnicode::unitsOrNone;

namespace {

constexpr char16_t ellipsis = u'\u2026';

// The test for NUL comes first because strchr also finds the terminator of its own string; without
// it, trimming would run past the end of the text.
bool isAsciiWhitespace(char byte) { return byte && strchr(" \t\n\v\f\r", byte); }

// text[0, cut) + middle + text[cut, end).
std::u16string spliced(std::u16string_view text, size_t cut, std::u16string_view middle, size_t end) {
  std::u16string result;
  // Needs cut and end within the text: substr throws beyond its size, and the callers are
  // noexcept.
  result.reserve(cut + middle.size() + text.size() - end);
  return result.append(text.substr(0, cut)).append(middle).append(text.substr(end));
}

}  // namespace

ZemText ZemText_substring(ZemText text, int32_t start, int32_t length) noexcept {
  const std::u16string units = unitsOrNone(text);
  const auto [first, end] = ZemTextUnicode::substringRange(units, start, length);
  return makeFromUnits(std::u16string_view(units).substr(first, end - first), __func__);
}

ZemText ZemText_append(const ZemText *texts, uint64_t count) noexcept {
  std::string joined;
  // The UTF-8 bytes are joined directly; the conversion only serves to skip null texts and those
  // without a Unicode form. A null array gives the empty text.
  for (uint64_t i = 0; texts && i < count; ++i)
    if (unitsOf(texts[i])) joined.append(texts[i]);
  return ZemTextUnicode::makeFromBytes(joined, __func__);
}

ZemText ZemText_replace(ZemText text, ZemText find, ZemText replacement) noexcept {
  if (!text) return nullptr;
  const std::optional<std::u16string> findUnits = unitsOf(find);
  // A null replacement counts as empty, so matches are deleted, whereas a null find hands the text
  // itself back.
  const std::optional<std::u16string> replacementUnits = replacement ? unitsOf(replacement) : std::u16string();
  if (!findUnits || !replacementUnits) return text;
  const std::optional<std::u16string> units = unitsOf(text);
  if (!units) return ZemTextUnicode::makeFromBytes(text, __func__);
  // An empty find leaves the units as they are: the result is a copy.
  return makeFromUnits(ZemUnicodeCompare::replaceEquivalent(*units, *findUnits, *replacementUnits), __func__);
}

ZemText ZemText_truncateWithEllipsis(ZemText text, int32_t maximum, ZemTextTruncation where) noexcept {
  if (!text) return ZemTextUnicode::makeFromBytes("", __func__);
  const std::u16string units = unitsOrNone(text);
  if (maximum < 0 || units.size() <= static_cast<size_t>(maximum)) return text;
  const std::u16string_view all = units;
  std::u16string kept;
  if (where == ZemTextTruncation_End) {
    // The ellipsis comes on top of maximum: "abcdef" cut to 3 gives "abc" and the ellipsis, four
    // units. cutBefore only moves backwards, so the kept part never exceeds maximum.
    kept = all.substr(0, cutBefore(all, maximum));
  } else {
    // A character of two units across the cut is dropped whole rather than
    // kept whole, so that no more than maximum units are kept.
    size_t first = units.size() - static_cast<size_t>(maximum);
    // With the units a, D83D, DE00, b and a maximum of 2, first is 2, the second half of the pair.
    // cutBefore gives 1, so first becomes 3 and only b is kept.
    if (cutBefore(all, static_cast<int64_t>(first)) != first) ++first;
    kept = all.substr(first);
  }
  if (where == ZemTextTruncation_Beginning)
    kept.insert(kept.begin(), ellipsis);
  else
    kept.push_back(ellipsis);
  return makeFromUnits(kept, __func__);
}

ZemText ZemText_insert(ZemText text, int32_t position, ZemText insertion) noexcept {
  if (!insertion) return text;
  if (!text) return insertion;
  const std::u16string units = unitsOrNone(text);
  // The insertion goes before the unit at the 1-based position: 3 in "abcd" cuts after "ab". A
  // position past the end is clamped, which appends.
  const size_t cut = position <= 1 ? 0 : cutBefore(units, static_cast<int64_t>(position) - 1);
  return makeFromUnits(spliced(units, cut, unitsOrNone(insertion), cut), __func__);
}

ZemText ZemText_removeAt(ZemText text, int32_t start, int32_t length) noexcept {
  // Widened to 64 bits so that the arithmetic below cannot overflow for extreme arguments.
  int64_t first = start, count = length;
  if (first < 1) {
    // Positions before the text use up part of the length: start -1 with length 4 leaves 2, which
    // removes the first two units.
    count -= 1 - first;
    first = 1;
  }
  const std::u16string units = unitsOrNone(text);
  if (first > static_cast<int64_t>(units.size()) || count < 1) return ZemText_make(text);
  // Both ends move back to a character start, so a range that begins inside a pair removes all of
  // it and one that ends inside a pair leaves it whole.
  return makeFromUnits(spliced(units, cutBefore(units, first - 1), u"", cutBefore(units, first - 1 + count)),
                       __func__);
}

ZemText ZemText_trim(ZemText text) noexcept {
  if (!text) return nullptr;
  // Working on bytes is enough: ASCII whitespace never occurs inside a multi-byte UTF-8 character.
  // Other Unicode spaces stay.
  const char *first = text;
  while (isAsciiWhitespace(*first)) ++first;
  // For a text of whitespace alone, end equals first here, and the result is empty.
  const char *end = first + strlen(first);
  while (end > first && isAsciiWhitespace(end[-1])) --end;
  return ZemTextUnicode::makeFromBytes(std::string_view(first, static_cast<size_t>(end - first)), __func__);
}

ZemText *ZemText_split(ZemText text, ZemText separator, bool includeEmptyParts, uint64_t *partCount) noexcept {
  const std::optional<std::u16string> units = unitsOf(text);
  const std::optional<std::u16string> separatorUnits = unitsOf(separator);
  // This return, like the one after a failed allocation, leaves partCount unset.
  if (!units || !separatorUnits) return nullptr;
  const std::u16string_view all = *units;
  std::vector<std::u16string_view> parts;
  if (separatorUnits->empty()) {
    // An empty separator gives one part per code point, so a surrogate pair stays together.
    for (size_t index = 0; index < all.size(); index += ZemUnicode::codePointLength(all, index))
      parts.push_back(all.substr(index, ZemUnicode::codePointLength(all, index)));
  } else {
    bool separatorEndsText = false;
    for (size_t first = 0; first < all.size();) {
      // Units must match exactly. When nothing is found, npos is brought down to the text size,
      // making the rest the last part.
      const size_t found = std::min(all.find(*separatorUnits, first), all.size());
      if (found > first || includeEmptyParts) parts.push_back(all.substr(first, found - first));
      first = found + separatorUnits->size();
      // True only when a separator was found at the very end, since otherwise first lands beyond
      // the size. "a,b," then gets a final empty part if these are wanted; an empty text gets
      // none.
      separatorEndsText = first == all.size();
    }
    if (includeEmptyParts && separatorEndsText) parts.emplace_back();
  }
  // One item at least, so that no parts still give an array to free.
  auto *texts = static_cast<ZemText *>(malloc(std::max<size_t>(parts.size(), 1) * sizeof(ZemText)));
  if (!texts) return nullptr;
  // Each part is a registered text of its own, while the array is plain malloc memory.
  for (size_t i = 0; i < parts.size(); ++i) texts[i] = makeFromUnits(parts[i], __func__);
  if (partCount) *partCount = parts.size();
  return texts;
}
