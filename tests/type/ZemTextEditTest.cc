/*
 * Checks the functions that cut, join, trim, split and replace texts. Positions start at 1 and
 * count UTF-16 units, and a position inside a surrogate pair is moved so that no character is cut
 * in half. The tests also pin whether a result is a new text or the very argument passed in, since
 * a caller must know that before disposing of either. Splitting compares literally, whereas
 * replacing honours canonical equivalence.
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
using TextTesting::taken;
using TextTest = TextTesting::TextTest;

const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two units
const std::string ellipsis = "\xE2\x80\xA6";
const std::string invalid = "\xFF";

// Shared by the substring, removal and insertion tests; insertion uses start alone and leaves
// length at 0.
struct RangeCase {
  const char *text;
  int32_t start, length;
  std::string expected;
};

TEST_F(TextTest, SubstringsKeepTheirEndAndNeverCutACharacter) {
  const std::string aEmojiB = "a" + emoji + "b";  // units: a, lead, trail, b
  // The window covers units start to start + length - 1, and only then is it clipped to the text.
  // Start 0 with length 3 therefore means units 0 to 2, of which 1 and 2 exist, giving he. Start 1
  // with length INT32_MAX has an end that 32 bits cannot hold, so the sum needs a wider type or a
  // clamp.
  const RangeCase cases[] = {
      {"hello", 0, 3, "he"},
      {"hello", 4, 10, "lo"},
      {"hello", 6, 1, ""},
      {"hello", -5, 3, ""},
      {"hello", 1, 5, "hello"},
      {"hello", 2, 0, ""},
      {"hello", 1, INT32_MAX, "hello"},
      {"hello", INT32_MIN, INT32_MAX, ""},
      // A cut between the units of the emoji moves to its start.
      {aEmojiB.c_str(), 2, 2, emoji},
      {aEmojiB.c_str(), 3, 1, emoji},
      {aEmojiB.c_str(), 2, 1, ""},
      {aEmojiB.c_str(), 3, 2, emoji + "b"},
      {invalid.c_str(), 1, 1, ""},
      {nullptr, 1, 1, ""},
  };
  for (const RangeCase &c : cases) {
    const Argument text(c.text);
    EXPECT_EQ(taken(ZemText_substring(text, c.start, c.length)), c.expected) << c.start << " " << c.length;
  }
}

TEST_F(TextTest, RemovalTakesOutTheSameWindowOrCopies) {
  const std::string aEmojiB = "a" + emoji + "b";
  // Start 0 with length 3 again covers units 1 and 2, so abcdef loses ab. For the emoji at units 2
  // and 3, the window 3 to 3 widens to the whole character, while 2 to 2 shrinks to nothing.
  // Invalid bytes come back as they were, unlike in the substring test, and null gives an empty
  // text.
  const RangeCase cases[] = {
      {"abcdef", 0, 3, "cdef"},
      {"abcdef", 2, 2, "adef"},
      {"abcdef", 5, 100, "abcd"},
      {"abc", 4, 1, "abc"},
      {"abc", 1, 0, "abc"},
      {"abc", INT32_MIN, 5, "abc"},
      {aEmojiB.c_str(), 3, 1, "ab"},
      {aEmojiB.c_str(), 2, 1, aEmojiB},
      {aEmojiB.c_str(), 2, 2, "ab"},
      {invalid.c_str(), 1, 1, invalid},
      {nullptr, 1, 1, ""},
  };
  for (const RangeCase &c : cases) {
    const Argument text(c.text);
    ZemText result = ZemText_removeAt(text, c.start, c.length);
    EXPECT_NE(result, static_cast<ZemText>(text)) << "a copy, never the argument";
    EXPECT_EQ(taken(result), c.expected) << c.start << " " << c.length;
  }
}

struct TruncationCase {
  std::string text;
  int32_t maximum;
  // An integer, so that a row can ask for the unnamed place 2.
  uint32_t where;
  std::string expected;
};

TEST_F(TextTest, TruncationKeepsAtMostTheMaximumAndAddsTheEllipsis) {
  const std::string abEmojiCd = "ab" + emoji + "cd";  // units a, b, lead, trail, c, d
  // The maximum counts kept units and leaves out the ellipsis, so a result can be one unit longer
  // than the maximum. With a maximum of 3, the cut in the emoji text falls between its units at
  // either end, leaving two units; with 4 the emoji fits whole.
  const TruncationCase cases[] = {
      {"abcdef", 3, ZemTextTruncation_End, "abc" + ellipsis},
      {"abcdef", 3, ZemTextTruncation_Beginning, ellipsis + "def"},
      {"abcdef", 3, 2, "def" + ellipsis},  // other places keep the end, ellipsis last
      {"abcdef", 0, ZemTextTruncation_End, ellipsis},
      // The emoji across the cut is left out whole at either end.
      {abEmojiCd, 3, ZemTextTruncation_End, "ab" + ellipsis},
      {abEmojiCd, 3, ZemTextTruncation_Beginning, ellipsis + "cd"},
      {abEmojiCd, 4, ZemTextTruncation_End, "ab" + emoji + ellipsis},
      {abEmojiCd, 4, ZemTextTruncation_Beginning, ellipsis + emoji + "cd"},
  };
  for (const TruncationCase &c : cases) {
    const Argument text(c.text);
    EXPECT_EQ(taken(ZemText_truncateWithEllipsis(text, c.maximum, static_cast<ZemTextTruncation>(c.where))),
              c.expected)
        << c.text << " " << c.maximum;
  }
  // No cut happens when the text is no longer than the maximum, has no Unicode form, or the
  // maximum is negative. The argument itself then comes back, so a caller must not treat the
  // result as a second text.
  for (const char *unchanged : {"abc", "", "\xFF"}) {
    const Argument text(unchanged);
    EXPECT_EQ(ZemText_truncateWithEllipsis(text, 3, ZemTextTruncation_End), static_cast<ZemText>(text));
    EXPECT_EQ(ZemText_truncateWithEllipsis(text, -1, ZemTextTruncation_End), static_cast<ZemText>(text));
  }
  const Argument longer("abcd");
  EXPECT_EQ(ZemText_truncateWithEllipsis(longer, -1, ZemTextTruncation_Beginning), static_cast<ZemText>(longer));
  EXPECT_EQ(taken(ZemText_truncateWithEllipsis(nullptr, 3, ZemTextTruncation_End)), "");
}

TEST_F(TextTest, InsertionGoesBeforeTheUnitAtThePosition) {
  const std::string aEmojiB = "a" + emoji + "b";
  // Positions below 1 mean the front and positions past the end mean the back. A text without a
  // Unicode form counts as empty, so only the insertion is left. Position 3 of the emoji text lies
  // between its two units and moves back to the emoji's start.
  const RangeCase cases[] = {
      {"abc", 3, 0, "abXc"},        {"abc", 4, 0, "abcX"},  {"abc", 100, 0, "abcX"},
      {"abc", 1, 0, "Xabc"},        {"abc", 0, 0, "Xabc"},  {"abc", INT32_MIN, 0, "Xabc"},
      {"", 1, 0, "X"},              {invalid.c_str(), 2, 0, "X"},
      {aEmojiB.c_str(), 3, 0, "aX" + emoji + "b"},  // not between the emoji's units
      {aEmojiB.c_str(), 4, 0, "a" + emoji + "Xb"},
  };
  const Argument insertion("X");
  for (const RangeCase &c : cases) {
    const Argument text(c.text);
    EXPECT_EQ(taken(ZemText_insert(text, c.start, insertion)), c.expected) << c.text << " " << c.start;
  }
  const Argument text("abc");
  // With one side null the other is returned as it is, not as a copy.
  EXPECT_EQ(ZemText_insert(text, 2, nullptr), static_cast<ZemText>(text));
  EXPECT_EQ(ZemText_insert(nullptr, 2, insertion), static_cast<ZemText>(insertion));
}

TEST_F(TextTest, TrimmingTakesOffAsciiWhitespaceOnly) {
  // The no-break space literals are split before the letter a, because a is a hexadecimal digit
  // and would otherwise be read as part of the escape.
  const std::pair<const char *, std::string> cases[] = {
      {"  a b \t\n", "a b"},
      {" \t\v\f\r\n ", ""},
      {"", ""},
      {"\xC2\xA0" "a\xC2\xA0", "\xC2\xA0" "a\xC2\xA0"},  // no-break spaces stay
      {"\xE3\x80\x80x", "\xE3\x80\x80x"},                  // so does the ideographic space
      {" \xFF ", "\xFF"},                                  // bytes without a Unicode form are trimmed too
  };
  for (const auto &[text, expected] : cases) {
    const Argument argument(text);
    EXPECT_EQ(taken(ZemText_trim(argument)), expected) << text;
  }
  EXPECT_EQ(ZemText_trim(nullptr), nullptr);
}

struct SplitCase {
  std::string text, separator;
  bool includeEmptyParts;
  std::vector<std::string> expected;
};

TEST_F(TextTest, SplitsAtEveryExactOccurrence) {
  // With empty parts included, n separators give n + 1 parts, so a,,b, gives four. An empty text
  // is the exception and gives none, whatever the flag. An empty separator splits into characters,
  // and the emoji stays in one piece.
  const SplitCase cases[] = {
      {"a,,b,", ",", false, {"a", "b"}},
      {"a,,b,", ",", true, {"a", "", "b", ""}},
      {",a", ",", true, {"", "a"}},
      {"a", "a", true, {"", ""}},
      {"a", "a", false, {}},
      {"a::b", "::", false, {"a", "b"}},
      {"abc", ",", true, {"abc"}},
      {"", ",", true, {}},
      {"abc", "", false, {"a", "b", "c"}},
      {"a" + emoji + "\xC3\xA9", "", false, {"a", emoji, "\xC3\xA9"}},  // per character, not per unit
      {"", "", true, {}},
      {"caf\xC3\xA9", "e\xCC\x81", false, {"caf\xC3\xA9"}},  // literal: no canonical match
  };
  for (const SplitCase &c : cases) {
    const Argument text(c.text), separator(c.separator);
    uint64_t count = 99;
    ZemText *parts = ZemText_split(text, separator, c.includeEmptyParts, &count);
    // Zero parts still come with an array, because null is kept for arguments that are refused.
    ASSERT_NE(parts, nullptr) << c.text;
    std::vector<std::string> read;
    for (uint64_t i = 0; i < count; ++i) read.push_back(taken(parts[i]));
    // The array and the texts in it are separate: the texts went through taken one by one, and the
    // array itself is released with free.
    free(parts);
    EXPECT_EQ(read, c.expected) << c.text << " at " << c.separator;
  }
  const Argument text("a,b"), comma(","), bad(invalid);
  const std::pair<ZemText, ZemText> refused[] = {{nullptr, comma}, {text, nullptr}, {bad, comma}, {text, bad}};
  for (const auto &[splitText, separator] : refused) {
    uint64_t count = 99;
    EXPECT_EQ(ZemText_split(splitText, separator, true, &count), nullptr);
    // A refused call leaves the count as it was, so callers must check the returned pointer before
    // using the count.
    EXPECT_EQ(count, 99u);
  }
}

struct ReplaceCase {
  const char *text, *find, *replacement;
  std::string expected;
};

TEST_F(TextTest, ReplacesCanonicallyEquivalentOccurrences) {
  // Matches are taken from the left without overlapping: in aaa the first two letters become b and
  // the remaining a is too short to match, giving ba. Case matters, and either accent form of é
  // finds the other.
  const ReplaceCase cases[] = {
      {"caf\xC3\xA9!", "e\xCC\x81", "E", "cafE!"},
      {"cafe\xCC\x81!", "\xC3\xA9", "E", "cafE!"},
      {"aaa", "aa", "b", "ba"},
      {"Abc", "a", "x", "Abc"},
      {"a-b-c", "-", nullptr, "abc"},  // no replacement removes
      {"abc", "", "x", "abc"},          // an empty find gives a copy, and ends
      {"\xFF", "a", "x", "\xFF"},       // so does a text without a Unicode form
  };
  for (const ReplaceCase &c : cases) {
    const Argument text(c.text), find(c.find), replacement(c.replacement);
    ZemText result = ZemText_replace(text, find, replacement);
    EXPECT_NE(result, static_cast<ZemText>(text)) << c.text;
    EXPECT_EQ(taken(result), c.expected) << c.text << " " << c.find;
  }
  const Argument text("abc"), bad(invalid), b("b");
  // A find or replacement that cannot be used gives back the argument itself, in contrast to the
  // copies above. Only a null text gives null.
  EXPECT_EQ(ZemText_replace(text, nullptr, b), static_cast<ZemText>(text));
  EXPECT_EQ(ZemText_replace(text, bad, b), static_cast<ZemText>(text));
  EXPECT_EQ(ZemText_replace(text, b, bad), static_cast<ZemText>(text));
  EXPECT_EQ(ZemText_replace(nullptr, b, b), nullptr);
}

// A precomposed text and its decomposed form give results that are equal too.
TEST_F(TextTest, ReplacingGivesEqualResultsForEquivalentTexts) {
  struct Case {
    const char *precomposed, *decomposed, *find, *replacement, *expected;
  };
  // In the decomposed texts the e is a separate code point, but it belongs to an accented
  // character and must not match alone; otherwise café would turn into cafX with a stray accent.
  // The same holds for the first jamo of a Hangul syllable.
  const Case cases[] = {
      {"caf\xC3\xA9", "cafe\xCC\x81", "e", "X", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "cafe\xCC\x81", "\xC3\xA9", "X", "cafX"},
      {"\xC3\xA9t\xC3\xA9", "e\xCC\x81te\xCC\x81", "t", "-", "\xC3\xA9-\xC3\xA9"},
      {"\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", "\xE1\x84\x80", "X", "\xEA\xB0\x80"},  // Hangul ga
  };
  for (const Case &c : cases) {
    const Argument precomposed(c.precomposed), decomposed(c.decomposed), find(c.find), replacement(c.replacement),
        expected(c.expected);
    const Argument fromPrecomposed(taken(ZemText_replace(precomposed, find, replacement)).c_str());
    const Argument fromDecomposed(taken(ZemText_replace(decomposed, find, replacement)).c_str());
    // Compared by meaning, not by bytes, because the two results may keep different accent forms.
    EXPECT_TRUE(ZemText_areEqual(fromPrecomposed, expected)) << c.precomposed << " " << c.find;
    EXPECT_TRUE(ZemText_areEqual(fromDecomposed, expected)) << c.decomposed << " " << c.find;
  }
}

TEST_F(TextTest, AppendingLeavesOutNullAndTextsWithoutUnicodeForm) {
  const Argument a("a"), bad(invalid), emojiText(emoji);
  // The same text appears twice, and each appearance is appended.
  const ZemText texts[] = {a, nullptr, bad, emojiText, a};
  EXPECT_EQ(taken(ZemText_append(texts, 5)), "a" + emoji + "a");
  EXPECT_EQ(taken(ZemText_append(texts, 0)), "");
  EXPECT_EQ(taken(ZemText_append(nullptr, 3)), "");
}

}  // namespace
