#pragma once

// Where the composition executable's frameworks (their documents, such as the
// licence texts) are installed: the folder "Frameworks" beside the folder that
// holds the executable, "<executable's folder>/../Frameworks".

#include "platform/ZemExport.h"

// That folder when it exists, else "". Found once per process (the executable's
// path comes from /proc/self/exe); never null, never freed. Thread-safe.
ZEM_EXPORT const char *ZemApp_getZemFrameworkPath(void);

// The folder of the runner's framework: the same folder here, since both
// frameworks are installed together.
ZEM_EXPORT const char *ZemApp_getZemRunnerFrameworkPath(void);
