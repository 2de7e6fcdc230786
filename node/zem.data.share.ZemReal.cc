/*
 * Copies the value to the output by plain assignment, with no test or arithmetic, and keeps no
 * state between events, so each result depends on its input alone.
 */
#include "node/zem.data.share.ZemReal.h"

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_data_share_ZemReal,
                   "{ \"title\" : \"Share Value\", \"keywords\" : [ \"splitter\", \"input splitter\", "
                   "\"output splitter\", \"hold\", \"pass\", \"preserve\", \"keep\", \"constant\", \"identity\", "
                   "\"convert\", \"make\", \"create\" ], \"version\" : \"1.0.0\" }");

void zem_data_share_ZemReal__nodeEvent(ZemReal value, ZemReal *sameValue) { *sameValue = value; }
