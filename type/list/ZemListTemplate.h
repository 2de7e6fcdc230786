#pragma once

// The one implementation behind every list type, and ZEM_LIST_DEFINE, which
// binds it to an element type and emits that list type's exported operations
// (declared by ZEM_LIST_DECLARE in type/list/ZemList.h, where the operations'
// contracts are written down). Include only where list types are defined.
//
// A list is a record registered with the heap registry, holding one
// contiguous block of items in the element type's own layout. Operations take
// no locks: callers serialise the use of one list. Nothing here throws: a
// block that cannot grow leaves the list as it was.

#include <json-c/json.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "platform/heap/ZemHeap.h"
#include "type/ZemInteger.h"
#include "type/ZemText.h"
#include "type/ZemValueType.h"

namespace ZemListTemplate {

// The record behind a handle; ZemList_T_struct derives from it.
template <typename Item>
struct Storage {
  Item *items;        // malloc'd, capacity items; null while nothing was reserved
  uint64_t count;     // items in use, from items[0]
  uint64_t capacity;  // items the block can hold
};

// Names given to the heap registry, per list type.
struct Names {
  const char *source;  // "ZemList_" + element type
  const char *create, *createWithCount, *copy, *subset, *removeDuplicates;
};

// Joins the summaries of the first rowCount items of a list of count items
// into the list's summary (null items count as empty): the part of the
// summary that does not depend on the element type.
char *summaryOfRows(uint64_t count, char *const *rows, uint64_t rowCount);

// Traits (made by ZEM_LIST_DEFINE) supply: Item, Record, names, the element
// operations makeFromJson, getJson and getSummary, retain and release of an
// item (no-ops unless the list owns its items), and for ordered element types
// areEqual and isLessThan.
template <typename Traits>
class List {
 public:
  using Item = typename Traits::Item;
  using Record = typename Traits::Record;
  static_assert(std::is_trivially_copyable_v<Item>, "items are moved as bytes");

  static Record *create() { return registered(allocate(), Traits::names.create, 154, "l"); }

  static Record *createWithCount(uint64_t count, Item item) {
    Record *list = allocate();
    if (!list || !reserve(list, count)) {
      discard(list);
      return nullptr;
    }
    std::fill_n(list->items, count, item);
    list->count = count;
    return registeredOwning(list, Traits::names.createWithCount, 161, "l");
  }

  static Record *copy(Record *list) {
    if (!list) return nullptr;
    return copyOf(list->items, list->count, Traits::names.copy, 173);
  }

  static uint64_t getCount(Record *list) { return list ? list->count : 0; }

  static Item getValue(Record *list, uint64_t index) {
    if (!list || list->count == 0) return Traits::makeFromJson(nullptr);
    return list->items[clamped(list, index)];
  }

  static Item *getData(Record *list) { return list && list->count ? list->items : nullptr; }

  static void setValue(Record *list, Item item, uint64_t index, bool expand) {
    if (!list) return;
    const uint64_t position = index ? index - 1 : 0;
    if (expand && position >= list->count) {
      // The items in between are all-zero (null texts, not retained).
      if (position == UINT64_MAX || !reserve(list, position + 1)) return;
      memset(static_cast<void *>(list->items + list->count), 0, (position - list->count) * sizeof(Item));
      list->items[position] = item;
      list->count = position + 1;
      Traits::retain(item);
      return;
    }
    if (list->count == 0) return;
    Item &slot = list->items[clamped(list, index)];
    const Item replaced = slot;
    slot = item;
    // Retained before the old one is released: setting the item already there keeps it alive.
    Traits::retain(item);
    Traits::release(replaced);
  }

  static void insertValue(Record *list, Item item, uint64_t index) {
    if (!list) return;
    if (index > list->count) return appendValue(list, item);
    if (!reserve(list, list->count + 1)) return;
    const uint64_t position = index ? index - 1 : 0;
    memmove(static_cast<void *>(list->items + position + 1), list->items + position,
            (list->count - position) * sizeof(Item));
    list->items[position] = item;
    ++list->count;
    Traits::retain(item);
  }

  static void appendValue(Record *list, Item item) {
    if (list && append(list, item)) Traits::retain(item);
  }

  static void prependValue(Record *list, Item item) { insertValue(list, item, 1); }

  static void exchangeValues(Record *list, uint64_t indexA, uint64_t indexB) {
    if (!list || list->count == 0) return;
    std::swap(list->items[clamped(list, indexA)], list->items[clamped(list, indexB)]);
  }

  static void sort(Record *list) {
    if (!list || list->count < 2) return;
    // The element orders of NaN reals, undecodable texts and points that tie
    // with everything are no strict weak order, under which std::sort may run
    // off the block; a merge sort stays inside it with any deterministic one.
    std::stable_sort(list->items, list->items + list->count, Traits::isLessThan);
  }

  static bool areEqual(Record *a, Record *b) {
    if (a == b) return true;
    if (!a || !b || a->count != b->count) return false;
    for (uint64_t i = 0; i < a->count; ++i)
      if (!Traits::areEqual(a->items[i], b->items[i])) return false;
    return true;
  }

  static bool isLessThan(Record *a, Record *b) {
    if (!a || !b) return !a && b;
    if (a->count != b->count) return a->count < b->count;
    for (uint64_t i = 0; i < a->count; ++i) {
      if (Traits::isLessThan(a->items[i], b->items[i])) return true;
      if (Traits::isLessThan(b->items[i], a->items[i])) return false;
    }
    return false;
  }

  static void shuffle(Record *list, double chaos) {
    if (!list || list->count == 0) return;
    const double share = isnan(chaos) ? 0 : std::clamp(chaos, 0.0, 1.0);
    const auto last = static_cast<ZemInteger>(list->count - 1);
    for (uint64_t i = 0; static_cast<double>(list->count) * share > static_cast<double>(i); ++i) {
      const auto j = static_cast<uint64_t>(ZemInteger_random(static_cast<ZemInteger>(i), last));
      std::swap(list->items[i], list->items[j]);
    }
  }

  static void reverse(Record *list) {
    if (list) std::reverse(list->items, list->items + list->count);
  }

  // The items start to start + count - 1 (1-based) cut to the list; null when
  // that window is empty.
  static Record *subset(Record *list, int64_t start, int64_t count) {
    if (!list || list->count == 0) return nullptr;
    // 128-bit arithmetic: the window's ends may lie far outside 64 bits.
    const __int128 first = std::max<__int128>(__int128(start) - 1, 0);
    const __int128 last = std::min<__int128>(__int128(start) + count - 2, __int128(list->count) - 1);
    if (first > last) return nullptr;
    return copyOf(list->items + static_cast<uint64_t>(first), static_cast<uint64_t>(last - first + 1),
                  Traits::names.subset, 435);
  }

  // The first occurrence of every group of equal items, in list order.
  static Record *removeDuplicates(Record *list) {
    if (!list || list->count == 0) return nullptr;
    Record *kept = allocate();
    if (!kept) return nullptr;
    for (uint64_t i = 0; i < list->count; ++i) {
      const Item candidate = list->items[i];
      const bool seen = std::any_of(kept->items, kept->items + kept->count,
                                    [&](Item item) { return Traits::areEqual(candidate, item); });
      if (!seen && !append(kept, candidate)) {
        discard(kept);
        return nullptr;
      }
    }
    return registeredOwning(kept, Traits::names.removeDuplicates, 456, "newList");
  }

  static void removeFirstValue(Record *list) {
    if (list && list->count) removeAt(list, 0);
  }

  static void removeLastValue(Record *list) {
    if (list && list->count) removeAt(list, list->count - 1);
  }

  static void removeAll(Record *list) {
    if (!list) return;
    while (list->count) Traits::release(list->items[--list->count]);
  }

  static void removeValue(Record *list, uint64_t index) {
    if (list && index >= 1 && index <= list->count) removeAt(list, index - 1);
  }

  // A new list of the array's elements, read by the element type; any other
  // JSON gives an empty list. Never null unless memory runs out.
  static Record *makeFromJson(json_object *json) {
    Record *list = create();
    if (!json_object_is_type(json, json_type_array)) return list;
    const size_t length = json_object_array_length(json);
    for (size_t i = 0; i < length; ++i) appendValue(list, Traits::makeFromJson(json_object_array_get_idx(json, i)));
    return list;
  }

  static json_object *getJson(Record *list) {
    json_object *array = json_object_new_array();
    for (uint64_t i = 0; i < getCount(list); ++i) json_object_array_add(array, Traits::getJson(list->items[i]));
    return array;
  }

  static Record *makeFromString(const char *json) { return ZemValue_makeFromString(json, makeFromJson); }

  static char *getString(Record *list) { return ZemValue_printAndRelease(getJson(list)); }

  // "List containing N item(s): <ul>" and a row per item, at most 20 rows and
  // no row started once the item summaries shown exceed 400 bytes.
  static char *getSummary(Record *list) {
    if (getCount(list) == 0) return strdup("(empty list)");
    constexpr uint64_t maxRows = 20;
    constexpr size_t maxShownBytes = 400;
    char *rows[maxRows] = {};
    uint64_t rowCount = 0;
    size_t shownBytes = 0;
    while (rowCount < list->count && rowCount < maxRows && shownBytes <= maxShownBytes) {
      rows[rowCount] = Traits::getSummary(list->items[rowCount]);
      shownBytes += rows[rowCount] ? strlen(rows[rowCount]) : 0;
      ++rowCount;
    }
    char *summary = summaryOfRows(list->count, rows, rowCount);
    for (uint64_t i = 0; i < rowCount; ++i) free(rows[i]);
    return summary;
  }

  static void retain(Record *list) { ZemRetain(list); }
  static void release(Record *list) { ZemRelease(list); }

 private:
  static Record *allocate() { return static_cast<Record *>(calloc(1, sizeof(Record))); }

  // The destroy function given to the heap registry: owned items are released
  // last to first.
  static void destroy(void *pointer) {
    auto *list = static_cast<Record *>(pointer);
    if (!list) return;
    removeAll(list);
    free(list->items);
    free(list);
  }

  // Frees a list that was never registered (its items were never retained).
  static void discard(Record *list) {
    if (!list) return;
    free(list->items);
    free(list);
  }

  static Record *registered(Record *list, const char *function, unsigned line, const char *variable) {
    if (list) ZemRegisterF(list, destroy, Traits::names.source, line, function, variable);
    return list;
  }

  // Registers a list filled without retains, then takes its share of every item.
  static Record *registeredOwning(Record *list, const char *function, unsigned line, const char *variable) {
    registered(list, function, line, variable);
    for (uint64_t i = 0; i < list->count; ++i) Traits::retain(list->items[i]);
    return list;
  }

  static Record *copyOf(const Item *items, uint64_t count, const char *function, unsigned line) {
    Record *list = allocate();
    if (!list || !reserve(list, count)) {
      discard(list);
      return nullptr;
    }
    std::copy_n(items, count, list->items);
    list->count = count;
    return registeredOwning(list, function, line, "newList");
  }

  // 0-based position of a 1-based index: 0 gives item 1, beyond the end the last item.
  static uint64_t clamped(Record *list, uint64_t index) {
    return index == 0 ? 0 : std::min(index, list->count) - 1;
  }

  // Makes room for count items; false (nothing changed) when the size does
  // not fit in memory or the block cannot grow.
  static bool reserve(Record *list, uint64_t count) {
    if (count <= list->capacity) return true;
    constexpr uint64_t maxCount = PTRDIFF_MAX / sizeof(Item);
    if (count > maxCount) return false;
    // Doubling keeps appends amortised constant time.
    const uint64_t doubled = list->capacity > maxCount / 2 ? maxCount : list->capacity * 2;
    for (uint64_t capacity : {std::max<uint64_t>({count, doubled, 4}), count}) {
      if (void *items = realloc(list->items, capacity * sizeof(Item))) {
        list->items = static_cast<Item *>(items);
        list->capacity = capacity;
        return true;
      }
    }
    return false;
  }

  // Appends without taking a share of the item.
  static bool append(Record *list, Item item) {
    if (!reserve(list, list->count + 1)) return false;
    list->items[list->count++] = item;
    return true;
  }

  static void removeAt(Record *list, uint64_t position) {
    const Item removed = list->items[position];
    memmove(static_cast<void *>(list->items + position), list->items + position + 1,
            (list->count - position - 1) * sizeof(Item));
    --list->count;
    Traits::release(removed);
  }
};

}  // namespace ZemListTemplate

// Defines the list type of element type T: its record ZemList_T_struct, its
// traits, its module details and every operation that ZEM_LIST_DECLARE
// declares. The list types of ZemListTypes.h are defined in ZemList.cc; a list
// type whose element type lives in another library declares itself with
// ZEM_LIST_DECLARE in a header of that library and is defined there with this
// macro, where operations of its own can use ZemListOf_T (the bound template). ORDER is `ordered` (T has areEqual and isLessThan: the list gets
// Sort, areEqual, isLessThan and RemoveDuplicates) or `unordered`; ITEMS is
// `owned` (the list holds one T_retain of every item it stores, as for texts)
// or `values` (items are plain values).
#define ZEM_LIST_DEFINE(T, ORDER, ITEMS)                                                                           \
  struct ZemList_##T##_struct : ZemListTemplate::Storage<T> {};                                                   \
  namespace {                                                                                                     \
  struct ZemListTraits_##T {                                                                                      \
    using Item = T;                                                                                               \
    using Record = ZemList_##T##_struct;                                                                          \
    static constexpr ZemListTemplate::Names names = {                                                             \
        "ZemList_" #T,       "ZemListCreate_" #T, "ZemListCreateWithCount_" #T, "ZemListCopy_" #T,                 \
        "ZemListSubset_" #T, "ZemListRemoveDuplicates_" #T};                                                      \
    static T makeFromJson(json_object *json) { return T##_makeFromJson(json); }                                   \
    static json_object *getJson(T item) { return T##_getJson(item); }                                             \
    static char *getSummary(T item) { return T##_getSummary(item); }                                              \
    ZEM_LIST_ITEMS_##ITEMS(T)                                                                                     \
    ZEM_LIST_COMPARATORS_##ORDER(T)                                                                               \
  };                                                                                                              \
  using ZemListOf_##T = ZemListTemplate::List<ZemListTraits_##T>;                                                 \
  }                                                                                                               \
  ZEM_MODULE_DETAILS(ZemList_##T, "{ \"title\" : \"List of " #T " elements\", \"keywords\" : [ ], "               \
                                  "\"version\" : \"1.0.0\", \"dependencies\" : [ \"ZemInteger\", \"" #T "\" ] }"); \
  ZemList_##T ZemList_##T##_makeFromJson(json_object *json) { return ZemListOf_##T::makeFromJson(json); }         \
  ZemList_##T ZemListCreate_##T(void) { return ZemListOf_##T::create(); }                                         \
  void ZemListAppendValue_##T(ZemList_##T list, T item) { ZemListOf_##T::appendValue(list, item); }               \
  json_object *ZemList_##T##_getJson(ZemList_##T list) { return ZemListOf_##T::getJson(list); }                   \
  uint64_t ZemListGetCount_##T(ZemList_##T list) { return ZemListOf_##T::getCount(list); }                        \
  T ZemListGetValue_##T(ZemList_##T list, uint64_t index) { return ZemListOf_##T::getValue(list, index); }        \
  char *ZemList_##T##_getSummary(ZemList_##T list) { return ZemListOf_##T::getSummary(list); }                    \
  ZemList_##T ZemListCreateWithCount_##T(uint64_t count, T item) {                                                \
    return ZemListOf_##T::createWithCount(count, item);                                                           \
  }                                                                                                               \
  ZemList_##T ZemListCopy_##T(ZemList_##T list) { return ZemListOf_##T::copy(list); }                             \
  T *ZemListGetData_##T(ZemList_##T list) { return ZemListOf_##T::getData(list); }                                \
  void ZemListSetValue_##T(ZemList_##T list, T item, uint64_t index, bool expand) {                               \
    ZemListOf_##T::setValue(list, item, index, expand);                                                           \
  }                                                                                                               \
  void ZemListInsertValue_##T(ZemList_##T list, T item, uint64_t index) {                                         \
    ZemListOf_##T::insertValue(list, item, index);                                                                \
  }                                                                                                               \
  void ZemListPrependValue_##T(ZemList_##T list, T item) { ZemListOf_##T::prependValue(list, item); }             \
  void ZemListExchangeValues_##T(ZemList_##T list, uint64_t indexA, uint64_t indexB) {                            \
    ZemListOf_##T::exchangeValues(list, indexA, indexB);                                                          \
  }                                                                                                               \
  ZEM_LIST_ORDER_OPERATIONS_##ORDER(T)                                                                            \
  void ZemListShuffle_##T(ZemList_##T list, double chaos) { ZemListOf_##T::shuffle(list, chaos); }                \
  void ZemListReverse_##T(ZemList_##T list) { ZemListOf_##T::reverse(list); }                                     \
  ZemList_##T ZemListSubset_##T(ZemList_##T list, int64_t start, int64_t count) {                                 \
    return ZemListOf_##T::subset(list, start, count);                                                             \
  }                                                                                                               \
  void ZemListRemoveFirstValue_##T(ZemList_##T list) { ZemListOf_##T::removeFirstValue(list); }                   \
  void ZemListRemoveLastValue_##T(ZemList_##T list) { ZemListOf_##T::removeLastValue(list); }                     \
  void ZemListRemoveAll_##T(ZemList_##T list) { ZemListOf_##T::removeAll(list); }                                 \
  void ZemListRemoveValue_##T(ZemList_##T list, uint64_t index) { ZemListOf_##T::removeValue(list, index); }      \
  ZemList_##T ZemList_##T##_makeFromString(const char *json) { return ZemListOf_##T::makeFromString(json); }      \
  char *ZemList_##T##_getString(ZemList_##T list) { return ZemListOf_##T::getString(list); }                      \
  void ZemList_##T##_retain(ZemList_##T list) { ZemListOf_##T::retain(list); }                                    \
  void ZemList_##T##_release(ZemList_##T list) { ZemListOf_##T::release(list); }

// Item ownership of the traits.
#define ZEM_LIST_ITEMS_values(T) \
  static void retain(T) {}       \
  static void release(T) {}
#define ZEM_LIST_ITEMS_owned(T)                     \
  static void retain(T item) { T##_retain(item); } \
  static void release(T item) { T##_release(item); }

// Element comparisons of the traits.
#define ZEM_LIST_COMPARATORS_ordered(T)                                 \
  static bool areEqual(T a, T b) { return T##_areEqual(a, b); }         \
  static bool isLessThan(T a, T b) { return T##_isLessThan(a, b); }
#define ZEM_LIST_COMPARATORS_unordered(T)

// The four operations that need the element order.
#define ZEM_LIST_ORDER_OPERATIONS_ordered(T)                                                                 \
  void ZemListSort_##T(ZemList_##T list) { ZemListOf_##T::sort(list); }                                      \
  bool ZemList_##T##_areEqual(ZemList_##T a, ZemList_##T b) { return ZemListOf_##T::areEqual(a, b); }        \
  bool ZemList_##T##_isLessThan(ZemList_##T a, ZemList_##T b) { return ZemListOf_##T::isLessThan(a, b); }    \
  ZemList_##T ZemListRemoveDuplicates_##T(ZemList_##T list) { return ZemListOf_##T::removeDuplicates(list); }
#define ZEM_LIST_ORDER_OPERATIONS_unordered(T)
