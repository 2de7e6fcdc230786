#pragma once

// The part of the runtime that outlives a re-initialisation of the runtime
// state for a replacing composition: the working directory, the process's
// event-id counter, the stop-requested flag, the finalisation callbacks, the
// group that counts scheduled trigger workers, and the objects it owns (the
// composition diff, the node registry, the runner link and the thread manager).

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"

class ZemCompositionDiff;
class ZemNodeRegistry;
class ZemRuntimeCommunicator;
class ZemRuntimeState;
class ZemThreadManager;
struct ZemCompositionState;

typedef void (*ZemFiniCallback)(void);

class ZemRuntimePersistentState {
 public:
  // Keeps workingDirectory, or the process's current directory when it is
  // null or empty; creates the callback queue and the group, then the
  // composition diff, the node registry, the communicator and the thread
  // manager, in that order.
  explicit ZemRuntimePersistentState(const char *workingDirectory);
  // Releases the queue and the group, then deletes the composition diff, the
  // node registry, the communicator and the thread manager, in that order.
  ~ZemRuntimePersistentState();
  ZemRuntimePersistentState(const ZemRuntimePersistentState &) = delete;
  ZemRuntimePersistentState &operator=(const ZemRuntimePersistentState &) = delete;

  // The persistent state of the state's runtime state, or null (logged) when
  // the state, its runtime state or that one's persistent state is missing.
  static ZemRuntimePersistentState *forState(ZemCompositionState *state);

  // A malloc'd copy of the working directory; the caller frees it.
  char *getWorkingDirectory() const;

  // The process's current directory, or "" (logged) when it cannot be read.
  static std::string getCurrentWorkingDirectory();

  // The next event id of the process: 1 first, then 2, …; never the same
  // twice, from any number of threads.
  uint64_t getNextEventId();

  bool isStopRequested() const;
  void setStopRequested(bool stopRequested);

  // Appends callback to the finalisation callbacks. Thread-safe. A callback
  // must not add callbacks while they run: both use the same serial queue.
  void addFiniCallback(ZemFiniCallback callback);

  // Calls every finalisation callback, in the order they were added, with a
  // composition state {runtime state, ""} in the thread's local storage. The
  // list is kept.
  void callFiniCallbacks();

  // The group that a trigger function enters before it schedules its trigger
  // worker and the worker leaves; owned here.
  dispatch_group_t getTriggerWorkersScheduled() const { return triggerWorkersScheduled; }

  ZemCompositionDiff *getCompositionDiff() const { return compositionDiff; }
  ZemNodeRegistry *getNodeRegistry() const { return nodeRegistry; }
  ZemRuntimeCommunicator *getCommunicator() const { return communicator; }
  ZemThreadManager *getThreadManager() const { return threadManager; }

  // The runtime state that owns this object; set by it right after creating it.
  void setRuntimeState(ZemRuntimeState *owner) { runtimeState = owner; }
  ZemRuntimeState *getRuntimeState() const { return runtimeState; }

 private:
  const std::string workingDirectory;
  std::atomic<uint64_t> lastEventId{0};  // the last event id handed out
  std::atomic<bool> stopRequested{false};
  std::vector<ZemFiniCallback> finiCallbacks;  // used on finiCallbackQueue only
  dispatch_queue_t finiCallbackQueue;
  dispatch_group_t triggerWorkersScheduled;
  ZemCompositionDiff *compositionDiff;
  ZemNodeRegistry *nodeRegistry;
  ZemRuntimeCommunicator *communicator;
  ZemThreadManager *threadManager;
  ZemRuntimeState *runtimeState = nullptr;  // not owned
};

// Entry points for generated code.

// getNextEventId of the state's persistent state; 0 when the state reaches none.
ZEM_EXPORT uint64_t zemGetNextEventId(ZemCompositionState *state);

// The trigger-workers-scheduled group of the state's persistent state; null
// when the state reaches none.
ZEM_EXPORT dispatch_group_t zemGetTriggerWorkersScheduled(ZemCompositionState *state);
