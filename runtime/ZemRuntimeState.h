#pragma once

// The one object per process that runs a composition. It owns the
// persistent state, which outlives a re-initialisation for a replacing
// composition.

class ZemRuntimePersistentState;

class ZemRuntimeState {
 public:
  // No persistent state yet.
  ZemRuntimeState() = default;
  // Deletes the persistent state when there is one.
  ~ZemRuntimeState();
  ZemRuntimeState(const ZemRuntimeState &) = delete;
  ZemRuntimeState &operator=(const ZemRuntimeState &) = delete;

  // Creates the persistent state with workingDirectory ("" or null: the
  // process's current directory) and points it back at this runtime state,
  // unless there is one already, which a reused runtime state keeps.
  void createPersistentState(const char *workingDirectory);

  // The persistent state, or null before createPersistentState.
  ZemRuntimePersistentState *getPersistentState() const { return persistentState; }

 private:
  ZemRuntimePersistentState *persistentState = nullptr;  // owned
};
