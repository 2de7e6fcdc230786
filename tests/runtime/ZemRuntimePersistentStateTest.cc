/*
 * Checks the part of the runtime state behind event ids, finalisation callbacks, the stop flag and
 * the working directory. The first three tests each build a fake runtime and reach the same object
 * by two routes, the C entry points given the top-level state and the methods of the persistent
 * state, and expect both to agree. The directory tests need no runtime: they construct the state
 * directly or call its static method, and move the whole process between folders, so their fixture
 * has to bring it back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/ZemThreadLocalStorage.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "tests/support/FakeRuntime.h"
#include "tests/support/LogCapture.h"

namespace {

TEST(PersistentState, EventIdsStartAtOneAndAreNeverHandedOutTwice) {
  FakeRuntime runtime;
  // Both routes draw on one counter: the entry point takes 1 and the method 2, so the threads
  // below begin at 3.
  EXPECT_EQ(zemGetNextEventId(runtime.topLevelState()), 1u);
  EXPECT_EQ(runtime.persistentState()->getNextEventId(), 2u);

  const int threadCount = 8, idsPerThread = 5000;
  // The outer vector gets its full size before the threads start and each thread appends only to
  // its own inner one, so no lock is needed.
  std::vector<std::vector<uint64_t>> ids(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < idsPerThread; ++i) ids[t].push_back(zemGetNextEventId(runtime.topLevelState()));
    });
  for (std::thread &thread : threads) thread.join();

  std::vector<uint64_t> all;
  for (const auto &some : ids) all.insert(all.end(), some.begin(), some.end());
  std::sort(all.begin(), all.end());
  // 8 threads times 5000 ids make 40000 values. Running from 3 to 40002 without equal neighbours
  // after sorting, they leave no gap either.
  ASSERT_EQ(all.size(), size_t(threadCount * idsPerThread));
  EXPECT_EQ(all.front(), 3u);
  EXPECT_EQ(all.back(), uint64_t(threadCount * idsPerThread + 2));
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// What each finalisation callback saw: its number, and the thread's state.
struct Sighting {
  int callback;
  void *runtimeState;
  std::string compositionIdentifier;
};
// Global because the callbacks take no argument through which a test could pass a place to record.
std::vector<Sighting> sightings;

// The number makes each instance a function of its own, so the order of the calls can be told from
// the records.
template <int Number>
void finiCallback() {
  ZemCompositionState *state = zemGetCompositionStateFromThreadLocalStorage();
  // A missing state is recorded as null and "none" rather than dereferenced, so it shows up as a
  // failed expectation and not as a crash.
  sightings.push_back({Number, state ? state->runtimeState : nullptr, state ? state->compositionIdentifier : "none"});
}

TEST(PersistentState, FinalisationCallbacksRunInOrderWithTheRuntimesStateEachCall) {
  FakeRuntime runtime;
  ZemRuntimePersistentState *persistentState = runtime.persistentState();
  sightings.clear();
  persistentState->addFiniCallback(finiCallback<1>);
  persistentState->addFiniCallback(finiCallback<2>);
  persistentState->addFiniCallback(finiCallback<3>);
  persistentState->callFiniCallbacks();
  // Calling the callbacks doesn't use up the list: the second round runs the same three again,
  // hence six sightings.
  persistentState->callFiniCallbacks();

  ASSERT_EQ(sightings.size(), 6u);
  for (size_t i = 0; i < sightings.size(); ++i) {
    // Index 4, for example, is the second call of the second round: 4 % 3 + 1 = 2.
    EXPECT_EQ(sightings[i].callback, int(i % 3) + 1);
    EXPECT_EQ(sightings[i].runtimeState, runtime.runtimeState());
    EXPECT_EQ(sightings[i].compositionIdentifier, "");
  }
  EXPECT_EQ(zemGetCompositionStateFromThreadLocalStorage(), nullptr);
}

TEST(PersistentState, OwnsItsPartsAndTheGroupOfScheduledTriggerWorkers) {
  FakeRuntime runtime;
  ZemRuntimePersistentState *persistentState = runtime.persistentState();
  EXPECT_EQ(persistentState->getRuntimeState(), runtime.runtimeState());
  EXPECT_NE(persistentState->getCompositionDiff(), nullptr);
  EXPECT_NE(persistentState->getNodeRegistry(), nullptr);
  EXPECT_NE(persistentState->getCommunicator(), nullptr);
  EXPECT_NE(persistentState->getThreadManager(), nullptr);
  dispatch_group_t group = zemGetTriggerWorkersScheduled(runtime.topLevelState());
  ASSERT_EQ(group, persistentState->getTriggerWorkersScheduled());
  // A wait that doesn't block returns 0 only if the group is empty, so no worker counts as
  // scheduled yet.
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
  EXPECT_FALSE(persistentState->isStopRequested());
  persistentState->setStopRequested(true);
  EXPECT_TRUE(persistentState->isStopRequested());

  LogCapture log;
  // Without a state the answer is 0, which can't be mistaken for an id because those start at 1.
  EXPECT_EQ(zemGetNextEventId(nullptr), 0u);
  EXPECT_EQ(zemGetTriggerWorkersScheduled(nullptr), nullptr);
}

// Restores the process's current directory when it goes.
class CurrentDirectory : public ::testing::Test {
 protected:
  void SetUp() override { original = ZemRuntimePersistentState::getCurrentWorkingDirectory(); }
  // Needed even after a failed assertion, since the process may then stand in a deep or deleted
  // folder.
  void TearDown() override { ASSERT_EQ(chdir(original.c_str()), 0); }
  std::string original;
};

TEST_F(CurrentDirectory, TheWorkingDirectoryIsTheGivenOneOrTheCurrentOne) {
  struct {
    const char *given;
    std::string expected;
  } const cases[] = {{"/some/folder", "/some/folder"}, {"", original}, {nullptr, original}};
  for (const auto &test : cases) {
    ZemRuntimePersistentState persistentState(test.given);
    // The caller owns the returned string in all three cases, the fallbacks included, and releases
    // it with free.
    char *directory = persistentState.getWorkingDirectory();
    EXPECT_EQ(directory, test.expected);
    free(directory);
  }
}

TEST_F(CurrentDirectory, AFolderDeeperThanTheBufferIsReadWholeAndARemovedOneIsEmpty) {
  char folder[] = "/tmp/zem-working-directory-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  // One name of 200 characters stays within the usual limit for a single path component; the
  // length has to come from nesting.
  const std::string level(200, 'd');
  std::string deep = folder;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
    ASSERT_EQ(chdir(level.c_str()), 0);
    deep += "/" + level;
  }
  // The template has 33 characters and each level adds 201 with its slash: 33 + 6 * 201 = 1239.
  ASSERT_GT(deep.size(), 1025u);
  EXPECT_EQ(ZemRuntimePersistentState::getCurrentWorkingDirectory(), deep);

  // Goes from the innermost level outwards, because rmdir removes only empty folders.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(level.c_str()), 0);
  }
  ASSERT_EQ(rmdir(folder), 0);  // the current directory is gone now
  LogCapture log;
  EXPECT_EQ(ZemRuntimePersistentState::getCurrentWorkingDirectory(), "");
  EXPECT_TRUE(log.contains("Couldn't read the current working directory"));
}

}  // namespace
