/*
 * Expands the list definition once for each type in ZEM_LIST_TYPES.
 */
#include "type/list/ZemList.h"

#include "type/list/ZemListTemplate.h"

ZEM_LIST_TYPES(ZEM_LIST_DEFINE)
