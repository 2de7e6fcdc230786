// The list template, told on the integer and real lists, and on a probe
// element type whose summaries the tests choose.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/type/list/ListFixture.h"
#include "type/list/ZemList.h"
#include "type/list/ZemListTemplate.h"

// The probe element: item n >= 0 summarises as n bytes of "x", -1 as three
// spaces, -2 as a tab, -3 as nothing.
typedef int64_t ZemSummaryProbe;
// The probes borrow the integer's JSON functions, which fit because a probe is a 64-bit integer
// too.
ZemSummaryProbe ZemSummaryProbe_makeFromJson(json_object *json) { return ZemInteger_makeFromJson(json); }
json_object *ZemSummaryProbe_getJson(ZemSummaryProbe item) { return ZemInteger_getJson(item); }
char *ZemSummaryProbe_getSummary(ZemSummaryProbe item) {
  // A summary belongs to its caller, who frees it, so the characters are duplicated on the heap
  // before the temporary string goes away.
  if (item >= 0) return strdup(std::string(static_cast<size_t>(item), 'x').c_str());
  return strdup(item == -1 ? "   " : item == -2 ? "\t" : "");
}
// This probe has no comparison functions, which is why it is declared unordered.
ZEM_LIST_DECLARE(ZemSummaryProbe, unordered, values)
ZEM_LIST_DEFINE(ZemSummaryProbe, unordered, values)

// The order probe: its "less than" holds for equal items too, the worst
// order a deterministic comparison can give.
typedef int64_t ZemOrderProbe;
ZemOrderProbe ZemOrderProbe_makeFromJson(json_object *json) { return ZemInteger_makeFromJson(json); }
json_object *ZemOrderProbe_getJson(ZemOrderProbe item) { return ZemInteger_getJson(item); }
char *ZemOrderProbe_getSummary(ZemOrderProbe item) { return ZemInteger_getSummary(item); }
// Equality stays honest; only the order below is distorted.
bool ZemOrderProbe_areEqual(ZemOrderProbe a, ZemOrderProbe b) { return a == b; }
bool ZemOrderProbe_isLessThan(ZemOrderProbe a, ZemOrderProbe b) { return a <= b; }
ZEM_LIST_DECLARE(ZemOrderProbe, ordered, values)
ZEM_LIST_DEFINE(ZemOrderProbe, ordered, values)

namespace {

using Items = std::vector<ZemInteger>;

class IntegerList : public ListFixture {};

TEST_F(IntegerList, GetValueClampsTheIndexAndGivesZeroWithoutItems) {
  ZemList_ZemInteger list = integers({5, 6, 7});
  // Index 0 counts as 1, and everything past the end counts as 3, up to the largest index that can
  // be passed.
  const std::pair<uint64_t, ZemInteger> cases[] = {{0, 5}, {1, 5}, {2, 6}, {3, 7}, {9, 7}, {UINT64_MAX, 7}};
  for (auto [index, expected] : cases) EXPECT_EQ(ZemListGetValue_ZemInteger(list, index), expected) << index;
  // Without items there is nothing to clamp to, and the integer's default of 0 comes back.
  EXPECT_EQ(ZemListGetValue_ZemInteger(integers({}), 1), 0);
  EXPECT_EQ(ZemListGetValue_ZemInteger(nullptr, 1), 0);
}

// One call of SetValue: the value written is 9 in every case, and index and expand decide where it
// lands or whether it does.
struct SetCase {
  Items before;
  uint64_t index;
  bool expand;
  Items after;
};

TEST_F(IntegerList, SetValueReplacesAClampedItemOrGrowsTheList) {
  // With items 1 2 and index 5, expanding grows the list to five, fills places 3 and 4 with 0 and
  // writes 9 last; without expanding, the index falls back to 2. An index within the list replaces
  // whatever expand says. An empty list that may not grow stays empty, since it has no last item
  // to fall back to.
  const SetCase cases[] = {
      {{1, 2}, 5, true, {1, 2, 0, 0, 9}},
      {{1, 2}, 5, false, {1, 9}},
      {{1, 2, 3}, 0, false, {9, 2, 3}},
      {{1, 2, 3}, 2, true, {1, 9, 3}},
      {{1, 2, 3}, 3, true, {1, 2, 9}},
      {{1, 2, 3}, 4, true, {1, 2, 3, 9}},
      {{}, 0, true, {9}},
      {{}, 3, true, {0, 0, 9}},
      {{}, 1, false, {}},
      // Sizes that cannot be held change nothing.
      {{1, 2}, UINT64_MAX, true, {1, 2}},
      {{1, 2}, uint64_t(1) << 62, true, {1, 2}},
  };
  for (const SetCase &set : cases) {
    ZemList_ZemInteger list = integers(set.before);
    // For the two huge indices the request must be refused before the block is touched. 2^62 items
    // of 8 bytes are 2^65 bytes, which wraps to 0 in 64 bits, so an unchecked product would look
    // like a tiny block.
    ZemListSetValue_ZemInteger(list, 9, set.index, set.expand);
    EXPECT_EQ(itemsOf(list), set.after) << set.index << (set.expand ? " expanding" : "");
  }
}

// Shared by insertion, exchange and removal. Only the exchange reads other; elsewhere it is a
// filler of 0.
struct EditCase {
  Items before;
  uint64_t index, other;
  Items after;
};

TEST_F(IntegerList, InsertValueMakesTheItemThatIndexOrAppends) {
  // Indices 0 and 1 both mean the front. Index 3 puts 9 before the old third item, whereas 4, one
  // past the end, appends just as 99 does; no gap is ever filled, unlike with an expanding
  // SetValue.
  const EditCase cases[] = {
      {{1, 2, 3}, 2, 0, {1, 9, 2, 3}}, {{1, 2, 3}, 0, 0, {9, 1, 2, 3}}, {{1, 2, 3}, 1, 0, {9, 1, 2, 3}},
      {{1, 2, 3}, 3, 0, {1, 2, 9, 3}}, {{1, 2, 3}, 4, 0, {1, 2, 3, 9}}, {{1, 2, 3}, 99, 0, {1, 2, 3, 9}},
      {{}, 5, 0, {9}},
  };
  for (const EditCase &insert : cases) {
    ZemList_ZemInteger list = integers(insert.before);
    ZemListInsertValue_ZemInteger(list, 9, insert.index);
    EXPECT_EQ(itemsOf(list), insert.after) << insert.index;
  }
  ZemList_ZemInteger list = integers({1});
  ZemListPrependValue_ZemInteger(list, 0);
  ZemListAppendValue_ZemInteger(list, 2);
  EXPECT_EQ(itemsOf(list), (Items{0, 1, 2}));
}

TEST_F(IntegerList, ExchangeClampsBothIndicesAndRemoveIgnoresOutOfRange) {
  // 0 and 3 become 1 and 3, so the ends change places. 5 and 9 both become 3, and an item
  // exchanged with itself stays as it is.
  const EditCase exchanges[] = {
      {{1, 2, 3}, 0, 3, {3, 2, 1}}, {{1, 2, 3}, 9, 1, {3, 2, 1}}, {{1, 2, 3}, 0, 1, {1, 2, 3}},
      {{1, 2, 3}, 5, 9, {1, 2, 3}}, {{}, 1, 2, {}},
  };
  for (const EditCase &exchange : exchanges) {
    ZemList_ZemInteger list = integers(exchange.before);
    ZemListExchangeValues_ZemInteger(list, exchange.index, exchange.other);
    EXPECT_EQ(itemsOf(list), exchange.after) << exchange.index << "<->" << exchange.other;
  }
  // Removal does not clamp: 0 and 4 leave a list of three alone. Clamping here would silently
  // delete an end item the caller never named.
  const EditCase removals[] = {
      {{1, 2, 3}, 0, 0, {1, 2, 3}}, {{1, 2, 3}, 4, 0, {1, 2, 3}}, {{1, 2, 3}, 2, 0, {1, 3}},
      {{1, 2, 3}, 3, 0, {1, 2}},    {{}, 1, 0, {}},
  };
  for (const EditCase &removal : removals) {
    ZemList_ZemInteger list = integers(removal.before);
    ZemListRemoveValue_ZemInteger(list, removal.index);
    EXPECT_EQ(itemsOf(list), removal.after) << removal.index;
  }
  // One list goes through the remaining editors in turn: 1 2 3 4 becomes 2 3, then 3 2, then
  // nothing.
  ZemList_ZemInteger list = integers({1, 2, 3, 4});
  ZemListRemoveFirstValue_ZemInteger(list);
  ZemListRemoveLastValue_ZemInteger(list);
  EXPECT_EQ(itemsOf(list), (Items{2, 3}));
  ZemListReverse_ZemInteger(list);
  EXPECT_EQ(itemsOf(list), (Items{3, 2}));
  ZemListRemoveAll_ZemInteger(list);
  EXPECT_EQ(itemsOf(list), Items{});
  // Removing from an emptied list does nothing, and its count must not wrap below 0.
  ZemListRemoveFirstValue_ZemInteger(list);
  ZemListRemoveLastValue_ZemInteger(list);
  // An emptied list gives no block at all, so callers may not read through this pointer without
  // looking at the count.
  EXPECT_EQ(ZemListGetData_ZemInteger(list), nullptr);
}

// The start counts from 1 like any other index, but it is signed, since a window may begin before
// the list.
struct SubsetCase {
  int64_t start, count;
  std::optional<Items> expected;  // nullopt: no list
};

TEST_F(IntegerList, SubsetCutsTheWindowToTheListAndGivesNullWhenEmpty) {
  // A window covers start to start + count - 1 and keeps what overlaps places 1 to 5. Start -2
  // with count 4 covers -2 to 1 and leaves the first item; start 0 with count 3 leaves two. Start
  // 3 with count INT64_MAX ends past the largest signed 64-bit number, so the end may not be
  // computed by a plain signed addition.
  const SubsetCase cases[] = {
      {0, 3, Items{1, 2}},       {-2, 4, Items{1}},   {-5, 3, std::nullopt}, {4, 10, Items{4, 5}},
      {2, 2, Items{2, 3}},       {1, 5, Items{1, 2, 3, 4, 5}}, {6, 1, std::nullopt}, {1, 0, std::nullopt},
      {1, -1, std::nullopt},
      // Windows whose ends lie beyond 64 bits.
      {3, INT64_MAX, Items{3, 4, 5}}, {INT64_MIN, 5, std::nullopt}, {INT64_MIN, INT64_MAX, std::nullopt},
      {INT64_MAX, INT64_MAX, std::nullopt}, {-3, INT64_MAX, Items{1, 2, 3, 4, 5}},
  };
  ZemList_ZemInteger list = integers({1, 2, 3, 4, 5});
  for (const SubsetCase &subset : cases) {
    // Null results may go through keep as well, as it passes them on without retaining.
    ZemList_ZemInteger window = keep(ZemListSubset_ZemInteger(list, subset.start, subset.count));
    if (subset.expected)
      EXPECT_EQ(itemsOf(window), *subset.expected) << subset.start << ", " << subset.count;
    else
      EXPECT_EQ(window, nullptr) << subset.start << ", " << subset.count;
  }
  // The cuts are new lists; the source still has its five items.
  EXPECT_EQ(itemsOf(list), (Items{1, 2, 3, 4, 5}));
  EXPECT_EQ(ZemListSubset_ZemInteger(integers({}), 1, 1), nullptr);
}

// Readers answer as for an empty list, makers give null, and editors do nothing. For the editors
// the check is simply that each call returns, and the fixture's heap count shows whether one of
// them made something on the way.
TEST_F(IntegerList, NullIsNoListForReadersEditorsAndMakers) {
  EXPECT_EQ(ZemListGetCount_ZemInteger(nullptr), 0u);
  EXPECT_EQ(ZemListGetData_ZemInteger(nullptr), nullptr);
  EXPECT_EQ(freedText(ZemList_ZemInteger_getSummary(nullptr)), "(empty list)");
  EXPECT_EQ(freedText(ZemList_ZemInteger_getString(nullptr)), "[]");
  EXPECT_EQ(ZemListCopy_ZemInteger(nullptr), nullptr);
  EXPECT_EQ(ZemListSubset_ZemInteger(nullptr, 1, 1), nullptr);
  EXPECT_EQ(ZemListRemoveDuplicates_ZemInteger(nullptr), nullptr);
  ZemListAppendValue_ZemInteger(nullptr, 1);
  ZemListPrependValue_ZemInteger(nullptr, 1);
  ZemListInsertValue_ZemInteger(nullptr, 1, 1);
  ZemListSetValue_ZemInteger(nullptr, 1, 1, true);
  ZemListExchangeValues_ZemInteger(nullptr, 1, 2);
  ZemListSort_ZemInteger(nullptr);
  ZemListShuffle_ZemInteger(nullptr, 1);
  ZemListReverse_ZemInteger(nullptr);
  ZemListRemoveFirstValue_ZemInteger(nullptr);
  ZemListRemoveLastValue_ZemInteger(nullptr);
  ZemListRemoveAll_ZemInteger(nullptr);
  ZemListRemoveValue_ZemInteger(nullptr, 1);
  ZemList_ZemInteger_retain(nullptr);
  ZemList_ZemInteger_release(nullptr);
}

// An absent side is passed as a null pointer, an empty one as a real list without items; the
// comparison has to tell them apart.
struct OrderCase {
  std::optional<Items> a, b;  // nullopt: no list
  bool equal, less;
};

TEST_F(IntegerList, NullDiffersFromEmptyInEqualityAndSortsFirst) {
  // The order asks in turn: null before any list, then the shorter list first, and only at equal
  // length the first item that differs. So 9 sorts before 1 2 although 9 is greater than 1, and 1
  // 3 sorts before 2 0 because the first items already decide.
  const OrderCase cases[] = {
      {std::nullopt, std::nullopt, true, false},
      {std::nullopt, Items{}, false, true},
      {Items{}, std::nullopt, false, false},
      {Items{}, Items{}, true, false},
      {Items{}, Items{9}, false, true},
      {Items{9}, Items{1, 2}, false, true},
      {Items{1, 2}, Items{0, 0, 0}, false, true},
      {Items{1, 2}, Items{1, 3}, false, true},
      {Items{1, 3}, Items{2, 0}, false, true},
      {Items{1, 3}, Items{1, 3}, true, false},
      {Items{1, 2}, Items{1, 2, 3}, false, true},
  };
  for (const OrderCase &order : cases) {
    ZemList_ZemInteger a = order.a ? integers(*order.a) : nullptr;
    ZemList_ZemInteger b = order.b ? integers(*order.b) : nullptr;
    // The message is only built when the check fails. It prints null and empty lists alike as [],
    // so those cases have to be told apart by the table.
    EXPECT_EQ(ZemList_ZemInteger_areEqual(a, b), order.equal) << freedText(ZemList_ZemInteger_getString(a)) << " "
                                                              << freedText(ZemList_ZemInteger_getString(b));
    EXPECT_EQ(ZemList_ZemInteger_isLessThan(a, b), order.less) << freedText(ZemList_ZemInteger_getString(a)) << " "
                                                               << freedText(ZemList_ZemInteger_getString(b));
  }
  ZemList_ZemInteger list = integers({1});
  // A list is equal to itself, the case where both arguments are one pointer.
  EXPECT_TRUE(ZemList_ZemInteger_areEqual(list, list));
}

TEST_F(IntegerList, CopiesAndDeduplicatedListsAreNewAndLeaveTheirInputAlone) {
  ZemList_ZemInteger list = integers({3, 1, 3, 2, 1});
  ZemList_ZemInteger unique = keep(ZemListRemoveDuplicates_ZemInteger(list));
  // The first of each value stays, in its old order: of 3 1 3 2 1 the second 3 and the second 1
  // go.
  EXPECT_EQ(itemsOf(unique), (Items{3, 1, 2}));
  ZemList_ZemInteger copy = keep(ZemListCopy_ZemInteger(list));
  EXPECT_NE(copy, list);
  // Sorting the copy and then finding the source unsorted shows that the two do not share a block.
  ZemListSort_ZemInteger(copy);
  EXPECT_EQ(itemsOf(copy), (Items{1, 1, 2, 3, 3}));
  EXPECT_EQ(itemsOf(list), (Items{3, 1, 3, 2, 1}));
  // Here an empty input gives null and not an empty list, so the result must be checked before
  // use. A list created with a count of 0, two lines on, is a real list.
  EXPECT_EQ(ZemListRemoveDuplicates_ZemInteger(integers({})), nullptr);
  EXPECT_EQ(itemsOf(keep(ZemListCreateWithCount_ZemInteger(3, 7))), (Items{7, 7, 7}));
  EXPECT_EQ(itemsOf(keep(ZemListCreateWithCount_ZemInteger(0, 7))), Items{});
  // A count whose size cannot be held gives null, so there is nothing to keep.
  EXPECT_EQ(ZemListCreateWithCount_ZemInteger(UINT64_MAX, 7), nullptr);
}

TEST_F(IntegerList, JsonOtherThanAnArrayGivesAnEmptyList) {
  // Within an array each element goes through the integer's own reader: the string "2" becomes 2,
  // null and true become 0, and 3.7 is cut to 3. The object holding an array is not searched for
  // it.
  const std::pair<const char *, Items> cases[] = {
      {"[1,\"2\",null,true,3.7]", {1, 2, 0, 0, 3}}, {"[]", {}}, {"{\"a\":[1]}", {}}, {"7", {}},
      {"not json", {}}, {"null", {}},
  };
  for (const auto &[text, expected] : cases) {
    ZemList_ZemInteger list = keep(ZemList_ZemInteger_makeFromString(text));
    // Even text that is not JSON gives a list, so callers see no difference between bad text and
    // an empty array. ASSERT stops the test before the items of a null list would be read.
    ASSERT_NE(list, nullptr) << text;
    EXPECT_EQ(itemsOf(list), expected) << text;
  }
  EXPECT_NE(keep(ZemList_ZemInteger_makeFromJson(nullptr)), nullptr);
  EXPECT_EQ(freedText(ZemList_ZemInteger_getString(integers({1, 2, 3}))), "[1,2,3]");
  EXPECT_EQ(freedText(ZemList_ZemInteger_getString(integers({}))), "[]");
}

TEST_F(IntegerList, ShuffleKeepsTheItemsAndOnlyAPositiveChaosMovesThem) {
  const Items ordered{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // NaN fails every ordered comparison, so the question has to be whether the chaos is greater
  // than 0. Turning back when it is at most 0 would let NaN through.
  for (double chaos : {0.0, -1.0, double(NAN), -double(INFINITY)}) {
    ZemList_ZemInteger list = integers(ordered);
    ZemListShuffle_ZemInteger(list, chaos);
    EXPECT_EQ(itemsOf(list), ordered) << chaos;
  }
  // Amounts above 1 and infinity are accepted too. Repeated rounds act on the same list, and
  // sorting the outcome must give 1 to 10 again: no item lost and none doubled. Whether anything
  // moved is not asked here.
  for (double chaos : {0.3, 1.0, 2.0, double(INFINITY)}) {
    ZemList_ZemInteger list = integers(ordered);
    for (int round = 0; round < 20; ++round) ZemListShuffle_ZemInteger(list, chaos);
    Items shuffled = itemsOf(list);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, ordered) << chaos;
  }
  std::set<Items> orders;
  for (int round = 0; round < 600; ++round) {
    // A fresh list in its first order every time, so each order found is the work of a single
    // shuffle and not of several added together.
    ZemList_ZemInteger list = integers({1, 2, 3});
    ZemListShuffle_ZemInteger(list, 1);
    orders.insert(itemsOf(list));
  }
  // Three items have 3 x 2 x 1 = 6 orders, and each must turn up. If they are equally likely, 600
  // rounds give about 100 of each, and the chance of missing one is negligible.
  EXPECT_EQ(orders.size(), 6u);
}

class RealList : public ListFixture {
 protected:
  ZemList_ZemReal reals(const std::vector<ZemReal> &items) {
    return filled(ZemListCreate_ZemReal, ZemListAppendValue_ZemReal, items);
  }
  static std::vector<ZemReal> itemsOf(ZemList_ZemReal list) {
    return contents(ZemListGetData_ZemReal, ZemListGetCount_ZemReal, list);
  }
};

// NaN ties with every real, so the order is no strict weak order: the sort
// must still stay inside the list (AddressSanitizer watches) and keep its items.
TEST_F(RealList, SortWithNaNStaysInsideTheListAndKeepsEveryItem) {
  std::vector<ZemReal> items;
  // Every third item is NaN, 667 of the 2000. The others are scattered by the multiplication, 919
  // at i = 1 and 838 at i = 2, which gives the same disorder on every run.
  for (int i = 0; i < 2000; ++i) items.push_back(i % 3 == 0 ? NAN : static_cast<ZemReal>((i * 7919) % 1000));
  ZemList_ZemReal list = reals(items);
  ZemListSort_ZemReal(list);
  std::vector<ZemReal> sorted = itemsOf(list);
  const auto nanCount = [](const std::vector<ZemReal> &values) {
    return std::count_if(values.begin(), values.end(), [](ZemReal value) { return isnan(value); });
  };
  // NaN is unequal even to itself, so comparing the vectors whole would fail on a correct result.
  // The NaNs are counted and the numbers compared separately.
  EXPECT_EQ(nanCount(sorted), nanCount(items));
  // Works on its own copy, so erasing and sorting leave the vectors outside as they are. Where the
  // NaNs made the sort leave numbers out of order, that is not held against it.
  const auto numbers = [](std::vector<ZemReal> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](ZemReal value) { return isnan(value); }),
                 values.end());
    std::sort(values.begin(), values.end());
    return values;
  };
  EXPECT_EQ(numbers(sorted), numbers(items));

  // Without NaN the order is a proper one, and the exact result can be asked for, with the
  // infinities at the ends.
  ZemList_ZemReal plain = reals({3, -1, 2.5, INFINITY, -INFINITY});
  ZemListSort_ZemReal(plain);
  EXPECT_EQ(itemsOf(plain), (std::vector<ZemReal>{-INFINITY, -1, 2.5, 3, INFINITY}));
}

// Under an order that is not even irreflexive a quicksort's unguarded scans
// leave the block; the sort must not (AddressSanitizer watches).
TEST_F(IntegerList, SortStaysInsideTheListUnderAnyDeterministicOrder) {
  // Equal items: every one is "less than" the pivot.
  std::vector<ZemOrderProbe> items(64, 5);
  // A single smaller item at the end of 64 equal ones, so that not every comparison has the same
  // answer in both directions.
  items.push_back(1);
  ZemList_ZemOrderProbe list = filled(ZemListCreate_ZemOrderProbe, ZemListAppendValue_ZemOrderProbe, items);
  ZemListSort_ZemOrderProbe(list);
  std::vector<ZemOrderProbe> sorted = contents(ZemListGetData_ZemOrderProbe, ZemListGetCount_ZemOrderProbe, list);
  // Both sides are put in order with the plain integer comparison. The probe's order promises no
  // particular arrangement, so only the set of items and their number are checked.
  std::sort(sorted.begin(), sorted.end());
  std::sort(items.begin(), items.end());
  EXPECT_EQ(sorted, items);
}

TEST_F(RealList, DuplicatesWithinTheToleranceGoAndNaNsStay) {
  // 1.000001 counts as equal to 1 and goes, as does the second 1. Each NaN equals nothing, not
  // even the other NaN, so both stay and four items remain.
  ZemList_ZemReal unique = keep(ZemListRemoveDuplicates_ZemReal(reals({1, 1.000001, 2, 1, NAN, NAN})));
  const std::vector<ZemReal> items = itemsOf(unique);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 2);
  EXPECT_TRUE(isnan(items[2]) && isnan(items[3]));
  // JSON has no number for NaN, so it is written as a string, and the reader turns that string
  // back into NaN.
  EXPECT_EQ(freedText(ZemList_ZemReal_getString(reals({1.5, NAN}))), "[1.5,\"nan\"]");
  EXPECT_TRUE(isnan(ZemListGetValue_ZemReal(keep(ZemList_ZemReal_makeFromString("[1.5,\"nan\"]")), 2)));
}

class ListSummary : public ListFixture {
 protected:
  // The list is kept by the fixture, and the summary's heap text is freed once it has been copied.
  std::string summaryOf(const std::vector<ZemSummaryProbe> &items) {
    return freedText(ZemList_ZemSummaryProbe_getSummary(
        filled(ZemListCreate_ZemSummaryProbe, ZemListAppendValue_ZemSummaryProbe, items)));
  }
  // Builds the expected rows as they are shown, without the heading and without the row that
  // stands for the rest.
  static std::string rows(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) text += "<li>" + item + "</li>";
    return text;
  }
};

TEST_F(ListSummary, ShowsAtMost20RowsAndNoRowOnceTheShownSummariesPass400Bytes) {
  const std::string x100(100, 'x'), x150(150, 'x');
  // The row that stands for all items not shown, whose text is a single ellipsis. It only appears
  // when an item is left over.
  const std::string more = "<li>\u2026</li>";
  struct Case {
    std::vector<ZemSummaryProbe> items;
    std::string expected;
  };
  // Each limit is tried from both sides. Twenty items fit exactly, and the twenty-first turns into
  // the ellipsis. Four summaries of 150 bytes have 0, 150, 300 and 450 before them, so the fourth
  // is left out. In the last case 399 bytes let the blank one in, and its own three spaces, not
  // the entity shown for them, bring the total to 402 and stop the rest.
  const Case cases[] = {
      {{}, "(empty list)"},
      {{1}, "List containing 1 item: <ul><li>x</li></ul>"},
      {{1, 2}, "List containing 2 items: <ul><li>x</li><li>xx</li></ul>"},
      {std::vector<ZemSummaryProbe>(20, 1),
       "List containing 20 items: <ul>" + rows(std::vector<std::string>(20, "x")) + "</ul>"},
      {std::vector<ZemSummaryProbe>(21, 1),
       "List containing 21 items: <ul>" + rows(std::vector<std::string>(20, "x")) + more + "</ul>"},
      // Totals before the rows: 0, 100, 200, 300, 400 (still shown), 500.
      {std::vector<ZemSummaryProbe>(7, 100),
       "List containing 7 items: <ul>" + rows(std::vector<std::string>(5, x100)) + more + "</ul>"},
      {std::vector<ZemSummaryProbe>(5, 100),
       "List containing 5 items: <ul>" + rows(std::vector<std::string>(5, x100)) + "</ul>"},
      {std::vector<ZemSummaryProbe>(4, 150),
       "List containing 4 items: <ul>" + rows(std::vector<std::string>(3, x150)) + more + "</ul>"},
      // Blank summaries (only spaces, or nothing) show as a space and still
      // count their bytes; a tab is text.
      {{-1, -3, -2}, "List containing 3 items: <ul><li>&nbsp;</li><li>&nbsp;</li><li>\t</li></ul>"},
      {{399, -1, 1, 1}, "List containing 4 items: <ul>" + rows({std::string(399, 'x')}) + "<li>&nbsp;</li>" + more +
                            "</ul>"},
  };
  // The number of items names the failing case, as the summaries themselves can be long.
  for (const Case &summary : cases) EXPECT_EQ(summaryOf(summary.items), summary.expected) << summary.items.size();
}

}  // namespace
