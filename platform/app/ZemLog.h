#pragma once

// Diagnostic logging, shared by the composition executable (app library) and
// the plug-in (GL context library). Thread-safe; each call is one line.

#include "platform/ZemExport.h"

// Writes "file:line function: message" as one line on standard error.
ZEM_EXPORT void ZemLog(const char *file, unsigned int line, const char *function,
                       const char *format, ...) __attribute__((format(printf, 4, 5)));

// True while the environment variable ZEM_DEBUG is set to anything but "" or "0".
ZEM_EXPORT bool ZemIsDebugEnabled(void);

// Logs the calling thread's call stack, one line per frame.
ZEM_EXPORT void ZemLog_backtrace(void);

// Seconds since the process started, on a monotonic clock.
ZEM_EXPORT double ZemLogGetElapsedTime(void);

// Receives each finished line (without the newline) instead of standard error;
// null restores standard error. For tests. The sink is called under a lock:
// it must not log.
typedef void (*ZemLogSink)(const char *line, void *context);
ZEM_EXPORT void ZemLog_setSink(ZemLogSink sink, void *context);

// Logs with the caller's file name, line and function.
#define ZEM_LOG(...) ZemLog(__FILE_NAME__, __LINE__, __func__, __VA_ARGS__)
