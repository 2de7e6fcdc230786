/*
 * Checks how texts are created from raw data, bounded strings and JSON, how they are measured,
 * compared, formatted and summarised, and how the letter case setting is read and written. New
 * texts start without an owner, so the tests get rid of them with one retain and one release.
 * Strings returned by the formatting and summary functions go through freedText instead.
 */
#include "type/ZemText.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/heap/ZemHeap.h"
#include "tests/support/FreedText.h"
#include "type/ZemTextCase.h"
#include "type/list/ZemList.h"

namespace {


// Texts made in a test are disposed of as their makers would: one retain, one release.
void dispose(ZemText text) {
  // A new text has a count of 0, so the retain brings it to 1 and the release back to 0, which
  // frees it. Rows that expect no text pass null through here as well.
  ZemText_retain(text);
  ZemText_release(text);
}

// The bytes in a block of exactly their size, so that AddressSanitizer sees
// any read past them.
class ExactBlock {
 public:
  explicit ExactBlock(const std::string &bytes) : block(static_cast<char *>(malloc(bytes.size() + 1))) {
    memcpy(block, bytes.data(), bytes.size());
  }
  ~ExactBlock() { free(block); }
  const char *bytes() const { return block; }

 private:
  char *block;
};

struct DataCase {
  std::string bytes;
  uint64_t size;
  const char *expected;  // null: no text
};

TEST(Text, MakesTextsFromDataOnlyWhenTheBytesAreWellFormedUtf8) {
  // The overlong bytes C0 AF decode to 0x2F, the same slash that one byte can express, and F4 90
  // 80 80 decodes to 0x110000, one past the last code point. The row with a NUL gives std::string
  // an explicit length, as it would otherwise end at the NUL. A size of 0 yields null, not an
  // empty text.
  const DataCase cases[] = {
      {"a", 1, "a"},
      {"\xC3\xA9", 2, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      // A last character cut short by the end, or by a NUL, passes.
      {"\xC3", 1, "\xC3"},
      {"\xF0\x9F\x98", 3, "\xF0\x9F\x98"},
      {std::string("\xC3\0\x80", 3), 3, "\xC3"},
      // Bytes past the size are not looked at.
      {"ab\x80", 2, "ab"},
      {"\x80", 1, nullptr},              // lone continuation byte
      {"a\xBF", 2, nullptr},             //
      {"\xC0\xAF", 2, nullptr},          // overlong "/"
      {"\xE0\x80\xAF", 3, nullptr},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", 4, nullptr},  // overlong, four bytes
      {"\xED\xA0\x80", 3, nullptr},      // surrogate U+D800
      {"\xF4\x90\x80\x80", 4, nullptr},  // beyond U+10FFFF
      {"\xC3" "A", 2, nullptr},          // a lead byte without its continuation
      {"\xFF", 1, nullptr},
      {"a", 0, nullptr},
  };
  for (const DataCase &data : cases) {
    const ExactBlock block(data.bytes);
    ZemText text = ZemText_makeFromData(block.bytes(), data.size);
    if (data.expected)
      EXPECT_STREQ(text, data.expected) << data.bytes;
    else
      EXPECT_EQ(text, nullptr) << data.bytes;
    dispose(text);
  }
  EXPECT_EQ(ZemText_makeFromData(nullptr, 3), nullptr);
}

struct BoundedCase {
  std::string bytes;  // in a block of exactly this size
  uint64_t maxLength;
  const char *expected;
};

TEST(Text, BoundedCopiesReadNoFurtherThanTheStringOrTheBound) {
  // The bound counts bytes, and whichever comes first ends the copy, the NUL or the bound. A bound
  // of 0 gives an empty text, in contrast to a size of 0 in the data test.
  const BoundedCase cases[] = {
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {std::string("a\0b", 3), 3, "a"},
      // A string shorter than the bound: the copy must stop at its NUL.
      {std::string("ab\0", 3), 100, "ab"},
  };
  for (const BoundedCase &bounded : cases) {
    const ExactBlock block(bounded.bytes);
    ZemText text = ZemText_makeWithMaxLength(block.bytes(), bounded.maxLength);
    EXPECT_STREQ(text, bounded.expected);
    dispose(text);
  }
  // Null gives an empty text here, whereas making a text from null data gives null.
  ZemText empty = ZemText_makeWithMaxLength(nullptr, 5);
  EXPECT_STREQ(empty, "");
  dispose(empty);
}

TEST(Text, NewTextsAreRegisteredWithoutOwner) {
  // Compared as a difference, since other tests in the same process may have left objects
  // registered.
  const size_t before = ZemHeap_getLiveCount();
  ZemText text = ZemText_make(nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ZemHeap_getLiveCount(), before + 1);
  // The first retain returns 1, which shows that creation itself counted no owner.
  EXPECT_EQ(ZemRetain(text), 1);
  ZemText_release(text);
  EXPECT_EQ(ZemHeap_getLiveCount(), before);
}

TEST(Text, JsonFormIsAStringAndNullIsJsonNull) {
  ZemText text = ZemText_makeFromString("\"a\\u00e9\\n\"");
  EXPECT_STREQ(text, "a\xC3\xA9\n");
  EXPECT_EQ(freedText(ZemText_getString(text)), "\"a\xC3\xA9\\n\"");
  dispose(text);
  // Valid JSON of another type, such as a number or an array, is refused just like text that is
  // not JSON at all.
  for (const char *notAString : {"word", "12", "null", "[\"a\"]", ""})
    EXPECT_EQ(ZemText_makeFromString(notAString), nullptr) << notAString;
  EXPECT_EQ(ZemText_makeFromJson(nullptr), nullptr);
  // json-c represents JSON null as a null pointer, so this is a proper value and is written as
  // null two checks further down.
  EXPECT_EQ(ZemText_getJson(nullptr), nullptr);
  EXPECT_EQ(freedText(ZemText_getString(nullptr)), "null");
  // json-c escapes the solidus.
  ZemText path = ZemText_make("a/b\"c");
  EXPECT_EQ(freedText(ZemText_getString(path)), "\"a\\/b\\\"c\"");
  dispose(path);
}

struct SummaryCase {
  std::string text;
  std::string expected;
};

TEST(Text, SummariesEscapeMarkupAndCutAfter1024Units) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::string ellipsis = "\xE2\x80\xA6";
  // The limit applies to the text before escaping: 2000 less-than signs are cut to 1024, which
  // then take up 4096 characters as entities. An ampersand that already starts an entity is
  // escaped again, while greater-than signs and quotes are left alone. With 1022 letters the emoji
  // ends exactly at unit 1024 and stays; with 1023 it would end at 1025.
  const SummaryCase cases[] = {
      {"", "<code>&#0;</code>"},
      {"a<b&c", "<code>a&lt;b&amp;c</code>"},
      {"&lt; > \"q\"", "<code>&amp;lt; > \"q\"</code>"},
      // Bytes without a Unicode form are escaped all the same.
      {"\xFF<b>&", "<code>\xFF&lt;b>&amp;</code>"},
      {std::string(1024, 'x'), "<code>" + std::string(1024, 'x') + "</code>"},
      {std::string(1025, 'x'), "<code>" + std::string(1024, 'x') + ellipsis + "</code>"},
      {std::string(2000, '<'), "<code>" + [] {
         std::string escaped;
         for (int i = 0; i < 1024; ++i) escaped += "&lt;";
         return escaped;
       }() + ellipsis + "</code>"},
      {std::string(1022, 'x') + emoji, "<code>" + std::string(1022, 'x') + emoji + "</code>"},
      // A character of two units across the cut is left out whole.
      {std::string(1023, 'x') + emoji, "<code>" + std::string(1023, 'x') + ellipsis + "</code>"},
  };
  for (const SummaryCase &summary : cases) {
    ZemText text = ZemText_make(summary.text.c_str());
    EXPECT_EQ(freedText(ZemText_getSummary(text)), summary.expected) << summary.text.substr(0, 20);
    dispose(text);
  }
  // Null gives the same summary as an empty text.
  EXPECT_EQ(freedText(ZemText_getSummary(nullptr)), "<code>&#0;</code>");
}

TEST(Text, FormatAllocatesExactlyTheFormattedText) {
  EXPECT_EQ(freedText(ZemText_format("%d-%s-%g", 7, "x", 0.5)), "7-x-0.5");
  EXPECT_EQ(freedText(ZemText_format("%s", "")), "");
  // A long result, 4999 spaces and a digit, shows that the text is not cut to some fixed buffer
  // size.
  const std::string wide = freedText(ZemText_format("%5000d", 1));
  EXPECT_EQ(wide.size(), 5000u);
  EXPECT_EQ(wide.back(), '1');
}

TEST(Text, MeasuresBytesAndEmptiness) {
  ZemText text = ZemText_make("\xC3\xA9t\xC3\xA9");
  // Bytes, not characters: the two accented letters take 2 bytes each and the t takes 1.
  EXPECT_EQ(ZemText_byteCount(text), 5u);
  EXPECT_FALSE(ZemText_isEmpty(text));
  dispose(text);
  EXPECT_EQ(ZemText_byteCount(nullptr), 0u);
  EXPECT_TRUE(ZemText_isEmpty(nullptr));
  ZemText empty = ZemText_make("");
  EXPECT_TRUE(ZemText_isEmpty(empty));
  dispose(empty);
}

TEST(Text, NullSortsLastAndTextsWithoutUnicodeFormEqualOnlyThemselves) {
  ZemText a = ZemText_make("a"), alsoA = ZemText_make("a"), capitalA = ZemText_make("A"), b = ZemText_make("b");
  ZemText empty = ZemText_make(""), invalid = ZemText_make("\xFF"), alsoInvalid = ZemText_make("\xFF");
  struct Pair {
    ZemText x, y;
    bool equal, less;
  };
  // Two valid texts with the same content are equal although they are separate objects, but two
  // invalid ones with the same bytes are not. A null text differs from an empty one and sorts
  // after it.
  const Pair cases[] = {
      {a, a, true, false},          {a, alsoA, true, false},     {a, capitalA, false, false},
      {capitalA, a, false, true},   {a, b, false, true},         {b, a, false, false},
      {nullptr, nullptr, true, false}, {nullptr, empty, false, false}, {empty, nullptr, false, true},
      {b, nullptr, false, true},    {nullptr, b, false, false},  {invalid, invalid, true, false},
      {invalid, alsoInvalid, false, false}, {invalid, b, false, false}, {b, invalid, false, false},
      {invalid, nullptr, false, true},
  };
  for (const Pair &pair : cases) {
    // Null is replaced first, since a null pointer cannot be turned into a std::string.
    const std::string label = std::string(pair.x ? pair.x : "null") + " / " + (pair.y ? pair.y : "null");
    EXPECT_EQ(ZemText_areEqual(pair.x, pair.y), pair.equal) << label;
    EXPECT_EQ(ZemText_isLessThan(pair.x, pair.y), pair.less) << label;
  }
  // Texts occur in several rows, so they are disposed of once here, after the loop, not row by
  // row.
  for (ZemText text : {a, alsoA, capitalA, b, empty, invalid, alsoInvalid}) dispose(text);
}

struct CaseReading {
  const char *json;
  ZemTextCase expected;
};

TEST(TextCase, ReadsItsThreeKeysExactlyAndEverythingElseAsSentence) {
  // The keys are JSON strings, so lower without quotes is not accepted, and neither is the number
  // 0, although that is the numeric value of lower case.
  const CaseReading cases[] = {
      {"\"lower\"", ZemTextCase_Lower}, {"\"upper\"", ZemTextCase_Upper}, {"\"word\"", ZemTextCase_Word},
      {"\"sentence\"", ZemTextCase_Sentence}, {"\"Lower\"", ZemTextCase_Sentence}, {"0", ZemTextCase_Sentence},
      {"null", ZemTextCase_Sentence}, {"\"\"", ZemTextCase_Sentence}, {"lower", ZemTextCase_Sentence},
  };
  for (const CaseReading &reading : cases)
    EXPECT_EQ(ZemTextCase_makeFromString(reading.json), reading.expected) << reading.json;
  EXPECT_EQ(ZemTextCase_makeFromJson(nullptr), ZemTextCase_Sentence);
}

TEST(TextCase, ValuesOutsideTheEnumerationWriteAsSentence) {
  EXPECT_EQ(freedText(ZemTextCase_getString(ZemTextCase_Lower)), "\"lower\"");
  // Writing falls back just as reading does, so a value out of range turns into sentence case once
  // it is stored and read again.
  EXPECT_EQ(freedText(ZemTextCase_getString(static_cast<ZemTextCase>(7))), "\"sentence\"");
  EXPECT_EQ(freedText(ZemTextCase_getSummary(ZemTextCase_Word)), "Uppercase first letter of each word");
  EXPECT_EQ(freedText(ZemTextCase_getSummary(static_cast<ZemTextCase>(-1))), "Uppercase first letter of each sentence");
}

TEST(TextCase, AllowedValuesReadBackThroughTheirKeys) {
  ZemList_ZemTextCase values = ZemTextCase_getAllowedValues();
  ZemList_ZemTextCase_retain(values);
  ASSERT_EQ(ZemListGetCount_ZemTextCase(values), 4u);
  for (uint64_t index = 1; index <= 4; ++index) {
    const ZemTextCase value = ZemListGetValue_ZemTextCase(values, index);
    // List indices start at 1 and the enumeration at 0. This also fixes the order of the allowed
    // values, which follows their numbers.
    EXPECT_EQ(value, static_cast<ZemTextCase>(index - 1));
    json_object *json = ZemTextCase_getJson(value);
    EXPECT_EQ(ZemTextCase_makeFromJson(json), value);
    // Reading from the object does not use it up, so the test still has to drop its reference.
    json_object_put(json);
  }
  ZemList_ZemTextCase_release(values);
}

}  // namespace
