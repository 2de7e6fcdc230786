#pragma once

// zem.list.make.2.ZemReal: makes a list of two real numbers.

#include "type/ZemReal.h"
#include "type/list/ZemList.h"

// list = a new list (item1, item2), registered and not retained: the caller
// retains it. The event flags are neither read nor written.
void zem_list_make_2_ZemReal__nodeEvent(ZemReal item1, bool item1Event, ZemReal item2, bool item2Event,
                                        ZemList_ZemReal *list, bool *listEvent);
