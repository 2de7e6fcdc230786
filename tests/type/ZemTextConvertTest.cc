/*
 * Checks the length in UTF-16 units and the conversions between texts and UTF-32, Mac Roman and
 * UTF-16. Input that cannot be represented is handled differently by each: invalid UTF-8 has
 * length 0 and no code points, a bad UTF-32 value becomes a question mark, and an unpaired UTF-16
 * surrogate becomes U+FFFD.
 */
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/type/TextTesting.h"
#include "type/ZemText.h"

namespace {

using TextTesting::Argument;
using TextTesting::null;
using TextTesting::taken;
using TextTest = TextTesting::TextTest;

const std::string emoji = "\xF0\x9F\x98\x80";

TEST_F(TextTest, LengthCountsUtf16Units) {
  const std::pair<const char *, uint64_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},
      {"ae\xCC\x81", 3},  // a combining accent is a unit of its own
      {emoji.c_str(), 2},
      {"\xFF", 0},
      {"\xED\xA0\x80", 0},  // an encoded surrogate is no Unicode
      {nullptr, 0},
  };
  for (const auto &[text, length] : cases) {
    const Argument argument(text);
    EXPECT_EQ(ZemText_length(argument), length) << (text ? text : null);
  }
}

TEST_F(TextTest, Utf32ValuesComeInLittleEndianAndGoOutInMachineOrder) {
  // 'A' and U+1F600 as little-endian bytes.
  alignas(uint32_t) const unsigned char bytes[] = {0x41, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00};
  // The alignment on the byte array allows it to be read through a uint32_t pointer. The bytes 00
  // F6 01 00, lowest first, give 0x0001F600.
  EXPECT_EQ(taken(ZemText_makeFromUtf32(reinterpret_cast<const uint32_t *>(bytes), 2)), "A" + emoji);
  // A surrogate and a value just above the last code point, 0x10FFFF: each costs one question mark
  // and its neighbours survive.
  const uint32_t nonScalars[] = {0x61, 0xD800, 0x110000, 0x62};
  EXPECT_EQ(taken(ZemText_makeFromUtf32(nonScalars, 4)), "a??b");
  EXPECT_EQ(taken(ZemText_makeFromUtf32(nonScalars, 0)), "");
  EXPECT_EQ(taken(ZemText_makeFromUtf32(nullptr, 3)), "");

  const std::pair<std::string, std::vector<uint32_t>> cases[] = {
      {"A" + emoji + "\xC3\xA9", {0x41, 0x1F600, 0xE9}},
      {emoji, {0x1F600}},
  };
  for (const auto &[text, expected] : cases) {
    const Argument argument(text);
    uint64_t count = 0;
    // The array belongs to the caller and is released with free, not through the text.
    uint32_t *values = ZemText_getUtf32Values(argument, &count);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(values, values + count), expected);
    EXPECT_EQ(taken(ZemText_makeFromUtf32(values, count)), text);
    free(values);
  }
  for (const char *noCodePoints : {"", "\xFF", static_cast<const char *>(nullptr)}) {
    const Argument argument(noCodePoints);
    // Starts at 99 so that the check proves the function writes 0 even when it returns null.
    uint64_t count = 99;
    EXPECT_EQ(ZemText_getUtf32Values(argument, &count), nullptr);
    EXPECT_EQ(count, 0u);
  }
}

TEST_F(TextTest, DecodesMacRoman) {
  const std::pair<const char *, std::string> cases[] = {
      {"\x80", "\xC3\x84"},      // Ä
      {"\xDB", "\xE2\x82\xAC"},  // euro sign
      {"\xF0", "\xEF\xA3\xBF"},  // the vendor's logo, a private-use character
      {"Caf\x8E", "Caf\xC3\xA9"},
      {"", ""},
      {nullptr, null},
  };
  for (const auto &[bytes, expected] : cases) EXPECT_EQ(taken(ZemText_makeFromMacRoman(bytes)), expected);
}

TEST_F(TextTest, Utf16StringsReplaceUnpairedSurrogates) {
  // A universal character name may not denote a surrogate, so lone ones are built from their
  // numeric value. Only the stray unit is replaced; the b after it stays.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"a\U0001F600", "a" + emoji},
      {u"a" + std::u16string(1, char16_t(0xD83D)) + u"b", "a\xEF\xBF\xBD" "b"},
      {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
      {u"", ""},
  };
  for (const auto &[units, expected] : cases) EXPECT_EQ(taken(ZemText_makeFromCFString(units)), expected);
}

}  // namespace
