#pragma once

// The runner's side of the telemetry link: a SUB socket subscribed to every
// message, drained on a thread of its own (ZeroMQ drops what queues up beyond
// its high-water mark, and heartbeats can come every millisecond). It counts
// heartbeats and published-output events, so that an event that arrives
// before someone waits for it is not lost, and it notices the child's end.
//
// When nothing observes the messages, a thread that waits takes the socket
// over from the drain thread while it waits: the message that ends its wait
// wakes it directly, without a second thread's wake-up in between. One thread
// at a time receives; the drain thread takes over again soon after the last
// waiter has left.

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
  // What one look at the socket brought.
  enum class Received { nothing, woken, failed };

  void drain();
  // One poll of the socket (and of the child's end, and, when wakeable, of
  // the wake descriptor) until `until`, by the thread that holds the socket;
  // takes a message that came, and tells the child's end once the socket has
  // been quiet after it.
  Received receive(ZemRunnerDeadline until, bool wakeable);
  // One message received: count it and hand it to the observer.
  void take(const ZemRunnerMessage &message);
  void wakeDrainThread();
  ZemRunnerWaitResult waitUntil(ZemRunnerDeadline deadline, const std::function<bool()> &arrived);
  // With lock held (guard), released while it sleeps or receives.
  ZemRunnerWaitResult waitLocked(std::unique_lock<std::mutex> &guard, ZemRunnerDeadline deadline,
                                 const std::function<bool()> &arrived);

  void *socket = nullptr;
  const int exitDescriptor;
  const Observer observer;
  int wakeDescriptor = -1;  // an eventfd that ends the drain thread's poll
  bool exitSeen = false;    // by the thread that holds the socket: the child's end is known

  std::mutex lock;
  std::condition_variable changed;  // for the waiters
  std::condition_variable parked;   // for the drain thread while it has lent the socket: the end
  uint64_t heartbeats = 0;         // guarded by lock
  uint64_t outputEvents = 0;       // guarded by lock
  uint64_t outputEventsTaken = 0;  // guarded by lock
  bool childEnded = false;         // guarded by lock; written by the thread that holds the socket
  bool receivingFailed = false;    // guarded by lock: the socket cannot be polled any more
  bool ending = false;             // guarded by lock: the destructor has begun
  int waiters = 0;                 // guarded by lock: threads in a wait
  bool lendWanted = false;         // guarded by lock: a waiter asks the drain thread for the socket
  bool lent = false;               // guarded by lock: the drain thread keeps off the socket, for the waiters
  bool borrowed = false;           // guarded by lock: a waiter receives now

  std::thread drainThread;
};
