#pragma once

// Brief busy-waiting before a thread goes to sleep. Waking a sleeping thread
// costs a system call on each side and tens of microseconds, over a hundred
// when its core has gone idle; work that comes back within the spin (the next
// block of a busy queue, the answer to a request just sent, the next chain of
// an event) is picked up at once instead.

#include <sched.h>

#include <chrono>

namespace zem_dispatch {

// How long an idle pool thread and a semaphore waiter spin before sleeping.
// Only a few idle threads of a queue spin at a time (the others sleep at
// once): enough to take the blocks that an event's chains submit together
// without a wake-up, few enough to leave the cores to the threads that work.
// The pool's spin outlasts the gap between two events that follow each other
// closely; after a burst of work it costs at most that many threads' spin.
constexpr std::chrono::microseconds poolSpin{500};
constexpr int maxPoolSpinners = 4;
constexpr std::chrono::microseconds semaphoreSpin{20};
// A sync caller that finds its serial queue busy waits for the blocks ahead
// of it, a few tens of microseconds each (a telemetry message, a look at the
// thread manager's lists): it spins through a few of them before it sleeps.
constexpr std::chrono::microseconds syncTurnSpin{100};

inline void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins for at most duration until ready() holds; true when it did. Now and
// then the spinner yields its processor, so that on a busy machine the
// threads that have work run first; on an idle one the yield returns at once.
template <typename Ready>
bool spinUntil(Ready ready, std::chrono::nanoseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (unsigned round = 1;; ++round) {
    if (ready()) return true;
    // Reading the clock costs more than a pause: look at it now and then.
    if (round % 64 == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      sched_yield();
    }
    pauseProcessor();
  }
}

}  // namespace zem_dispatch
