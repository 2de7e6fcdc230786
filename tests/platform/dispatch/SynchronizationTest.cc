/*
 * Checks the building blocks for waiting: dispatch times, counting semaphores, groups and run-once
 * guards. The time test fixes the limits of the arithmetic, and the others rely on those times as
 * deadlines, where a wait returns zero on success and something else when it runs out. Each
 * primitive is tried on one thread first for its plain rules and then with several threads, whose
 * results are read after joins or waits. Misuse of a group is checked in a child process that must
 * abort.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace {

dispatch_queue_t defaultQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

TEST(Time, AddsNanosecondsAndSaturates) {
  // Ten below the largest value, so adding 9 still gives an ordinary time, while adding 10 or more
  // gives "forever".
  const dispatch_time_t late = DISPATCH_TIME_FOREVER - 10;
  struct Case {
    dispatch_time_t when;
    int64_t delta;
    dispatch_time_t expected;
  } const cases[] = {
      {1000, 500, 1500},
      {1000, -400, 600},
      {1000, -1000, 1},  // not "now": the earliest time
      {1000, INT64_MIN, 1},
      {late, 9, DISPATCH_TIME_FOREVER - 1},
      {late, 10, DISPATCH_TIME_FOREVER},
      {late, INT64_MAX, DISPATCH_TIME_FOREVER},
      {DISPATCH_TIME_FOREVER, -5, DISPATCH_TIME_FOREVER},
  };
  // A sum never wraps around: it stops at 1 below, since 0 would mean "now", and at "forever"
  // above. Time that is already "forever" stays so, even with a negative delta.
  for (const Case &c : cases) EXPECT_EQ(dispatch_time(c.when, c.delta), c.expected) << c.when << " + " << c.delta;

  const dispatch_time_t before = dispatch_time(DISPATCH_TIME_NOW, 0);
  const dispatch_time_t inASecond = dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_SEC);
  // A null wall-clock time means the current moment, which must land on the same scale as
  // dispatch_time, between the two values taken above.
  const dispatch_time_t wallNow = dispatch_walltime(nullptr, 0);
  EXPECT_GT(before, 1u);
  EXPECT_GE(inASecond, before + NSEC_PER_SEC);
  EXPECT_GE(wallNow, before);
  EXPECT_LT(wallNow, inASecond);

  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  wall.tv_sec += 10;
  const dispatch_time_t tenSeconds = dispatch_walltime(&wall, 0);
  // The two clocks are read at slightly different moments, so ten seconds ahead is accepted
  // anywhere from 9 to 11.
  EXPECT_GE(tenSeconds, before + 9 * NSEC_PER_SEC);
  EXPECT_LE(tenSeconds, dispatch_time(DISPATCH_TIME_NOW, 11 * NSEC_PER_SEC));

  // Wall-clock times whose nanoseconds leave 64 bits become the clock's ends.
  const timespec farFuture{INT64_MAX / 2, 0}, farPast{INT64_MIN / 2, 0};
  EXPECT_EQ(dispatch_walltime(&farFuture, 0), DISPATCH_TIME_FOREVER);
  // Even the most extreme delta can't bring such a time back into range: INT64_MIN nanoseconds are
  // about 292 years, and the time lies far more seconds away than that.
  EXPECT_EQ(dispatch_walltime(&farFuture, INT64_MIN), DISPATCH_TIME_FOREVER);
  EXPECT_EQ(dispatch_walltime(&farPast, 0), 1u);
  EXPECT_EQ(dispatch_walltime(&farPast, INT64_MAX), 1u);
}

TEST(Semaphore, CountsAndTimesOut) {
  // A negative starting count is refused with null.
  EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(2);
  // The starting count of 2 pays for two waits, the second of which returns at once despite its
  // endless limit. The third finds nothing and fails without waiting.
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER), 0);
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);

  const dispatch_time_t deadline = secondsFromNow(0.02);
  EXPECT_NE(dispatch_semaphore_wait(semaphore, deadline), 0);
  EXPECT_GE(dispatch_time(DISPATCH_TIME_NOW, 0), deadline);  // not before its deadline

  EXPECT_EQ(dispatch_semaphore_signal(semaphore), 0);  // nobody waits
  // The signal sent while nobody waited was kept, so this wait succeeds at once.
  EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  dispatch_release(semaphore);
}

// Sixteen threads take 200 counts each, 3200 in all, the same number that is signalled. Signals
// that come before a wait are stored, and the final wait shows that none is left over.
TEST(Semaphore, SignalsReachWaitersOnOtherThreadsOneCountEach) {
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
  constexpr int waiters = 16, rounds = 200;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i)
    threads.emplace_back([&] {
      for (int round = 0; round < rounds; ++round)
        if (takeWithin(semaphore)) taken++;
    });
  for (int i = 0; i < waiters * rounds; ++i) dispatch_semaphore_signal(semaphore);
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(taken, waiters * rounds);
  EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);
  dispatch_release(semaphore);
}

TEST(Group, WaitsForeverOrUntilADeadlineAndNotifies) {
  dispatch_group_t group = dispatch_group_create();
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);  // empty

  dispatch_semaphore_t notified = dispatch_semaphore_create(0);
  dispatch_group_notify(group, defaultQueue(), [=] { dispatch_semaphore_signal(notified); });
  EXPECT_TRUE(takeWithin(notified));  // an empty group notifies at once

  // Two members, so that the first leave is not enough to end the wait or to send the
  // notification.
  dispatch_group_enter(group);
  dispatch_group_enter(group);
  std::atomic<bool> left{false};
  dispatch_group_notify(group, defaultQueue(), [&] {
    EXPECT_TRUE(left);
    dispatch_semaphore_signal(notified);
  });
  const dispatch_time_t deadline = secondsFromNow(0.02);
  EXPECT_NE(dispatch_group_wait(group, deadline), 0);
  EXPECT_GE(dispatch_time(DISPATCH_TIME_NOW, 0), deadline);
  dispatch_group_leave(group);
  EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);  // one member left
  // The notification must not have run while a member remains.
  EXPECT_NE(dispatch_semaphore_wait(notified, DISPATCH_TIME_NOW), 0);

  std::thread leaver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Set before the last leave, so both the finished wait and the notification block must see it
    // as true.
    left = true;
    dispatch_group_leave(group);
  });
  EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
  EXPECT_TRUE(left);
  // The notification block uses left and notified, so it has to be waited for before either goes
  // away.
  EXPECT_TRUE(takeWithin(notified));
  leaver.join();
  dispatch_release(notified);
  dispatch_release(group);
}

TEST(Group, AsyncMembersAreWaitedFor) {
  dispatch_group_t group = dispatch_group_create();
  dispatch_queue_t serial = dispatch_queue_create("members", DISPATCH_QUEUE_SERIAL);
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) {
    // Odd members go to the serial queue and even ones to the global queue, so the group has to
    // count across queues.
    dispatch_group_async(group, i % 2 ? serial : defaultQueue(), [&] {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      done++;
    });
  }
  // Members may still be pending here; they keep the serial queue alive until they have run.
  dispatch_release(serial);
  EXPECT_EQ(dispatch_group_wait(group, secondsFromNow(30)), 0);
  EXPECT_EQ(done, 100);
  dispatch_release(group);
}

TEST(GroupDeathTest, LeaveWithoutEnterAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A new group has no members, so a leave would take the count below zero and aborts instead.
  EXPECT_DEATH(dispatch_group_leave(dispatch_group_create()), "dispatch_group_leave without a matching");
}

TEST(Once, RunsOnceUnderConcurrentFirstCallsAndTheOthersWaitForIt) {
  dispatch_once_t guard = 0;
  std::atomic<int> runs{0}, returnedEarly{0};
  // Holds the threads back until all have been created, so that their first calls come as close
  // together as possible.
  std::atomic<bool> go{false};
  EXPECT_FALSE(dispatch_once_has_fired(&guard));
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      // The pause before the increment gives the other threads time to arrive while the block is
      // still running. One that returned without waiting for it would read runs as 0 and be
      // counted in returnedEarly.
      dispatch_once(&guard, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        runs++;
      });
      if (runs == 0) returnedEarly++;
    });
  go = true;
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(returnedEarly, 0);
  EXPECT_TRUE(dispatch_once_has_fired(&guard));
}

TEST(Once, ABlockThatThrowsHasNotFired) {
  dispatch_once_t guard = 0;
  // The exception reaches the caller and leaves the guard unfired, so a later call gets another
  // try.
  EXPECT_THROW(dispatch_once(&guard, [] { throw std::runtime_error("not now"); }), std::runtime_error);
  EXPECT_FALSE(dispatch_once_has_fired(&guard));
  int runs = 0;
  // The first of the two calls runs the function and fires the guard, the second does nothing,
  // which leaves the counter at 1.
  for (int i = 0; i < 2; ++i) dispatch_once_f(&guard, &runs, [](void *runs) { ++*static_cast<int *>(runs); });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(dispatch_once_has_fired(&guard));
}

}  // namespace
