// The runtime state and the start-up's entry points in this process, with the
// stand-in composition linked in and exported. The runner's process id is
// this process's, so that no stop arms a kill timer here.

#include "runtime/ZemRuntimeState.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemEventLoop.h"
#include "platform/app/ZemThreadLocalStorage.h"
#include "runtime/ZemCompositionDiff.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemStartup.h"
#include "runtime/ZemThreadManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInComposition.h"

namespace {

// Atomic because the stop that leads to the function below is made on a second thread in one test,
// while the test's own thread reads the results.
std::atomic<int> textCacheFinis{0};
std::atomic<bool> textCacheFiniSawTheRuntimesState{false};

}  // namespace

// Found by name by the runner's stop of the last composition of a process.
ZEM_EXPORT void ZemImageTextCache_fini(void) {
  ++textCacheFinis;
  ZemCompositionState *state = zemGetCompositionStateFromThreadLocalStorage();
  // The null check comes first, so a call without any state on the thread gives false instead of a
  // crash.
  textCacheFiniSawTheRuntimesState = state && state->runtimeState == zemRuntimeState &&
                                     std::string(state->compositionIdentifier) == "";
}

namespace {

using namespace StandInComposition;
using Names = std::vector<std::string>;

// Tests start the composition with start() and either leave the runtime to TearDown or finish it
// themselves and set the pointer to null. The order of finishing is a stop by the test, then
// fini(), then zemFiniRuntimeState().
class RuntimeState : public testing::Test {
 protected:
  void SetUp() override {
    clearRecords();
    clearHooks();
    // A null path gives a handle to the running program itself, so the lifecycle functions are
    // looked up among its own exported symbols.
    image = dlopen(nullptr, RTLD_NOW);
  }

  void TearDown() override {
    // Null after a test that finished its runtime itself, which keeps it from being finished
    // twice. If an assertion ends such a test early, the pointer is still set and the clean-up
    // happens here.
    if (runtime) {
      runtime->fini();
      zemFiniRuntimeState(runtime);
    }
    clearHooks();
    // Comes last, after everything that may still use the symbols of the image.
    dlclose(image);
  }

  // Starts the stand-in in this process, without a runner link, as the
  // process's runtime state (reusing previous when given).
  void start(bool paused, ZemRuntimeState *previous = nullptr) {
    ASSERT_TRUE(zemInitInProcess(nullptr, nullptr, nullptr, paused, getpid(), -1, false, "", image, previous, false));
    // The start hands back only success or failure; the state itself is picked up from the global
    // that it sets.
    runtime = static_cast<ZemRuntimeState *>(zemRuntimeState);
    ASSERT_NE(runtime, nullptr);
  }

  // Serves the event loop, as main does, while busy() answers true; false
  // when it still does after limit.
  static bool serveWhile(const std::function<bool()> &busy,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The steady clock isn't moved by changes of the system time, so the limit holds.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (busy()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The empty block wakes the waiting event loop after 20 ms. Without it, a loop with no
      // events could block for good, and neither busy() nor the deadline would be looked at again.
      dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC), dispatch_get_main_queue(), [] {});
      ZemEventLoop_processEvent(ZemEventLoopWait);
    }
    return true;
  }

  static bool serveUntilStopped() {
    return serveWhile([] { return !zemIsCurrentCompositionStopped(); });
  }

  // Looked up anew at each call, as the runtime changes between the rows of a test.
  ZemThreadManager *threadManager() const { return runtime->getPersistentState()->getThreadManager(); }

  ZemRuntimeState *runtime = nullptr;
  void *image = nullptr;
};

TEST_F(RuntimeState, SetsUpOnTheMainThreadAndStartsTheInstanceOffIt) {
  start(false);
  // The flag is true for a call on the main thread: only the set-up is made there, the two
  // instance calls are not.
  EXPECT_EQ(records(), (std::vector<Record>{{"zemSetup", true},
                                            {"zemInstanceInit", false},
                                            {"zemInstanceTriggerStart", false}}));
  EXPECT_EQ(zemGetCompositionStateFromThreadLocalStorage(), nullptr) << "the start's state is taken out again";
  EXPECT_FALSE(runtime->isPaused());
  EXPECT_FALSE(zemIsCurrentCompositionStopped());
  runtime->stopComposition(false, -1);
  EXPECT_TRUE(zemIsCurrentCompositionStopped());
}

TEST_F(RuntimeState, InitialisesAPausedCompositionOnceAtItsFirstUnpause) {
  start(true);
  // A paused start goes no further than the set-up; the instance isn't initialised until the first
  // unpause.
  EXPECT_EQ(recordedNames(), Names{"zemSetup"});
  EXPECT_TRUE(zemIsPaused(nullptr));

  runtime->unpauseComposition();
  runtime->unpauseComposition();
  // The second unpause starts the triggers once more but doesn't initialise the instance again.
  EXPECT_EQ(recordedNames(), (Names{"zemSetup", "zemInstanceInit", "zemInstanceTriggerStart", "zemInstanceTriggerStart"}));
  EXPECT_FALSE(zemIsPaused(nullptr));

  runtime->pauseComposition();
  runtime->pauseComposition();  // stops the triggers again
  // Drops what the two pauses recorded, so that the list below holds the stop's calls alone. It
  // has no zemInstanceTriggerStop, because a paused composition's triggers are already stopped.
  clearRecords();
  runtime->stopComposition(false, -1);
  EXPECT_EQ(recordedNames(), (Names{"zemInstanceFini", "zemCleanup"}));
}

// How the composition got into the state in which it is stopped.
struct History {
  const char *what;
  bool startPaused;
  std::function<void(ZemRuntimeState *)> then;
  bool isInitialised;
  bool isPaused;
};

// Run both with and without a replacement, these four make eight stops. Only "started paused"
// reaches its stop without ever having been initialised.
const History histories[] = {
    {"running", false, [](ZemRuntimeState *) {}, true, false},
    {"paused while running", false, [](ZemRuntimeState *r) { r->pauseComposition(); }, true, true},
    {"started paused", true, [](ZemRuntimeState *) {}, false, true},
    {"started paused, then unpaused", true, [](ZemRuntimeState *r) { r->unpauseComposition(); }, true, false},
};

std::atomic<int> finiCallbacksRun{0};
// A copy of the names recorded up to the moment the callback runs, which shows its place among the
// lifecycle calls.
Names recordsWhenFiniCallbacksRan;

void finiCallback() {
  ++finiCallbacksRun;
  recordsWhenFiniCallbacksRan = recordedNames();
}

// Every node replaced by itself: a replacing composition takes everything over.
const char *const replaceEveryNode =
    R"([{"replace": "Top/Trigger", "with": "Top/Trigger"}, {"replace": "Top/Source", "with": "Top/Source"},
        {"replace": "Top/Sub", "with": "Top/Sub"}, {"replace": "Top/Sink", "with": "Top/Sink"}])";

TEST_F(RuntimeState, StopsInOrderWhateverStateTheCompositionIsIn) {
  for (const History &history : histories)
    for (const bool isBeingReplaced : {false, true}) {
      const std::string row = std::string(history.what) + (isBeingReplaced ? ", being replaced" : "");
      start(history.startPaused);
      history.then(runtime);
      zemAddCompositionFiniCallback(nullptr, finiCallback);
      // Set before the stop, which needs the diff to tell what the replacing composition takes
      // over.
      runtime->getPersistentState()->getCompositionDiff()->setDiff(strdup(replaceEveryNode));
      finiCallbacksRun = 0;
      recordsWhenFiniCallbacksRan.clear();
      // Comes after the start and the history, whose own lifecycle calls would otherwise be
      // counted as the stop's.
      clearRecords();

      runtime->stopCompositionAsOrderedByRunner(isBeingReplaced, -1, false);

      // A running composition gives zemInstanceTriggerStop, zemInstanceFini, zemCleanup; one
      // paused while running drops the first; one that started paused leaves zemCleanup alone.
      Names expected;
      if (history.isInitialised && !history.isPaused) expected.push_back("zemInstanceTriggerStop");
      if (history.isInitialised) expected.push_back("zemInstanceFini");
      const Names beforeCleanup = expected;
      expected.push_back("zemCleanup");
      EXPECT_EQ(recordedNames(), expected) << row;
      // The callbacks are held back during a replacement, so they run only when the composition
      // really ends.
      EXPECT_EQ(finiCallbacksRun, isBeingReplaced ? 0 : 1) << row;
      if (!isBeingReplaced) {
        // The callbacks run after the instance is finished but before zemCleanup, so the copy has
        // to lack that last name.
        EXPECT_EQ(recordsWhenFiniCallbacksRan, beforeCleanup) << row;
      }
      EXPECT_EQ(runtime->getPersistentState()->getCompositionDiff()->isCompositionStartingOrStopping(),
                !isBeingReplaced)
          << row << ": the diff is kept only for the replacing composition";
      EXPECT_TRUE(runtime->isStopped()) << row;

      // A second stop does nothing.
      clearRecords();
      runtime->stopComposition(false, -1);
      EXPECT_EQ(recordedNames(), Names{}) << row;

      // Scheduling is off: a worker waits until it is turned on again.
      std::atomic<bool> launched{false};
      // The worker gets a pointer to the local flag, so this pass of the loop mustn't end before
      // the worker has written to it; the wait further down sees to that.
      threadManager()->scheduleTriggerWorker(
          dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), &launched,
          [](void *flag) { *static_cast<std::atomic<bool> *>(flag) = true; }, -1, -1, 1u << 30, "Top", 0);
      // Gives a worker that was wrongly let through the time to show itself.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(launched) << row;
      threadManager()->enableSchedulingWorkers();
      threadManager()->disableSchedulingWorkers();  // returns once the worker was launched
      // Launching isn't the same as having run, so the flag is polled for up to 10000 steps of 1
      // ms, about ten seconds.
      for (int wait = 0; !launched && wait < 10000; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_TRUE(launched) << row;

      // Must precede the restart below, which reuses this same state object instead of making a
      // new one.
      runtime->fini();
      if (isBeingReplaced) {
        // The replacing composition takes the kept contexts over; a stop that
        // replaces nothing frees them.
        start(false, runtime);
        // This time nothing replaces the composition, so the contexts kept by the first stop are
        // freed too.
        runtime->stopCompositionAsOrderedByRunner(false, -1, false);
        runtime->fini();
      }
      zemFiniRuntimeState(runtime);
      // Tells TearDown that there is nothing left to finish.
      runtime = nullptr;
    }
}

// A trigger worker already scheduled when a paused composition stops drops its
// event; the stop waits for it before the contexts it holds are freed.
TEST_F(RuntimeState, AStopOfAPausedCompositionWaitsForTriggerWorkersInFlight) {
  // Covers both ways of being paused: never initialised, and initialised but paused later. They
  // differ in whether zemInstanceFini is due.
  for (const bool startPaused : {true, false}) {
    start(startPaused);
    if (!startPaused) runtime->pauseComposition();
    // Keeps the worker busy for 100 ms, so that the stop begins while it is in flight. A stop that
    // didn't wait would record zemCleanup before "event dropped".
    addHook(TriggerWorker, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    clearRecords();
    fireTrigger();
    runtime->stopComposition(false, -1);
    const Names expected = startPaused ? Names{"trigger worker", "event dropped", "zemCleanup"}
                                       : Names{"trigger worker", "event dropped", "zemInstanceFini", "zemCleanup"};
    EXPECT_EQ(recordedNames(), expected) << (startPaused ? "started paused" : "paused");
    // The delay must not carry over into the next pass, which adds its own hook.
    clearHooks();
    runtime->fini();
    zemFiniRuntimeState(runtime);
    runtime = nullptr;
  }
}

TEST_F(RuntimeState, RunsATriggeredEventWhileRunning) {
  start(false);
  clearRecords();
  fireTrigger();
  // Waits for both "trigger worker" and "event run". Stopping earlier could catch the event before
  // it ran and have it dropped.
  ASSERT_TRUE(serveWhile([] { return recordedNames().size() < 2; }));
  runtime->stopComposition(false, -1);
  EXPECT_EQ(recordedNames(), (Names{"trigger worker", "event run", "zemInstanceTriggerStop", "zemInstanceFini",
                                    "zemCleanup"}));
}

TEST_F(RuntimeState, TheCompositionsOwnStopWithoutARunnerStopsIt) {
  start(false);
  clearRecords();
  zemStopComposition(nullptr);
  // The request alone isn't the stop: the event loop has to be served until the composition
  // reports itself stopped, and only then are the records complete.
  ASSERT_TRUE(serveUntilStopped());
  EXPECT_EQ(recordedNames(), (Names{"zemInstanceTriggerStop", "zemInstanceFini", "zemCleanup"}));
  // The request also leaves its mark in the persistent state, where it can still be read after the
  // stop.
  EXPECT_TRUE(runtime->getPersistentState()->isStopRequested());
}

// A stop that the composition asks for while it starts is made once the start
// is over, not alongside it.
TEST_F(RuntimeState, AStopAskedForWhileStartingWaitsForTheStart) {
  // The hook asks for the stop from inside zemInstanceInit, before the triggers have started, and
  // then lingers for 100 ms. A stop made alongside the start would get its calls in ahead of
  // zemInstanceTriggerStart.
  addHook(InstanceInit, [] {
    zemStopComposition(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  start(false);
  ASSERT_TRUE(serveUntilStopped());
  EXPECT_EQ(recordedNames(), (Names{"zemSetup", "zemInstanceInit", "zemInstanceTriggerStart",
                                    "zemInstanceTriggerStop", "zemInstanceFini", "zemCleanup"}));
}

TEST_F(RuntimeState, TheRunnersStopCleansUpAfterwardsUnlessItsTimeoutIsNegative) {
  // With -1 neither clean-up happens, although the stop is marked as the last of the process. With
  // 3 the heap is reported but the text cache is left alone, as more compositions may follow. With
  // 0 both happen, so zero counts as a time-out and not as "none".
  const struct {
    int timeout;
    bool isLastEverInProcess;
    bool reportsHeap;
    int textCacheFinis;
  } cases[] = {{-1, true, false, 0}, {3, false, true, 0}, {0, true, true, 1}};
  for (const auto &c : cases) {
    start(false);
    // Both records are global and would otherwise carry over from the row before.
    textCacheFinis = 0;
    textCacheFiniSawTheRuntimesState = false;
    LogCapture log;
    // The main thread serves the main queue meanwhile, as the event loop does.
    std::atomic<bool> done{false};
    // The stop gets a thread of its own because it may need the main queue; made on this thread,
    // it would keep that queue from being served. The flag is set only after the stop has
    // returned, so the serving below covers all of it.
    std::thread runner([&] {
      runtime->stopCompositionAsOrderedByRunner(false, c.timeout, c.isLastEverInProcess);
      done = true;
    });
    EXPECT_TRUE(serveWhile([&] { return !done; }));
    runner.join();
    const std::string row = "time-out " + std::to_string(c.timeout);
    EXPECT_EQ(log.contains("Heap registry:"), c.reportsHeap) << row;
    EXPECT_EQ(textCacheFinis, c.textCacheFinis) << row;
    // The flag means something only if the function was called; in the other rows it is still at
    // its reset value.
    if (c.textCacheFinis) {
      EXPECT_TRUE(textCacheFiniSawTheRuntimesState) << row;
    }
    EXPECT_EQ(zemGetCompositionStateFromThreadLocalStorage(), nullptr) << row;
    runtime->fini();
    zemFiniRuntimeState(runtime);
    runtime = nullptr;
  }
}

TEST_F(RuntimeState, TheTerminationGuardCountsButNeverBelowZero) {
  start(false);
  // The steps build on each other, so their order matters. The count goes 0, 2, 1, 0, 0, 1, and
  // termination is allowed only at 0. The last step shows the floor: had the count gone down to
  // -1, one raise would bring it to 0 and wrongly allow termination.
  const struct {
    const char *step;
    std::function<void()> act;
    bool mayBeTerminated;
  } steps[] = {
      {"at first", [] {}, true},
      {"raised twice", [] { zemDisableTermination(nullptr), zemDisableTermination(nullptr); }, false},
      {"lowered once", [] { zemEnableTermination(nullptr); }, false},
      {"lowered again", [] { zemEnableTermination(nullptr); }, true},
      {"lowered past zero", [] { zemEnableTermination(nullptr); }, true},
      {"raised once after that", [] { zemDisableTermination(nullptr); }, false},
  };
  for (const auto &step : steps) {
    step.act();
    EXPECT_EQ(runtime->mayBeTerminated(), step.mayBeTerminated) << step.step;
  }
  runtime->stopComposition(false, -1);
}

// Images that lack one lifecycle function each, and one that has all six but
// nothing else of a composition.
TEST(RuntimeStateSymbols, TheFirstMissingNameFailsTheStartWithItsMessage) {
  const char *const lifecycleFunctions[] = {"zemSetup",        "zemCleanup",
                                            "zemInstanceInit", "zemInstanceFini",
                                            "zemInstanceTriggerStart", "zemInstanceTriggerStop"};
  const std::string prefix = "The composition couldn't be started because its ";
  for (const char *missing : lifecycleFunctions) {
    const std::string path = std::string(ZEM_TEST_IMAGE_DIR) + "/lifecycle-without-" + missing + ".so";
    // Binding at once makes an image with unresolved references fail here, at the load, and not
    // later in the middle of the check. The local scope keeps its symbols from serving the images
    // loaded after it.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    ZemRuntimeState state;
    // The symbols are looked up on a bare state, without a start, so the persistent part has to be
    // created by hand first.
    state.createPersistentState("");
    try {
      state.updateCompositionSymbols(library);
      ADD_FAILURE() << missing << ": no error";
    } catch (const std::runtime_error &error) {
      const std::string message = error.what();
      const std::string expected = prefix + missing + "() function couldn't be found : ";
      // Searching backwards from position 0 can match only at the very beginning, so this tests
      // how the message starts.
      EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
      // The search begins behind the expected part, which already holds the name once. A match
      // therefore comes from the text that the loader added.
      EXPECT_NE(message.find(missing, expected.size()), std::string::npos) << "the loader's text: " << message;
    }
    dlclose(library);
  }

  // With all six functions present the lookup gets past them and fails on some other name. The
  // message must keep the same beginning but blame none of the six.
  void *library = dlopen((std::string(ZEM_TEST_IMAGE_DIR) + "/lifecycle-only.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  ZemRuntimeState state;
  state.createPersistentState("");
  try {
    state.updateCompositionSymbols(library);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    for (const char *function : lifecycleFunctions)
      EXPECT_EQ(message.find(prefix + function + "()"), std::string::npos) << "found: " << message;
  }
  dlclose(library);
}

TEST(RuntimeStateStart, AFailedStartLeavesNothingRunningAndNoStateBehind) {
  void *library =
      dlopen((std::string(ZEM_TEST_IMAGE_DIR) + "/lifecycle-without-zemInstanceFini.so").c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  clearRecords();
  LogCapture log;
  // Here the missing function comes out as a false result and a line in the log, not as the
  // exception that the lookup throws.
  EXPECT_FALSE(zemInitInProcess(nullptr, nullptr, nullptr, false, getpid(), -1, false, "", library, nullptr, false));
  EXPECT_TRUE(log.contains("zemInstanceFini() function couldn't be found"));
  EXPECT_EQ(zemGetCompositionStateFromThreadLocalStorage(), nullptr);
  // Not even zemSetup was called, so the lookup fails before any code of the composition runs.
  EXPECT_EQ(recordedNames(), Names{});
  zemStopComposition(nullptr);  // a composition that never started: nothing to stop
  EXPECT_EQ(recordedNames(), Names{});
  // A failed start still leaves the global state to its caller. It has to be released here, as the
  // next test requires that there is none.
  zemFiniRuntimeState(static_cast<ZemRuntimeState *>(zemRuntimeState));
  EXPECT_EQ(zemRuntimeState, nullptr);
  dlclose(library);
}

TEST(RuntimeStateStart, EntryPointsWithoutARuntimeStateGiveTheirFixedAnswers) {
  // A precondition rather than a check of its own: with a state left over from another test, the
  // answers below would be that state's.
  ASSERT_EQ(zemRuntimeState, nullptr);
  EXPECT_EQ(zemGetRunnerPid(nullptr), -1);
  // With no composition there is none running, so anything waiting for a stop finishes at once.
  EXPECT_TRUE(zemIsCurrentCompositionStopped());
  EXPECT_FALSE(zemIsPaused(nullptr));
  char *directory = zemGetWorkingDirectory(nullptr);
  // The fallback is the process's current directory, again as a string that the caller frees.
  EXPECT_EQ(directory, ZemRuntimePersistentState::getCurrentWorkingDirectory());
  free(directory);
  // These four calls have no result to compare; the test is that they return without a state to
  // work on.
  zemStopComposition(nullptr);
  zemDisableTermination(nullptr);
  zemEnableTermination(nullptr);
  zemAddCompositionFiniCallback(nullptr, finiCallback);
}

}  // namespace
