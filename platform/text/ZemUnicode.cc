/*
 * Converts between UTF-16 and other encodings with ICU, and finds code point boundaries in UTF-16.
 * Each conversion first checks that the input length fits ICU's int32_t, then hands
 * ZemIcuOutput::collect a starting size and a callback that writes into the buffer it is given and
 * reports length and status. The check has to stay ahead of the casts to int32_t, which would cut
 * a larger size.
 */
#include "platform/text/ZemUnicode.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/ustring.h>

#include <memory>

#include "platform/text/ZemIcuOutput.h"

namespace {

constexpr UChar32 questionMark = u'?';
constexpr UChar32 replacementCharacter = 0xFFFD;

// Lets unique_ptr close the converter on every return path, the early failures included.
struct ConverterCloser {
  void operator()(UConverter *converter) const { ucnv_close(converter); }
};

}  // namespace

namespace ZemUnicode {

std::optional<std::u16string> fromUtf8(std::string_view utf8) {
  if (!ZemIcuOutput::fitsIcu(utf8)) return std::nullopt;
  // UTF-16 never needs more units than UTF-8 has bytes: "é" is 2 bytes and 1 unit, an emoji 4
  // bytes and 2 units.
  return ZemIcuOutput::collect<std::u16string>(utf8.size(), [&](UChar *out, int32_t capacity, UErrorCode *status) {
    int32_t length = 0;
    u_strFromUTF8(out, capacity, &length, utf8.data(), static_cast<int32_t>(utf8.size()), status);
    return length;
  });
}

// One UTF-16 unit takes at most 3 bytes of UTF-8 (a pair takes 4 for 2).
static std::optional<std::string> toUtf8WithSubstitute(std::u16string_view text, UChar32 substitute) {
  if (!ZemIcuOutput::fitsIcu(text)) return std::nullopt;
  return ZemIcuOutput::collect<std::string>(text.size() * 3, [&](char *out, int32_t capacity, UErrorCode *status) {
    int32_t length = 0;
    u_strToUTF8WithSub(out, capacity, &length, text.data(), static_cast<int32_t>(text.size()), substitute, nullptr,
                       status);
    return length;
  });
}

// A negative substitute makes the conversion fail on an unpaired surrogate.
std::optional<std::string> toUtf8(std::u16string_view text) { return toUtf8WithSubstitute(text, U_SENTINEL); }

std::optional<std::string> toUtf8Replacing(std::u16string_view text) {
  // U+FFFD itself takes 3 bytes of UTF-8, so substitution stays within the 3 bytes per unit
  // reserved above.
  return toUtf8WithSubstitute(text, replacementCharacter);
}

std::optional<std::u16string> fromUtf32(std::u32string_view codePoints) {
  if (!ZemIcuOutput::fitsIcu(codePoints)) return std::nullopt;
  const auto *source = reinterpret_cast<const UChar32 *>(codePoints.data());
  // Code points above U+FFFF take two units, hence the doubled size.
  return ZemIcuOutput::collect<std::u16string>(
      codePoints.size() * 2, [&](UChar *out, int32_t capacity, UErrorCode *status) {
        int32_t length = 0;
        u_strFromUTF32WithSub(out, capacity, &length, source, static_cast<int32_t>(codePoints.size()), questionMark,
                              nullptr, status);
        return length;
      });
}

std::optional<std::u32string> toUtf32(std::u16string_view text) {
  if (!ZemIcuOutput::fitsIcu(text)) return std::nullopt;
  // A surrogate pair gives one code point and so does a lone unit, so the unit count is an upper
  // bound.
  return ZemIcuOutput::collect<std::u32string>(text.size(), [&](char32_t *out, int32_t capacity, UErrorCode *status) {
    int32_t length = 0;
    u_strToUTF32WithSub(reinterpret_cast<UChar32 *>(out), capacity, &length, text.data(),
                        static_cast<int32_t>(text.size()), questionMark, nullptr, status);
    return length;
  });
}

std::optional<std::u16string> fromMacRoman(std::string_view bytes) {
  if (!ZemIcuOutput::fitsIcu(bytes)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // A converter is not thread-safe: each call opens its own (the table is cached).
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("macintosh", &status));
  if (U_FAILURE(status)) return std::nullopt;
  // Fail on an unmapped byte rather than substitute for it.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return ZemIcuOutput::collect<std::u16string>(bytes.size(), [&](UChar *out, int32_t capacity, UErrorCode *status) {
    // Each run of the callback starts with the converter in its initial state.
    ucnv_resetToUnicode(converter.get());
    return ucnv_toUChars(converter.get(), out, capacity, bytes.data(), static_cast<int32_t>(bytes.size()), status);
  });
}

size_t codePointStart(std::u16string_view text, size_t index) {
  // In the units a, D83D, DE00, b, index 2 gives 1, while 0, 1 and 3 stay. The two range tests
  // come first because they guard the reads of text[index - 1] and text[index].
  if (index > 0 && index < text.size() && U16_IS_TRAIL(text[index]) && U16_IS_LEAD(text[index - 1])) return index - 1;
  return index;
}

size_t codePointLength(std::u16string_view text, size_t index) {
  // In the same units, index 1 gives 2. A lead surrogate in last place gives 1 without a read past
  // the end.
  return index + 1 < text.size() && U16_IS_LEAD(text[index]) && U16_IS_TRAIL(text[index + 1]) ? 2 : 1;
}

}  // namespace ZemUnicode
