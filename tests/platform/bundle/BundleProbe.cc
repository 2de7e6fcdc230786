// A shared object that does nothing: the tests load copies of it from bundle
// folders and look its bundle up from the address of its function.
#include "platform/ZemExport.h"

ZEM_EXPORT int zemBundleProbe(void) { return 1; }
