#include "platform/text/ZemUnicodeCompare.h"

#include <unicode/uchar.h>
#include <unicode/unorm.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text/ZemIcuOutput.h"

namespace {

// Every character whose decomposition is of the wide or narrow kind lies at
// U+3000 or above (the ideographic space and the block of full-width and
// half-width forms): text below that needs no width folding.
constexpr char16_t firstWidthVariant = 0x3000;

bool needsWidthFolding(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t unit) { return unit >= firstWidthVariant; });
}

// Full-width and half-width forms replaced by the characters they stand for
// (their compatibility decomposition, which is a single character or a
// character and a combining sound mark).
std::u16string foldWidth(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *compatibility = unorm2_getNFKCInstance(&status);
  std::u16string folded;
  folded.reserve(text.size());
  for (size_t index = 0; index < text.size();) {
    const size_t start = index;
    UChar32 character;
    U16_NEXT(text.data(), index, text.size(), character);
    const int32_t type = u_getIntPropertyValue(character, UCHAR_DECOMPOSITION_TYPE);
    if (U_SUCCESS(status) && (type == U_DT_WIDE || type == U_DT_NARROW)) {
      UChar decomposition[8];
      UErrorCode decompositionStatus = U_ZERO_ERROR;
      const int32_t length = unorm2_getRawDecomposition(compatibility, character, decomposition,
                                                        std::size(decomposition), &decompositionStatus);
      if (U_SUCCESS(decompositionStatus) && length > 0) {
        folded.append(decomposition, static_cast<size_t>(length));
        continue;
      }
    }
    folded.append(text.substr(start, index - start));
  }
  return folded;
}

// Code point order: units from U+E000 on sort below surrogates in unit order
// but above them in code point order.
int compareCodePoints(std::u16string_view a, std::u16string_view b) {
  const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (inA == a.end()) return inB == b.end() ? 0 : -1;
  if (inB == b.end()) return 1;
  const auto weight = [](char16_t unit) { return unit >= 0xE000 ? unit - 0x800 : unit >= 0xD800 ? unit + 0x2000 : unit; };
  return weight(*inA) < weight(*inB) ? -1 : 1;
}

std::optional<std::u16string> normalize(const UNormalizer2 *normalizer, std::u16string_view text) {
  return ZemIcuOutput::collect<std::u16string>(text.size(), [&](UChar *out, int32_t capacity, UErrorCode *status) {
    return unorm2_normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), out, capacity, status);
  });
}

// A text's canonical decomposition, with the position in the text that each
// position of the decomposition stands for, where there is one: the start of
// every segment that decomposition changed, and every code point boundary of
// segments it left as they were.
struct Decomposition {
  static constexpr size_t noPosition = static_cast<size_t>(-1);
  std::u16string units;
  std::vector<size_t> positionInText;  // units.size() + 1 entries
};

void appendUnchanged(Decomposition &decomposition, std::u16string_view text, size_t start, size_t end) {
  for (size_t index = start; index < end; ++index) {
    const bool isBoundary = !(U16_IS_TRAIL(text[index]) && index > start && U16_IS_LEAD(text[index - 1]));
    decomposition.positionInText.push_back(isBoundary ? index : Decomposition::noPosition);
  }
  decomposition.units.append(text.substr(start, end - start));
}

// Whether the decomposed units can be cut before index without changing what
// the text means: at the end, or before a character that composition never
// joins to what precedes it. Cutting "e" from the accent that follows it, or a
// Hangul leading consonant from its vowel, would move the accent or the vowel
// onto what replaces the match.
bool canCutBefore(const UNormalizer2 *composing, std::u16string_view units, size_t index) {
  if (index == units.size()) return true;
  UChar32 character;
  U16_GET(units.data(), 0, index, units.size(), character);
  return unorm2_hasBoundaryBefore(composing, character);
}

std::optional<Decomposition> decompose(const UNormalizer2 *canonical, std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t normalizedPrefix =
      unorm2_spanQuickCheckYes(canonical, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  Decomposition decomposition;
  decomposition.units.reserve(text.size());
  decomposition.positionInText.reserve(text.size() + 1);
  appendUnchanged(decomposition, text, 0, static_cast<size_t>(normalizedPrefix));
  // The rest, one segment at a time: a segment ends before the next character
  // that normalisation never combines with what precedes it.
  for (size_t start = static_cast<size_t>(normalizedPrefix); start < text.size();) {
    size_t end = start;
    UChar32 character;
    U16_NEXT(text.data(), end, text.size(), character);
    for (size_t next = end; end < text.size(); end = next) {
      U16_NEXT(text.data(), next, text.size(), character);
      if (unorm2_hasBoundaryBefore(canonical, character)) break;
    }
    const std::u16string_view segment = text.substr(start, end - start);
    const std::optional<std::u16string> normalized = normalize(canonical, segment);
    if (!normalized) return std::nullopt;
    if (*normalized == segment) {
      appendUnchanged(decomposition, text, start, end);
    } else {
      decomposition.positionInText.push_back(start);
      decomposition.positionInText.resize(decomposition.positionInText.size() + normalized->size() - 1,
                                          Decomposition::noPosition);
      decomposition.units.append(*normalized);
    }
    start = end;
  }
  decomposition.positionInText.push_back(text.size());
  return decomposition;
}

}  // namespace

namespace ZemUnicodeCompare {

int compare(std::u16string_view a, std::u16string_view b, Case sensitivity) {
  std::u16string foldedA, foldedB;
  if (needsWidthFolding(a)) a = foldedA = foldWidth(a);
  if (needsWidthFolding(b)) b = foldedB = foldWidth(b);
  if (ZemIcuOutput::fitsIcu(a) && ZemIcuOutput::fitsIcu(b)) {
    const uint32_t options = U_COMPARE_CODE_POINT_ORDER | (sensitivity == Case::insensitive ? U_COMPARE_IGNORE_CASE : 0);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t order = unorm_compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                        static_cast<int32_t>(b.size()), options, &status);
    if (U_SUCCESS(status)) return order;
  }
  return compareCodePoints(a, b);
}

std::u16string replaceEquivalent(std::u16string_view text, std::u16string_view find,
                                 std::u16string_view replacement) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *canonical = unorm2_getNFDInstance(&status);
  const UNormalizer2 *composing = unorm2_getNFCInstance(&status);
  if (find.empty() || U_FAILURE(status) || !ZemIcuOutput::fitsIcu(text) || !ZemIcuOutput::fitsIcu(find))
    return std::u16string(text);
  const std::optional<std::u16string> needle = normalize(canonical, find);
  const std::optional<Decomposition> haystack = decompose(canonical, text);
  if (!needle || needle->empty() || !haystack) return std::u16string(text);

  std::u16string result;
  size_t copied = 0;  // text[0, copied) is in result
  for (size_t from = 0, found; (found = haystack->units.find(*needle, from)) != std::u16string::npos;) {
    const size_t start = haystack->positionInText[found];
    const size_t end = haystack->positionInText[found + needle->size()];
    const bool cuts = start == Decomposition::noPosition || end == Decomposition::noPosition ||
                      !canCutBefore(composing, haystack->units, found + needle->size());
    if (cuts) {
      from = found + 1;  // the match would cut a character, a changed segment or a combining sequence
      continue;
    }
    result.append(text.substr(copied, start - copied)).append(replacement);
    copied = end;
    from = found + needle->size();
  }
  result.append(text.substr(copied));
  return result;
}

}  // namespace ZemUnicodeCompare
