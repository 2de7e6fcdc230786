// How the app library reaches the runtime, which it finds by name among the
// program's symbols. This file is built twice: with RUNTIME_EXPORTED 1 the
// stand-ins below are exported (the composition executable), with 0 they are
// linked but not exported, so the library cannot find them (the plug-in).

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "platform/app/ZemCompositionFiniCallback.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemEventLoop.h"

namespace {

std::atomic<int> stopRequests{0};
std::atomic<bool> stopGivenAState{false};
std::atomic<int> finiCallbacksAdded{0};
std::atomic<bool> finiCallbackGivenAState{false};
void (*addedFiniCallback)(void) = nullptr;

void finiCallback() {}

}  // namespace

// Stand-ins for the runtime's entry points.
ZEM_EXPORT void zemStopComposition(ZemCompositionState *state) {
  stopGivenAState = state != nullptr;
  ++stopRequests;
}

ZEM_EXPORT void zemAddCompositionFiniCallback(ZemCompositionState *state, void (*callback)(void)) {
  finiCallbackGivenAState = state != nullptr;
  addedFiniCallback = callback;
  ++finiCallbacksAdded;
}

namespace {

const int stopSignals[] = {SIGINT, SIGTERM};

#if RUNTIME_EXPORTED

TEST(RuntimeHooks, AFiniCallbackIsHandedToTheRuntimeWithoutAState) {
  finiCallbacksAdded = 0;
  ZemAddCompositionFiniCallback(finiCallback);
  EXPECT_EQ(finiCallbacksAdded, 1);
  EXPECT_EQ(addedFiniCallback, &finiCallback);
  EXPECT_FALSE(finiCallbackGivenAState);

  ZemAddCompositionFiniCallback(nullptr);
  EXPECT_EQ(finiCallbacksAdded, 1);
}

TEST(RuntimeHooks, AStopSignalRequestsTheCompositionsOwnStop) {
  ZemEventLoop_installSignalHandlers();
  for (int signal : stopSignals) {
    stopRequests = 0;
    raise(signal);
    EXPECT_EQ(stopRequests, 0) << "the handler itself only records the signal";
    ZemEventLoop_processEvent(ZemEventLoopWait);  // returns once it has handled the signal
    EXPECT_EQ(stopRequests, 1) << signal;
    EXPECT_FALSE(stopGivenAState);
  }
}

#else

TEST(RuntimeHooks, WithoutTheRuntimeAFiniCallbackIsDropped) {
  finiCallbacksAdded = 0;
  ZemAddCompositionFiniCallback(finiCallback);
  EXPECT_EQ(finiCallbacksAdded, 0);
}

TEST(RuntimeHooksDeathTest, WithoutTheRuntimeAStopSignalEndsTheProcessAsByDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : stopSignals)
    EXPECT_EXIT(
        {
          ZemEventLoop_installSignalHandlers();
          raise(signal);
          ZemEventLoop_processEvent(ZemEventLoopWait);
          exit(0);  // not reached when the signal ends the process
        },
        testing::KilledBySignal(signal), "")
        << signal;
}

#endif

TEST(RuntimeHooks, TheSignalHandlersRestartCallsAndIgnoreBrokenPipes) {
  ZemEventLoop_installSignalHandlers();
  for (int signal : stopSignals) {
    struct sigaction action;
    sigaction(signal, nullptr, &action);
    EXPECT_NE(action.sa_handler, SIG_DFL) << signal;
    EXPECT_TRUE(action.sa_flags & SA_RESTART) << signal;
  }
  raise(SIGPIPE);  // would end the process if it were not ignored
  struct sigaction pipeAction;
  sigaction(SIGPIPE, nullptr, &pipeAction);
  EXPECT_EQ(pipeAction.sa_handler, SIG_IGN);
}

}  // namespace
