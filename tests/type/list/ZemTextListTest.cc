// A text list owns one reference to every text it stores: every path that
// stores a text takes it, every path that drops one gives it back.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/type/list/ListFixture.h"
#include "type/list/ZemList.h"

namespace {

std::vector<std::string> destroyed;

void recordAndFree(void *text) {
  destroyed.emplace_back(static_cast<char *>(text));
  free(text);
}

class TextList : public ListFixture {
 protected:
  void SetUp() override { destroyed.clear(); }

  // A text registered like the text type's, whose destruction is recorded.
  static ZemText text(const char *content) {
    char *copy = strdup(content);
    ZemRegister(copy, recordAndFree);
    return copy;
  }

  // The number of owners of a registered text that has at least one.
  static int owners(ZemText text) {
    const int count = ZemRetain(text) - 1;
    ZemRelease(text);
    return count;
  }

  // Not kept: tests that release the list themselves use it.
  static ZemList_ZemText textsOf(const std::vector<ZemText> &items) {
    ZemList_ZemText list = ZemListCreate_ZemText();
    for (ZemText item : items) ZemListAppendValue_ZemText(list, item);
    return list;
  }
};

TEST_F(TextList, EveryRemovalReleasesTheRemovedText) {
  ZemText a = text("a"), b = text("b"), c = text("c"), d = text("d"), e = text("e");
  ZemList_ZemText list = keep(textsOf({a, b, c, d, e}));
  for (ZemText item : {a, b, c, d, e}) EXPECT_EQ(owners(item), 1);

  ZemListRemoveFirstValue_ZemText(list);
  ZemListRemoveLastValue_ZemText(list);
  ZemListRemoveValue_ZemText(list, 2);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "e", "c"}));
  ZemListRemoveAll_ZemText(list);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "e", "c", "d", "b"}));
  EXPECT_EQ(ZemListGetCount_ZemText(list), 0u);
}

TEST_F(TextList, TheLastReleaseOfTheListReleasesItsTextsLastToFirst) {
  ZemList_ZemText list = textsOf({text("1"), text("2"), text("3")});
  ZemList_ZemText_retain(list);
  ZemList_ZemText_release(list);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"3", "2", "1"}));
}

TEST_F(TextList, SettingReplacesAndReleasesTheOldTextButKeepsTheSameOne) {
  ZemText old = text("old"), replacement = text("new");
  ZemList_ZemText list = keep(textsOf({old}));
  ZemListSetValue_ZemText(list, old, 1, false);
  EXPECT_EQ(owners(old), 1);
  EXPECT_TRUE(destroyed.empty());
  ZemListSetValue_ZemText(list, replacement, 1, false);
  EXPECT_EQ(destroyed, std::vector<std::string>{"old"});
  EXPECT_EQ(owners(replacement), 1);

  // Growing fills with null texts, which nothing retains or releases.
  ZemText far = text("far");
  ZemListSetValue_ZemText(list, far, 4, true);
  EXPECT_EQ(ZemListGetValue_ZemText(list, 2), nullptr);
  EXPECT_EQ(owners(far), 1);
  ZemListInsertValue_ZemText(list, text("inserted"), 0);
  ZemListPrependValue_ZemText(list, text("prepended"));
  EXPECT_EQ(ZemListGetCount_ZemText(list), 6u);
  ZemListRemoveAll_ZemText(list);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"old", "far", "new", "inserted", "prepended"}));
}

TEST_F(TextList, ADroppedTextIsNotRetained) {
  ZemText lost = text("lost");
  ZemListAppendValue_ZemText(nullptr, lost);
  ZemListSetValue_ZemText(keep(ZemListCreate_ZemText()), lost, 1, false);  // empty: nothing to replace
  // Its maker's retain is its only share: the release destroys it.
  EXPECT_EQ(ZemRetain(lost), 1);
  ZemRelease(lost);
  EXPECT_EQ(destroyed, std::vector<std::string>{"lost"});
}

TEST_F(TextList, CopiesSubsetsAndDeduplicatedListsTakeOneShareEach) {
  ZemText a = text("a"), b = text("b"), alsoA = text("a");
  ZemList_ZemText list = textsOf({a, b, alsoA});
  keep(ZemListCopy_ZemText(list));
  keep(ZemListSubset_ZemText(list, 2, 5));
  ZemList_ZemText unique = keep(ZemListRemoveDuplicates_ZemText(list));
  EXPECT_EQ(owners(a), 3);      // list, copy, unique
  EXPECT_EQ(owners(b), 4);      // list, copy, subset, unique
  EXPECT_EQ(owners(alsoA), 3);  // list, copy, subset
  ASSERT_EQ(ZemListGetCount_ZemText(unique), 2u);
  EXPECT_EQ(ZemListGetValue_ZemText(unique, 1), a);

  ZemList_ZemText_retain(list);
  ZemList_ZemText_release(list);
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(owners(b), 3);
}

TEST_F(TextList, TextsReadFromJsonBelongToTheList) {
  const size_t before = ZemHeap_getLiveCount();
  ZemList_ZemText list = ZemList_ZemText_makeFromString("[\"x\",1,null,\"y\"]");
  ASSERT_EQ(ZemListGetCount_ZemText(list), 4u);
  EXPECT_STREQ(ZemListGetValue_ZemText(list, 1), "x");
  EXPECT_EQ(ZemListGetValue_ZemText(list, 2), nullptr);
  EXPECT_EQ(owners(ZemListGetValue_ZemText(list, 4)), 1);
  EXPECT_EQ(freedText(ZemList_ZemText_getString(list)), "[\"x\",null,null,\"y\"]");
  ZemList_ZemText_retain(list);
  ZemList_ZemText_release(list);
  EXPECT_EQ(ZemHeap_getLiveCount(), before);
}

// Texts without a Unicode form and null texts tie with others in the order:
// sorting must stay inside the list and keep every text and its share.
TEST_F(TextList, SortKeepsEveryTextWhateverTheOrderSays) {
  std::vector<ZemText> items;
  const char *contents[] = {"b", "\xFF", "a", "\xC3", "c", "\xFE\xFF", "a"};
  for (int i = 0; i < 300; ++i) items.push_back(i % 5 == 0 ? nullptr : text(contents[i % 7]));
  ZemList_ZemText list = keep(textsOf(items));
  ZemListSort_ZemText(list);
  std::vector<ZemText> sorted(ZemListGetData_ZemText(list), ZemListGetData_ZemText(list) + 300);
  std::sort(sorted.begin(), sorted.end());
  std::sort(items.begin(), items.end());
  EXPECT_EQ(sorted, items);
  for (ZemText item : items)
    if (item) {
      EXPECT_EQ(owners(item), 1);
    }

  ZemList_ZemText plain = keep(textsOf({text("b"), nullptr, text("a")}));
  ZemListSort_ZemText(plain);
  EXPECT_STREQ(ZemListGetValue_ZemText(plain, 1), "a");
  EXPECT_STREQ(ZemListGetValue_ZemText(plain, 2), "b");
  EXPECT_EQ(ZemListGetValue_ZemText(plain, 3), nullptr);
}

}  // namespace
