/*
 * Checks that composition states form a stack of pointers kept separately for each thread: an add
 * makes a state current, a remove brings back the one below, and an empty stack reads as null. The
 * first test walks the nesting on one thread, the second runs eight workers beside a main thread
 * that keeps its own state added. Each test pairs its adds with removes, since states left behind
 * would stay current for later tests on the same thread.
 */
#include "platform/app/ZemThreadLocalStorage.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/LogCapture.h"

namespace {

ZemCompositionState *current() { return zemGetCompositionStateFromThreadLocalStorage(); }

TEST(ThreadLocalStorage, AddsNestAndRemovesUndoTheLatest) {
  ZemCompositionState outer{nullptr, ""};
  ZemCompositionState inner{nullptr, "Top"};
  EXPECT_EQ(current(), nullptr);
  zemAddCompositionStateToThreadLocalStorage(&outer);
  zemAddCompositionStateToThreadLocalStorage(&inner);
  EXPECT_EQ(current(), &inner);
  // Adding a state that is already current still makes a new entry, so it takes two removes to get
  // back to the outer one.
  zemAddCompositionStateToThreadLocalStorage(&inner);  // the same state twice
  zemRemoveCompositionStateFromThreadLocalStorage();
  EXPECT_EQ(current(), &inner);
  zemRemoveCompositionStateFromThreadLocalStorage();
  EXPECT_EQ(current(), &outer);
  zemRemoveCompositionStateFromThreadLocalStorage();
  EXPECT_EQ(current(), nullptr);

  LogCapture capture;
  zemRemoveCompositionStateFromThreadLocalStorage();  // nothing to undo
  EXPECT_TRUE(capture.contains("No composition state to remove"));
  EXPECT_EQ(current(), nullptr);
  zemAddCompositionStateToThreadLocalStorage(&outer);
  EXPECT_EQ(current(), &outer) << "an extra remove must not spoil later adds";
  zemRemoveCompositionStateFromThreadLocalStorage();
}

TEST(ThreadLocalStorage, EachThreadHasItsOwnStates) {
  ZemCompositionState mainState{nullptr, "main"};
  zemAddCompositionStateToThreadLocalStorage(&mainState);

  constexpr int threadCount = 8;
  std::vector<ZemCompositionState> states(threadCount, ZemCompositionState{nullptr, "worker"});
  std::vector<int> sawOnlyItsOwn(threadCount, 0);  // not vector<bool>: threads write side by side
  std::vector<std::thread> threads;
  for (int i = 0; i < threadCount; ++i)
    threads.emplace_back([&, i] {
      bool ok = current() == nullptr;  // the main thread's state is not seen here
      for (int round = 0; round < 1000 && ok; ++round) {
        zemAddCompositionStateToThreadLocalStorage(&states[i]);
        // All workers add this same state, which must show up only on the thread that added it.
        zemAddCompositionStateToThreadLocalStorage(&mainState);
        ok = current() == &mainState;
        zemRemoveCompositionStateFromThreadLocalStorage();
        ok = ok && current() == &states[i];
        zemRemoveCompositionStateFromThreadLocalStorage();
        ok = ok && current() == nullptr;
      }
      sawOnlyItsOwn[i] = ok;
    });
  // Joining makes the results written by the workers visible to the checks below.
  for (std::thread &thread : threads) thread.join();

  for (int i = 0; i < threadCount; ++i) EXPECT_TRUE(sawOnlyItsOwn[i]) << i;
  // The 8000 rounds of adds and removes on the workers have left this thread's entry in place.
  EXPECT_EQ(current(), &mainState);
  zemRemoveCompositionStateFromThreadLocalStorage();
}

}  // namespace
