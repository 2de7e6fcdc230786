#pragma once

// The runtime's link to its runner: control requests over a reply socket,
// telemetry over a publish socket. Created and deleted by the persistent state.

class ZemRuntimePersistentState;

class ZemRuntimeCommunicator {
 public:
  // persistentState (not owned) is how the link reaches the runtime state and
  // the node registry. Opens no socket.
  explicit ZemRuntimeCommunicator(ZemRuntimePersistentState *persistentState);
  // Closes no socket: the runtime state's clean-up has done so.
  ~ZemRuntimeCommunicator();
  ZemRuntimeCommunicator(const ZemRuntimeCommunicator &) = delete;
  ZemRuntimeCommunicator &operator=(const ZemRuntimeCommunicator &) = delete;

 private:
  ZemRuntimePersistentState *persistentState;
};
