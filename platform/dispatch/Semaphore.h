#pragma once

// The counting semaphore behind dispatch semaphores and the dispatch layer's
// own hand-overs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Spin.h"
#include "platform/dispatch/dispatch.h"

namespace zem_dispatch {

// Thread-safe. A waiter may destroy the semaphore as soon as its wait has
// returned (hand-overs keep theirs on the waiter's stack): signal touches the
// semaphore only under its lock, which every wait takes before it returns.
class Semaphore {
 public:
  explicit Semaphore(long count) : count(count) {}
  Semaphore(const Semaphore &) = delete;
  Semaphore &operator=(const Semaphore &) = delete;

  // Gives one count back, waking a sleeping waiter. True when a thread was
  // waiting for a count.
  bool signal();
  // Takes one count, waiting until deadline (DISPATCH_TIME_NOW: not at all,
  // DISPATCH_TIME_FOREVER: without limit), spinning for spin before sleeping.
  // False on time-out.
  bool wait(dispatch_time_t deadline, std::chrono::nanoseconds spin = semaphoreSpin);

 private:
  bool takeLocked();

  std::mutex lock;
  std::condition_variable available;
  std::atomic<long> count;  // changed under lock; spinning waiters read it without
  int waiters = 0;          // guarded by lock
  int sleepers = 0;         // guarded by lock: waiters blocked on available
};

}  // namespace zem_dispatch
