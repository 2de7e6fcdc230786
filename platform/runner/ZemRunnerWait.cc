/*
 * Turns timeouts into absolute deadlines and polls against them, working out the time left anew
 * after each interruption so that signals can't stretch a wait.
 */
#include "platform/runner/ZemRunnerWait.h"

#include <errno.h>

#include <algorithm>

ZemRunnerDeadline ZemRunnerWait_deadlineAfter(std::chrono::milliseconds timeout) {
  const ZemRunnerDeadline now = std::chrono::steady_clock::now();
  // Compares with the room left before adding, because now + milliseconds::max() would overflow.
  if (timeout > std::chrono::duration_cast<std::chrono::milliseconds>(ZemRunnerDeadline::max() - now))
    return ZemRunnerDeadline::max();
  return now + timeout;
}

int ZemRunnerWait_poll(zmq_pollitem_t *items, int count, ZemRunnerDeadline deadline,
                       std::chrono::microseconds spin) {
  const ZemRunnerDeadline spinEnd = std::min(deadline, std::chrono::steady_clock::now() + spin);
  while (std::chrono::steady_clock::now() < spinEnd) {
    const int ready = zmq_poll(items, count, 0);
    if (ready > 0 || (ready < 0 && zmq_errno() != EINTR)) return ready;
  }
  for (;;) {
    long timeout = -1;
    if (deadline != ZemRunnerDeadline::max()) {
      // Rounds up, so 0.4 ms left sleeps 1 ms instead of spinning; a passed deadline clamps to 0,
      // as a negative timeout would wait forever.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      timeout = std::clamp<long>(left, 0, 1L << 30);
    }
    const int ready = zmq_poll(items, count, timeout);
    if (ready >= 0 || zmq_errno() != EINTR) return ready;
  }
}
