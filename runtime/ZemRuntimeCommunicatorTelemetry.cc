// The outgoing half of the runner link: telemetry and its filters, the
// subscriptions, the heartbeat, the watch on the runner's pipe, and the entry
// points through which the generated composition reports to the runner.

#include <errno.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/ZemLinkCodes.h"
#include "base/ZemTelemetry.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"

namespace {

// At this pace statistics go out about 1000 times a second; slowHeartbeat moves the same timer to
// the 500 ms period below, two a second.
const uint64_t fastHeartbeatNanoseconds = NSEC_PER_MSEC;
const uint64_t fastHeartbeatLeeway = NSEC_PER_MSEC;
const uint64_t slowHeartbeatNanoseconds = 500 * NSEC_PER_MSEC;
const uint64_t slowHeartbeatLeeway = 10 * NSEC_PER_MSEC;
// Slept after each read of the runner's pipe, so a pipe that answers EAGAIN at once is polled at
// most about 100 times a second instead of in a busy loop.
const useconds_t runnerWatchPauseMicroseconds = 10000;

// The frame holds the eight bytes in the machine's own byte order, so the reader must use the same
// order.
void initMessageWithUnsignedInt64(zmq_msg_t *message, uint64_t value) {
  zmq_msg_init_size(message, sizeof value);
  memcpy(zmq_msg_data(message), &value, sizeof value);
}

// Widening tv_sec before the multiplication keeps the product in 64 bits: 2 s and 345678 µs give 2
// * 1000000 + 345678 = 2345678.
uint64_t microseconds(const timeval &time) {
  return static_cast<uint64_t>(time.tv_sec) * 1000000 + static_cast<uint64_t>(time.tv_usec);
}

// A null key counts as not subscribed, so the filters can pass on identifiers without testing them
// first.
template <typename Set>
bool contains(const Set &set, const char *key) {
  return key && set.find(key) != set.end();
}

// Unlike contains, this does not test for a null key; both callers return early on null. An absent
// key leaves the set as it is.
template <typename Set>
void eraseKey(Set &set, const char *key) {
  const auto found = set.find(key);
  if (found != set.end()) set.erase(found);
}

// The communicator that the state's runtime state reaches, or null.
ZemRuntimeCommunicator *communicatorFor(ZemCompositionState *state) {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  return persistentState ? persistentState->getCommunicator() : nullptr;
}

}  // namespace

// Takes over the frames in every case: they go to zemSend or are closed here, so a caller must
// neither close nor reuse them. The dispatch is synchronous, which lets the block refer to the
// caller's frame array and to sent.
void ZemRuntimeCommunicator::sendTelemetry(int32_t kind, zmq_msg_t *messages, uint32_t messageCount) {
  // Dropped at once when no socket was ever opened; the test that counts is
  // made on the telemetry queue, together with the send.
  bool sent = false;
  if (telemetryOpen)
    dispatch_sync(telemetryQueue, [&] {
      // The clean-up closes the socket and sets it to null on this same queue, so a send that
      // passed the outer test just before the clean-up ends here and its frames are closed below.
      if (!zmqTelemetry) return;
      zemMemoryBarrier();
      zemSend("ZemTelemetry", zmqTelemetry, kind, messages, messageCount, true, nullptr);
      sent = true;
    });
  if (!sent)
    for (uint32_t i = 0; i < messageCount; ++i) zmq_msg_close(&messages[i]);
}

// The argument order is the frame order that the receiver sees.
void ZemRuntimeCommunicator::sendTexts(int32_t kind, const char *first, const char *second) {
  zmq_msg_t frames[2];
  zemInitMessageWithString(&frames[0], first);
  zemInitMessageWithString(&frames[1], second);
  sendTelemetry(kind, frames, 2);
}

// The filter comes first, so without a subscription no frame is built. The lock is released before
// the send, so one message may still follow an unsubscription made at the same moment.
void ZemRuntimeCommunicator::sendNodeExecutionStarted(const char *c, const char *nodeIdentifier) {
  if (isSubscribedToAllOrEventTelemetry(c)) sendTexts(ZemTelemetryNodeExecutionStarted, c, nodeIdentifier);
}

void ZemRuntimeCommunicator::sendNodeExecutionFinished(const char *c, const char *nodeIdentifier) {
  if (isSubscribedToAllOrEventTelemetry(c)) sendTexts(ZemTelemetryNodeExecutionFinished, c, nodeIdentifier);
}

// One message serves three kinds of subscriber: an all or port-data subscription gets the summary,
// while an event subscription alone gets the same five frames with an empty summary.
void ZemRuntimeCommunicator::sendPortUpdated(int32_t kind, const char *c, const char *p, bool event, bool data,
                                             const char *summary) {
  bool all, portData, eventTelemetry;
  {
    // All three look-ups share one hold of the lock, so they describe the same moment. The lock
    // ends with this block, so changes to the subscriptions never wait for the telemetry queue.
    std::lock_guard<std::mutex> guard(subscriptionsLock);
    all = contains(allTelemetrySubscriptions, c);
    eventTelemetry = contains(eventTelemetrySubscriptions, c);
    portData = hasPortDataSubscription(c, p);
  }
  if (!all && !portData && !eventTelemetry) return;
  zmq_msg_t frames[5];
  zemInitMessageWithString(&frames[0], c);
  zemInitMessageWithString(&frames[1], p);
  zemInitMessageWithBool(&frames[2], event);
  zemInitMessageWithBool(&frames[3], data);
  // With summary "42", an all or port-data subscription puts "42" in this frame; an event
  // subscription alone puts "". The frame is present either way, so the count stays at five.
  zemInitMessageWithString(&frames[4], summary && (all || portData) ? summary : "");
  sendTelemetry(kind, frames, 5);
}

void ZemRuntimeCommunicator::sendInputPortsUpdated(const char *c, const char *p, bool receivedEvent, bool receivedData,
                                                   const char *summary) {
  sendPortUpdated(ZemTelemetryInputPortsUpdated, c, p, receivedEvent, receivedData, summary);
}

void ZemRuntimeCommunicator::sendOutputPortsUpdated(const char *c, const char *p, bool sentEvent, bool sentData,
                                                    const char *summary) {
  sendPortUpdated(ZemTelemetryOutputPortsUpdated, c, p, sentEvent, sentData, summary);
}

// No subscription is consulted here, unlike for the other port messages: it goes out whenever the
// telemetry socket is open. A null summary becomes "".
void ZemRuntimeCommunicator::sendPublishedOutputPortsUpdated(const char *portName, bool sentData, const char *summary) {
  zmq_msg_t frames[3];
  zemInitMessageWithString(&frames[0], portName);
  zemInitMessageWithBool(&frames[1], sentData);
  zemInitMessageWithString(&frames[2], summary ? summary : "");
  sendTelemetry(ZemTelemetryPublishedOutputPortsUpdated, frames, 3);
}

// Any of the three kinds of subscription is enough. The two tests take the lock one after the
// other, never nested, as a std::mutex must not be locked twice by one thread.
void ZemRuntimeCommunicator::sendEventDropped(const char *c, const char *p) {
  if (isSubscribedToPortDataTelemetry(c, p) || isSubscribedToAllOrEventTelemetry(c))
    sendTexts(ZemTelemetryEventDropped, c, p);
}

// Needs no subscription, only a runner: once the runner watch has cleared connected, errors are no
// longer sent.
void ZemRuntimeCommunicator::sendError(const char *message) {
  if (!connected) return;
  zmq_msg_t frame;
  zemInitMessageWithString(&frame, message);
  sendTelemetry(ZemTelemetryError, &frame, 1);
}

// With a count of 0 the null frame array is never read, not even when the message is dropped.
void ZemRuntimeCommunicator::sendStopRequested() { sendTelemetry(ZemTelemetryStopRequested, nullptr, 0); }

// The caller must hold subscriptionsLock. Taking it here would lock it twice, since callers
// combine this look-up with others under one hold. Using find rather than operator[] keeps a mere
// question from adding an entry for c.
bool ZemRuntimeCommunicator::hasPortDataSubscription(const char *c, const char *p) const {
  if (!c) return false;
  const auto ports = portDataTelemetrySubscriptions.find(c);
  return ports != portDataTelemetrySubscriptions.end() && contains(ports->second, p);
}

bool ZemRuntimeCommunicator::isSubscribedToAllTelemetry(const char *c) {
  std::lock_guard<std::mutex> guard(subscriptionsLock);
  return contains(allTelemetrySubscriptions, c);
}

bool ZemRuntimeCommunicator::isSubscribedToEventTelemetry(const char *c) {
  std::lock_guard<std::mutex> guard(subscriptionsLock);
  return contains(eventTelemetrySubscriptions, c);
}

bool ZemRuntimeCommunicator::isSubscribedToAllOrEventTelemetry(const char *c) {
  std::lock_guard<std::mutex> guard(subscriptionsLock);
  return contains(allTelemetrySubscriptions, c) || contains(eventTelemetrySubscriptions, c);
}

bool ZemRuntimeCommunicator::isSubscribedToPortDataTelemetry(const char *c, const char *p) {
  std::lock_guard<std::mutex> guard(subscriptionsLock);
  return hasPortDataSubscription(c, p);
}

// An event subscription does not count, because sendPortUpdated would blank the summary for it
// anyway. This is the same condition under which that method passes a summary on.
bool ZemRuntimeCommunicator::shouldSendPortDataTelemetry(const char *c, const char *p) {
  std::lock_guard<std::mutex> guard(subscriptionsLock);
  return contains(allTelemetrySubscriptions, c) || hasPortDataSubscription(c, p);
}

// Both set-based kinds of subscription change through here, so the null test and the locking are
// in one place.
void ZemRuntimeCommunicator::changeMembership(TextSet &set, const char *c, bool member) {
  if (!c) return;
  std::lock_guard<std::mutex> guard(subscriptionsLock);
  if (member)
    set.emplace(c);
  else
    eraseKey(set, c);
}

void ZemRuntimeCommunicator::subscribeToAllTelemetry(const char *c) {
  changeMembership(allTelemetrySubscriptions, c, true);
}

void ZemRuntimeCommunicator::unsubscribeFromAllTelemetry(const char *c) {
  changeMembership(allTelemetrySubscriptions, c, false);
}

void ZemRuntimeCommunicator::subscribeToEventTelemetry(const char *c) {
  changeMembership(eventTelemetrySubscriptions, c, true);
}

void ZemRuntimeCommunicator::unsubscribeFromEventTelemetry(const char *c) {
  changeMembership(eventTelemetrySubscriptions, c, false);
}

void ZemRuntimeCommunicator::subscribeToPortDataTelemetry(const char *c, const char *p) {
  // Both are tested before the map is touched: operator[] below creates the entry for c on first
  // use, and an entry without a port must not remain.
  if (!c || !p) return;
  std::lock_guard<std::mutex> guard(subscriptionsLock);
  portDataTelemetrySubscriptions[c].emplace(p);
}

void ZemRuntimeCommunicator::unsubscribeFromPortDataTelemetry(const char *c, const char *p) {
  if (!c || !p) return;
  std::lock_guard<std::mutex> guard(subscriptionsLock);
  const auto ports = portDataTelemetrySubscriptions.find(c);
  if (ports == portDataTelemetrySubscriptions.end()) return;
  eraseKey(ports->second, p);
  // Keeps the rule that each c in the map has at least one port. With ports "a" and "b", removing
  // "a" leaves {"b"}; removing "b" then drops the entry for c as well.
  if (ports->second.empty()) portDataTelemetrySubscriptions.erase(ports);
}

// Does nothing without an open telemetry socket. The beats run on a global queue and reach the
// telemetry queue only through sendTelemetry.
void ZemRuntimeCommunicator::startSendingHeartbeat() {
  if (!telemetryOpen) return;
  dispatch_source_t timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT,
                                                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0));
  dispatch_source_set_timer(timer, dispatch_walltime(nullptr, 0), fastHeartbeatNanoseconds, fastHeartbeatLeeway);
  dispatch_source_set_event_handler(timer, [this] { sendHeartbeat(); });
  // Dispatch runs this handler only after an event handler in progress has returned, so the signal
  // means that no heartbeat uses this object any more.
  dispatch_source_set_cancel_handler(timer, [this] { dispatch_semaphore_signal(telemetryCanceledSemaphore); });
  // A new source is suspended, so the timer is stored before its first beat; slowHeartbeat and the
  // clean-up find it through this member.
  dispatch_sync(telemetryQueue, [this, timer] { telemetryTimer = timer; });
  dispatch_resume(timer);
}

// Sends the process's user time, then its system time, both in microseconds. When getrusage fails,
// only this beat is skipped; the timer goes on.
void ZemRuntimeCommunicator::sendHeartbeat() {
  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    ZEM_LOG("The composition couldn't get the information to send for ZemTelemetryStats : %s", strerror(errno));
    return;
  }
  zmq_msg_t frames[2];
  initMessageWithUnsignedInt64(&frames[0], microseconds(usage.ru_utime));
  initMessageWithUnsignedInt64(&frames[1], microseconds(usage.ru_stime));
  sendTelemetry(ZemTelemetryStats, frames, 2);
}

void ZemRuntimeCommunicator::slowHeartbeat() {
  // The clean-up may have released the timer already, or it never started.
  dispatch_sync(telemetryQueue, [this] {
    // Rescheduling the live timer needs no cancel. The new schedule starts now, so a beat is due
    // at once and then every 500 ms.
    if (telemetryTimer)
      dispatch_source_set_timer(telemetryTimer, dispatch_walltime(nullptr, 0), slowHeartbeatNanoseconds,
                                slowHeartbeatLeeway);
  });
}

// Stops the beats first and closes the socket afterwards. A second call returns at the first test,
// since telemetryOpen is false by then.
void ZemRuntimeCommunicator::stopSendingAndCleanUpHeartbeat() {
  if (!telemetryOpen) return;
  dispatch_source_t timer = nullptr;
  dispatch_sync(telemetryQueue, [this, &timer] { timer = telemetryTimer; });
  if (timer) {
    dispatch_source_cancel(timer);
    // Cancelling is asynchronous, hence the wait. It must stay outside the telemetry queue: a
    // heartbeat in progress may itself be waiting for that queue, and neither would ever finish.
    dispatch_semaphore_wait(telemetryCanceledSemaphore, DISPATCH_TIME_FOREVER);
  }
  dispatch_sync(telemetryQueue, [this] {
    // Flag, socket and timer change in one block on the queue, so a send queued later finds a null
    // socket and a late slowHeartbeat finds no timer.
    telemetryOpen = false;
    zmq_close(zmqTelemetry);
    zmqTelemetry = nullptr;
    if (telemetryTimer) dispatch_release(telemetryTimer);
    telemetryTimer = nullptr;
  });
}

// Occupies one global-queue thread until the pipe ends. A negative descriptor means that there is
// no pipe to watch.
void ZemRuntimeCommunicator::startListeningForRunnerExit() {
  if (runnerPipe < 0) return;
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this] {
    for (;;) {
      char byte;
      // A result of 0 means that every write end of the pipe is closed. That, a byte read, or an
      // error other than EAGAIN and EINTR ends the loop.
      const ssize_t result = read(runnerPipe, &byte, 1);
      // Copied before usleep, which may overwrite errno.
      const int number = errno;
      usleep(runnerWatchPauseMicroseconds);
      // A signal that interrupts the read says nothing about the runner.
      if (result < 0 && (number == EAGAIN || number == EINTR)) continue;
      break;
    }
    // Cleared before the stop is requested, so sendError is already silent while the composition
    // shuts down.
    connected = false;
    if (ZemRuntimeState *runtimeState = persistentState->getRuntimeState())
      runtimeState->stopCompositionAsOrderedByComposition();
  });
}

// As in the entry points below, state is read only after communicatorFor has returned a
// communicator, which implies a non-null state. Otherwise forState has logged the failure and
// nothing is sent.
void zemSendNodeExecutionStarted(ZemCompositionState *state, const char *nodeIdentifier) {
  if (ZemRuntimeCommunicator *communicator = communicatorFor(state))
    communicator->sendNodeExecutionStarted(state->compositionIdentifier, nodeIdentifier);
}

void zemSendNodeExecutionFinished(ZemCompositionState *state, const char *nodeIdentifier) {
  if (ZemRuntimeCommunicator *communicator = communicatorFor(state))
    communicator->sendNodeExecutionFinished(state->compositionIdentifier, nodeIdentifier);
}

void zemSendInputPortsUpdated(ZemCompositionState *state, const char *portIdentifier, bool receivedEvent,
                              bool receivedData, const char *summary) {
  if (ZemRuntimeCommunicator *communicator = communicatorFor(state))
    communicator->sendInputPortsUpdated(state->compositionIdentifier, portIdentifier, receivedEvent, receivedData,
                                        summary);
}

void zemSendOutputPortsUpdated(ZemCompositionState *state, const char *portIdentifier, bool sentEvent, bool sentData,
                               const char *summary) {
  if (ZemRuntimeCommunicator *communicator = communicatorFor(state))
    communicator->sendOutputPortsUpdated(state->compositionIdentifier, portIdentifier, sentEvent, sentData, summary);
}

void zemSendPublishedOutputPortsUpdated(ZemCompositionState *state, const char *portName, bool sentData,
                                        const char *summary) {
  if (ZemRuntimeCommunicator *communicator = communicatorFor(state))
    communicator->sendPublishedOutputPortsUpdated(portName, sentData, summary);
}

void zemSendEventDropped(ZemCompositionState *state, const char *portIdentifier) {
  if (ZemRuntimeCommunicator *communicator = communicatorFor(state))
    communicator->sendEventDropped(state->compositionIdentifier, portIdentifier);
}

void zemSendError(ZemCompositionState *state, const char *message) {
  if (ZemRuntimeCommunicator *communicator = communicatorFor(state)) communicator->sendError(message);
}

// Answers false when the state reaches no runtime, so generated code then has no summary to
// prepare.
bool zemShouldSendPortDataTelemetry(ZemCompositionState *state, const char *portIdentifier) {
  ZemRuntimeCommunicator *communicator = communicatorFor(state);
  return communicator && communicator->shouldSendPortDataTelemetry(state->compositionIdentifier, portIdentifier);
}

char *zemGetInputPortString(ZemCompositionState *state, const char *portIdentifier, bool isInterprocess) {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  return persistentState ? persistentState->getNodeRegistry()->getPortValue(state, portIdentifier, isInterprocess)
                         : nullptr;
}

// The registry looks a port up by its identifier alone, so inputs and outputs share one path.
char *zemGetOutputPortString(ZemCompositionState *state, const char *portIdentifier, bool isInterprocess) {
  return zemGetInputPortString(state, portIdentifier, isInterprocess);
}
