/*
 * Checks the main queue, whose blocks run only when some thread calls dispatch_main_queue_run_one.
 * The fixture installs a wake-up function that counts posts and signals a semaphore; a test then
 * either drains the queue itself or starts a MainThread that drains it in a loop. Covered are the
 * order and thread of posted blocks, syncs from other threads, nested draining, and the abort when
 * a main queue block syncs onto its own queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace {

std::atomic<int> wakeups{0};
dispatch_semaphore_t woken = dispatch_semaphore_create(0);

// Called by the thread that posts, so the count is atomic and the semaphore carries the news to
// the thread that serves the queue.
void wakeUp() {
  wakeups++;
  dispatch_semaphore_signal(woken);
}

// Stands in for the app library's event loop: the wake-up set, nothing pending.
class MainQueue : public ::testing::Test {
 protected:
  // The queue is shared by the whole process. Leftover blocks are run first, then the signals used
  // up, and the count is cleared last so that nothing from an earlier test is counted.
  void SetUp() override {
    dispatch_main_queue_set_wakeup(wakeUp);
    while (dispatch_main_queue_run_one()) {
    }
    while (dispatch_semaphore_wait(woken, DISPATCH_TIME_NOW) == 0) {
    }
    wakeups = 0;
  }
};

// A thread that serves the main queue until stopped, like the event loop.
class MainThread {
 public:
  MainThread()
      : thread([this] {
          while (!stopping) {
            // Sleeps only when the queue was empty. The wait ends after 10 milliseconds even
            // without a signal, so the loop looks at the queue and the stop flag again.
            if (!dispatch_main_queue_run_one()) dispatch_semaphore_wait(woken, secondsFromNow(0.01));
          }
        }) {}
  // Sets the flag before signalling, so that a loop woken by the signal sees it and ends at once.
  ~MainThread() {
    stopping = true;
    dispatch_semaphore_signal(woken);
    thread.join();
  }
  std::thread::id id() const { return thread.get_id(); }

 private:
  // Declared before the thread so that it is initialised by the time the loop first reads it.
  std::atomic<bool> stopping{false};
  std::thread thread;
};

TEST_F(MainQueue, APostFromAnotherThreadWakesTheLoopAndRunsOnTheThreadThatDrains) {
  std::vector<int> order;
  std::vector<std::thread::id> ranOn;
  std::thread([&] {
    for (int i = 0; i < 3; ++i)
      dispatch_async(dispatch_get_main_queue(), [&, i] {
        order.push_back(i);
        ranOn.push_back(std::this_thread::get_id());
      });
  }).join();
  EXPECT_EQ(wakeups, 3);
  EXPECT_TRUE(order.empty());  // nothing runs until the loop drains
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(dispatch_main_queue_run_one());
  // The three calls above each ran exactly one block, so the fourth finds nothing and says so.
  EXPECT_FALSE(dispatch_main_queue_run_one());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (const std::thread::id &id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(MainQueue, SyncFromAnotherThreadRunsOnTheMainThread) {
  MainThread main;
  std::thread::id ranOn;
  int written = 0;
  dispatch_sync(dispatch_get_main_queue(), [&] {
    ranOn = std::this_thread::get_id();
    written = 7;
  });
  // The sync returns only after the block has ended, so both plain variables can be read here
  // without a lock.
  EXPECT_EQ(ranOn, main.id());
  EXPECT_EQ(written, 7);
  EXPECT_THROW(dispatch_sync(dispatch_get_main_queue(), [] { throw std::runtime_error("on main"); }),
               std::runtime_error);

  // A serial queue's sync onto the main queue while the main thread is busy
  // with a block that drains the main queue itself (nested, without blocking).
  dispatch_queue_t stop = dispatch_queue_create("stop", DISPATCH_QUEUE_SERIAL);
  std::atomic<int> nestedRan{0};
  dispatch_sync(stop, [&] {
    dispatch_sync(dispatch_get_main_queue(), [&] {
      dispatch_async(dispatch_get_main_queue(), [&] { nestedRan++; });
      // The block just posted is still queued behind the running one, and this loop runs it on the
      // spot.
      while (dispatch_main_queue_run_one()) {
      }
    });
  });
  EXPECT_EQ(nestedRan, 1);
  dispatch_release(stop);
}

TEST_F(MainQueue, ManyThreadsSyncOntoTheMainQueueAtOnce) {
  MainThread main;
  // Eight threads with 50 syncs each make 400 increments, and none is lost because the main thread
  // runs them one by one.
  int total = 0;  // only touched on the main thread
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) dispatch_sync(dispatch_get_main_queue(), [&] { ++total; });
    });
  for (std::thread &thread : threads) thread.join();
  int seen = 0;
  dispatch_sync(dispatch_get_main_queue(), [&] { seen = total; });
  EXPECT_EQ(seen, 400);
}

// The main thread would wait for a block that only it can run, so the call aborts with a message
// instead of hanging. The threadsafe style starts the test program anew for the child process,
// which matters where other threads may exist.
TEST_F(MainQueue, SyncOntoTheMainQueueFromAMainQueueBlockAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        dispatch_async(dispatch_get_main_queue(), [] { dispatch_sync(dispatch_get_main_queue(), [] {}); });
        dispatch_main_queue_run_one();
      },
      "dispatch_sync onto queue \"main\".*deadlock");
}

}  // namespace
