#pragma once

// The list types: for each element type T of type/list/ZemListTypes.h, the
// list type ZemList_T, a reference-counted sequence of T indexed from 1.
//
// The handle ZemList_T points to an incomplete record; null is accepted by
// every operation and stands for no list, which is not the same as an empty
// list. Items lie side by side in one block in the element type's own layout.
//
// Ownership: a list made by an operation (Create, CreateWithCount, Copy,
// Subset, RemoveDuplicates, makeFromJson, makeFromString) is registered with
// the heap registry with no owner; whoever keeps it retains it
// (ZemList_T_retain or ZemRetain) and releases it when done. A list of owned
// items (texts) holds one reference to every non-null item it stores and
// releases it when it drops the item; items read from it are lent.
//
// Threads: no locks and no shared state; operations that read may run
// together, but an editing operation must not overlap any other use of the
// same list.
//
// Failure: operations never log or fail. Indices out of range are clamped or
// ignored as stated; a list that cannot grow (memory, or a size that does
// not fit) is left as it was, and a list that cannot be made is null.
//
// Index rules (1-based; N is the count):
//   GetValue, ExchangeValues, SetValue: index 0 means item 1, an index beyond
//   N means item N. GetValue of no list or an empty list gives the element
//   type's T_makeFromJson(null).
//   SetValue with expand: an index beyond N (or index 0 of an empty list)
//   first grows the list to max(index, 1) items, the new ones all-zero.
//   InsertValue: the item becomes item max(index, 1); beyond N it is appended.
//   RemoveValue: only 1 to N remove; other indices do nothing.
//
// Operations of ZemList_T:
//   makeFromJson(json)        new list of a JSON array's elements read with
//                             T_makeFromJson; any other JSON: an empty list
//   Create()                  new empty list
//   AppendValue(list, item)   after the last item
//   getJson(list)             new JSON array of T_getJson of each item (empty
//                             for no list); the caller releases it
//   GetCount(list)            number of items; 0 for no list
//   GetValue(list, index)     the item, by the index rules
//   getSummary(list)          malloc'd display text, freed by the caller:
//                             "(empty list)", or "List containing N item(s):
//                             <ul>" with "<li>summary</li>" rows (a blank
//                             summary shows as "&nbsp;"), at most 20 rows and
//                             none started once the shown summaries exceed
//                             400 bytes, "<li>…</li>" when items were left
//                             out, then "</ul>"
//   CreateWithCount(n, item)  new list of n copies of item
//   Copy(list)                new list of the same items; null for no list
//   GetData(list)             the item block, item 1 first, to read or write
//                             in place; null for no list or an empty one;
//                             valid until the count next changes
//   SetValue(list, item, index, expand)   replaces an item (see index rules)
//   InsertValue(list, item, index), PrependValue(list, item)
//   ExchangeValues(list, indexA, indexB)  swaps two items
//   Shuffle(list, chaos)      for i from 0 while N * chaos > i swaps item i
//                             with one drawn from i to the end (0-based):
//                             chaos 1 is a full shuffle, 0, below 0 and NaN
//                             change nothing, above 1 counts as 1
//   Reverse(list)
//   Subset(list, start, count) new list of the items start to
//                             start + count - 1 cut to 1..N; null when no
//                             item is left, and for no list or an empty one
//   RemoveFirstValue, RemoveLastValue, RemoveAll, RemoveValue(list, index)
//   makeFromString(json)      makeFromJson of the parsed text; text that is
//                             not JSON gives an empty list
//   getString(list)           malloc'd plain JSON text ("[1,2,3]")
//   retain(list), release(list)   the heap registry's; the last release frees
//                             the list, releasing owned items last to first
// and for ordered element types:
//   Sort(list)                ascending by T_isLessThan, in place; items that
//                             compare equal end in any order
//   areEqual(a, b)            the same handle, or neither null with equal
//                             counts and T_areEqual item by item
//   isLessThan(a, b)          null before every list, then fewer items first,
//                             then the first position that T_isLessThan decides
//   RemoveDuplicates(list)    new list of the first item of every group that
//                             T_areEqual(item, kept) calls equal, in order;
//                             null for no list or an empty one
// Each list module also exports its module details, ZemList_T__moduleDetails.

#include <stdint.h>

#include "type/list/ZemListHandle.h"
#include "type/list/ZemListTypes.h"

#define ZEM_LIST_DECLARE(T, ORDER, ITEMS)                                                          \
  ZEM_LIST_HANDLE(T);                                                                              \
  ZEM_EXPORT ZemList_##T ZemList_##T##_makeFromJson(json_object *json);                            \
  ZEM_EXPORT ZemList_##T ZemListCreate_##T(void);                                                  \
  ZEM_EXPORT void ZemListAppendValue_##T(ZemList_##T list, T item);                                \
  ZEM_EXPORT json_object *ZemList_##T##_getJson(ZemList_##T list);                                 \
  ZEM_EXPORT uint64_t ZemListGetCount_##T(ZemList_##T list);                                       \
  ZEM_EXPORT T ZemListGetValue_##T(ZemList_##T list, uint64_t index);                              \
  ZEM_EXPORT char *ZemList_##T##_getSummary(ZemList_##T list);                                     \
  ZEM_EXPORT ZemList_##T ZemListCreateWithCount_##T(uint64_t count, T item);                       \
  ZEM_EXPORT ZemList_##T ZemListCopy_##T(ZemList_##T list);                                        \
  ZEM_EXPORT T *ZemListGetData_##T(ZemList_##T list);                                              \
  ZEM_EXPORT void ZemListSetValue_##T(ZemList_##T list, T item, uint64_t index, bool expand);      \
  ZEM_EXPORT void ZemListInsertValue_##T(ZemList_##T list, T item, uint64_t index);                \
  ZEM_EXPORT void ZemListPrependValue_##T(ZemList_##T list, T item);                               \
  ZEM_EXPORT void ZemListExchangeValues_##T(ZemList_##T list, uint64_t indexA, uint64_t indexB);   \
  ZEM_LIST_DECLARE_ORDER_OPERATIONS_##ORDER(T)                                                     \
  ZEM_EXPORT void ZemListShuffle_##T(ZemList_##T list, double chaos);                              \
  ZEM_EXPORT void ZemListReverse_##T(ZemList_##T list);                                            \
  ZEM_EXPORT ZemList_##T ZemListSubset_##T(ZemList_##T list, int64_t start, int64_t count);        \
  ZEM_EXPORT void ZemListRemoveFirstValue_##T(ZemList_##T list);                                   \
  ZEM_EXPORT void ZemListRemoveLastValue_##T(ZemList_##T list);                                    \
  ZEM_EXPORT void ZemListRemoveAll_##T(ZemList_##T list);                                          \
  ZEM_EXPORT void ZemListRemoveValue_##T(ZemList_##T list, uint64_t index);                        \
  ZEM_EXPORT ZemList_##T ZemList_##T##_makeFromString(const char *json);                           \
  ZEM_EXPORT char *ZemList_##T##_getString(ZemList_##T list);                                      \
  ZEM_EXPORT void ZemList_##T##_retain(ZemList_##T list);                                          \
  ZEM_EXPORT void ZemList_##T##_release(ZemList_##T list);

#define ZEM_LIST_DECLARE_ORDER_OPERATIONS_ordered(T)                                                \
  ZEM_EXPORT void ZemListSort_##T(ZemList_##T list);                                               \
  ZEM_EXPORT bool ZemList_##T##_areEqual(ZemList_##T a, ZemList_##T b);                            \
  ZEM_EXPORT bool ZemList_##T##_isLessThan(ZemList_##T a, ZemList_##T b);                          \
  ZEM_EXPORT ZemList_##T ZemListRemoveDuplicates_##T(ZemList_##T list);
#define ZEM_LIST_DECLARE_ORDER_OPERATIONS_unordered(T)

ZEM_LIST_TYPES(ZEM_LIST_DECLARE)
