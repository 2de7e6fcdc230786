#pragma once

// The runtime's link to its runner: control requests over a reply socket,
// telemetry over a publish socket. Created and deleted by the persistent state.
//
// Until the link is built, every process runs unlinked: openConnection opens
// nothing, hasZmqConnection answers false, and the listener, the heartbeat,
// the telemetry and the runner watch do nothing. The control queue exists, so
// that the runtime state's own work on it runs.

#include "platform/dispatch/dispatch.h"

class ZemRuntimePersistentState;

class ZemRuntimeCommunicator {
 public:
  // persistentState (not owned) is how the link reaches the runtime state and
  // the node registry. Opens no socket; creates the control queue.
  explicit ZemRuntimeCommunicator(ZemRuntimePersistentState *persistentState);
  // Releases the control queue. Closes no socket: the runtime state's clean-up
  // has done so.
  ~ZemRuntimeCommunicator();
  ZemRuntimeCommunicator(const ZemRuntimeCommunicator &) = delete;
  ZemRuntimeCommunicator &operator=(const ZemRuntimeCommunicator &) = delete;

  // Binds the composition's functions that the link calls, by name in the
  // program's own image (handle). Throws std::runtime_error naming the first
  // missing one.
  void updateCompositionSymbols(void *handle);

  // Keeps runnerPipe (-1: none) and, when both addresses are given, opens the
  // sockets in zmqContext (null: a context of its own). Throws
  // std::runtime_error gathering every socket failure.
  void openConnection(void *zmqContext, const char *controlAddress, const char *telemetryAddress, int runnerPipe);
  // Ends the ZeroMQ context while the link counts as open.
  void closeConnection();
  // True while a runner link is open.
  bool hasZmqConnection() const;

  // The serial queue of the control listener, on which the runtime state also
  // runs its own stop requests. Owned here; valid while this object lives.
  dispatch_queue_t getControlQueue() const { return controlQueue; }

  // The control listener: started once the composition runs; stopped at the
  // end of a stop (its cancellation marks the runtime state stopped); woken so
  // that work queued on the control queue can run; cleaned up after the main
  // loop. Each does nothing without a control socket.
  void startListeningForControl();
  void stopListeningForControl();
  void interruptListeningForControl();
  void cleanUpControl();
  // Sends the stop reply and closes the control socket, from the calling
  // thread: the kill timer calls it right before the process kills itself.
  void sendCompositionStoppingAndCloseControl();

  // Tells the runner that the composition asks to be stopped.
  void sendStopRequested();
  // The heartbeat: started once the composition runs, ended first thing at
  // clean-up. Each does nothing without a telemetry socket.
  void startSendingHeartbeat();
  void stopSendingAndCleanUpHeartbeat();
  // Watches the runner's pipe; its end makes the composition stop itself.
  // Does nothing without a pipe.
  void startListeningForRunnerExit();

 private:
  ZemRuntimePersistentState *persistentState;
  bool connected = false;
  dispatch_queue_t controlQueue;
  int runnerPipe = -1;
};
