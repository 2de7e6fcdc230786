/*
 * Holds the parts that the queue kinds, groups and semaphores build on. Reference counts decide
 * when an object is deleted, and runTask is where asynchronous work is called. Each thread links
 * its QueueFrame objects into a stack that dispatch_sync_f searches before it blocks. Times are
 * nanoseconds on the monotonic clock, with 0 for now and DISPATCH_TIME_FOREVER as the ceiling, so
 * the arithmetic here clamps instead of wrapping.
 */
#include "platform/dispatch/DispatchCore.h"

#include <time.h>

#include <exception>

namespace zem_dispatch {

void retainObject(Object *object) {
  if (!object || object->isImmortal) return;
  // Relaxed is enough: the caller already holds a reference, so the object can't go away
  // meanwhile.
  object->references.fetch_add(1, std::memory_order_relaxed);
}

void releaseObject(Object *object) {
  if (!object || object->isImmortal) return;
  // Release publishes this thread's writes to the object; acquire lets the thread that drops the
  // last reference see them all before it deletes.
  const long before = object->references.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1)
    delete object;
  else if (before < 1)
    ZEM_DISPATCH_FATAL("A dispatch object was released more often than it was retained");
}

void runTask(Task &task, const char *queueLabel) {
  try {
    if (task.block)
      task.block();
    else
      task.function(task.context);
  } catch (const std::exception &exception) {
    ZEM_DISPATCH_FATAL("An exception escaped a block on queue \"%s\": %s", queueLabel, exception.what());
  } catch (...) {
    ZEM_DISPATCH_FATAL("An exception escaped a block on queue \"%s\"", queueLabel);
  }
}

namespace {
thread_local QueueFrame *innermostFrame = nullptr;
}

// The frames form a list through the threads' own stacks, so they must end in reverse order on the
// thread that made them, as scoped locals do.
QueueFrame::QueueFrame(const dispatch_queue_s *queue) : queue(queue), outer(innermostFrame) { innermostFrame = this; }

QueueFrame::~QueueFrame() { innermostFrame = outer; }

bool QueueFrame::isRunningOnAny() { return innermostFrame != nullptr; }

bool QueueFrame::isRunningOn(const dispatch_queue_s *queue) {
  // Searches outer frames too: with B entered from within A, a sync onto A would still wait for
  // this thread.
  for (const QueueFrame *frame = innermostFrame; frame; frame = frame->outer)
    if (frame->queue == queue) return true;
  return false;
}

namespace {

int64_t readClock(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * static_cast<int64_t>(NSEC_PER_SEC) + now.tv_nsec;
}

}  // namespace

dispatch_time_t nowNanoseconds() { return static_cast<dispatch_time_t>(readClock(CLOCK_MONOTONIC)); }

std::chrono::steady_clock::time_point toTimePoint(dispatch_time_t time) {
  using std::chrono::steady_clock;
  // DISPATCH_TIME_FOREVER exceeds the clock's signed count and would turn into a negative, long
  // past time without this clamp.
  const auto limit = static_cast<dispatch_time_t>(steady_clock::duration::max().count());
  return steady_clock::time_point(steady_clock::duration(static_cast<steady_clock::rep>(time < limit ? time : limit)));
}

dispatch_time_t addSaturating(dispatch_time_t a, uint64_t b) {
  // Compares before adding, so the sum can't wrap.
  return b >= DISPATCH_TIME_FOREVER - a ? DISPATCH_TIME_FOREVER : a + b;
}

}  // namespace zem_dispatch

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
  if (when == DISPATCH_TIME_NOW) when = zem_dispatch::nowNanoseconds();
  if (delta >= 0) return zem_dispatch::addSaturating(when, static_cast<uint64_t>(delta));
  // Negated as unsigned, which also holds for INT64_MIN. With when 100, a delta of -30 gives 70
  // and one of -100 gives 1.
  const uint64_t back = 0 - static_cast<uint64_t>(delta);
  // 0 would mean "now": the earliest time there is stands in for times before it.
  return back >= when ? 1 : when - back;
}

dispatch_time_t dispatch_walltime(const struct timespec *when, int64_t delta) {
  if (!when) return dispatch_time(DISPATCH_TIME_NOW, delta);
  // Moves the wall-clock time onto the monotonic clock as the two stand now,
  // in 128 bits: any seconds a timespec can hold fit, and times beyond the
  // clock's range become its ends.
  const __int128 wall = static_cast<__int128>(when->tv_sec) * NSEC_PER_SEC + when->tv_nsec;
  // With wall 1000, a real-time clock at 900, a monotonic clock at 50 and delta 10, the result is
  // 160.
  const __int128 monotonic =
      wall - zem_dispatch::readClock(CLOCK_REALTIME) + zem_dispatch::readClock(CLOCK_MONOTONIC) + delta;
  if (monotonic >= static_cast<__int128>(DISPATCH_TIME_FOREVER)) return DISPATCH_TIME_FOREVER;
  // 0 would mean "now": the earliest time there is stands in for times before it.
  return monotonic < 1 ? 1 : static_cast<dispatch_time_t>(monotonic);
}
