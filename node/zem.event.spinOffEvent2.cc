/*
 * Calls the given trigger function directly, once per event, whatever the flag says. It returns
 * only after that call does and starts no thread itself. The pointer must not be null.
 */
#include "node/zem.event.spinOffEvent2.h"

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_event_spinOffEvent2,
                   "{ \"title\" : \"Spin Off Event\", \"keywords\" : [ \"scatter\", \"fork\", \"spawn\", \"thread\", "
                   "\"multithread\", \"multicore\", \"parallel\", \"concurrent\", \"asynchronous\", \"background\" ], "
                   "\"version\" : \"1.0.0\", \"exampleCompositions\" : [ \"LoadImageAsynchronously.zem\" ] }");

void zem_event_spinOffEvent2__nodeEvent(bool, void (*spunOff)(void)) { spunOff(); }
