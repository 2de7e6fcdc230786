#include "platform/runner/ZemRunnerTelemetry.h"

#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zmq.h>

#include <optional>
#include <stdexcept>

#include "base/ZemLinkCodes.h"
#include "platform/app/ZemLog.h"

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
  const uint64_t one = 1;
  if (write(wakeDescriptor, &one, sizeof one) < 0)
    ZEM_LOG("The runner couldn't wake its telemetry thread: %s", strerror(errno));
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
  for (;;) {
    if (arrived()) return ZemRunnerWaitResult::ready;
    if (childEnded) return ZemRunnerWaitResult::childEnded;
    if (deadline == ZemRunnerDeadline::max())
      changed.wait(guard);
    else if (changed.wait_until(guard, deadline) == std::cv_status::timeout && !arrived() && !childEnded)
      return ZemRunnerWaitResult::timedOut;
  }
}

void ZemRunnerTelemetry::drain() {
  zmq_pollitem_t items[] = {
      {socket, 0, ZMQ_POLLIN, 0},
      {nullptr, wakeDescriptor, ZMQ_POLLIN, 0},
      {nullptr, exitDescriptor, ZMQ_POLLIN, 0},
  };
  // The exit descriptor stays readable once the child has ended, so it leaves
  // the poll then; what the child sent just before it ended may still be on
  // its way, so its end is told once the socket has been quiet for a while.
  int count = exitDescriptor >= 0 ? 3 : 2;
  bool exitSeen = false;
  for (;;) {
    const ZemRunnerDeadline deadline =
        exitSeen && !childEnded ? ZemRunnerWait_deadlineAfter(ZemRunnerWait_quietAfterExit) : ZemRunnerDeadline::max();
    const int ready = ZemRunnerWait_poll(items, count, deadline);
    if (ready < 0) {
      ZEM_LOG("The runner stopped receiving telemetry: %s", zmq_strerror(zmq_errno()));
      return;
    }
    if (ready == 0) {
      std::lock_guard<std::mutex> guard(lock);
      childEnded = true;
      changed.notify_all();
      continue;
    }
    if (items[1].revents) return;
    if (items[0].revents & ZMQ_POLLIN) {
      try {
        if (std::optional<ZemRunnerMessage> message = ZemRunnerMessage_receive(socket)) take(*message);
      } catch (const std::exception &failure) {
        ZEM_LOG("The runner dropped a telemetry message: %s", failure.what());
      }
    }
    if (count == 3 && items[2].revents) {
      count = 2;
      exitSeen = true;
    }
  }
}

void ZemRunnerTelemetry::take(const ZemRunnerMessage &message) {
  // The observer first: a caller whose wait this message ends finds it observed.
  if (observer) observer(message);
  if (message.code == ZemTelemetryStats || message.code == ZemTelemetryPublishedOutputPortsUpdated) {
    std::lock_guard<std::mutex> guard(lock);
    ++(message.code == ZemTelemetryStats ? heartbeats : outputEvents);
    changed.notify_all();
  }
}
