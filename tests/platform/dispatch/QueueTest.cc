/*
 * Checks the global and serial queues, delayed blocks, and the two extra calls that hand work to
 * the current thread or wake an idle one. Blocks report back through semaphores, atomics or plain
 * variables that a later sync or wait makes readable, and the tests must wait for them before
 * their captured locals go away. Many tests run twice, on a plain serial queue and on one that
 * targets another, because both must keep order and exclusion. Forbidden syncs are run in child
 * processes that are expected to abort.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

dispatch_queue_t highQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0); }
dispatch_queue_t defaultQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

// A serial queue, optionally running on another serial queue, released at the end.
class SerialQueues {
 public:
  // Without nesting, inner is simply another name for outer, so a test can use both members in
  // either mode. With nesting, the blocks of inner run as part of outer, and the two queues
  // exclude each other.
  explicit SerialQueues(bool nested) : outer(dispatch_queue_create("outer", DISPATCH_QUEUE_SERIAL)) {
    inner = nested ? dispatch_queue_create("inner", DISPATCH_QUEUE_SERIAL) : outer;
    if (nested) dispatch_set_target_queue(inner, outer);
  }
  // Releases inner only when it is a queue of its own, otherwise the single queue would be
  // released twice.
  ~SerialQueues() {
    if (inner != outer) dispatch_release(inner);
    dispatch_release(outer);
  }
  dispatch_queue_t outer, inner;
};

// All 200 blocks sit on the gate, and the block that opens it is submitted last. With a fixed
// number of threads below 201 it would never run, and takeWithin would fail after its time limit
// instead of hanging.
TEST(GlobalQueue, BlocksThatWaitLongDoNotStarveTheOthers) {
  for (dispatch_queue_t queue : {highQueue(), defaultQueue()}) {
    constexpr int waiting = 200;
    dispatch_semaphore_t gate = dispatch_semaphore_create(0);
    dispatch_semaphore_t finished = dispatch_semaphore_create(0);
    for (int i = 0; i < waiting; ++i)
      dispatch_async(queue, [=] {
        dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
        dispatch_semaphore_signal(finished);
      });
    // Runs only when the queue starts a thread beyond the 200 that wait.
    dispatch_async(queue, [=] {
      for (int i = 0; i < waiting; ++i) dispatch_semaphore_signal(gate);
    });
    // Counting every finished block also ensures that none of them still uses the semaphores when
    // they are released.
    for (int i = 0; i < waiting; ++i) ASSERT_TRUE(takeWithin(finished)) << dispatch_queue_get_label(queue) << " " << i;
    dispatch_release(gate);
    dispatch_release(finished);
  }
}

TEST(GlobalQueue, LowerPrioritiesShareTheDefaultQueueAndFlagsMustBeZero) {
  EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), defaultQueue());
  EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0), defaultQueue());
  EXPECT_NE(highQueue(), defaultQueue());
  // Flags other than zero give null instead of a queue.
  EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 1), nullptr);
}

// A global queue's thread that submits work to run next on itself runs it
// there, once its block has returned; any other submission is refused.
TEST(GlobalQueue, WorkSubmittedToRunNextRunsOnTheSameThreadAfterTheBlock) {
  // Context for the submitted work: it records the thread it ran on and whether the submitting
  // block had got to its end by then.
  struct Next {
    std::thread::id thread;
    std::atomic<bool> blockReturned{false}, sawBlockReturned{false};
    dispatch_semaphore_t ran = dispatch_semaphore_create(0);
    static void run(void *context) {
      auto *next = static_cast<Next *>(context);
      next->thread = std::this_thread::get_id();
      next->sawBlockReturned = next->blockReturned.load();
      dispatch_semaphore_signal(next->ran);
    }
  } next;
  std::thread::id blockThread;
  // Each starts as the opposite of the expected answer, so a block that never ran can't pass the
  // checks.
  bool first = false, second = true, otherQueue = true;
  dispatch_semaphore_t done = dispatch_semaphore_create(0);
  dispatch_async(defaultQueue(), [&] {
    blockThread = std::this_thread::get_id();
    // Refused because the calling thread serves the default queue, not this one. The refusal does
    // not use up the single place, so the next call is still accepted.
    otherQueue = zem_dispatch_async_next_f(highQueue(), &next, Next::run);
    first = zem_dispatch_async_next_f(defaultQueue(), &next, Next::run);
    second = zem_dispatch_async_next_f(defaultQueue(), &next, Next::run);
    dispatch_semaphore_signal(done);
    // Set as the block's last step. Work run directly inside the submitting call would still read
    // false here.
    next.blockReturned = true;
  });
  ASSERT_TRUE(takeWithin(done));
  // Both waits are needed: the first signal comes from the block, the second from the work that
  // runs after it.
  ASSERT_TRUE(takeWithin(next.ran));
  EXPECT_FALSE(otherQueue);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);  // one per block: the first was queued
  EXPECT_EQ(next.thread, blockThread);
  EXPECT_TRUE(next.sawBlockReturned);
  // Not a thread of any global queue.
  EXPECT_FALSE(zem_dispatch_async_next_f(defaultQueue(), &next, Next::run));
  // A block of a serial queue, or a sync within a global block: the drain or
  // the block may go on to wait for what it would run next.
  dispatch_queue_t serial = dispatch_queue_create("serial", DISPATCH_QUEUE_SERIAL);
  bool fromSerial = true, fromSync = true;
  dispatch_sync(serial, [] {});
  dispatch_async(serial, [&] { fromSerial = zem_dispatch_async_next_f(defaultQueue(), &next, Next::run); });
  dispatch_async(defaultQueue(), [&] {
    dispatch_sync(serial, [&] { fromSync = zem_dispatch_async_next_f(defaultQueue(), &next, Next::run); });
    dispatch_semaphore_signal(done);
  });
  ASSERT_TRUE(takeWithin(done));
  // An empty sync on a serial queue runs after the blocks submitted before it, so fromSerial has
  // been written once this returns.
  dispatch_sync(serial, [] {});
  EXPECT_FALSE(fromSerial);
  EXPECT_FALSE(fromSync);
  dispatch_release(serial);
  // Nothing ran but the one that was taken.
  EXPECT_NE(dispatch_semaphore_wait(next.ran, dispatch_time(DISPATCH_TIME_NOW, 50 * NSEC_PER_MSEC)), 0);
  dispatch_release(next.ran);
  dispatch_release(done);
}

// Waking an idle thread runs nothing and changes nothing that blocks see; on
// other queues it does nothing.
TEST(GlobalQueue, AWokenIdleThreadRunsNothingAndBlocksStillRun) {
  dispatch_queue_t serial = dispatch_queue_create("serial", DISPATCH_QUEUE_SERIAL);
  zem_dispatch_wake_idle_thread(serial);
  dispatch_release(serial);
  for (dispatch_queue_t queue : {highQueue(), defaultQueue()}) {
    dispatch_semaphore_t ran = dispatch_semaphore_create(0);
    for (int round = 0; round < 20; ++round) {
      // Two wake-ups in a row with no work in between, so a thread may wake to an empty queue
      // before the block arrives.
      zem_dispatch_wake_idle_thread(queue);
      zem_dispatch_wake_idle_thread(queue);
      dispatch_async(queue, [=] { dispatch_semaphore_signal(ran); });
      ASSERT_TRUE(takeWithin(ran)) << dispatch_queue_get_label(queue) << " " << round;
    }
    // Every round took exactly one signal, so one more here would mean that some block ran twice.
    EXPECT_NE(dispatch_semaphore_wait(ran, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC)), 0);
    dispatch_release(ran);
  }
}

// Separate for each thread: a block that ran elsewhere would see that thread's 0 and not the 42
// set by the caller.
thread_local int callerState = 0;

TEST(Sync, RunsOnTheCallersThreadWithItsThreadLocalState) {
  SerialQueues serial(false), nested(true);
  dispatch_queue_t interactive = dispatch_queue_create("interactive", dispatch_queue_attr_interactive());
  const std::pair<const char *, dispatch_queue_t> queues[] = {
      {"serial", serial.inner}, {"nested serial", nested.inner}, {"interactive", interactive},
      {"high global", highQueue()}, {"default global", defaultQueue()}};
  for (const auto &[name, queue] : queues) {
    // Busy first, so that the sync has to wait for its turn.
    dispatch_async(queue, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    callerState = 42;
    std::thread::id ranOn;
    int stateSeen = 0;
    // Even on a busy queue the block is not handed to another thread; the caller waits for its
    // turn and runs it itself, which is why both the thread id and the thread-local value match.
    dispatch_sync(queue, [&] {
      ranOn = std::this_thread::get_id();
      stateSeen = callerState;
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << name;
    EXPECT_EQ(stateSeen, 42) << name;
  }
  dispatch_release(interactive);
}

// Eight producers submit 500 numbered blocks each. Blocks of different producers may mix freely,
// but they must not overlap, and the numbers of one producer on the inner queue must rise.
TEST(SerialQueue, RunsTheBlocksOfManyProducersOneAtATimeInTheirOrder) {
  for (bool nested : {false, true}) {
    SerialQueues queues(nested);
    constexpr int producers = 8, perProducer = 500;
    std::vector<std::pair<int, int>> ran;  // touched only by blocks of the queue
    // Counts the blocks running at this moment. A block that enters and finds another one inside
    // has caught an overlap.
    std::atomic<int> inside{0};
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer)
      threads.emplace_back([&, producer] {
        for (int i = 0; i < perProducer; ++i) {
          // Takes producer and i by value, because an asynchronous block may run after the loop
          // has moved on.
          auto record = [&, producer, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            ran.emplace_back(producer, i);
            inside.fetch_sub(1);
          };
          // Mixes the three ways in: all of them keep the order and the exclusion.
          if (i % 7 == 3)
            dispatch_sync(queues.inner, record);
          else if (i % 7 == 5)
            dispatch_async(queues.outer, [&, record] { record(); });
          else
            dispatch_async(queues.inner, record);
        }
      });
    for (std::thread &thread : threads) thread.join();
    // All producers have ended, so these two syncs come after every submitted block, first those
    // of the inner queue and then those of the outer one. Only then is the plain vector read.
    dispatch_sync(queues.inner, [] {});
    dispatch_sync(queues.outer, [] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(ran.size(), size_t(producers * perProducer));
    std::vector<int> next(producers, 0);
    for (const auto &[producer, i] : ran) {
      if (i % 7 == 5) continue;  // on the outer queue: ordered against the inner one only at submission
      // Compares with "at least" because of the skipped numbers: after 4 the next expected value
      // is 5, the 5 itself is skipped, and 6 still passes. A number that runs late, such as 3
      // after 4, fails.
      EXPECT_GE(i, next[producer]) << "producer " << producer;
      next[producer] = i + 1;
    }
  }
}

// The counter needs no atomic: the queue runs the increments one at a time, and the sync both
// waits for them and makes the total visible.
TEST(SerialQueue, SyncSeesEveryBlockSubmittedBeforeItDone) {
  for (bool nested : {false, true}) {
    SerialQueues queues(nested);
    int count = 0;  // only touched on the queue
    for (int i = 0; i < 1000; ++i) dispatch_async(queues.inner, [&] { ++count; });
    int seen = -1;
    dispatch_sync(queues.inner, [&] { seen = count; });
    EXPECT_EQ(seen, 1000) << (nested ? "nested" : "plain");
  }
}

TEST(SerialQueue, AnExceptionLeavesASyncBlockAndTheQueueStaysUsable) {
  for (bool nested : {false, true}) {
    SerialQueues queues(nested);
    // The exception thrown in the block reaches the caller of dispatch_sync. The queue must have
    // been given up on the way out, which the async on inner and the sync on outer then prove.
    EXPECT_THROW(dispatch_sync(queues.inner, [] { throw std::runtime_error("from the block"); }), std::runtime_error);
    dispatch_semaphore_t ran = dispatch_semaphore_create(0);
    dispatch_async(queues.inner, [=] { dispatch_semaphore_signal(ran); });
    EXPECT_TRUE(takeWithin(ran));
    bool ranSync = false;
    dispatch_sync(queues.outer, [&] { ranSync = true; });
    EXPECT_TRUE(ranSync);
    dispatch_release(ran);
  }
}

TEST(SerialQueue, PendingBlocksKeepAReleasedQueueAlive) {
  dispatch_queue_t queue = dispatch_queue_create("released", DISPATCH_QUEUE_SERIAL);
  dispatch_semaphore_t gate = dispatch_semaphore_create(0), done = dispatch_semaphore_create(0);
  // Holds the queue at its first block, so that the second is certain to be pending when the test
  // gives up its reference.
  dispatch_async(queue, [=] { dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER); });
  dispatch_async(queue, [=] { dispatch_semaphore_signal(done); });
  // The last reference held by the test goes here, yet the second block must still run once the
  // gate opens.
  dispatch_release(queue);
  dispatch_semaphore_signal(gate);
  EXPECT_TRUE(takeWithin(done));
  dispatch_release(gate);
  dispatch_release(done);
}

TEST(SerialQueue, KeepsItsLabel) {
  dispatch_queue_t named = dispatch_queue_create("org.zem.test", DISPATCH_QUEUE_SERIAL);
  dispatch_queue_t unnamed = dispatch_queue_create(nullptr, DISPATCH_QUEUE_SERIAL);
  EXPECT_STREQ(dispatch_queue_get_label(named), "org.zem.test");
  // A queue created without a label reports an empty text, not null.
  EXPECT_STREQ(dispatch_queue_get_label(unnamed), "");
  dispatch_release(named);
  dispatch_release(unnamed);
}

// Targeting inner would close a circle, since inner already runs on outer, and a queue can't
// target itself either. Both requests are logged and leave the queues as they were, so a later
// sync through inner still finishes.
TEST(SerialQueue, RefusesATargetThatRunsOnIt) {
  SerialQueues queues(true);  // inner runs on outer
  for (dispatch_queue_t target : {queues.inner, queues.outer}) {
    LogCapture log;
    dispatch_set_target_queue(queues.outer, target);
    EXPECT_TRUE(log.contains("can't run on")) << dispatch_queue_get_label(target);
  }
  bool ran = false;
  dispatch_sync(queues.inner, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(SerialQueueDeathTest, SyncOntoAQueueTheThreadRunsOnAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each case syncs onto `target` from a block running on `from` (sync or async).
  struct Case {
    const char *name;
    // False picks the outer queue and true the inner one, which runs on it. The last flag says
    // whether the first block is submitted by async or by sync.
    bool fromInner, ontoInner, fromAsync;
  };
  const Case cases[] = {
      {"sync inside sync", false, false, false},
      {"sync inside async", false, false, true},
      {"onto the queue a block's queue runs on", true, false, true},
      {"onto a queue that runs on the block's queue", false, true, false},
  };
  for (const Case &c : cases) {
    EXPECT_DEATH(
        {
          SerialQueues queues(true);
          dispatch_queue_t from = c.fromInner ? queues.inner : queues.outer;
          dispatch_queue_t onto = c.ontoInner ? queues.inner : queues.outer;
          if (c.fromAsync) {
            dispatch_async(from, [=] { dispatch_sync(onto, [] {}); });
            // Keeps the child process alive until the block on the other thread aborts it. The
            // full minute passes only if the abort does not come.
            std::this_thread::sleep_for(std::chrono::seconds(60));
          } else {
            // Here the abort comes on the calling thread, so no waiting is needed.
            dispatch_sync(from, [=] { dispatch_sync(onto, [] {}); });
          }
        },
        "dispatch_sync onto queue .*deadlock")
        << c.name;
  }
}

TEST(After, RunsTheBlockNotBeforeItsTime) {
  for (dispatch_queue_t queue : {highQueue(), defaultQueue()}) {
    dispatch_semaphore_t ran = dispatch_semaphore_create(0);
    const dispatch_time_t when = secondsFromNow(0.02);
    // Written on the queue's thread with the time the block really started, then compared with the
    // requested time on the test's thread.
    std::atomic<dispatch_time_t> ranAt{0};
    dispatch_after(when, queue, [&] {
      ranAt = dispatch_time(DISPATCH_TIME_NOW, 0);
      dispatch_semaphore_signal(ran);
    });
    ASSERT_TRUE(takeWithin(ran));
    EXPECT_GE(ranAt.load(), when);
    dispatch_release(ran);
  }
}

TEST(After, KeepsItsQueueAliveUntilItRan) {
  dispatch_queue_t queue = dispatch_queue_create("after", DISPATCH_QUEUE_SERIAL);
  dispatch_semaphore_t ran = dispatch_semaphore_create(0);
  // The semaphore itself is passed as the context, so the plain function needs no captures.
  dispatch_after_f(secondsFromNow(0.01), queue, ran,
                   [](void *semaphore) { dispatch_semaphore_signal(static_cast<dispatch_semaphore_t>(semaphore)); });
  // Released well before the block is due, so only the pending delayed block can keep the queue
  // alive.
  dispatch_release(queue);
  EXPECT_TRUE(takeWithin(ran));
  dispatch_release(ran);
}

}  // namespace
