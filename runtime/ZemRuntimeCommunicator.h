#pragma once

// The runtime's link to its runner: control requests over a reply socket,
// telemetry over a publish socket. Created and deleted by the persistent
// state. The runner connects; the composition binds.
//
// Two things are kept apart: whether the runner is linked (hasZmqConnection:
// set when both addresses are given, cleared when the runner's pipe ends or
// the connection is closed) and whether the sockets are open. A stop after
// the runner has gone still ends the listener and the sockets, so the process
// ends normally.
//
// Threads: the control socket and the self-receive socket are used on the
// control queue (the listener's ticks, cleanUpControl) and by the kill timer's
// sendCompositionStoppingAndCloseControl, under one lock. The telemetry socket
// is used on the telemetry queue only. Telemetry may be sent from any thread.

#include <stdint.h>
#include <zmq.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <source_location>
#include <string>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"

class ZemRuntimePersistentState;
struct ZemCompositionState;

class ZemRuntimeCommunicator {
 public:
  // persistentState (not owned) is how the link reaches the runtime state and
  // the node registry. Opens no socket; creates the control and telemetry
  // queues and the two semaphores.
  explicit ZemRuntimeCommunicator(ZemRuntimePersistentState *persistentState);
  // Releases the queues and the semaphores. Closes no socket: the runtime
  // state's clean-up has done so.
  ~ZemRuntimeCommunicator();
  ZemRuntimeCommunicator(const ZemRuntimeCommunicator &) = delete;
  ZemRuntimeCommunicator &operator=(const ZemRuntimeCommunicator &) = delete;

  // Binds the composition's functions that the link calls, by name in the
  // program's own image (handle). Throws std::runtime_error naming the first
  // missing one; the names after it are not looked up.
  void updateCompositionSymbols(void *handle);

  // Keeps runnerPipe (-1: none) and, when both addresses are given, opens the
  // sockets in zmqContext (null: a context of its own). Only "ipc://",
  // "inproc://" and "tcp://" addresses on the loopback interface are
  // accepted: anyone who can connect could stop the composition or set its
  // values. Throws std::runtime_error with one line per socket that failed;
  // the sockets are closed then, and the context is ended by closeConnection.
  void openConnection(void *zmqContext, const char *controlAddress, const char *telemetryAddress, int runnerPipe);
  // Ends the ZeroMQ context, when there is one (after the sockets have been
  // closed), and marks the runner unlinked.
  void closeConnection();
  // True while a runner is linked.
  bool hasZmqConnection() const { return connected; }

  // The serial queue of the control listener, on which the runtime state also
  // runs its own stop requests. Owned here; valid while this object lives.
  dispatch_queue_t getControlQueue() const { return controlQueue; }

  // The control listener: a timer on the control queue whose ticks answer
  // requests one at a time (until the first wake-up, one after another in a
  // tick; after it, one a tick). Started once the composition runs; nothing
  // without a control socket.
  void startListeningForControl();
  // True from startListeningForControl until cleanUpControl: then the stop
  // must end the listener, whose cancellation marks the composition stopped.
  bool isListeningForControl() const { return listening; }
  // Cancels the listener and wakes a tick that waits for a request; the
  // cancel handler, after the tick in progress, marks the runtime state
  // stopped and wakes the event loop. Nothing when the listener was never
  // started.
  void stopListeningForControl();
  // Wakes a tick that waits for a request, so that work queued on the control
  // queue runs. Any thread.
  void interruptListeningForControl();
  // Returns once the request in progress, if any, has been answered; the
  // listener reads no request after it, until it is started again. The stop
  // calls it before it finalises the composition that requests reach, from
  // whatever thread it runs on. Any thread but a tick's (a stop request's
  // tick has let go of the socket while the stop runs).
  void stopServingRequests();
  // After the main loop: waits for the listener's end (ending it first if no
  // stop did), then closes the control socket (unless the kill timer has) and
  // the in-process pair.
  void cleanUpControl();
  // Sends a reply on the control socket, blocking, and closes the frames;
  // failures are logged with the caller's place. Call it with the control
  // socket's lock held (from a tick).
  void sendControlReply(int32_t code, zmq_msg_t *messages, uint32_t messageCount,
                        std::source_location place = std::source_location::current());
  // Sends the stop reply, when a stop request waits for it, and closes the
  // control socket, from the calling thread: the kill timer calls it right
  // before the process kills itself. Nothing when the socket is closed
  // already.
  void sendCompositionStoppingAndCloseControl();

  // The port details JSON text with "menuItems" added for an enumeration type
  // typeName (found by its functions' names in the program), as a malloc'd
  // text the caller frees; null when typeName is not such a type or details
  // do not parse. Any thread.
  static char *mergeEnumDetails(const char *typeName, const char *details);

  // Telemetry. Each message is sent only as the subscriptions below allow
  // (kinds 0, 5 and 8 always) and only while the telemetry socket is open;
  // sends never wait for the runner. Texts are copied; the caller keeps its
  // own. Any thread.
  void sendTelemetry(int32_t kind, zmq_msg_t *messages, uint32_t messageCount);
  void sendNodeExecutionStarted(const char *compositionIdentifier, const char *nodeIdentifier);
  void sendNodeExecutionFinished(const char *compositionIdentifier, const char *nodeIdentifier);
  void sendInputPortsUpdated(const char *compositionIdentifier, const char *portIdentifier, bool receivedEvent,
                             bool receivedData, const char *summary);
  void sendOutputPortsUpdated(const char *compositionIdentifier, const char *portIdentifier, bool sentEvent,
                              bool sentData, const char *summary);
  void sendPublishedOutputPortsUpdated(const char *portName, bool sentData, const char *summary);
  void sendEventDropped(const char *compositionIdentifier, const char *portIdentifier);
  // Only while a runner is linked.
  void sendError(const char *message);
  // Tells the runner that the composition asks to be stopped.
  void sendStopRequested();

  // Subscriptions: memberships, keyed by whole identifiers. Any thread.
  bool isSubscribedToAllTelemetry(const char *compositionIdentifier);
  bool isSubscribedToEventTelemetry(const char *compositionIdentifier);
  bool isSubscribedToPortDataTelemetry(const char *compositionIdentifier, const char *portIdentifier);
  // All telemetry of the composition, or that port's data, is subscribed.
  bool shouldSendPortDataTelemetry(const char *compositionIdentifier, const char *portIdentifier);
  void subscribeToAllTelemetry(const char *compositionIdentifier);
  void unsubscribeFromAllTelemetry(const char *compositionIdentifier);
  void subscribeToEventTelemetry(const char *compositionIdentifier);
  void unsubscribeFromEventTelemetry(const char *compositionIdentifier);
  void subscribeToPortDataTelemetry(const char *compositionIdentifier, const char *portIdentifier);
  void unsubscribeFromPortDataTelemetry(const char *compositionIdentifier, const char *portIdentifier);

  // The heartbeat (the process's CPU times every 1 ms, or every 500 ms once
  // slowed): started once the composition runs, ended first thing at clean-up,
  // which also closes the telemetry socket. Nothing without a telemetry socket.
  void startSendingHeartbeat();
  void stopSendingAndCleanUpHeartbeat();
  // Watches the runner's pipe on a thread of the default global queue; its end
  // marks the runner unlinked and makes the composition stop itself. Nothing
  // without a pipe.
  void startListeningForRunnerExit();

 private:
  typedef int32_t (*CountFunction)(void);
  typedef const char **(*TextsFunction)(void);
  typedef void (*FireFunction)(const char *const *names, uint32_t count);
  typedef void (*SetValueFunction)(const char *name, const char *value);
  typedef char *(*GetValueFunction)(const char *name, int32_t isInterprocess);

  // Listener.
  void tick();
  // Reads and carries out one request and sends its reply; guard holds the
  // control socket's lock, which a stop gives up while it runs.
  void carryOutRequest(std::unique_lock<std::mutex> &guard);
  // The code of the request that is waiting (-1 for a code frame that is not
  // 4 bytes), or none when nothing is: the tick then ends unanswered.
  std::optional<int32_t> receiveRequestCode();
  // Reads and drops the frames of the request that its code did not call for.
  void drainRequest(int32_t code);
  // Closes the control socket; with the control socket's lock held.
  void closeControlSocket();
  // Request 19: the heartbeat every 500 ms from now.
  void slowHeartbeat();

  template <typename T>
  using ByText = std::map<std::string, T, std::less<>>;
  using TextSet = std::set<std::string, std::less<>>;

  // Telemetry.
  void sendTexts(int32_t kind, const char *first, const char *second);
  void sendPortUpdated(int32_t kind, const char *compositionIdentifier, const char *portIdentifier, bool event,
                       bool data, const char *summary);
  void sendHeartbeat();
  bool isSubscribedToAllOrEventTelemetry(const char *compositionIdentifier);
  // With subscriptionsLock held.
  bool hasPortDataSubscription(const char *compositionIdentifier, const char *portIdentifier) const;
  void changeMembership(TextSet &set, const char *compositionIdentifier, bool member);

  ZemRuntimePersistentState *persistentState;  // not owned
  std::atomic<bool> connected{false};
  void *zmqContext = nullptr;
  void *zmqControl = nullptr;              // guarded by controlSocketLock
  void *zmqSelfReceive = nullptr;          // guarded by controlSocketLock
  void *zmqSelfSend = nullptr;             // used by interruptListeningForControl, under selfSendLock
  void *zmqTelemetry = nullptr;            // on telemetryQueue
  std::atomic<bool> telemetryOpen{false};  // zmqTelemetry is set; read without the queue to drop early
  dispatch_queue_t controlQueue;
  dispatch_queue_t telemetryQueue;
  dispatch_source_t controlTimer = nullptr;    // set before ticks run, cleared after they have ended
  std::atomic<bool> listening{false};          // controlTimer is set
  dispatch_source_t telemetryTimer = nullptr;  // on telemetryQueue once started
  dispatch_semaphore_t controlCanceledSemaphore;
  dispatch_semaphore_t telemetryCanceledSemaphore;
  int runnerPipe = -1;
  std::mutex controlSocketLock;
  bool isStopRequestWaiting = false;  // guarded by controlSocketLock: a stop request's tick has let go of the lock
  bool isServingRequests = false;     // guarded by controlSocketLock: from the listener's start to the stop
  std::mutex selfSendLock;
  std::mutex subscriptionsLock;
  TextSet allTelemetrySubscriptions;               // guarded by subscriptionsLock
  TextSet eventTelemetrySubscriptions;             // guarded by subscriptionsLock
  ByText<TextSet> portDataTelemetrySubscriptions;  // guarded by subscriptionsLock

  // The composition's functions, bound by name.
  void *zemInstanceInit = nullptr;
  void *zemInstanceTriggerStart = nullptr;
  void *zemInstanceTriggerStop = nullptr;
  void *zemSetInputPortValue = nullptr;
  CountFunction getPublishedInputPortCount = nullptr;
  CountFunction getPublishedOutputPortCount = nullptr;
  TextsFunction getPublishedInputPortNames = nullptr;
  TextsFunction getPublishedOutputPortNames = nullptr;
  TextsFunction getPublishedInputPortTypes = nullptr;
  TextsFunction getPublishedOutputPortTypes = nullptr;
  TextsFunction getPublishedInputPortDetails = nullptr;
  TextsFunction getPublishedOutputPortDetails = nullptr;
  FireFunction firePublishedInputPortEvent = nullptr;
  SetValueFunction setPublishedInputPortValue = nullptr;
  GetValueFunction getPublishedInputPortValue = nullptr;
  GetValueFunction getPublishedOutputPortValue = nullptr;
};

// Entry points for the generated composition. Each reaches the communicator
// through the state's runtime state; the composition identifier is the
// state's. A state that reaches no runtime does nothing (false, null).

ZEM_EXPORT void zemSendNodeExecutionStarted(ZemCompositionState *state, const char *nodeIdentifier);
ZEM_EXPORT void zemSendNodeExecutionFinished(ZemCompositionState *state, const char *nodeIdentifier);
ZEM_EXPORT void zemSendInputPortsUpdated(ZemCompositionState *state, const char *portIdentifier, bool receivedEvent,
                                         bool receivedData, const char *summary);
ZEM_EXPORT void zemSendOutputPortsUpdated(ZemCompositionState *state, const char *portIdentifier, bool sentEvent,
                                          bool sentData, const char *summary);
ZEM_EXPORT void zemSendPublishedOutputPortsUpdated(ZemCompositionState *state, const char *portName, bool sentData,
                                                   const char *summary);
ZEM_EXPORT void zemSendEventDropped(ZemCompositionState *state, const char *portIdentifier);
ZEM_EXPORT void zemSendError(ZemCompositionState *state, const char *message);
// Whether the composition should make the port's summary for its telemetry.
ZEM_EXPORT bool zemShouldSendPortDataTelemetry(ZemCompositionState *state, const char *portIdentifier);
// The port's value as a malloc'd JSON text (its interprocess form when asked)
// that the caller frees, or null.
ZEM_EXPORT char *zemGetInputPortString(ZemCompositionState *state, const char *portIdentifier, bool isInterprocess);
ZEM_EXPORT char *zemGetOutputPortString(ZemCompositionState *state, const char *portIdentifier, bool isInterprocess);
