#pragma once

// Records the telemetry a runner hears, for tests; waits are bounded (10 s).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunnerMessage.h"

// The telemetry that a runner hears, as it arrives.
class TelemetryLog {
 public:
  void take(const ZemRunnerMessage &message) {
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back({message, std::chrono::steady_clock::now()});
    changed.notify_all();
  }

  // Waits (bounded) until a message that matches has arrived after the first
  // `after` messages; its position, or -1.
  int waitFor(const std::function<bool(const ZemRunnerMessage &)> &matches, size_t after) {
    std::unique_lock<std::mutex> guard(lock);
    int found = -1;
    changed.wait_for(guard, std::chrono::seconds(10), [&] {
      for (size_t i = after; i < messages.size(); ++i)
        if (matches(messages[i].message)) return (found = static_cast<int>(i)) >= 0;
      return false;
    });
    return found;
  }
  int waitFor(int32_t kind, size_t after) {
    return waitFor([kind](const ZemRunnerMessage &message) { return message.code == kind; }, after);
  }

  // The kinds of every message heard so far.
  std::set<int32_t> kinds() {
    std::lock_guard<std::mutex> guard(lock);
    std::set<int32_t> heard;
    for (const Arrival &arrival : messages) heard.insert(arrival.message.code);
    return heard;
  }

  size_t size() {
    std::lock_guard<std::mutex> guard(lock);
    return messages.size();
  }

  struct Arrival {
    ZemRunnerMessage message;
    std::chrono::steady_clock::time_point when;
  };
  // The messages from position `from`, without heartbeats unless asked.
  std::vector<Arrival> since(size_t from, bool withHeartbeats = false) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Arrival> selected;
    for (size_t i = from; i < messages.size(); ++i)
      if (withHeartbeats || messages[i].message.code != ZemTelemetryStats) selected.push_back(messages[i]);
    return selected;
  }

 private:
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Arrival> messages;  // guarded by lock
};

