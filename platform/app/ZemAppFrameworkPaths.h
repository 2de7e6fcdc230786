#pragma once

// Where the composition executable's frameworks (their documents, such as the
// licence texts) are installed: the folder "Frameworks" beside the folder that
// holds the executable, "<executable's folder>/../Frameworks".

#include <string>

#include "platform/ZemExport.h"

// The running executable's path, from /proc/self/exe, however long; "" when
// it cannot be read. The one place that reads it. Thread-safe.
std::string ZemApp_getExecutablePath();

// That folder when it exists, else "". Found once per process from the
// executable's path; never null, never freed. Thread-safe.
ZEM_EXPORT const char *ZemApp_getZemFrameworkPath(void);

// The folder of the runner's framework: the same folder here, since both
// frameworks are installed together.
ZEM_EXPORT const char *ZemApp_getZemRunnerFrameworkPath(void);
