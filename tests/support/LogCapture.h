#pragma once

// Collects the lines that ZemLog writes while it lives, in place of standard error.

#include <mutex>
#include <string>
#include <vector>

#include "platform/app/ZemLog.h"

class LogCapture {
 public:
  LogCapture() { ZemLog_setSink(&LogCapture::append, this); }
  ~LogCapture() { ZemLog_setSink(nullptr, nullptr); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(lock);
    return captured;
  }

  // True when some line contains text.
  bool contains(const std::string &text) const {
    for (const std::string &line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void append(const char *line, void *context) {
    auto *self = static_cast<LogCapture *>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->captured.emplace_back(line);
  }

  mutable std::mutex lock;
  std::vector<std::string> captured;  // guarded by lock
};
