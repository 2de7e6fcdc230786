#pragma once

// Small helpers of the dispatch layer's tests.

#include <chrono>
#include <thread>

#include "platform/dispatch/dispatch.h"

// Generous bounds: tests run in parallel on a loaded machine, under sanitizers.
inline dispatch_time_t secondsFromNow(double seconds) {
  return dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(seconds * NSEC_PER_SEC));
}

// True when semaphore could be taken within a (generous) time.
inline bool takeWithin(dispatch_semaphore_t semaphore, double seconds = 30) {
  return dispatch_semaphore_wait(semaphore, secondsFromNow(seconds)) == 0;
}

// Waits until condition holds, for at most seconds; true when it did.
template <typename Condition>
bool eventually(Condition condition, double seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
