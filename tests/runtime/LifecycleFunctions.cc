// An image with the composition's six lifecycle functions and nothing else of
// a composition. Built several times, each time with one name kept out of the
// dynamic symbol table.

#include "platform/ZemExport.h"

ZEM_EXPORT void zemSetup(void) {}
ZEM_EXPORT void zemCleanup(void) {}
ZEM_EXPORT void zemInstanceInit(void) {}
ZEM_EXPORT void zemInstanceFini(void) {}
ZEM_EXPORT void zemInstanceTriggerStart(void) {}
ZEM_EXPORT void zemInstanceTriggerStop(void) {}
