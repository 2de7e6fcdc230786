#include "platform/text/ZemUnicodeCompare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ZemUnicodeCompare::Case;

int sign(int value) { return (value > 0) - (value < 0); }

TEST(ZemUnicodeCompare, OrdersByCodePointAfterFolding) {
  const std::u16string loneTrail(1, char16_t(0xDC00));
  struct Row {
    std::u16string a, b;
    Case sensitivity;
    int expected;
  };
  const Row rows[] = {
      {u"\u00E9", u"e\u0301", Case::sensitive, 0},               // canonical equivalence
      {u"e\u0301\u0323", u"e\u0323\u0301", Case::sensitive, 0},  // marks in either order
      {u"\uFF21", u"A", Case::sensitive, 0},                     // full-width A
      {u"\uFF76\uFF9E", u"\u30AC", Case::sensitive, 0},          // half-width ka and voiced mark
      {u"a\u3000b", u"a b", Case::sensitive, 0},                 // ideographic space
      {u"A", u"a", Case::sensitive, -1},
      {u"B", u"a", Case::sensitive, -1},  // code point order, not a language's
      {u"B", u"a", Case::insensitive, 1},
      {u"\u00C9", u"e\u0301", Case::insensitive, 0},
      {u"\uFF41", u"A", Case::insensitive, 0},
      {u"a", u"ab", Case::sensitive, -1},
      {u"", u"", Case::sensitive, 0},
      {u"\U0001F600", u"\uFFFF", Case::sensitive, 1},  // above the BMP sorts after it
      {loneTrail, loneTrail, Case::sensitive, 0},
      {loneTrail, u"a", Case::sensitive, 1},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(sign(ZemUnicodeCompare::compare(row.a, row.b, row.sensitivity)), row.expected)
        << testing::PrintToString(row.a) << " vs " << testing::PrintToString(row.b);
    EXPECT_EQ(sign(ZemUnicodeCompare::compare(row.b, row.a, row.sensitivity)), -row.expected);
  }
}

TEST(ZemUnicodeCompare, ReplacesCanonicallyEquivalentSequences) {
  struct Row {
    std::u16string text, find, replacement, expected;
  };
  const Row rows[] = {
      {u"caf\u00E9", u"e\u0301", u"E", u"cafE"},
      {u"cafe\u0301!", u"\u00E9", u"E", u"cafE!"},
      {u"caf\u00E9", u"e", u"X", u"caf\u00E9"},  // "e" is not a part of "é"
      {u"e\u0301\u0323", u"e\u0323\u0301", u"X", u"X"},
      {u"cafe\u0301", u"\u0301", u"", u"cafe"},  // a decomposed accent can be taken off
      // An occurrence ends only where the text can be cut: not before a
      // combining mark, nor between a Hangul consonant and its vowel.
      {u"cafe\u0301", u"e", u"X", u"cafe\u0301"},
      {u"e\u0301e", u"e", u"X", u"e\u0301X"},
      {u"e\u0323\u0301", u"e\u0323", u"X", u"e\u0323\u0301"},
      {u"\u1100\u1161", u"\u1100", u"X", u"\u1100\u1161"},
      {u"\u1100\u1161!", u"\uAC00", u"X", u"X!"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"abab", u"ab", u"", u""},
      {u"abc", u"", u"x", u"abc"},
      {u"\uFF21", u"A", u"x", u"\uFF21"},  // replacement is width-sensitive
      {u"Abc", u"a", u"x", u"Abc"},       // and case-sensitive
      // What is not replaced keeps its units: the precomposed and the
      // decomposed accents stay as they were.
      {u"\u00E9 e\u0301 x", u"x", u"y", u"\u00E9 e\u0301 y"},
      {u"\U0001F600\U0001F600", u"\U0001F600", u"-", u"--"},
  };
  for (const Row &row : rows)
    EXPECT_EQ(ZemUnicodeCompare::replaceEquivalent(row.text, row.find, row.replacement), row.expected)
        << testing::PrintToString(row.text);
}

}  // namespace
