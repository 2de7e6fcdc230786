#pragma once

// The one object per process that runs a composition: it finds the
// composition's six lifecycle functions by name, starts the composition,
// pauses and unpauses it, stops it once (whether the runner, the composition
// itself or the end of the runner's pipe asks), force-quits the process when a
// stop takes too long unless the termination guard forbids it, and cleans up
// after the main loop. It owns the persistent state, which outlives a
// re-initialisation for a replacing composition.
//
// Threads: init, startComposition and fini run on the main thread, which also
// runs the event loop; pause, unpause and the runner's stop run on the control
// queue; the once-only stop work runs on the stop queue, entered synchronously
// from whichever thread asks; trigger workers read the paused flag.

#include <sys/types.h>

#include <atomic>
#include <mutex>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"

class ZemRuntimePersistentState;
struct ZemCompositionState;

class ZemRuntimeState {
 public:
  // No persistent state yet.
  ZemRuntimeState() = default;
  // Deletes the persistent state when there is one, and releases the queues
  // that are left.
  ~ZemRuntimeState();
  ZemRuntimeState(const ZemRuntimeState &) = delete;
  ZemRuntimeState &operator=(const ZemRuntimeState &) = delete;

  // Creates the persistent state with workingDirectory ("" or null: the
  // process's current directory) and points it back at this runtime state,
  // unless there is one already, which a reused runtime state keeps.
  void createPersistentState(const char *workingDirectory);

  // Makes the state ready to start: the persistent state (see above), the
  // flags from the arguments, new queues, the composition's functions found in
  // compositionImage (updateCompositionSymbols), then the runner link opened
  // (none unless both addresses are given). Throws std::runtime_error whose
  // text is the message to log: a missing function or variable, or the
  // sockets that could not be opened. On the main thread.
  void init(void *zmqContext, const char *controlAddress, const char *telemetryAddress, bool isPaused,
            pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
            void *compositionImage);

  // Finds zemSetup, zemCleanup, zemInstanceInit, zemInstanceFini,
  // zemInstanceTriggerStart and zemInstanceTriggerStop in that order, then the
  // runner link's functions and the node registry's variable. Throws
  // std::runtime_error at the first missing name; the ones after it are not
  // looked up.
  void updateCompositionSymbols(void *compositionImage);

  // On the main thread: scheduling on, zemSetup here, then (unless paused)
  // zemInstanceInit and zemInstanceTriggerStart on the default global queue
  // while this thread serves the event loop; then the heartbeat, the control
  // listener and the runner watch. A stop that the composition asks for in the
  // meantime is only recorded (see wasStopRequestedWhileStarting).
  void startComposition();
  // Whether the composition asked to stop itself while startComposition ran;
  // the start-up then makes that one request. Clears the record.
  bool wasStopRequestedWhileStarting();

  // Sets the paused flag and stops the triggers (again, if already paused).
  void pauseComposition();
  // Clears the paused flag, initialises the instance if it never was, and
  // starts the triggers.
  void unpauseComposition();

  // The runner's stop order: keeps the composition diff only when the
  // composition is being replaced, runs the stop, and, unless timeoutInSeconds
  // is negative, serves the main queue once (the main thread must be running
  // the event loop), runs the text-cache clean-up when this is the last
  // composition of the process, and writes the heap report. Returns when done.
  void stopCompositionAsOrderedByRunner(bool isBeingReplaced, int timeoutInSeconds, bool isLastEverInProcess);
  // The composition's own stop request; returns at once. Without a runner link
  // the composition stops with a 5 s kill time-out; with one the runner is
  // told, and the composition stops itself 2 s later unless the runner has
  // stopped it. Nothing happens before startComposition. Any thread.
  void stopCompositionAsOrderedByComposition();
  // The once-only stop work, synchronously on the stop queue: arms the kill
  // timer, lets the control listener answer the request in progress and serve
  // no more, stops the triggers and finalises the instance (when initialised),
  // waits for every trigger worker already scheduled, runs the finalisation
  // callbacks unless the composition is being replaced, zemCleanup, turns
  // scheduling off and marks the composition stopped (through the control
  // listener's end when linked). Later calls do nothing, and so does a call
  // after fini. Any thread but the stop queue's while the main loop runs; once
  // it may have ended, only on the control queue, where every stop of the
  // runtime is made.
  void stopComposition(bool isBeingReplaced, int timeoutInSeconds);
  // Kills the process timeoutInSeconds from now, after sending the stop reply
  // to the runner and logging a warning, unless termination is forbidden then.
  // Nothing when the time-out is negative or the runner is this process.
  void killProcessAfterTimeout(int timeoutInSeconds);

  // The termination guard: while raised, the kill timer does nothing.
  // Thread-safe; enableTermination never takes the count below 0.
  void disableTermination();
  void enableTermination();
  bool mayBeTerminated();

  // Marks the composition stopped and wakes the main loop. Any thread.
  void breakOutOfEventLoop();

  bool isPaused() const { return paused; }
  bool isStopped() const { return stopped; }
  pid_t getRunnerPid() const { return runnerPid; }

  // The final clean-up, on the main thread after the main loop: ends the
  // heartbeat and the control link, cancels the composition's 2 s stop timer
  // and waits for its end, closes the link and releases the stop queue (on
  // the control queue, after the stops queued there).
  void fini();

  // The persistent state, or null before createPersistentState.
  ZemRuntimePersistentState *getPersistentState() const { return persistentState; }

 private:
  typedef void (*LifecycleFunction)(void);

  void releaseQueues();
  // The request work of stopCompositionAsOrderedByComposition, on the control queue.
  void stopAsRequestedByComposition();
  // Arms the 2 s timer of a stop that the composition asked for while linked,
  // in place of an earlier one. On the control queue.
  void armWaitForStopTimer();

  std::atomic<bool> paused{false};
  std::atomic<bool> instanceInitialized{false};
  std::atomic<bool> stopped{false};
  bool stopBegun = false;  // on stopQueue only
  bool continueIfRunnerDies = false;
  pid_t runnerPid = 0;
  int terminationDisabledCount = 0;  // on terminationDisabledQueue only; never below 0
  dispatch_queue_t terminationDisabledQueue = nullptr;
  dispatch_queue_t stopQueue = nullptr;  // written on the main thread; fini clears it on the control queue
  // The composition's own stop timer while linked, and the semaphore that its
  // cancellation signals; on the control queue (and in fini, after the loop).
  dispatch_source_t waitForStopTimer = nullptr;
  dispatch_semaphore_t waitForStopCanceled = nullptr;
  LifecycleFunction zemSetup = nullptr;
  LifecycleFunction zemCleanup = nullptr;
  LifecycleFunction zemInstanceInit = nullptr;
  LifecycleFunction zemInstanceFini = nullptr;
  LifecycleFunction zemInstanceTriggerStart = nullptr;
  LifecycleFunction zemInstanceTriggerStop = nullptr;
  ZemRuntimePersistentState *persistentState = nullptr;  // owned

  // A stop that the composition asks for while it starts waits for the start
  // to end rather than run alongside it; one asked for when the start never
  // came (a failed init) does nothing.
  std::mutex startingLock;
  bool hasStarted = false;                    // guarded by startingLock
  bool isStarting = false;                    // guarded by startingLock
  bool isStopRequestedWhileStarting = false;  // guarded by startingLock
};

// Entry point for generated code: the paused flag of the state's runtime state
// (of the process's when state is null); false when there is none. Any thread.
ZEM_EXPORT bool zemIsPaused(ZemCompositionState *state);
