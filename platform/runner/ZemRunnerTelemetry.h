#pragma once

// The runner's side of the telemetry link: a SUB socket subscribed to every
// message, drained on a thread of its own (ZeroMQ drops what queues up beyond
// its high-water mark, and heartbeats can come every millisecond). It counts
// heartbeats and published-output events, so that an event that arrives
// before someone waits for it is not lost, and it notices the child's end.

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runner/ZemRunnerMessage.h"
#include "platform/runner/ZemRunnerWait.h"

class ZemRunnerTelemetry {
 public:
  // Called on the drain thread with every message, in order of arrival, and
  // before any wait that the message ends returns.
  using Observer = std::function<void(const ZemRunnerMessage &message)>;

  // Connects to endpoint in context and starts draining. exitDescriptor
  // becomes readable when the child ends. observer may be empty. Throws
  // std::runtime_error when the socket cannot be made or connected.
  ZemRunnerTelemetry(void *context, const std::string &endpoint, int exitDescriptor, Observer observer);
  // Stops the drain thread and closes the socket.
  ~ZemRunnerTelemetry();
  ZemRunnerTelemetry(const ZemRunnerTelemetry &) = delete;
  ZemRunnerTelemetry &operator=(const ZemRunnerTelemetry &) = delete;

  // The waits are thread-safe; each ends ready, childEnded (the child ended
  // before the condition held) or timedOut.

  // Waits until a heartbeat has arrived (at any time since the start).
  ZemRunnerWaitResult waitForHeartbeat(ZemRunnerDeadline deadline);
  // Waits until at least one published-output event has arrived since the
  // previous call that returned ready, and takes all of them.
  ZemRunnerWaitResult waitForOutputEvent(ZemRunnerDeadline deadline);

 private:
  void drain();
  // One message received: count it and hand it to the observer.
  void take(const ZemRunnerMessage &message);
  ZemRunnerWaitResult waitUntil(ZemRunnerDeadline deadline, const std::function<bool()> &arrived);

  void *socket = nullptr;
  const int exitDescriptor;
  const Observer observer;
  int wakeDescriptor = -1;  // an eventfd that ends the drain thread's poll

  std::mutex lock;
  std::condition_variable changed;
  uint64_t heartbeats = 0;         // guarded by lock
  uint64_t outputEvents = 0;       // guarded by lock
  uint64_t outputEventsTaken = 0;  // guarded by lock
  bool childEnded = false;         // guarded by lock; written only by the drain thread

  std::thread drainThread;
};
