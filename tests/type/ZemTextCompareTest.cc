/*
 * Checks equality, ordering, typed comparison and searching of texts, with tables whose rows name
 * the expected result of several functions at once. Equivalent Unicode forms count as the same
 * text, null has a place of its own in the order, and bytes that are not valid UTF-8 are kept
 * apart from everything else. Search results are positions that start at 1 and count UTF-16 units,
 * with 0 for nothing found.
 */
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tests/type/TextTesting.h"
#include "type/ZemText.h"
#include "type/list/ZemList.h"

namespace {

using TextTesting::Argument;
using TextTest = TextTesting::TextTest;

const std::string emoji = "\xF0\x9F\x98\x80";

// Handles null itself, because constructing a std::string from a null pointer is undefined.
std::string label(ZemText text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

TEST_F(TextTest, EqualityAndOrderFollowMeaningNotBytes) {
  // The two invalid texts have the same bytes but are separate arguments, which lets the rows tell
  // identity from equal content.
  const Argument precomposed("\xC3\xA9"), decomposed("e\xCC\x81"), fullWidthA("\xEF\xBC\xA1"), a("a"), capitalA("A"),
      b("b"), capitalB("B"), empty(""), invalid("\xFF"), alsoInvalid("\xFF");
  struct Row {
    ZemText x, y;
    bool equal, less, lessIgnoringCase;
  };
  // A full-width A sorts as a plain A, 65 before the 98 of b, although its own code point U+FF21
  // is far higher. Capital B, 66, comes before a, 97, until case is ignored. An invalid text is
  // neither less nor greater than a valid one, but still comes before null.
  const Row rows[] = {
      {precomposed, decomposed, true, false, false},
      {fullWidthA, capitalA, true, false, false},
      {capitalA, a, false, true, false},
      {a, capitalA, false, false, false},
      {capitalB, a, false, true, false},  // code point order, not a language's
      {a, capitalB, false, false, true},
      {fullWidthA, b, false, true, true},
      {a, nullptr, false, true, true},  // null sorts last
      {nullptr, a, false, false, false},
      {nullptr, nullptr, true, false, false},
      {nullptr, empty, false, false, false},
      {empty, a, false, true, true},
      {invalid, invalid, true, false, false},  // equal only to itself
      {invalid, alsoInvalid, false, false, false},
      {invalid, a, false, false, false},
      {a, invalid, false, false, false},
      {invalid, nullptr, false, true, true},
  };
  for (const Row &row : rows) {
    const std::string pair = label(row.x) + " / " + label(row.y);
    EXPECT_EQ(ZemText_areEqual(row.x, row.y), row.equal) << pair;
    // Equality is checked in both directions. Order is checked in one, so a pair that matters both
    // ways needs two rows.
    EXPECT_EQ(ZemText_areEqual(row.y, row.x), row.equal) << pair;
    EXPECT_EQ(ZemText_isLessThan(row.x, row.y), row.less) << pair;
    EXPECT_EQ(ZemText_isLessThanCaseInsensitive(row.x, row.y), row.lessIgnoringCase) << pair;
  }
}

TEST_F(TextTest, NumericOrderReadsTheTextsAsNumbers) {
  const Argument two("2"), ten("10"), word("word"), notANumber("\"nan\"");
  struct Row {
    ZemText x, y;
    bool less;
  };
  // As characters, 10 would come before 2. Text that is no number still sorts below 2, and the NaN
  // text is less in neither direction, as is usual for NaN comparisons.
  const Row rows[] = {
      {two, ten, true}, {ten, two, false}, {nullptr, two, true},  // null reads as 0
      {word, two, true}, {notANumber, two, false}, {two, notANumber, false},
  };
  for (const Row &row : rows)
    EXPECT_EQ(ZemText_isLessThanNumeric(row.x, row.y), row.less) << label(row.x) << " / " << label(row.y);
}

struct CompareCase {
  const char *a, *b;
  // An integer rather than the enumeration, so that a row can hold the unknown type 9.
  uint32_t type;
  bool caseSensitive, insensitive;  // the expected results
};

TEST_F(TextTest, ComparesByTypeWithOrWithoutCase) {
  // An empty or null second text is contained in, begins and ends the first, but does not equal
  // it. A null first text contains nothing here. Width and accent form never matter, while case
  // matters only when the flag asks for it.
  const CompareCase cases[] = {
      {"Hello", "HEL", ZemTextComparison_Equals, false, false},
      {"Hello", "hello", ZemTextComparison_Equals, false, true},
      {"Hello", "Hello", ZemTextComparison_Equals, true, true},
      {"Hello", "ELL", ZemTextComparison_Contains, false, true},
      {"Hello", "ell", ZemTextComparison_Contains, true, true},
      {"Hello", "HEL", ZemTextComparison_BeginsWith, false, true},
      {"Hello", "Hel", ZemTextComparison_BeginsWith, true, true},
      {"Hello", "LO", ZemTextComparison_EndsWith, false, true},
      {"lo", "hello", ZemTextComparison_EndsWith, false, false},  // b longer than a
      {"Hello", "HEL", ZemTextComparison_EndsWith, false, false},
      {"\xC3\x89" "COLE", "\xC3\xA9" "cole", ZemTextComparison_Equals, false, true},
      {"x\xEF\xBC\xA1y", "A", ZemTextComparison_Contains, true, true},  // full-width A
      {"Hello", "", ZemTextComparison_Contains, true, true},
      {"Hello", "", ZemTextComparison_BeginsWith, true, true},
      {"Hello", nullptr, ZemTextComparison_EndsWith, true, true},
      {"Hello", "", ZemTextComparison_Equals, false, false},
      {nullptr, "a", ZemTextComparison_Contains, false, false},
      {nullptr, "a", ZemTextComparison_BeginsWith, false, false},
      {"Hello", "Hello", 9, false, false},  // unknown type
  };
  for (const CompareCase &c : cases) {
    const Argument a(c.a), b(c.b);
    const std::string pair = label(a) + " / " + label(b) + " type " + std::to_string(c.type);
    // Only bit 0 of the flag counts.
    for (uint8_t flag : {uint8_t(1), uint8_t(0xFF)})
      EXPECT_EQ(ZemText_compare(a, b, {static_cast<ZemTextComparisonType>(c.type), flag}), c.caseSensitive) << pair;
    // 0xFE sets every bit except bit 0, so it has to behave exactly like 0.
    for (uint8_t flag : {uint8_t(0), uint8_t(0xFE)})
      EXPECT_EQ(ZemText_compare(a, b, {static_cast<ZemTextComparisonType>(c.type), flag}), c.insensitive) << pair;
  }
}

struct FindCase {
  std::string text;
  const char *find;  // null: no text
  int64_t start;
  uint64_t first, last;
  std::vector<ZemInteger> all;  // {-1}: no list
};

// Copies the list out and disposes of it: the retain makes the test its owner, and the release
// lets it go. List indices start at 1. Since real positions are at least 1, the value -1 can stand
// for a null list, which differs from an empty one.
std::vector<ZemInteger> positions(ZemList_ZemInteger list) {
  if (!list) return {-1};
  ZemList_ZemInteger_retain(list);
  std::vector<ZemInteger> read;
  for (uint64_t index = 1; index <= ZemListGetCount_ZemInteger(list); ++index)
    read.push_back(ZemListGetValue_ZemInteger(list, index));
  ZemList_ZemInteger_release(list);
  return read;
}

TEST_F(TextTest, FindsOverlappingWindowsThatAreEqual) {
  // A find that fits but does not occur gives an empty list. A null list comes back when the find
  // is empty, null or longer than the text. An empty find matches at 1 and at length + 1, so 4 for
  // abc, whatever the start. The decomposed é is two units long, so the windows of café are ca, af
  // and fé, and none equals it. In the emoji row the second match is at 4, because the first emoji
  // takes up units 1 and 2.
  const FindCase cases[] = {
      {"aaa", "aa", 1, 1, 2, {1, 2}},
      {"aaa", "aa", 2, 2, 2, {1, 2}},
      {"aaa", "aa", 3, 0, 2, {1, 2}},
      {"aaa", "aa", -7, 1, 2, {1, 2}},  // a start below 1 counts as 1
      {"abc", "x", 1, 0, 0, {}},
      {"abc", "abcd", 1, 0, 0, {-1}},
      {"abc", "", 5, 1, 4, {-1}},
      {"abc", nullptr, 1, 1, 4, {-1}},
      {"x\xEF\xBC\xA1y\xEF\xBC\xA1", "A", 1, 2, 4, {2, 4}},  // width-insensitive
      {"caf\xC3\xA9", "e\xCC\x81", 1, 0, 0, {}},           // windows are as long as the find
      {emoji + "a" + emoji, emoji.c_str(), 1, 1, 4, {1, 4}},
      {"\xFF", "a", 1, 0, 0, {-1}},
      {"", "a", 1, 0, 0, {-1}},
  };
  for (const FindCase &c : cases) {
    const Argument text(c.text), find(c.find);
    EXPECT_EQ(ZemText_findFirstOccurrence(text, find, c.start), c.first) << c.text << " " << label(find);
    // The last occurrence takes no start, so the rows that differ only in their start expect the
    // same value here.
    EXPECT_EQ(ZemText_findLastOccurrence(text, find), c.last) << c.text << " " << label(find);
    EXPECT_EQ(positions(ZemText_findOccurrences(text, find)), c.all) << c.text << " " << label(find);
  }
  const Argument a("a");
  EXPECT_EQ(ZemText_findFirstOccurrence(nullptr, a, 1), 0u);
  EXPECT_EQ(ZemText_findLastOccurrence(nullptr, a), 0u);
  // Two nulls behave like two empty texts: the match is at position 1, which is also length + 1.
  EXPECT_EQ(ZemText_findFirstOccurrence(nullptr, nullptr, 1), 1u);
  EXPECT_EQ(ZemText_findLastOccurrence(nullptr, nullptr), 1u);
}

}  // namespace
