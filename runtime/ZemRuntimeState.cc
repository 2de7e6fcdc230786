#include "runtime/ZemRuntimeState.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include "base/ZemTelemetry.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemEventLoop.h"
#include "platform/app/ZemLog.h"
#include "platform/app/ZemThreadLocalStorage.h"
#include "platform/heap/ZemHeap.h"
#include "runtime/ZemCompositionDiff.h"
#include "runtime/ZemCompositionSymbols.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemQueueLabel.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemStartup.h"
#include "runtime/ZemThreadManager.h"

namespace {

// The composition's own stop: the kill time-out it stops with, and how long a
// linked runner has to stop it first.
const int ownStopTimeoutInSeconds = 5;
const uint64_t waitForRunnerToStopNanoseconds = 2 * NSEC_PER_SEC;
const uint64_t waitForRunnerToStopLeeway = NSEC_PER_SEC / 10;

dispatch_queue_t defaultGlobalQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

}  // namespace

ZemRuntimeState::~ZemRuntimeState() {
  delete persistentState;
  releaseQueues();
}

void ZemRuntimeState::createPersistentState(const char *workingDirectory) {
  if (persistentState) return;
  persistentState = new ZemRuntimePersistentState(workingDirectory);
  persistentState->setRuntimeState(this);
}

void ZemRuntimeState::releaseQueues() {
  for (dispatch_queue_t *queue : {&terminationDisabledQueue, &stopQueue}) {
    if (*queue) dispatch_release(*queue);
    *queue = nullptr;
  }
}

void ZemRuntimeState::init(void *zmqContext, const char *controlAddress, const char *telemetryAddress,
                           bool isPaused, pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies,
                           const char *workingDirectory, void *compositionImage) {
  createPersistentState(workingDirectory);

  paused = isPaused;
  instanceInitialized = false;
  stopped = false;
  stopBegun = false;
  this->continueIfRunnerDies = continueIfRunnerDies;
  this->runnerPid = runnerPid;
  terminationDisabledCount = 0;

  releaseQueues();  // a reused runtime state lets go of the earlier run's
  terminationDisabledQueue =
      dispatch_queue_create(zemQueueLabel("runtime.terminationDisabled").c_str(), DISPATCH_QUEUE_SERIAL);
  stopQueue = dispatch_queue_create(zemQueueLabel("runtime.stop").c_str(), DISPATCH_QUEUE_SERIAL);

  waitForStopTimer = nullptr;
  waitForStopCanceled = nullptr;
  zemSetup = zemCleanup = zemInstanceInit = zemInstanceFini = zemInstanceTriggerStart = zemInstanceTriggerStop =
      nullptr;
  {
    std::lock_guard<std::mutex> guard(startingLock);
    hasStarted = false;
    isStarting = false;
    isStopRequestedWhileStarting = false;
  }

  updateCompositionSymbols(compositionImage);
  persistentState->getCommunicator()->openConnection(zmqContext, controlAddress, telemetryAddress, runnerPipe);
}

void ZemRuntimeState::updateCompositionSymbols(void *compositionImage) {
  static const struct {
    const char *name;
    LifecycleFunction ZemRuntimeState::*function;
  } lifecycleFunctions[] = {
      {"zemSetup", &ZemRuntimeState::zemSetup},
      {"zemCleanup", &ZemRuntimeState::zemCleanup},
      {"zemInstanceInit", &ZemRuntimeState::zemInstanceInit},
      {"zemInstanceFini", &ZemRuntimeState::zemInstanceFini},
      {"zemInstanceTriggerStart", &ZemRuntimeState::zemInstanceTriggerStart},
      {"zemInstanceTriggerStop", &ZemRuntimeState::zemInstanceTriggerStop},
  };
  for (const auto &lifecycle : lifecycleFunctions)
    this->*lifecycle.function =
        reinterpret_cast<LifecycleFunction>(zemFindCompositionFunction(compositionImage, lifecycle.name));
  persistentState->getCommunicator()->updateCompositionSymbols(compositionImage);
  persistentState->getNodeRegistry()->updateCompositionSymbols(compositionImage);
}

void ZemRuntimeState::startComposition() {
  {
    std::lock_guard<std::mutex> guard(startingLock);
    hasStarted = true;
    isStarting = true;
  }
  persistentState->getThreadManager()->enableSchedulingWorkers();
  zemSetup();

  if (!paused) {
    instanceInitialized = true;
    // The instance work may need the main queue, which only this thread serves.
    std::atomic<bool> done{false};
    dispatch_async(defaultGlobalQueue(), [this, &done] {
      zemInstanceInit();
      zemInstanceTriggerStart();
      done = true;
      ZemEventLoop_break();  // remembered, so the check below never waits past it
    });
    while (!done) ZemEventLoop_processEvent(ZemEventLoopWait);
  }

  ZemRuntimeCommunicator *communicator = persistentState->getCommunicator();
  communicator->startSendingHeartbeat();
  communicator->startListeningForControl();
  if (!continueIfRunnerDies) communicator->startListeningForRunnerExit();

  std::lock_guard<std::mutex> guard(startingLock);
  isStarting = false;
}

bool ZemRuntimeState::wasStopRequestedWhileStarting() {
  std::lock_guard<std::mutex> guard(startingLock);
  const bool requested = isStopRequestedWhileStarting;
  isStopRequestedWhileStarting = false;
  return requested;
}

void ZemRuntimeState::pauseComposition() {
  paused = true;
  zemInstanceTriggerStop();
}

void ZemRuntimeState::unpauseComposition() {
  paused = false;
  if (!instanceInitialized) {
    instanceInitialized = true;
    zemInstanceInit();
  }
  zemInstanceTriggerStart();
}

void ZemRuntimeState::stopCompositionAsOrderedByRunner(bool isBeingReplaced, int timeoutInSeconds,
                                                       bool isLastEverInProcess) {
  if (!isBeingReplaced) persistentState->getCompositionDiff()->setDiff(nullptr);
  stopComposition(isBeingReplaced, timeoutInSeconds);
  if (timeoutInSeconds < 0) return;

  dispatch_sync(dispatch_get_main_queue(), [] { ZemEventLoop_processEvent(ZemEventLoopNoWait); });

  ZemCompositionState *state = zemCreateCompositionState(this, "");
  zemAddCompositionStateToThreadLocalStorage(state);
  if (isLastEverInProcess) {
    typedef void (*CacheFini)(void);
    if (auto textCacheFini = reinterpret_cast<CacheFini>(dlsym(RTLD_DEFAULT, "ZemImageTextCache_fini")))
      textCacheFini();
  }
  ZemHeap_report();
  zemRemoveCompositionStateFromThreadLocalStorage();
  zemFreeCompositionState(state);
}

void ZemRuntimeState::stopCompositionAsOrderedByComposition() {
  if (!persistentState) return;
  persistentState->setStopRequested(true);
  {
    std::lock_guard<std::mutex> guard(startingLock);
    if (!hasStarted) return;
    if (isStarting) {
      isStopRequestedWhileStarting = true;
      return;
    }
  }
  ZemRuntimeCommunicator *communicator = persistentState->getCommunicator();
  dispatch_async(communicator->getControlQueue(), [this] { stopAsRequestedByComposition(); });
  communicator->interruptListeningForControl();
}

void ZemRuntimeState::stopAsRequestedByComposition() {
  ZemRuntimeCommunicator *communicator = persistentState->getCommunicator();
  if (!communicator->hasZmqConnection()) {
    stopComposition(false, ownStopTimeoutInSeconds);
    return;
  }
  communicator->sendStopRequested();
  armWaitForStopTimer();
}

void ZemRuntimeState::armWaitForStopTimer() {
  if (waitForStopTimer) {
    // A second request replaces the first timer. Its cancel handler still
    // signals the semaphore, which it holds a reference to.
    dispatch_source_cancel(waitForStopTimer);
    dispatch_release(waitForStopTimer);
    dispatch_release(waitForStopCanceled);
  }
  dispatch_source_t timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT,
                                                   persistentState->getCommunicator()->getControlQueue());
  dispatch_semaphore_t canceled = dispatch_semaphore_create(0);
  dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, waitForRunnerToStopNanoseconds),
                            waitForRunnerToStopNanoseconds, waitForRunnerToStopLeeway);
  dispatch_source_set_event_handler(timer, [this, timer] {
    stopComposition(false, ownStopTimeoutInSeconds);
    dispatch_source_cancel(timer);
  });
  dispatch_retain(canceled);
  dispatch_source_set_cancel_handler(timer, [canceled] {
    dispatch_semaphore_signal(canceled);
    dispatch_release(canceled);
  });
  waitForStopTimer = timer;
  waitForStopCanceled = canceled;
  dispatch_resume(timer);
}

void ZemRuntimeState::stopComposition(bool isBeingReplaced, int timeoutInSeconds) {
  // The final clean-up takes the queue away on the control queue, so it never
  // goes while a stop uses it.
  if (!stopQueue) return;  // cleaned up already
  dispatch_sync(stopQueue, [this, isBeingReplaced, timeoutInSeconds] {
    if (stopBegun) return;
    stopBegun = true;

    killProcessAfterTimeout(timeoutInSeconds);
    // What the clean-up frees, the listener's port requests read: a stop
    // made off the control queue waits for the request in progress (on the
    // control queue the only one is the stop request itself).
    persistentState->getCommunicator()->stopServingRequests();

    dispatch_sync(defaultGlobalQueue(), [this] {
      if (instanceInitialized && !paused) {
        paused = true;
        zemInstanceTriggerStop();
      }
      // A trigger worker scheduled before the stop may still be running, or
      // dropping its event because the composition is paused: it must be gone
      // before the instance and the node contexts are freed. The scheduler,
      // which admits it, runs until the end of the stop.
      dispatch_group_wait(persistentState->getTriggerWorkersScheduled(), DISPATCH_TIME_FOREVER);
      if (instanceInitialized) zemInstanceFini();
    });

    if (!isBeingReplaced) persistentState->callFiniCallbacks();
    zemCleanup();
    persistentState->getThreadManager()->disableSchedulingWorkers();

    // Also when the runner has gone: a listener left running would hold the
    // final clean-up until the kill timer ends the process.
    ZemRuntimeCommunicator *communicator = persistentState->getCommunicator();
    if (communicator->isListeningForControl())
      communicator->stopListeningForControl();  // its end marks the composition stopped
    else
      breakOutOfEventLoop();
  });
}

void ZemRuntimeState::killProcessAfterTimeout(int timeoutInSeconds) {
  if (timeoutInSeconds < 0 || runnerPid == getpid()) return;
  const int64_t delay = static_cast<int64_t>(timeoutInSeconds) * static_cast<int64_t>(NSEC_PER_SEC);
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, delay), defaultGlobalQueue(), [this, timeoutInSeconds] {
    if (!mayBeTerminated() || !ZemEventLoop_mayBeTerminated()) return;
    persistentState->getCommunicator()->sendCompositionStoppingAndCloseControl();
    ZEM_LOG("Warning: Waited %d seconds for the composition to cleanly shut down, but it's still running. "
            "Now I'm force-quitting it.",
            timeoutInSeconds);
    kill(getpid(), SIGKILL);
  });
}

void ZemRuntimeState::disableTermination() {
  dispatch_sync(terminationDisabledQueue, [this] { ++terminationDisabledCount; });
}

void ZemRuntimeState::enableTermination() {
  dispatch_sync(terminationDisabledQueue, [this] {
    terminationDisabledCount = terminationDisabledCount < 1 ? 0 : terminationDisabledCount - 1;
  });
}

bool ZemRuntimeState::mayBeTerminated() {
  bool mayBe = false;
  dispatch_sync(terminationDisabledQueue, [this, &mayBe] { mayBe = terminationDisabledCount == 0; });
  return mayBe;
}

void ZemRuntimeState::breakOutOfEventLoop() {
  stopped = true;
  ZemEventLoop_break();
}

void ZemRuntimeState::fini() {
  if (!stopQueue) return;  // never initialised, or cleaned up already
  zemMemoryBarrier();

  ZemRuntimeCommunicator *communicator = persistentState->getCommunicator();
  communicator->stopSendingAndCleanUpHeartbeat();
  communicator->cleanUpControl();

  // Taken on the control queue, after any stop request still queued there.
  dispatch_source_t timer = nullptr;
  dispatch_semaphore_t canceled = nullptr;
  dispatch_sync(communicator->getControlQueue(), [this, &timer, &canceled] {
    timer = waitForStopTimer;
    canceled = waitForStopCanceled;
    waitForStopTimer = nullptr;
    waitForStopCanceled = nullptr;
  });
  if (timer) {
    dispatch_source_cancel(timer);
    dispatch_semaphore_wait(canceled, DISPATCH_TIME_FOREVER);
    dispatch_release(timer);
    dispatch_release(canceled);
  }

  communicator->closeConnection();

  // Every stop reads the stop queue on the control queue. Taken away there, it
  // is left to the stops queued before, and one that the runner watch queues
  // now, when the runner's pipe ends during this clean-up, finds none.
  dispatch_queue_t queue = nullptr;
  dispatch_sync(communicator->getControlQueue(), [this, &queue] {
    queue = stopQueue;
    stopQueue = nullptr;
  });
  dispatch_release(queue);
}

bool zemIsPaused(ZemCompositionState *state) {
  ZemRuntimeState *runtimeState = zemRuntimeStateFor(state);
  return runtimeState && runtimeState->isPaused();
}
