// A shared object without plugMain, for the host's tests.
#include "platform/ZemExport.h"

ZEM_EXPORT int zemNotAPlugin(void) { return 0; }
