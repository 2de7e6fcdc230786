/*
 * Builds a fresh list on each call and appends the two items in port order, equal values included.
 */
#include "node/zem.list.make.2.ZemReal.h"

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_list_make_2_ZemReal, "{}");

void zem_list_make_2_ZemReal__nodeEvent(ZemReal item1, bool, ZemReal item2, bool, ZemList_ZemReal *list, bool *) {
  *list = ZemListCreate_ZemReal();
  ZemListAppendValue_ZemReal(*list, item1);
  ZemListAppendValue_ZemReal(*list, item2);
}
