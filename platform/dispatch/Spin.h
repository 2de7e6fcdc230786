#pragma once

// Brief busy-waiting before a thread goes to sleep. Waking a sleeping thread
// costs a system call on each side and tens of microseconds; work that comes
// back within the spin (the next block of a busy queue, the answer to a
// request just sent) is picked up at once instead.

#include <chrono>

namespace zem_dispatch {

// How long an idle pool thread and a semaphore waiter spin before sleeping.
constexpr std::chrono::microseconds poolSpin{50};
constexpr std::chrono::microseconds semaphoreSpin{20};

inline void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins for at most duration until ready() holds; true when it did.
template <typename Ready>
bool spinUntil(Ready ready, std::chrono::nanoseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (unsigned round = 1;; ++round) {
    if (ready()) return true;
    // Reading the clock costs more than a pause: look at it now and then.
    if (round % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
    pauseProcessor();
  }
}

}  // namespace zem_dispatch
