/*
 * Checks the conversions between UTF-16 and UTF-8, UTF-32 and Mac Roman, and the helpers that find
 * code point boundaries in UTF-16. Malformed text is expected to end in one of three ways:
 * fromUtf8 and toUtf8 give no value for the whole text, toUtf8Replacing writes U+FFFD for the bad
 * unit, and the UTF-32 conversions write a question mark.
 */
#include "platform/text/ZemUnicode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using ZemUnicode::fromUtf8;

TEST(ZemUnicode, Utf8DecodesStrictly) {
  // The case with an embedded NUL gives its length of 3, since a string built from the bare
  // literal would end after the a.
  const std::pair<std::string, std::optional<std::u16string>> cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xEF\xBF\xBE", u"\uFFFE"},         // a noncharacter is still a scalar value
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xC0\x80", std::nullopt},          // overlong
      {"\xED\xA0\x80", std::nullopt},      // encoded surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"\xC3", std::nullopt},              // cut short
      {"\x80", std::nullopt},              // lone continuation byte
      {"a\xFF", std::nullopt},
  };
  for (const auto &[utf8, expected] : cases) EXPECT_EQ(fromUtf8(utf8), expected) << utf8;
}

TEST(ZemUnicode, Utf16EncodesStrictlyOrWithReplacement) {
  // A lead surrogate without its trail, built from its number because a literal may not name a
  // surrogate with a universal character name.
  const std::u16string lone = u"a" + std::u16string(1, char16_t(0xD83D)) + u"b";
  EXPECT_EQ(ZemUnicode::toUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(ZemUnicode::toUtf8(lone), std::nullopt);
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  EXPECT_EQ(ZemUnicode::toUtf8Replacing(lone), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ZemUnicode::toUtf8Replacing(std::u16string(1, char16_t(0xDE00))), "\xEF\xBF\xBD");
}

TEST(ZemUnicode, Utf32RoundTripsWithQuestionMarkForNonScalars) {
  EXPECT_EQ(ZemUnicode::fromUtf32(U"A\U0001F600"), u"A\U0001F600");
  const std::u32string invalid = {0x41, 0xD800, 0x110000, 0x42};
  EXPECT_EQ(ZemUnicode::fromUtf32(invalid), u"A??B");
  EXPECT_EQ(ZemUnicode::toUtf32(u"A\U0001F600"), U"A\U0001F600");
  EXPECT_EQ(ZemUnicode::toUtf32(u"A" + std::u16string(1, char16_t(0xDE00))), U"A?");
  EXPECT_EQ(ZemUnicode::toUtf32(u""), U"");
}

TEST(ZemUnicode, MacRomanDecodesItsUpperHalf) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"\x80", u"\u00C4"},  // A with diaeresis
      {"\xDB", u"\u20AC"},  // euro sign
      {"\xF0", u"\uF8FF"},  // the vendor's logo, a private-use character
      {"Caf\x8E", u"Caf\u00E9"},
      {"", u""},
  };
  for (const auto &[bytes, expected] : cases) EXPECT_EQ(ZemUnicode::fromMacRoman(bytes), expected);
}

TEST(ZemUnicode, CutsNeverSplitASurrogatePair) {
  const std::u16string text = u"a\U0001F600b";  // units: a, lead, trail, b
  // Index 2 is the trail, so it moves back to 1; 4 is the end and 9 lies past it, and both come
  // back unchanged.
  const std::pair<size_t, size_t> starts[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {9, 9}};
  for (const auto &[index, start] : starts) EXPECT_EQ(ZemUnicode::codePointStart(text, index), start) << index;
  // Counted from the very index given: 2 units from the lead at 1, but 1 from the trail at 2.
  const std::pair<size_t, size_t> lengths[] = {{0, 1}, {1, 2}, {2, 1}, {3, 1}};
  for (const auto &[index, length] : lengths) EXPECT_EQ(ZemUnicode::codePointLength(text, index), length) << index;
  EXPECT_EQ(ZemUnicode::codePointLength(std::u16string(1, char16_t(0xD83D)), 0), 1u);
}

}  // namespace
