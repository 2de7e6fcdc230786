/*
 * Formats each message into one string and hands it to emit, which passes it to the installed sink
 * or else writes it to standard error. The sink and its context change together under one mutex,
 * so a line never meets the function of one ZemLog_setSink call with the context of another.
 * Backtraces take the same path, one ZEM_LOG call per frame.
 */
#include "platform/app/ZemLog.h"

#include <execinfo.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

namespace {

const auto processStart = std::chrono::steady_clock::now();

std::mutex sinkLock;
ZemLogSink sinkFunction = nullptr;  // guarded by sinkLock
void *sinkContext = nullptr;        // guarded by sinkLock

void emit(std::string &line) {
  {
    // Held during the sink call, so ZemLog_setSink waits for a running call to the old sink to
    // end; released before the write to standard error.
    std::lock_guard<std::mutex> guard(sinkLock);
    if (sinkFunction) {
      sinkFunction(line.c_str(), sinkContext);
      return;
    }
  }
  // One write per line keeps lines of concurrent threads apart.
  line += '\n';
  const char *bytes = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = write(STDERR_FILENO, bytes, left);
    if (written <= 0) return;
    bytes += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

void ZemLog(const char *file, unsigned int line, const char *function, const char *format, ...) {
  // A longer prefix is cut to 511 characters; the message itself has no such limit.
  char prefix[512];
  snprintf(prefix, sizeof prefix, "%s:%u %s: ", file ? file : "?", line, function ? function : "?");
  std::string text = prefix;

  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  // The measuring pass uses up the argument list it is given, so it gets a copy and the second
  // pass reads the original.
  va_copy(copy, arguments);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    const size_t start = text.size();
    // vsnprintf also writes a NUL: a 5-character message grows the text by 6 bytes, and the last
    // resize drops the extra one.
    text.resize(start + static_cast<size_t>(length) + 1);
    vsnprintf(text.data() + start, static_cast<size_t>(length) + 1, format, arguments);
    text.resize(start + static_cast<size_t>(length));
  }
  va_end(arguments);
  emit(text);
}

bool ZemIsDebugEnabled(void) {
  const char *value = getenv("ZEM_DEBUG");
  return value && *value && strcmp(value, "0") != 0;
}

void ZemLog_backtrace(void) {
  void *frames[128];
  const int count = backtrace(frames, 128);
  char **symbols = backtrace_symbols(frames, count);
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i)
    ZEM_LOG("#%d %s", i - 1, symbols ? symbols[i] : "?");
  free(symbols);
}

double ZemLogGetElapsedTime(void) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

void ZemLog_setSink(ZemLogSink function, void *context) {
  std::lock_guard<std::mutex> guard(sinkLock);
  sinkFunction = function;
  sinkContext = context;
}
