#include "platform/runner/ZemRunnerTelemetry.h"

#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "base/ZemLinkCodes.h"
#include "platform/app/ZemLog.h"

namespace {

// How often the drain thread, while it has lent the socket, looks whether the
// waiters are done with it: the last waiter leaves without waking it (a
// wake-up that would come before its own return), and a wait soon after
// takes the socket up again at once. What comes meanwhile stays in the
// socket, far below what ZeroMQ keeps.
constexpr std::chrono::milliseconds lentSocketCheck{10};

}  // namespace

ZemRunnerTelemetry::ZemRunnerTelemetry(void *context, const std::string &endpoint, int exitDescriptor,
                                       Observer observer)
    : exitDescriptor(exitDescriptor), observer(std::move(observer)) {
  socket = zmq_socket(context, ZMQ_SUB);
  if (!socket)
    throw std::runtime_error(std::string("The runner couldn't make its telemetry socket: ") +
                             zmq_strerror(zmq_errno()));
  const int linger = 0;
  // The child binds after it has started: look for it often.
  const int reconnectInterval = 10;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_setsockopt(socket, ZMQ_RECONNECT_IVL, &reconnectInterval, sizeof reconnectInterval);
  zmq_setsockopt(socket, ZMQ_SUBSCRIBE, "", 0);
  wakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (zmq_connect(socket, endpoint.c_str()) != 0 || wakeDescriptor < 0) {
    const std::string reason = wakeDescriptor < 0 ? strerror(errno) : zmq_strerror(zmq_errno());
    zmq_close(socket);
    if (wakeDescriptor >= 0) close(wakeDescriptor);
    throw std::runtime_error("The runner couldn't connect to the composition's telemetry at '" + endpoint +
                             "': " + reason);
  }
  drainThread = std::thread(&ZemRunnerTelemetry::drain, this);
}

ZemRunnerTelemetry::~ZemRunnerTelemetry() {
  {
    std::lock_guard<std::mutex> guard(lock);
    ending = true;
  }
  parked.notify_all();
  wakeDrainThread();
  drainThread.join();
  zmq_close(socket);
  close(wakeDescriptor);
}

ZemRunnerWaitResult ZemRunnerTelemetry::waitForHeartbeat(ZemRunnerDeadline deadline) {
  return waitUntil(deadline, [this] { return heartbeats > 0; });
}

ZemRunnerWaitResult ZemRunnerTelemetry::waitForOutputEvent(ZemRunnerDeadline deadline) {
  const ZemRunnerWaitResult result = waitUntil(deadline, [this] { return outputEvents > outputEventsTaken; });
  if (result == ZemRunnerWaitResult::ready) {
    std::lock_guard<std::mutex> guard(lock);
    outputEventsTaken = outputEvents;
  }
  return result;
}

ZemRunnerWaitResult ZemRunnerTelemetry::waitUntil(ZemRunnerDeadline deadline, const std::function<bool()> &arrived) {
  std::unique_lock<std::mutex> guard(lock);
  ++waiters;
  const ZemRunnerWaitResult result = waitLocked(guard, deadline, arrived);
  --waiters;
  return result;
}

ZemRunnerWaitResult ZemRunnerTelemetry::waitLocked(std::unique_lock<std::mutex> &guard, ZemRunnerDeadline deadline,
                                                   const std::function<bool()> &arrived) {
  for (;;) {
    if (arrived()) return ZemRunnerWaitResult::ready;
    if (childEnded) return ZemRunnerWaitResult::childEnded;
    if (deadline != ZemRunnerDeadline::max() && std::chrono::steady_clock::now() >= deadline)
      return ZemRunnerWaitResult::timedOut;
    // Without an observer, which must be called on the drain thread, a waiter
    // receives for itself: the message that ends its wait then wakes it
    // directly, not the drain thread that would have to wake it in turn.
    if (!observer && !receivingFailed) {
      if (lent && !borrowed) {
        borrowed = true;
        guard.unlock();
        const Received received = receive(deadline, false);
        guard.lock();
        borrowed = false;
        if (received == Received::failed) receivingFailed = true;
        if (waiters > 1) changed.notify_all();  // one of them receives in turn
        continue;
      }
      if (!lendWanted) {
        lendWanted = true;
        wakeDrainThread();
      }
    }
    if (deadline == ZemRunnerDeadline::max())
      changed.wait(guard);
    else
      changed.wait_until(guard, deadline);
  }
}

void ZemRunnerTelemetry::drain() {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      if (lendWanted && !ending) {
        // Out of every call on the socket until the waiters are done with it.
        lent = true;
        changed.notify_all();
        do
          parked.wait_for(guard, lentSocketCheck);
        while (!ending && waiters > 0);
        lent = false;
        lendWanted = false;
      }
      if (ending) return;
    }
    const Received received = receive(ZemRunnerDeadline::max(), true);
    if (received == Received::failed) {
      std::lock_guard<std::mutex> guard(lock);
      receivingFailed = true;
      changed.notify_all();
      return;
    }
    if (received == Received::woken) {
      uint64_t count;
      (void)!read(wakeDescriptor, &count, sizeof count);
    }
  }
}

ZemRunnerTelemetry::Received ZemRunnerTelemetry::receive(ZemRunnerDeadline until, bool wakeable) {
  // The exit descriptor stays readable once the child has ended, so it leaves
  // the poll then; what the child sent just before it ended may still be on
  // its way, so its end is told once the socket has been quiet for a while.
  zmq_pollitem_t items[] = {
      {socket, 0, ZMQ_POLLIN, 0},
      {nullptr, exitSeen ? -1 : exitDescriptor, ZMQ_POLLIN, 0},
      {nullptr, wakeable ? wakeDescriptor : -1, ZMQ_POLLIN, 0},
  };
  bool ended;
  {
    std::lock_guard<std::mutex> guard(lock);
    ended = childEnded;
  }
  const bool quietEndsIt = exitSeen && !ended;
  const ZemRunnerDeadline quiet = quietEndsIt ? ZemRunnerWait_deadlineAfter(ZemRunnerWait_quietAfterExit)
                                              : ZemRunnerDeadline::max();
  const int ready = ZemRunnerWait_poll(items, 3, std::min(until, quiet));
  if (ready < 0) {
    ZEM_LOG("The runner stopped receiving telemetry: %s", zmq_strerror(zmq_errno()));
    return Received::failed;
  }
  if (ready == 0) {
    if (quietEndsIt && quiet <= until) {
      std::lock_guard<std::mutex> guard(lock);
      childEnded = true;
      changed.notify_all();
    }
    return Received::nothing;
  }
  if (items[0].revents & ZMQ_POLLIN) {
    try {
      if (std::optional<ZemRunnerMessage> message = ZemRunnerMessage_receive(socket)) take(*message);
    } catch (const std::exception &failure) {
      ZEM_LOG("The runner dropped a telemetry message: %s", failure.what());
    }
  }
  if (items[1].revents) exitSeen = true;
  return items[2].revents ? Received::woken : Received::nothing;
}

void ZemRunnerTelemetry::wakeDrainThread() {
  const uint64_t one = 1;
  if (write(wakeDescriptor, &one, sizeof one) < 0)
    ZEM_LOG("The runner couldn't wake its telemetry thread: %s", strerror(errno));
}

void ZemRunnerTelemetry::take(const ZemRunnerMessage &message) {
  // The observer first: a caller whose wait this message ends finds it observed.
  if (observer) observer(message);
  if (message.code == ZemTelemetryStats || message.code == ZemTelemetryPublishedOutputPortsUpdated) {
    {
      std::lock_guard<std::mutex> guard(lock);
      ++(message.code == ZemTelemetryStats ? heartbeats : outputEvents);
    }
    changed.notify_all();
  }
}
