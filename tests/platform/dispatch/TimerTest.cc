/*
 * Checks how timer sources deliver, coalesce, re-arm and cancel. The parameterised tests run once
 * with a serial queue as the timer's target and once with a global one, where the queue itself
 * does not keep two blocks apart. Timers are created inactive, so handlers are set before the
 * resume that lets events flow. Handlers run on other threads, which is why they report through
 * atomics and semaphores rather than by assertions of their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dispatch/dispatch.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace {

constexpr uint64_t millisecond = NSEC_PER_MSEC;

// Returns a timer that delivers nothing until it is resumed, which gives the caller time to set
// handlers. The leeway is fixed at 1 ms, and the strict flag asks the system to keep to it. The
// caller owns the source and has to release it.
dispatch_source_t makeTimer(dispatch_queue_t queue, dispatch_time_t start, uint64_t interval) {
  dispatch_source_t timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT, queue);
  dispatch_source_set_timer(timer, start, interval, millisecond);
  return timer;
}

// The two places handlers run in the system: a serial queue of its own (the
// control listener) and the high-priority global queue (the heartbeat).
class OnEachKindOfQueue : public ::testing::TestWithParam<bool> {
 protected:
  OnEachKindOfQueue()
      : serial(dispatch_queue_create("timer", DISPATCH_QUEUE_SERIAL)),
        queue(GetParam() ? serial : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0)) {}
  ~OnEachKindOfQueue() override { dispatch_release(serial); }

  // Owned by the fixture and created for both parameters, although the global case uses it only
  // for comparison. It must stay declared before queue, whose initialiser reads it.
  dispatch_queue_t serial;
  // The target under test: an alias of serial or the global queue. It is not released separately,
  // so the destructor's one release balances the one create.
  dispatch_queue_t queue;
};

INSTANTIATE_TEST_SUITE_P(Timer, OnEachKindOfQueue, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "SerialQueue" : "GlobalQueue"; });

TEST_P(OnEachKindOfQueue, CancelHandlerRunsOnceAfterTheRunningHandlerAndNoEventFollows) {
  dispatch_source_t timer = makeTimer(queue, dispatch_walltime(nullptr, 0), millisecond);
  // These two semaphores pin the first event: entered tells the test that the handler is running,
  // and proceed keeps it there until the test has cancelled and looked at the result.
  dispatch_semaphore_t entered = dispatch_semaphore_create(0), proceed = dispatch_semaphore_create(0);
  dispatch_semaphore_t cancelled = dispatch_semaphore_create(0);
  std::atomic<int> events{0}, eventsAfterCancel{0}, cancels{0};
  std::atomic<bool> inHandler{false}, cancelOverlapped{false}, cancelHandlerRan{false};
  dispatch_source_set_event_handler(timer, [&] {
    if (cancelHandlerRan) eventsAfterCancel++;
    inHandler = true;
    // Only the first event blocks. A later one would pass straight through and be seen in the
    // final count instead of hanging the test.
    if (events++ == 0) {
      dispatch_semaphore_signal(entered);
      dispatch_semaphore_wait(proceed, DISPATCH_TIME_FOREVER);
    }
    inHandler = false;
  });
  dispatch_source_set_cancel_handler(timer, [&] {
    // On the global queue another thread is free to run this block while the event handler waits,
    // so the order has to come from the source itself. The flag is still true if the two overlap.
    if (inHandler) cancelOverlapped = true;
    cancels++;
    cancelHandlerRan = true;
    dispatch_semaphore_signal(cancelled);
  });
  dispatch_resume(timer);

  ASSERT_TRUE(takeWithin(entered));
  dispatch_source_cancel(timer);
  dispatch_source_cancel(timer);  // a second cancel changes nothing
  EXPECT_NE(dispatch_source_testcancel(timer), 0);
  // The handler is still in progress: the cancel handler waits for it.
  EXPECT_NE(dispatch_semaphore_wait(cancelled, secondsFromNow(0.02)), 0);
  dispatch_semaphore_signal(proceed);
  ASSERT_TRUE(takeWithin(cancelled));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a stray event

  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(cancelOverlapped);
  EXPECT_EQ(eventsAfterCancel, 0);
  // The cancel came while the first event was in progress, so the firings that fell due during the
  // wait must be dropped, not delivered afterwards.
  EXPECT_EQ(events, 1);
  dispatch_release(timer);
  for (auto semaphore : {entered, proceed, cancelled}) dispatch_release(semaphore);
}

TEST_P(OnEachKindOfQueue, FiringsMissedWhileTheHandlerWaitsAreCoalescedIntoOne) {
  // The gate is signalled once, so exactly one block may wait on it in either case.
  dispatch_semaphore_t gate = dispatch_semaphore_create(0), delivered = dispatch_semaphore_create(0);
  // Holds back the handler: on the serial queue by occupying it, on the global one inside the handler.
  if (queue == serial) dispatch_async(serial, [=] { dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER); });
  std::atomic<int> deliveries{0};
  std::atomic<uintptr_t> firstData{0}, secondData{0};
  dispatch_source_t timer = makeTimer(queue, DISPATCH_TIME_NOW, millisecond);
  // The timer is captured by value and the counters by reference. The handler needs the source
  // itself to ask how many firings a delivery stands for.
  dispatch_source_set_event_handler(timer, [&, timer] {
    const int delivery = ++deliveries;
    if (delivery == 1) {
      // The data is the number of firings since the last delivery and is meaningful only inside
      // the handler, so it is copied out here. Serial case: the queue is blocked first, so this
      // value is about 30 and the second is small. Global case: this value is about 1, and the 30
      // or so missed during the wait arrive in the second.
      firstData = dispatch_source_get_data(timer);
      // Waiting here on the serial queue too would hang: the block queued ahead of the handler has
      // already taken the gate's only signal.
      if (queue != serial) dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
    } else if (delivery == 2) {
      secondData = dispatch_source_get_data(timer);
      dispatch_semaphore_signal(delivered);
    }
  });
  dispatch_resume(timer);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  dispatch_semaphore_signal(gate);
  ASSERT_TRUE(takeWithin(delivered));
  dispatch_source_cancel(timer);

  // About 30 firings passed while the first or the second delivery waited;
  // they came as one delivery each, not as 30.
  EXPECT_GE(firstData + secondData, 10u);
  // The sum alone could hide an empty delivery, such as 30 and 0. A handler call has to stand for
  // at least one firing.
  EXPECT_GE(firstData, 1u);
  EXPECT_GE(secondData, 1u);
  dispatch_release(timer);
  dispatch_release(gate);
  dispatch_release(delivered);
}

TEST_P(OnEachKindOfQueue, ReArmingFromAnotherQueueStopsAndRestartsTheFirings) {
  std::atomic<int> events{0};
  dispatch_source_t timer = makeTimer(queue, DISPATCH_TIME_NOW, millisecond);
  dispatch_source_set_event_handler(timer, [&] { events++; });
  dispatch_resume(timer);
  ASSERT_TRUE(eventually([&] { return events >= 3; }));

  dispatch_queue_t control = dispatch_queue_create("control", DISPATCH_QUEUE_SERIAL);
  // The synchronous call ensures that the new schedule is set before the count below is read. With
  // the next firing an hour away, later events can only be leftovers of the old schedule.
  dispatch_sync(control, [=] { dispatch_source_set_timer(timer, secondsFromNow(3600), 3600 * NSEC_PER_SEC, 0); });
  const int rearmed = events;
  // What was counted before the re-arm may still come, whenever a loaded
  // machine runs it: the delivery under way and one for the firings kept.
  // The old schedule's 1 ms firings would be dozens.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int settled = events;
  // With 5 events at the re-arm, up to 7 pass; a timer still firing each millisecond would
  // approach 55 after the 50 ms pause.
  EXPECT_LE(settled, rearmed + 2);

  // Re-arms from a plain thread that is not a queue's worker. The progress check starts from
  // settled, so leftovers counted above cannot pass for new firings.
  std::thread([=] { dispatch_source_set_timer(timer, dispatch_walltime(nullptr, 0), millisecond, 0); }).join();
  EXPECT_TRUE(eventually([&] { return events >= settled + 3; }));

  dispatch_source_cancel(timer);
  dispatch_release(timer);
  dispatch_release(control);
}

TEST(Timer, OneShotFiresOnceAndCancelHandlerRunsForANeverResumedTimer) {
  dispatch_queue_t queue = dispatch_queue_create("one shot", DISPATCH_QUEUE_SERIAL);
  std::atomic<int> events{0};
  dispatch_semaphore_t fired = dispatch_semaphore_create(0);
  // An interval of DISPATCH_TIME_FOREVER means no repetition: the timer fires once, about 5 ms
  // from now.
  dispatch_source_t oneShot = makeTimer(queue, secondsFromNow(0.005), DISPATCH_TIME_FOREVER);
  dispatch_source_set_event_handler(oneShot, [&] {
    events++;
    dispatch_semaphore_signal(fired);
  });
  dispatch_resume(oneShot);
  ASSERT_TRUE(takeWithin(fired));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(events, 1);

  dispatch_semaphore_t cancelled = dispatch_semaphore_create(0);
  dispatch_source_t idle = makeTimer(queue, DISPATCH_TIME_NOW, millisecond);
  // The function form of the handler captures nothing and receives the source's context as its
  // argument, so the semaphore has to be attached before the cancel.
  dispatch_set_context(idle, cancelled);
  dispatch_source_set_cancel_handler_f(idle, [](void *semaphore) {
    dispatch_semaphore_signal(static_cast<dispatch_semaphore_t>(semaphore));
  });
  // There is no resume before this: cancelling alone must be enough to get the cancel handler run.
  dispatch_source_cancel(idle);
  EXPECT_TRUE(takeWithin(cancelled));

  dispatch_source_cancel(oneShot);
  dispatch_release(oneShot);
  dispatch_release(idle);
  dispatch_release(fired);
  dispatch_release(cancelled);
  dispatch_release(queue);
}

TEST(Timer, OnlyTimerSourcesExist) {
  EXPECT_EQ(dispatch_source_create(nullptr, 0, 0, nullptr), nullptr);
}

}  // namespace
