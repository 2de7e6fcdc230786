#include "platform/app/ZemEventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/LogCapture.h"

namespace {

// Breaks the event loop if a test's wait has not ended after a generous time,
// so that a lost wake-up fails the test instead of hanging it.
class HangGuard {
 public:
  HangGuard()
      : watcher([this] {
          std::unique_lock<std::mutex> hold(lock);
          if (!done.wait_for(hold, std::chrono::seconds(10), [this] { return finished; })) {
            fired = true;
            ZemEventLoop_break();
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> hold(lock);
      finished = true;
    }
    done.notify_one();
    watcher.join();
  }
  bool hasFired() const { return fired; }

 private:
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;  // guarded by lock
  std::atomic<bool> fired{false};
  std::thread watcher;
};

class EventLoop : public ::testing::Test {
 protected:
  // Starts each test with no remembered break and an empty main queue.
  void SetUp() override {
    ZemEventLoop_break();
    ZemEventLoop_processEvent(ZemEventLoopWait);
    ZemEventLoop_processEvent(ZemEventLoopNoWait);
  }

  void post(std::string step) {
    dispatch_async(dispatch_get_main_queue(), [this, step] { steps += step; });
  }

  std::string steps;  // written by main-queue blocks, run on the test's thread
};

TEST_F(EventLoop, ABreakBeforeTheWaitIsNotLost) {
  HangGuard guard;
  ZemEventLoop_break();
  ZemEventLoop_processEvent(ZemEventLoopWait);
  EXPECT_FALSE(guard.hasFired());
}

TEST_F(EventLoop, ABreakFromAnotherThreadEndsTheWait) {
  HangGuard guard;
  std::thread breaker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // most likely once the loop waits
    ZemEventLoop_break();
  });
  ZemEventLoop_processEvent(ZemEventLoopWait);
  breaker.join();
  EXPECT_FALSE(guard.hasFired());
  EXPECT_EQ(steps, "");
}

TEST_F(EventLoop, AMainQueuePostFromAnotherThreadIsRunByTheWaitingLoop) {
  HangGuard guard;
  const std::thread::id loopThread = std::this_thread::get_id();
  std::atomic<bool> ranOnLoopThread{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dispatch_async(dispatch_get_main_queue(), [&] { ranOnLoopThread = std::this_thread::get_id() == loopThread; });
  });
  ZemEventLoop_processEvent(ZemEventLoopWait);  // one event: the post
  poster.join();
  ZemEventLoop_processEvent(ZemEventLoopNoWait);  // a post the loop missed must not outlive this test
  EXPECT_FALSE(guard.hasFired());
  EXPECT_TRUE(ranOnLoopThread);
}

TEST_F(EventLoop, WaitingHandlesOneBlockAtATimeInOrder) {
  post("a");
  post("b");
  ZemEventLoop_processEvent(ZemEventLoopWait);
  EXPECT_EQ(steps, "a");
  ZemEventLoop_processEvent(ZemEventLoopWait);
  EXPECT_EQ(steps, "ab");
}

TEST_F(EventLoop, NoWaitRunsWhatIsPendingAndNeverBlocks) {
  HangGuard guard;
  ZemEventLoop_processEvent(ZemEventLoopNoWait);  // nothing pending
  post("a");
  post("b");
  ZemEventLoop_processEvent(ZemEventLoopNoWait);
  EXPECT_EQ(steps, "ab");

  // It leaves a break for the next wait.
  ZemEventLoop_break();
  ZemEventLoop_processEvent(ZemEventLoopNoWait);
  ZemEventLoop_processEvent(ZemEventLoopWait);
  EXPECT_FALSE(guard.hasFired());
}

TEST_F(EventLoop, NoWaitRunsNestedInsideAMainQueueBlock) {
  dispatch_async(dispatch_get_main_queue(), [this] {
    steps += "[";
    post("a");
    post("b");
    ZemEventLoop_processEvent(ZemEventLoopNoWait);
    steps += "]";
  });
  HangGuard guard;
  ZemEventLoop_processEvent(ZemEventLoopWait);
  EXPECT_FALSE(guard.hasFired());
  EXPECT_EQ(steps, "[ab]");
}

// The runtime's stop: another thread runs a no-wait pass synchronously on the
// main queue while the main thread waits in the loop.
TEST_F(EventLoop, NoWaitRunsInsideASynchronousCallOntoTheMainQueue) {
  HangGuard guard;
  std::atomic<bool> done{false};
  std::string seen;
  std::thread stopper([&] {
    post("a");
    dispatch_sync(dispatch_get_main_queue(), [&] {
      post("b");
      ZemEventLoop_processEvent(ZemEventLoopNoWait);
      seen = steps;
    });
    done = true;
    ZemEventLoop_break();
  });
  // Once the guard has fired, the loop is served without waiting so that the
  // stopper (and its block, which refers to this test) still ends.
  while (!done) ZemEventLoop_processEvent(guard.hasFired() ? ZemEventLoopNoWait : ZemEventLoopWait);
  stopper.join();
  EXPECT_FALSE(guard.hasFired());
  EXPECT_EQ(seen, "ab");
}

TEST_F(EventLoop, UnknownModesAreLoggedAndDoNothing) {
  LogCapture capture;
  post("a");
  ZemEventLoop_processEvent(7);
  EXPECT_EQ(steps, "");
  EXPECT_TRUE(capture.contains("Unknown event loop mode 7"));
  ZemEventLoop_processEvent(ZemEventLoopNoWait);  // the block refers to this test
  EXPECT_EQ(steps, "a");
}

TEST(EventLoopPlatform, InteractiveQueuesUseTheDispatchAttributeAndNothingForbidsTermination) {
  EXPECT_EQ(ZemEventLoop_getDispatchInteractiveAttribute(), dispatch_queue_attr_interactive());
  ZemEventLoop_disableAppNap();
  EXPECT_TRUE(ZemEventLoop_mayBeTerminated());
}

}  // namespace
