#pragma once

// Lists made in a test are kept (retained) by the fixture and released at its
// end, when the heap registry must hold no more values than before the test:
// a leaked or doubly released list or text shows there.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/heap/ZemHeap.h"
#include "tests/support/FreedText.h"
#include "type/list/ZemList.h"

class ListFixture : public ::testing::Test {
 protected:
  // Retains list (when not null) until the end of the test and returns it.
  template <typename List>
  List keep(List list) {
    if (list) {
      ZemRetain(list);
      kept.push_back(list);
    }
    return list;
  }

  // A kept list made by create and filled by append.
  template <typename List, typename Item>
  List filled(List (*create)(void), void (*append)(List, Item), const std::vector<Item> &items) {
    List list = keep(create());
    for (Item item : items) append(list, item);
    return list;
  }

  // A list's items, read from its block.
  template <typename List, typename Item>
  static std::vector<Item> contents(Item *(*getData)(List), uint64_t (*getCount)(List), List list) {
    const Item *data = getData(list);
    return std::vector<Item>(data, data + getCount(list));
  }

  ZemList_ZemInteger integers(const std::vector<ZemInteger> &items) {
    return filled(ZemListCreate_ZemInteger, ZemListAppendValue_ZemInteger, items);
  }
  static std::vector<ZemInteger> itemsOf(ZemList_ZemInteger list) {
    return contents(ZemListGetData_ZemInteger, ZemListGetCount_ZemInteger, list);
  }


  void TearDown() override {
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) ZemRelease(*it);
    EXPECT_EQ(ZemHeap_getLiveCount(), liveBefore);
  }

 private:
  const size_t liveBefore = ZemHeap_getLiveCount();
  std::vector<const void *> kept;
};
