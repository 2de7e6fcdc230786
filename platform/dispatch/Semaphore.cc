/*
 * Implements a counting semaphore with a mutex, a condition variable and a count that spinning
 * threads can read without the lock. A waiter first tries to take a count, then spins unlocked,
 * then sleeps; a count is taken only under the lock. The dispatch functions at the end wrap it in
 * a reference-counted object and turn its results into 0 or 1.
 */
#include "platform/dispatch/Semaphore.h"

#include <algorithm>

#include "platform/dispatch/DispatchCore.h"

namespace zem_dispatch {

bool Semaphore::takeLocked() {
  const long now = count.load(std::memory_order_relaxed);
  if (now <= 0) return false;
  count.store(now - 1, std::memory_order_relaxed);
  return true;
}

bool Semaphore::signal() {
  std::lock_guard<std::mutex> guard(lock);
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Spinning waiters see the new count themselves, so only a sleeper needs a notification.
  if (sleepers > 0) available.notify_one();
  // Counts spinning waiters as well as sleeping ones.
  return waiters > 0;
}

bool Semaphore::wait(dispatch_time_t deadline, std::chrono::nanoseconds spin) {
  std::unique_lock<std::mutex> held(lock);
  if (takeLocked()) return true;
  if (deadline == DISPATCH_TIME_NOW) return false;

  // Registered before the lock is dropped, so a signal during the spin reports a waiter.
  ++waiters;
  held.unlock();
  // Seeing a count here doesn't reserve it: another thread may take it before the lock is held
  // again, and this one then sleeps.
  if (spin.count() > 0) spinUntil([this] { return count.load(std::memory_order_relaxed) > 0; }, spin);
  held.lock();

  const auto hasCount = [this] { return count.load(std::memory_order_relaxed) > 0; };
  // A signal that came between the spin and this point notified no one, but the wait tests the
  // count before it sleeps.
  ++sleepers;
  bool taken = true;
  if (deadline == DISPATCH_TIME_FOREVER)
    available.wait(held, hasCount);
  else
    taken = available.wait_until(held, toTimePoint(deadline), hasCount);
  --sleepers;
  --waiters;
  return taken && takeLocked();
}

}  // namespace zem_dispatch

struct dispatch_semaphore_s : zem_dispatch::Object {
  explicit dispatch_semaphore_s(long value) : semaphore(value) {}
  zem_dispatch::Semaphore semaphore;
};

dispatch_semaphore_t dispatch_semaphore_create(long value) {
  // A negative start value gives null; 0 is valid and makes the first wait block until a signal.
  return value < 0 ? nullptr : new dispatch_semaphore_s(value);
}

long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout) {
  return semaphore->semaphore.wait(timeout) ? 0 : 1;
}

long zem_dispatch_semaphore_wait_spinning(dispatch_semaphore_t semaphore, dispatch_time_t timeout,
                                          uint64_t spinNanoseconds) {
  return semaphore->semaphore.wait(timeout, std::chrono::nanoseconds(spinNanoseconds)) ? 0 : 1;
}

long dispatch_semaphore_signal(dispatch_semaphore_t semaphore) { return semaphore->semaphore.signal() ? 1 : 0; }

void dispatch_retain(dispatch_semaphore_t object) { zem_dispatch::retainObject(object); }
void dispatch_release(dispatch_semaphore_t object) { zem_dispatch::releaseObject(object); }
