// What every list type of the table does alike: making, appending, reading,
// the item layout, the JSON and string round trips and the summary.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/type/list/ListFixture.h"
#include "type/list/ZemList.h"

namespace {

// The operations of each list type, reached by a tag (element types may share
// a C++ type, as reals and times do).
#define LIST_TAG(T, ORDER, ITEMS)                                                                  \
  struct Tag_##T {                                                                                 \
    using Item = T;                                                                                \
    using List = ZemList_##T;                                                                      \
    static List create() { return ZemListCreate_##T(); }                                           \
    static void append(List list, Item item) { ZemListAppendValue_##T(list, item); }               \
    static uint64_t count(List list) { return ZemListGetCount_##T(list); }                         \
    static Item get(List list, uint64_t index) { return ZemListGetValue_##T(list, index); }        \
    static Item *data(List list) { return ZemListGetData_##T(list); }                              \
    static json_object *json(List list) { return ZemList_##T##_getJson(list); }                    \
    static List fromJson(json_object *json) { return ZemList_##T##_makeFromJson(json); }           \
    static char *string(List list) { return ZemList_##T##_getString(list); }                       \
    static List fromString(const char *text) { return ZemList_##T##_makeFromString(text); }        \
    static char *summary(List list) { return ZemList_##T##_getSummary(list); }                     \
    static char *itemSummary(Item item) { return T##_getSummary(item); }                           \
    static char *itemString(Item item) { return T##_getString(item); }                             \
    static Item itemDefault() { return T##_makeFromJson(nullptr); }                                \
  };
// One tag is made for each row of the table, whose order and items columns are not used here. A
// new row brings its tag along and joins the typed tests by itself, but it also needs a Samples
// specialisation: the general template is only declared, so the build stops without one.
ZEM_LIST_TYPES(LIST_TAG)

// Three distinct items of each element type and the width of an item.
template <typename Tag>
struct Samples;
template <>
struct Samples<Tag_ZemBoolean> {
  static constexpr size_t width = 8;
  // Only two values exist, so the first comes again; neighbours still differ, so items shifted by
  // one place are noticed.
  static std::vector<ZemBoolean> make() { return {1, 0, 1}; }
};
template <>
struct Samples<Tag_ZemInteger> {
  static constexpr size_t width = 8;
  // The lowest 64-bit integer is included because its magnitude does not fit a signed 64-bit
  // number, which a careless reader of digits would trip over.
  static std::vector<ZemInteger> make() { return {5, -7, INT64_MIN}; }
};
template <>
struct Samples<Tag_ZemReal> {
  static constexpr size_t width = 8;
  // JSON has no number for infinity, and 1e-300 is lost if it is written with a fixed number of
  // decimals.
  static std::vector<ZemReal> make() { return {1.5, -INFINITY, 1e-300}; }
};
template <>
struct Samples<Tag_ZemText> {
  static constexpr size_t width = 8;
  // These are heap values, unlike the other samples, and nothing holds them yet: SetUp has to keep
  // them. They cover a character special to HTML, the empty text and a two-byte UTF-8 character.
  static std::vector<ZemText> make() { return {ZemText_make("a<b"), ZemText_make(""), ZemText_make("\xC3\xA9")}; }
};
template <>
struct Samples<Tag_ZemTextCase> {
  static constexpr size_t width = 4;
  static std::vector<ZemTextCase> make() { return {ZemTextCase_Upper, ZemTextCase_Lower, ZemTextCase_Sentence}; }
};
template <>
struct Samples<Tag_ZemPoint2d> {
  static constexpr size_t width = 8;
  static std::vector<ZemPoint2d> make() { return {{1.5, -2}, {INFINITY, 0}, {0, 1e-20f}}; }
};
template <>
struct Samples<Tag_ZemPoint3d> {
  // Twelve bytes means that the three coordinates are packed, without padding to sixteen.
  static constexpr size_t width = 12;
  static std::vector<ZemPoint3d> make() { return {{1.5, -2, 3}, {0, 0, 0}, {-1e20f, 0.25, 7}}; }
};
template <>
struct Samples<Tag_ZemPoint4d> {
  static constexpr size_t width = 16;
  static std::vector<ZemPoint4d> make() { return {{1, 2, 3, 4}, {0, -INFINITY, 0.5, 0}, {9, 8, 7, 6}}; }
};
template <>
struct Samples<Tag_ZemColor> {
  static constexpr size_t width = 16;
  // Components below 0, above 1 and infinite are included, so a form that clamped colours to the
  // usual range would fail the round trip.
  static std::vector<ZemColor> make() { return {{1, 0.5, 0, 1}, {0, 0, 0, 0}, {2, -1, 0.25, INFINITY}}; }
};
template <>
struct Samples<Tag_ZemBlurShape> {
  static constexpr size_t width = 4;
  static std::vector<ZemBlurShape> make() { return {ZemBlurShape_Disc, ZemBlurShape_Gaussian, ZemBlurShape_Box}; }
};
template <>
struct Samples<Tag_ZemSizingMode> {
  static constexpr size_t width = 4;
  static std::vector<ZemSizingMode> make() { return {ZemSizingMode_Fill, ZemSizingMode_Stretch, ZemSizingMode_Fit}; }
};
template <>
struct Samples<Tag_ZemBlendMode> {
  static constexpr size_t width = 4;
  static std::vector<ZemBlendMode> make() { return {ZemBlendMode_Power, ZemBlendMode_Normal, ZemBlendMode_Screen}; }
};
template <>
struct Samples<Tag_ZemImageColorDepth> {
  static constexpr size_t width = 4;
  static std::vector<ZemImageColorDepth> make() {
    return {ZemImageColorDepth_32, ZemImageColorDepth_8, ZemImageColorDepth_16};
  }
};
template <>
struct Samples<Tag_ZemImageWrapMode> {
  static constexpr size_t width = 4;
  static std::vector<ZemImageWrapMode> make() {
    return {ZemImageWrapMode_Mirror, ZemImageWrapMode_None, ZemImageWrapMode_Repeat};
  }
};
template <>
struct Samples<Tag_ZemTimeUnit> {
  static constexpr size_t width = 4;
  static std::vector<ZemTimeUnit> make() { return {ZemTimeUnit_Second, ZemTimeUnit_Millennium, ZemTimeUnit_WeekMonday}; }
};
template <>
struct Samples<Tag_ZemTime> {
  static constexpr size_t width = 8;
  static std::vector<ZemTime> make() { return {4.5e8, -0.5, 0}; }
};

// Each row expands to a comma and a tag, so the whole table becomes a list that begins with a
// comma.
#define LIST_TAG_NAME(T, ORDER, ITEMS) , Tag_##T
// Takes up the void in front of that leading comma: TagsAfter<void, Tag_ZemBoolean,
// Tag_ZemInteger> gives Types<Tag_ZemBoolean, Tag_ZemInteger>.
template <typename Ignored, typename... Tags>
using TagsAfter = ::testing::Types<Tags...>;
using Instances = TagsAfter<void ZEM_LIST_TYPES(LIST_TAG_NAME)>;

template <typename Tag>
class EveryList : public ListFixture {
 protected:
  using Item = typename Tag::Item;

  void SetUp() override {
    // The fixture's live count is taken when the object is constructed, before this call, so texts
    // made here have to be released again by the end of the test.
    samples = Samples<Tag>::make();
    // Heap items (texts) are kept by the fixture like the lists.
    if constexpr (std::is_pointer_v<Item>)
      for (Item item : samples) keep(item);
  }

  // Comparing bytes works for structures without an equality operator and is stricter than a
  // tolerance. For texts it compares the pointers, so it asks for the very same heap value, not
  // for equal characters.
  static bool sameBytes(Item a, Item b) { return memcmp(&a, &b, sizeof(Item)) == 0; }
  static std::string stringOf(Item item) { return freedText(Tag::itemString(item)); }

  // Hides the fixture's template of the same name, since the tag already knows the functions to
  // call. The list takes the samples in order, so item n is samples[n - 1].
  typename Tag::List filled() {
    typename Tag::List list = keep(Tag::create());
    for (Item item : samples) Tag::append(list, item);
    return list;
  }

  std::vector<Item> samples;
};
TYPED_TEST_SUITE(EveryList, Instances);

TYPED_TEST(EveryList, HoldsItsItemsSideBySideInTheirOwnLayout) {
  using Tag = TypeParam;
  // Checked while compiling. Items lie next to each other at this distance, so a changed element
  // layout is noticed before any test runs.
  static_assert(sizeof(typename Tag::Item) == Samples<Tag>::width);
  const auto list = this->filled();
  ASSERT_EQ(Tag::count(list), 3u);
  const auto *data = Tag::data(list);
  // The accessor counts from 1 and the raw block from 0, and both have to lead to the same item.
  for (uint64_t index = 1; index <= 3; ++index) {
    EXPECT_TRUE(this->sameBytes(Tag::get(list, index), this->samples[index - 1])) << index;
    EXPECT_TRUE(this->sameBytes(data[index - 1], this->samples[index - 1])) << index;
  }
  // With nothing to clamp to, an empty list gives the element's default, which is what its JSON
  // reader makes of null. A null list gives the same.
  EXPECT_TRUE(this->sameBytes(Tag::get(this->keep(Tag::create()), 1), Tag::itemDefault()));
  EXPECT_TRUE(this->sameBytes(Tag::get(nullptr, 1), Tag::itemDefault()));
}

TYPED_TEST(EveryList, JsonAndStringFormsReadBackToTheSameItems) {
  using Tag = TypeParam;
  const auto list = this->filled();
  json_object *json = Tag::json(list);
  const auto fromJson = this->keep(Tag::fromJson(json));
  // The JSON is dropped before the new list is read, so that list may not lean on it.
  json_object_put(json);
  const std::string text = freedText(Tag::string(list));
  const auto fromString = this->keep(Tag::fromString(text.c_str()));
  // Items are compared by their string forms and not by bytes, because a text that was read back
  // may be a different heap value with the same characters.
  for (const auto copy : {fromJson, fromString}) {
    ASSERT_EQ(Tag::count(copy), 3u) << text;
    for (uint64_t index = 1; index <= 3; ++index)
      EXPECT_EQ(this->stringOf(Tag::get(copy, index)), this->stringOf(this->samples[index - 1])) << text;
  }
  // The list's text is exactly the items' own strings between brackets, joined by commas without
  // spaces.
  EXPECT_EQ(text, "[" + this->stringOf(this->samples[0]) + "," + this->stringOf(this->samples[1]) + "," +
                      this->stringOf(this->samples[2]) + "]");
}

TYPED_TEST(EveryList, SummaryListsTheItemSummaries) {
  using Tag = TypeParam;
  // No row is started once the summaries shown pass 400 bytes (a colour's is longer).
  std::string rows;
  // Counts the bytes of the summaries alone, without the row tags around them.
  size_t shown = 0;
  for (auto item : this->samples) {
    // The total is tested before a row and never within one, so the row that crosses the limit is
    // still shown whole. Exactly 400 lets another row through.
    if (shown > 400) {
      rows += "<li>…</li>";
      break;
    }
    const std::string summary = freedText(Tag::itemSummary(item));
    rows += "<li>" + summary + "</li>";
    shown += summary.size();
  }
  // The heading counts the items of the list, not the rows shown, so it says 3 even when the rows
  // are cut short.
  EXPECT_EQ(freedText(Tag::summary(this->filled())), "List containing 3 items: <ul>" + rows + "</ul>");
  EXPECT_EQ(freedText(Tag::summary(this->keep(Tag::create()))), "(empty list)");
}

}  // namespace
