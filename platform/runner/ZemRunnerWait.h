#pragma once

// Bounded waits of the runner: deadlines on a monotonic clock, and a poll of
// ZeroMQ sockets and plain descriptors that keeps to its deadline across
// interruptions by signals.

#include <zmq.h>

#include <chrono>

// How a wait of the runner ended.
enum class ZemRunnerWaitResult { ready, childEnded, timedOut };

using ZemRunnerDeadline = std::chrono::steady_clock::time_point;

// Messages that a child sent just before it ended may still be on their way
// when its end is seen: a socket is given this long to bring them in.
inline constexpr std::chrono::milliseconds ZemRunnerWait_quietAfterExit{50};

// now + timeout; a timeout too long to represent gives the farthest deadline.
ZemRunnerDeadline ZemRunnerWait_deadlineAfter(std::chrono::milliseconds timeout);

// zmq_poll on items until at least one is ready or the deadline passes
// (ZemRunnerDeadline::max() waits without limit). For the first `spin` it
// looks without sleeping, for a wait that is expected to end soon: on a
// virtual machine the wake-up of a sleeping thread costs more than what it
// waits for. Returns the number of ready items, 0 at the deadline, -1 on an
// error other than EINTR (errno set).
int ZemRunnerWait_poll(zmq_pollitem_t *items, int count, ZemRunnerDeadline deadline,
                       std::chrono::microseconds spin = {});
