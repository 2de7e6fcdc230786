/*
 * Checks how threads are shared out between trigger and chain workers, from the bookkeeping of a
 * single pool up to the running scheduler. An event's trigger claims threads from the main pool,
 * these become the event's own pool, its chains claim from that, and the return of the last chain
 * gives everything back. The Admission tests drive this one pass at a time on one thread, which
 * makes launch order and counts exact. The Scheduling and Events tests switch the scheduler on and
 * use real threads, so they wait with time limits and check rules that hold for any interleaving.
 * Scheduling is switched off before the queues and managers go away.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ZemThreadManager.h"
#include "tests/support/ChainTableDriver.h"
#include "tests/support/FakeRuntime.h"
#include "tests/support/LogCapture.h"

namespace {

using ThreadPool = ZemThreadManager::ThreadPool;
using WorkerQueue = ZemThreadManager::WorkerQueue;

const char *const top = FakeRuntime::topLevelCompositionIdentifier;
// In nanoseconds, the unit dispatch_time takes. It bounds waits that should end long before, so
// that a hang becomes a failure.
const int64_t generousTimeout = 60 * int64_t(NSEC_PER_SEC);

// A heap block of count upstream chain indices, as the generated code makes them.
uint64_t *newUpstreamIndices(size_t count) { return static_cast<uint64_t *>(calloc(count, sizeof(uint64_t))); }

// A call that must raise a logic error with that message.
struct ErrorCase {
  std::function<void()> call;
  const char *message;
};

template <size_t count>
void expectLogicErrors(const ErrorCase (&cases)[count]) {
  // Only std::logic_error and what derives from it is caught; another exception leaves the loop
  // and fails the test. A call that returns is reported without leaving the loop, so the remaining
  // cases still run.
  for (const ErrorCase &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const std::logic_error &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// ---- ThreadPool

TEST(ThreadPool, ClaimsGrantUpToTheMaximumOfWhatIsAvailable) {
  struct Case {
    int32_t available, minThreads, maxThreads;
    bool claimed;
    int32_t granted, availableAfter;
  };
  // A claim grants the smaller of maxThreads and what is available, and fails when that is below
  // minThreads: 60 available with 1 to 12 wanted grants 12 and leaves 48.
  const Case cases[] = {
      {60, 1, 12, true, 12, 48},  // plenty
      {5, 1, 12, true, 5, 0},     // all that is left
      {5, 5, 12, true, 5, 0},     // exactly the minimum
      {4, 5, 12, false, 0, 4},    // short of the minimum
      {0, 1, 1, false, 0, 0},     // nothing left
      {0, 0, 0, true, 0, 0},      // asks for nothing
  };
  for (const Case &c : cases) {
    ThreadPool pool;
    pool.setTotalThreads(c.available);
    // Starts at -1, a value no case expects, so that a refused claim must be seen to write 0.
    int32_t granted = -1;
    EXPECT_EQ(pool.tryClaimThreads(c.minThreads, c.maxThreads, 7, granted), c.claimed) << c.available;
    EXPECT_EQ(granted, c.granted) << c.available;
    EXPECT_EQ(pool.threadsAvailable, c.availableAfter) << c.available;
    EXPECT_EQ(pool.totalThreads, c.available);
    // Even a claim that was granted 0 threads leaves an entry for its worker; only a refused one
    // leaves none.
    EXPECT_EQ(pool.threadsClaimedForWorker.count(7), c.claimed ? 1u : 0u) << c.available;
  }
}

TEST(ThreadPool, ASecondClaimOfTheSameWorkerReplacesTheFirst) {
  ThreadPool pool;
  pool.setTotalThreads(10);
  int32_t granted = 0;
  ASSERT_TRUE(pool.tryClaimThreads(3, 3, 7, granted));
  ASSERT_TRUE(pool.tryClaimThreads(2, 2, 7, granted));
  EXPECT_EQ(pool.getThreadsClaimed(7), 2);
  // The first claim's threads are no longer accounted to anyone.
  pool.returnThreads(7);
  // 10 - 3 - 2 leaves 5 available, and the worker's entry holds just the 2 of the second claim,
  // hence 7.
  EXPECT_EQ(pool.threadsAvailable, 7);
}

TEST(ThreadPool, ReturnsMarkWorkersCompletedOnlyInPoolsThatCountWorkers) {
  // With a total of 0 the worker leaves no trace after its return; with 17 its id stays behind in
  // completedWorkers. The threads come back either way.
  for (int32_t totalWorkers : {0, 17}) {
    ThreadPool pool;
    pool.setTotalThreads(3);
    pool.totalWorkers = totalWorkers;
    int32_t granted = 0;
    ASSERT_TRUE(pool.tryClaimThreads(2, 2, 4, granted));
    pool.returnThreads(4);
    EXPECT_EQ(pool.threadsAvailable, 3);
    EXPECT_TRUE(pool.threadsClaimedForWorker.empty());
    EXPECT_EQ(pool.completedWorkers, totalWorkers ? std::set<uint64_t>{4} : std::set<uint64_t>{}) << totalWorkers;
  }
}

TEST(ThreadPool, LookUpsOfWorkersWithoutAClaimRaiseLogicErrors) {
  ThreadPool pool;
  pool.setTotalThreads(3);
  int32_t granted = 0;
  ASSERT_TRUE(pool.tryClaimThreads(1, 1, 1, granted));
  pool.returnThreads(1);
  // Worker 1 has already returned its claim and worker 2 never made one. The count after the cases
  // shows that the refused second return adds nothing to the 3 threads.
  const ErrorCase cases[] = {
      {[&] { pool.returnThreads(1); }, "Couldn't find worker in thread pool to return its threads."},
      {[&] { pool.getThreadsClaimed(2); }, "Couldn't find worker in thread pool to get its claimed threads."},
  };
  expectLogicErrors(cases);
  EXPECT_EQ(pool.threadsAvailable, 3);
}

// ---- WorkerQueue

std::vector<ZemThreadManager::Worker *> walk(const WorkerQueue &queue, WorkerQueue::Node *newest) {
  // newest is an end the caller noted: the walk includes that node and stops there, even when
  // younger ones follow it. On an empty queue the oldest node is null and the result is empty.
  std::vector<ZemThreadManager::Worker *> workers;
  for (WorkerQueue::Node *node = queue.getOldest(); node; node = queue.getNextOldest(newest, node))
    workers.push_back(node->worker);
  return workers;
}

TEST(WorkerQueue, KeepsOrderThroughUnlinkingAnywhereAndStopsAtTheNotedNewest) {
  // Distinct addresses that stand for workers; the list never reads them.
  char slots[6];
  ZemThreadManager::Worker *w[6];
  for (int i = 0; i < 6; ++i) w[i] = reinterpret_cast<ZemThreadManager::Worker *>(&slots[i]);
  WorkerQueue queue;
  EXPECT_EQ(queue.getOldest(), nullptr);
  EXPECT_EQ(queue.getNewest(), nullptr);
  for (int i = 0; i < 5; ++i) queue.enqueue(w[i]);
  EXPECT_EQ(queue.size(), 5u);
  EXPECT_EQ(walk(queue, queue.getNewest()), (std::vector{w[0], w[1], w[2], w[3], w[4]}));

  WorkerQueue::Node *noted = queue.getOldest()->newer->newer;  // w + 2
  EXPECT_EQ(walk(queue, noted), (std::vector{w[0], w[1], w[2]}));

  // Taking 2, 0 and 4 out of 0 1 2 3 4 leaves 1 and 3. Each removal repairs a different set of
  // links: both neighbours, the old end, the new end.
  queue.dequeue(noted);              // the middle
  queue.dequeue(queue.getOldest());  // the oldest
  queue.dequeue(queue.getNewest());  // the newest
  EXPECT_EQ(walk(queue, queue.getNewest()), (std::vector{w[1], w[3]}));
  EXPECT_EQ(queue.getOldest()->older, nullptr);
  EXPECT_EQ(queue.getNewest()->newer, nullptr);
  // Enqueuing links to what the queue holds as its newest node, so this would go wrong if taking
  // out w[4] had left that end stale.
  queue.enqueue(w[5]);
  EXPECT_EQ(walk(queue, queue.getNewest()), (std::vector{w[1], w[3], w[5]}));
  EXPECT_EQ(queue.size(), 3u);
}

// ---- one admission pass on prepared state (scheduling off)

// Workers are labelled "e<event>" (trigger) or "e<event>c<chain>"; a pass
// answers the labels of the workers it launched, in order.
class Admission : public ::testing::Test {
 protected:
  using Labels = std::vector<std::string>;

  // The queue is serial, so workers run in the order in which they were launched and the tests can
  // compare the labels in sequence.
  Admission() : launchQueue(dispatch_queue_create("test.launch", DISPATCH_QUEUE_SERIAL)) {}
  ~Admission() override { dispatch_release(launchQueue); }

  void trigger(uint64_t eventId, int32_t minThreads, int32_t maxThreads, int32_t chainCount) {
    manager.scheduleTriggerWorker(launchQueue, label("e" + std::to_string(eventId)), record, minThreads, maxThreads,
                                  eventId, top, chainCount);
  }

  // The heap block is handed over with the call, so the test doesn't free it. An empty list goes
  // in with a count of 0. threads serves as both the minimum and the maximum.
  void chain(uint64_t eventId, uint64_t chainIndex, std::vector<uint64_t> upstream, int32_t threads = 1) {
    auto *indices = static_cast<uint64_t *>(malloc(upstream.size() * sizeof(uint64_t)));
    std::copy(upstream.begin(), upstream.end(), indices);
    manager.scheduleChainWorker(launchQueue, label("e" + std::to_string(eventId) + "c" + std::to_string(chainIndex)),
                                record, threads, threads, eventId, top, chainIndex, indices,
                                static_cast<int32_t>(upstream.size()));
  }

  Labels pass() {
    manager.admitWaitingWorkers();
    manager.launchAdmittedWorkers();
    // On a serial queue the empty block runs after everything queued before it, so all labels of
    // this pass are recorded once dispatch_sync returns.
    dispatch_sync(launchQueue, [] {});
    std::lock_guard<std::mutex> guard(lock);
    // Leaves the list empty, so that the next pass answers only its own launches.
    return std::exchange(launched, {});
  }

  // The main pool enters claims under the event id, whereas an event's pool enters them under the
  // chain index. The answer 0 covers both a missing claim and a claim of no threads.
  int32_t claimOnMainPool(uint64_t eventId) {
    ThreadPool pool = manager.copyMainThreadPool();
    auto claim = pool.threadsClaimedForWorker.find(eventId);
    return claim == pool.threadsClaimedForWorker.end() ? 0 : claim->second;
  }

  // When there is no such pool the test is marked as failed and an empty pool is returned, so the
  // caller's own checks still run.
  ThreadPool poolOf(uint64_t eventId, const char *composition = top) {
    ThreadPool pool;
    EXPECT_TRUE(manager.copyThreadPool(eventId, composition, pool)) << eventId;
    return pool;
  }

  void expectAllThreadsBack() {
    ThreadPool main = manager.copyMainThreadPool();
    EXPECT_EQ(main.threadsAvailable, 60);
    EXPECT_TRUE(main.threadsClaimedForWorker.empty());
    EXPECT_EQ(manager.countEventsWithThreadPools(), 0u);
  }

  ZemThreadManager manager;
  dispatch_queue_t launchQueue;

 private:
  // A dispatched function receives a single pointer, so the text and the fixture to record it in
  // travel together.
  struct Label {
    Admission *fixture;
    std::string text;
  };

  // Each label has a heap block of its own, so pointers already handed to the manager stay valid
  // when the vector grows.
  void *label(std::string text) {
    labels.push_back(std::make_unique<Label>(Label{this, std::move(text)}));
    return labels.back().get();
  }

  // Runs on the launch queue, possibly on another thread than the test's, which is why the list is
  // changed under the lock.
  static void record(void *context) {
    auto *label = static_cast<Label *>(context);
    std::lock_guard<std::mutex> guard(label->fixture->lock);
    label->fixture->launched.push_back(label->text);
  }

  std::vector<std::unique_ptr<Label>> labels;  // outlive the workers that never launch
  std::mutex lock;
  Labels launched;  // guarded by lock
};

TEST_F(Admission, FiveFreeThreadsAreGrantedAndTheChainsShareThemOneEach) {
  trigger(1, 55, 55, 0);
  EXPECT_EQ(pass(), Labels{"e1"});
  // 60 - 55 leaves 5 threads. That lies between the minimum of 1 and the maximum of 12, so the
  // event is admitted with a pool of 5.
  trigger(2, 1, 12, 7);
  EXPECT_EQ(pass(), Labels{"e2"});
  EXPECT_EQ(claimOnMainPool(2), 5);
  EXPECT_EQ(poolOf(2).totalThreads, 5);
  EXPECT_EQ(poolOf(2).totalWorkers, 7);

  // Chain 0 claims 1 of the 5 threads directly instead of waiting in the queue. Once it has
  // returned, all 5 are free for six waiting chains: 1 to 5 take one each, and 6 needs another
  // return.
  manager.grantThreadsToChain(1, 1, 2, top, 0);
  for (uint64_t c = 1; c <= 6; ++c) chain(2, c, {0});
  EXPECT_EQ(pass(), Labels{});  // chain 0 has not returned yet
  manager.returnThreadsForChainWorker(2, top, 0);
  EXPECT_EQ(pass(), (Labels{"e2c1", "e2c2", "e2c3", "e2c4", "e2c5"}));
  EXPECT_EQ(poolOf(2).threadsAvailable, 0);
  manager.returnThreadsForChainWorker(2, top, 1);
  EXPECT_EQ(pass(), Labels{"e2c6"});
}

TEST_F(Admission, AnOlderTriggerShortOfItsMinimumHoldsBackYoungerTriggersButNotChains) {
  trigger(1, 55, 55, 2);
  EXPECT_EQ(pass(), Labels{"e1"});
  trigger(2, 10, 12, 0);  // 5 free: short of its minimum
  trigger(3, 1, 1, 0);    // would fit, but is younger
  chain(1, 1, {});        // an admitted event's chain is not held back
  trigger(4, -1, -1, 0);  // needs no thread
  EXPECT_EQ(pass(), (Labels{"e1c1", "e4"}));
  EXPECT_EQ(claimOnMainPool(4), 0);

  // The 55 threads come back and 60 are free: event 2 takes its maximum of 12, then event 3 takes
  // 1 of the remaining 48.
  manager.returnThreadsForTriggerWorker(1);
  EXPECT_EQ(pass(), (Labels{"e2", "e3"}));
  EXPECT_EQ(claimOnMainPool(2), 12);
  EXPECT_EQ(claimOnMainPool(3), 1);
}

TEST_F(Admission, AMinimumAboveTheBudgetIsWarnedAboutAndWaitsForAllThreads) {
  trigger(1, 1, 1, 0);
  EXPECT_EQ(pass(), Labels{"e1"});
  {
    LogCapture log;
    // The warning comes when the worker is scheduled, not at its admission. Its minimum is then
    // held to the 60 there are; while event 1 keeps one thread only 59 are free, so it waits.
    trigger(2, 61, 70, 0);
    EXPECT_TRUE(log.contains("Warning: Couldn't allocate as many threads to a trigger worker as it requires."));
  }
  EXPECT_EQ(pass(), Labels{});
  manager.returnThreadsForTriggerWorker(1);
  EXPECT_EQ(pass(), Labels{"e2"});
  EXPECT_EQ(claimOnMainPool(2), 60);
}

// The chains form a diamond: 0 before 1 and 2, and both of these before 3. Chain 3 is queued first
// although it must run last, so going by queue order alone would fail, and so would accepting one
// returned upstream chain out of two.
TEST_F(Admission, AChainWaitsUntilEveryUpstreamChainHasReturned) {
  trigger(1, 4, 4, 4);
  EXPECT_EQ(pass(), Labels{"e1"});
  manager.grantThreadsToChain(1, 1, 1, top, 0);
  chain(1, 3, {1, 2});
  chain(1, 1, {0});
  chain(1, 2, {0});
  EXPECT_EQ(pass(), Labels{});
  manager.returnThreadsForChainWorker(1, top, 0);
  EXPECT_EQ(pass(), (Labels{"e1c1", "e1c2"}));
  manager.returnThreadsForChainWorker(1, top, 1);
  EXPECT_EQ(pass(), Labels{});
  manager.returnThreadsForChainWorker(1, top, 2);
  EXPECT_EQ(pass(), Labels{"e1c3"});

  // The last chain's return drops the event's pool and gives its threads back.
  EXPECT_EQ(claimOnMainPool(1), 4);
  manager.returnThreadsForChainWorker(1, top, 3);
  expectAllThreadsBack();
}

TEST_F(Admission, TriggersThatNeedNoThreadReturnWithoutTouchingTheMainPool) {
  trigger(1, -1, -1, 0);  // returns as a trigger
  // One negative bound is enough to make a trigger need no thread, even with a minimum of 1.
  trigger(2, 1, -1, 1);   // returns through its one chain, which needs no thread either
  EXPECT_EQ(pass(), (Labels{"e1", "e2"}));
  EXPECT_NO_THROW(manager.returnThreadsForTriggerWorker(1));
  chain(2, 0, {}, 0);
  EXPECT_EQ(pass(), Labels{"e2c0"});
  EXPECT_NO_THROW(manager.returnThreadsForChainWorker(2, top, 0));
  expectAllThreadsBack();
}

TEST_F(Admission, CallsOutsideTheCallingPatternRaiseLogicErrorsAndLeaveThePoolsUsable) {
  trigger(1, 1, 1, 2);
  EXPECT_EQ(pass(), Labels{"e1"});
  manager.grantThreadsToChain(1, 1, 1, top, 0);
  // The cases share event 1, whose only thread is held by chain 0. Event 99 has no pool at all and
  // gets the same message as a pool that is used up.
  const ErrorCase cases[] = {
      {[&] { manager.grantThreadsToChain(1, 1, 1, top, 1); },
       "Not enough threads available in the thread pool to execute the chain."},
      {[&] { manager.grantThreadsToChain(1, 1, 99, top, 0); },
       "Not enough threads available in the thread pool to execute the chain."},
      {[&] { manager.returnThreadsForChainWorker(1, top, 5); },
       "Couldn't find worker in thread pool to return its threads."},
      {[&] { manager.returnThreadsForChainWorker(99, top, 0); },
       "Couldn't find worker in thread pool to return its threads."},
      {[&] { manager.grantThreadsToSubcomposition(1, top, 5, "Top__Sub"); },
       "Couldn't find worker in thread pool to get its claimed threads."},
  };
  expectLogicErrors(cases);
  EXPECT_EQ(manager.countEventsWithThreadPools(), 1u);  // the failed calls made no pool
  manager.returnThreadsForChainWorker(1, top, 0);
  // The event expects two chains and only one has returned, so its pool still exists and can be
  // copied.
  EXPECT_EQ(poolOf(1).completedWorkers, std::set<uint64_t>{0});
}

TEST_F(Admission, ASubcompositionGetsThePoolOfTheThreadsItsChainClaimed) {
  trigger(1, 3, 3, 1);
  EXPECT_EQ(pass(), Labels{"e1"});
  // The chain claims all 3 threads of its event, and that claim sets the size of the new pool,
  // which is kept under the same event id but the subcomposition's identifier.
  manager.grantThreadsToChain(1, 3, 1, top, 0);
  manager.grantThreadsToSubcomposition(1, top, 0, "Top__Sub");
  ThreadPool sub = poolOf(1, "Top__Sub");
  EXPECT_EQ(sub.totalThreads, 3);
  EXPECT_EQ(sub.threadsAvailable, 3);
}

// ---- entry points

TEST(EntryPoints, ALogicErrorIsLoggedWithTheEntryPointAndEndsTheProcess) {
  // This style runs the test binary afresh for the death check. A plain fork would carry over only
  // the calling thread, which is risky in a process that may already have others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeRuntime runtime;
  // Event 99 was never triggered and has no pool. The manager raises this as an exception; the
  // entry point has to turn it into a log line that begins with its own name, and end the process.
  EXPECT_DEATH(zemGrantThreadsToChain(runtime.topLevelState(), 1, 1, 99, 0),
               "zemGrantThreadsToChain: Not enough threads available in the thread pool to execute the chain.");
}

TEST(EntryPoints, AStateWithoutARuntimeIsLoggedAndChangesNothing) {
  // Holds an identifier but a null runtime, so none of the calls can reach a thread manager; each
  // has to log and return instead of following the pointer.
  ZemCompositionState lost{nullptr, top};
  const std::function<void()> calls[] = {
      [&] { zemScheduleTriggerWorker(&lost, nullptr, nullptr, nullptr, 1, 1, 1, 0); },
      // The upstream array is freed, not leaked.
      [&] { zemScheduleChainWorker(&lost, nullptr, nullptr, nullptr, 1, 1, 1, 1, newUpstreamIndices(2), 2); },
      [&] { zemGrantThreadsToChain(&lost, 1, 1, 1, 0); },
      [&] { zemGrantThreadsToSubcomposition(&lost, 1, 0, "Top__Sub"); },
      [&] { zemReturnThreadsForTriggerWorker(&lost, 1); },
      [&] { zemReturnThreadsForChainWorker(&lost, 1, 0); },
  };
  for (const auto &call : calls) {
    // A new capture for each call, so the count of one line belongs to that call alone.
    LogCapture log;
    call();
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("The composition state reaches no runtime"));
  }
}

// ---- the scheduler loop, with real threads

// Counts launches of a worker that does nothing else.
struct Launches {
  static void count(void *context) { dispatch_semaphore_signal(static_cast<Launches *>(context)->launched); }
  Launches() : launched(dispatch_semaphore_create(0)) {}
  ~Launches() { dispatch_release(launched); }
  // Uses up one signal, so a second call would wait for a second launch.
  bool waitForOne() {
    return dispatch_semaphore_wait(launched, dispatch_time(DISPATCH_TIME_NOW, generousTimeout)) == 0;
  }
  dispatch_semaphore_t launched;
};

// Runs call on another thread; false when it has not returned within the wait.
bool returnsWithin(std::function<void()> call, std::chrono::milliseconds wait) {
  // After a timeout the detached thread is still running, so it shares ownership of the promise
  // and has its own copy of call; references into this frame would dangle.
  auto done = std::make_shared<std::promise<void>>();
  std::thread([call, done] {
    call();
    done->set_value();
  }).detach();
  return done->get_future().wait_for(wait) == std::future_status::ready;
}

TEST(Scheduling, EnablingAndDisablingInAnyOrderNeverHangs) {
  // 'e' enables, 'd' disables; after each sequence a worker still gets launched
  // once scheduling is on again.
  for (const char *sequence : {"d", "ed", "edd", "eded", "ee", "eed"}) {
    // Shared with the detached thread, because a sequence that hangs makes the assertion leave the
    // test while that thread still uses the manager.
    auto manager = std::make_shared<ZemThreadManager>();
    Launches launches;
    ASSERT_TRUE(returnsWithin(
        [manager, sequence] {
          for (const char *step = sequence; *step; ++step)
            *step == 'e' ? manager->enableSchedulingWorkers() : manager->disableSchedulingWorkers();
        },
        std::chrono::seconds(30)))
        << sequence;
    // After "ee" scheduling is already on, so this is also one more enabling that must do no harm.
    manager->enableSchedulingWorkers();
    manager->scheduleTriggerWorker(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), &launches,
                                   Launches::count, 1, 1, 1, top, 0);
    EXPECT_TRUE(launches.waitForOne()) << sequence;
    manager->returnThreadsForTriggerWorker(1);
    manager->disableSchedulingWorkers();
  }
}

TEST(Scheduling, DisablingReturnsOnceTheWaitingWorkerWasLaunched) {
  ZemThreadManager manager;
  Launches first, second;
  dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  manager.enableSchedulingWorkers();
  // Takes all 60 threads, so the second trigger has to wait although it needs only 1.
  manager.scheduleTriggerWorker(queue, &first, Launches::count, 60, 60, 1, top, 0);
  ASSERT_TRUE(first.waitForOne());
  manager.scheduleTriggerWorker(queue, &second, Launches::count, 1, 1, 2, top, 0);

  auto disabled = std::make_shared<std::promise<void>>();
  std::thread disabling([&manager, disabled] {
    manager.disableSchedulingWorkers();
    disabled->set_value();
  });
  std::future<void> done = disabled->get_future();
  // Cannot return while the second trigger waits for threads.
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Switching off doesn't discard the waiting worker: it still counts until it has been admitted.
  EXPECT_EQ(manager.countWorkersWaiting(), 1u);

  // Frees the 60 threads, which lets the second trigger be admitted; only then can the disabling
  // thread finish.
  manager.returnThreadsForTriggerWorker(1);
  EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  disabling.join();
  EXPECT_EQ(manager.countWorkersWaiting(), 0u);
  // A launch only queues the function, which may run after disabling has returned, hence a wait
  // rather than a look at the count.
  EXPECT_TRUE(second.waitForOne());
  manager.returnThreadsForTriggerWorker(2);
}

// A trigger worker on a global queue runs chain 0 itself and schedules chain
// 1, which waits for it: the return of chain 0 admits chain 1 and hands it to
// the returning thread, which runs it once the trigger worker has returned.
TEST(Scheduling, AChainAdmittedByTheReturnOfItsUpstreamRunsNextOnTheReturningThread) {
  struct Event {
    ZemThreadManager manager;
    std::thread::id triggerThread, chainThread;
    // The first flag is set after the trigger's last call to the manager, the second copies it
    // when the chain starts. A false copy would mean that the chain ran inside the return call, or
    // beside the trigger.
    std::atomic<bool> triggerReturned{false}, chainSawTriggerReturned{false};
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    static void trigger(void *context) {
      auto *event = static_cast<Event *>(context);
      event->triggerThread = std::this_thread::get_id();
      event->manager.grantThreadsToChain(1, 1, 1, top, 0);
      auto *upstream = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
      *upstream = 0;
      event->manager.scheduleChainWorker(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), event, chain,
                                         1, 1, 1, top, 1, upstream, 1);
      // Chain 1 has to be scheduled before this call, because the return can only hand over a
      // chain that is already waiting.
      event->manager.returnThreadsForChainWorker(1, top, 0);
      event->triggerReturned = true;
    }
    static void chain(void *context) {
      auto *event = static_cast<Event *>(context);
      event->chainThread = std::this_thread::get_id();
      event->chainSawTriggerReturned = event->triggerReturned.load();
      // The threads go back before the signal, because the test checks the pools as soon as its
      // wait ends.
      event->manager.returnThreadsForChainWorker(1, top, 1);
      dispatch_semaphore_signal(event->done);
    }
  } event;
  event.manager.enableSchedulingWorkers();
  event.manager.scheduleTriggerWorker(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), &event,
                                      Event::trigger, 1, 12, 1, top, 2);
  // The wait also orders memory: the thread ids are plain fields, written before the signal and
  // read only after it.
  ASSERT_EQ(dispatch_semaphore_wait(event.done, dispatch_time(DISPATCH_TIME_NOW, generousTimeout)), 0);
  EXPECT_EQ(event.chainThread, event.triggerThread);
  EXPECT_TRUE(event.chainSawTriggerReturned);
  // The accounting is that of any other launch: every thread is back.
  EXPECT_EQ(event.manager.copyMainThreadPool().threadsAvailable, 60);
  EXPECT_EQ(event.manager.countEventsWithThreadPools(), 0u);
  event.manager.disableSchedulingWorkers();
  dispatch_release(event.done);
}

// Records every worker's work: when it started and ended on one clock, and how
// many workers that hold threads ran at once, per event and in total.
class Recorder : public ChainTableDriver::Observer {
 public:
  struct Event {
    bool holdsThreads = true;
    std::atomic<int32_t> granted{0};
    std::atomic<int32_t> running{0};
    std::array<std::atomic<int64_t>, ChainTableDriver::chainCount> started{}, ended{};
    std::array<std::atomic<int32_t>, ChainTableDriver::chainCount> runs{};
  };

  Recorder(ZemThreadManager &manager, size_t eventCount) : manager(manager), events(eventCount) {}

  // Events are numbered from 1.
  Event &event(uint64_t eventId) { return events[eventId - 1]; }

  void work(uint64_t eventId, uint64_t chain) override {
    Event &e = event(eventId);
    // These two values mark the worker that notes the size of the event's pool, which later calls
    // for the event compare against. If the event has no pool, granted stays 0.
    if (chain == 0 || chain == ChainTableDriver::noChain) {
      ThreadPool pool;
      if (manager.copyThreadPool(eventId, top, pool)) e.granted = pool.totalThreads;
    }
    if (e.holdsThreads) {
      // Counts each worker as one thread. With 5 granted, a sixth worker running at once makes
      // running 6 and is noted.
      if (++e.running > e.granted) ++overdrawnEvents;
      int32_t now = ++runningTotal;
      // Raises the maximum without a lock. When another thread changed it first, the failed
      // exchange reloads seen: with now at 7 and 8 just stored, the loop ends and the 8 stays.
      for (int32_t seen = maxRunningTotal; now > seen && !maxRunningTotal.compare_exchange_weak(seen, now);) {
      }
    }
    if (chain != ChainTableDriver::noChain) {
      ++e.runs[chain];
      // The clock is a counter, not a time, so no two ticks are equal and a strict comparison can
      // order events of different threads.
      e.started[chain] = ++clock;
    }
    // A pause of 0 to 199 microseconds that depends only on event and chain, so workers overlap in
    // varied ways.
    std::this_thread::sleep_for(std::chrono::microseconds(std::hash<uint64_t>{}(eventId * 31 + chain) % 200));
    if (chain != ChainTableDriver::noChain) e.ended[chain] = ++clock;
    // Both counts fall before work returns, so what the caller does afterwards isn't taken for
    // running.
    if (e.holdsThreads) {
      --e.running;
      --runningTotal;
    }
  }

  // Every chain ran once, after all its upstream chains had ended.
  void expectChainOrder(uint64_t eventId) {
    // To be called once the event's workers are done. The count of 1 catches a chain that was
    // skipped as well as one launched twice; the ticks are compared with each direct upstream
    // chain.
    Event &e = event(eventId);
    const auto &chains = ChainTableDriver::chains();
    for (uint64_t c = 0; c < chains.size(); ++c) {
      EXPECT_EQ(e.runs[c].load(), 1) << "event " << eventId << " chain " << c;
      for (uint64_t u : chains[c].upstream)
        EXPECT_GT(e.started[c].load(), e.ended[u].load()) << "event " << eventId << " chain " << c << " upstream " << u;
    }
  }

  // Goes up at each start that exceeds the grant, so a single event can add more than 1.
  std::atomic<int32_t> overdrawnEvents{0};
  std::atomic<int32_t> maxRunningTotal{0};

 private:
  ZemThreadManager &manager;
  // An Event holds atomics and can't be moved, so the container gets its size at construction and
  // doesn't grow.
  std::deque<Event> events;
  std::atomic<int64_t> clock{0};
  std::atomic<int32_t> runningTotal{0};
};

class Events : public ::testing::Test {
 protected:
  // manager refers to an object that belongs to runtime, so runtime has to stay declared above it.
  Events() : manager(*runtime.persistentState()->getThreadManager()) {
    // Triggers on one serial queue run one after another, so it takes several queues for trigger
    // workers to overlap.
    for (int i = 0; i < 3; ++i) triggerQueues.push_back(dispatch_queue_create("test.trigger", DISPATCH_QUEUE_SERIAL));
    manager.enableSchedulingWorkers();
  }
  ~Events() override {
    // Waits for the workers still queued, so it has to come before the queues they may be launched
    // on are released.
    manager.disableSchedulingWorkers();
    for (dispatch_queue_t queue : triggerQueues) dispatch_release(queue);
  }

  // Fires one event per trigger, spread over the trigger queues, and waits
  // until every worker has returned.
  void run(const std::vector<ChainTableDriver::Trigger> &triggers, Recorder &recorder) {
    ChainTableDriver driver(runtime.topLevelState(), &recorder);
    for (uint64_t i = 0; i < triggers.size(); ++i) {
      // Set before the event is fired, because its workers read this plain field from other
      // threads. A negative bound means that the event claims no threads and has no grant to be
      // measured against.
      recorder.event(i + 1).holdsThreads = triggers[i].minThreads >= 0 && triggers[i].maxThreads >= 0;
      // Event ids start at 1 and the queues are taken in turn: with three queues, events 1, 4 and
      // 7 share the first.
      driver.fire(triggers[i], i + 1, triggerQueues[i % triggerQueues.size()]);
    }
    ASSERT_TRUE(driver.waitUntilIdle(generousTimeout));
  }

  void expectAllThreadsBack() {
    ThreadPool main = manager.copyMainThreadPool();
    EXPECT_EQ(main.threadsAvailable, 60);
    EXPECT_TRUE(main.threadsClaimedForWorker.empty());
    EXPECT_EQ(manager.countEventsWithThreadPools(), 0u);
    EXPECT_EQ(manager.countWorkersWaiting(), 0u);
  }

  FakeRuntime runtime;
  ZemThreadManager &manager;
  std::vector<dispatch_queue_t> triggerQueues;
};

TEST_F(Events, OverlappingEventsRunTheChainTableInOrderWithinTheirThreads) {
  // 24 events over three queues make 8 for each.
  const size_t eventCount = 24;
  Recorder recorder(manager, eventCount);
  run(std::vector(eventCount, ChainTableDriver::publishedInputs), recorder);
  for (uint64_t eventId = 1; eventId <= eventCount; ++eventId) recorder.expectChainOrder(eventId);
  EXPECT_EQ(recorder.overdrawnEvents.load(), 0);
  EXPECT_LE(recorder.maxRunningTotal.load(), 60);
  expectAllThreadsBack();
}

TEST_F(Events, RandomEventsStress) {
  // The repeated entry weights the choice: three of the seven picks give publishedInputs.
  const ChainTableDriver::Trigger kinds[] = {
      ChainTableDriver::publishedInputs,        ChainTableDriver::publishedInputs, ChainTableDriver::publishedInputs,
      ChainTableDriver::manuallyFirable,        ChainTableDriver::needsNoThread,   ChainTableDriver::paused,
      ChainTableDriver::wantsMoreThanTheBudget,
  };
  // Printed with the failures below, so that the same series of triggers can be built again; the
  // timing of the threads still differs from run to run.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::vector<ChainTableDriver::Trigger> triggers;
  for (int i = 0; i < 300; ++i) triggers.push_back(kinds[random() % std::size(kinds)]);

  Recorder recorder(manager, triggers.size());
  {
    LogCapture quiet;  // the greedy triggers' warnings
    run(triggers, recorder);
  }
  // Events without chains, and those whose trigger drops the event, don't run the table, so there
  // is no order to check.
  for (uint64_t i = 0; i < triggers.size(); ++i)
    if (triggers[i].chainCount > 0 && !triggers[i].dropsEvent) recorder.expectChainOrder(i + 1);
  EXPECT_EQ(recorder.overdrawnEvents.load(), 0) << "seed " << seed;
  EXPECT_LE(recorder.maxRunningTotal.load(), 60) << "seed " << seed;
  expectAllThreadsBack();
}

}  // namespace
