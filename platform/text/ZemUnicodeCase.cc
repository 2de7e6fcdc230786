/*
 * Maps case through ICU and builds sentence case from the simpler mappings. Lower, upper and word
 * case are single ICU calls whose output ZemIcuOutput::collect gathers. Sentence case chains them:
 * the text is lower-cased, an upper-cased copy is searched for sentence starts, and each start is
 * carried back to the lower-cased text, where one code point is replaced by its title-case form. A
 * failure at one of these steps ends the whole call with nullopt.
 */
#include "platform/text/ZemUnicodeCase.h"

#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "platform/text/ZemIcuOutput.h"
#include "platform/text/ZemUnicode.h"

namespace {

// The signature shared by u_strToLower and u_strToUpper.
typedef int32_t (*CaseFunction)(UChar *, int32_t, const UChar *, int32_t, const char *, UErrorCode *);

std::optional<std::u16string> mapCase(std::u16string_view text, const char *locale, CaseFunction function) {
  if (!ZemIcuOutput::fitsIcu(text)) return std::nullopt;
  // The text's own length is only a starting size: "ß" alone upper-cases to two units.
  return ZemIcuOutput::collect<std::u16string>(text.size(), [&](UChar *out, int32_t capacity, UErrorCode *status) {
    return function(out, capacity, text.data(), static_cast<int32_t>(text.size()), locale, status);
  });
}

struct BreakIteratorCloser {
  void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

// Where each sentence of text begins, in rising order (0 first for a text that
// is not empty). nullopt when the sentence rules cannot be loaded.
std::optional<std::vector<int32_t>> sentenceStarts(std::u16string_view text, const char *locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> breaker(
      ubrk_open(UBRK_SENTENCE, locale, text.data(), static_cast<int32_t>(text.size()), &status));
  // Only errors stop here; an ICU warning, such as one about falling back to default rules, does
  // not count as a failure.
  if (U_FAILURE(status)) return std::nullopt;
  std::vector<int32_t> starts;
  // The last boundary is the end of the text, where no sentence begins. For an empty text the only
  // boundary, 0, is that end, so the list stays empty.
  for (int32_t boundary = ubrk_first(breaker.get()); boundary != UBRK_DONE; boundary = ubrk_next(breaker.get()))
    if (boundary < static_cast<int32_t>(text.size())) starts.push_back(boundary);
  return starts;
}

}  // namespace

namespace ZemUnicodeCase {

std::optional<std::u16string> toLower(std::u16string_view text, const char *locale) {
  return mapCase(text, locale, u_strToLower);
}

std::optional<std::u16string> toUpper(std::u16string_view text, const char *locale) {
  return mapCase(text, locale, u_strToUpper);
}

std::optional<std::u16string> toWordCase(std::u16string_view text, const char *locale) {
  if (!ZemIcuOutput::fitsIcu(text)) return std::nullopt;
  return ZemIcuOutput::collect<std::u16string>(text.size(), [&](UChar *out, int32_t capacity, UErrorCode *status) {
    // No break iterator given: ICU uses word boundaries in the locale.
    return u_strToTitle(out, capacity, text.data(), static_cast<int32_t>(text.size()), nullptr, locale, status);
  });
}

std::optional<std::u16string> toSentenceCase(std::u16string_view text, const char *locale) {
  const std::optional<std::u16string> lower = toLower(text, locale);
  if (!lower) return std::nullopt;
  icu::Edits edits;
  const std::optional<std::u16string> upper =
      ZemIcuOutput::collect<std::u16string>(lower->size(), [&](UChar *out, int32_t capacity, UErrorCode *status) {
        // The edits must describe only the run whose output is kept, since indexes are mapped back
        // through them.
        edits.reset();
        return icu::CaseMap::toUpper(locale, 0, lower->data(), static_cast<int32_t>(lower->size()), out, capacity,
                                     &edits, *status);
      });
  if (!upper) return std::nullopt;
  const std::optional<std::vector<int32_t>> starts = sentenceStarts(*upper, locale);
  if (!starts) return std::nullopt;

  std::u16string result;
  result.reserve(lower->size());
  size_t copied = 0;  // lower[0, copied) is in result
  // Upper-casing changes nearly every letter. The fine iterator keeps neighbouring changes apart,
  // where a coarse one would merge them and lose the positions inside a word.
  icu::Edits::Iterator toLowerIndex = edits.getFineIterator();
  for (const int32_t upperStart : *starts) {
    UErrorCode status = U_ZERO_ERROR;
    // For "straße. neu" the copy is "STRASSE. NEU", whose second sentence starts at 9. That maps
    // back to 8, the "n"; index 9 itself would capitalise the "e".
    const int32_t mapped = toLowerIndex.sourceIndexFromDestinationIndex(upperStart, status);
    if (U_FAILURE(status) || mapped < 0) return std::nullopt;
    const size_t start = ZemUnicode::codePointStart(*lower, static_cast<size_t>(mapped));
    // Two starts can map into one changed letter; each letter is capitalised once.
    if (start < copied || start >= lower->size()) continue;
    const size_t length = ZemUnicode::codePointLength(*lower, start);
    // Title case differs from upper case for some letters: "ß" gives "Ss", not "SS". The capital
    // may thus be longer than what it replaces, so copied moves on by the length in lower, not by
    // that of the capital.
    const std::optional<std::u16string> capital = toWordCase(std::u16string_view(*lower).substr(start, length), locale);
    if (!capital) return std::nullopt;
    result.append(*lower, copied, start - copied).append(*capital);
    copied = start + length;
  }
  result.append(*lower, copied);
  return result;
}

}  // namespace ZemUnicodeCase
