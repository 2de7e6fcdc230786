#pragma once

// Pieces that the dispatch layer's source files share: reference counting,
// units of work, the queue base, the calling thread's queue stack and the clock.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/app/ZemLog.h"
#include "platform/dispatch/dispatch.h"

// Misuse that would otherwise deadlock or corrupt state: logged, then the process aborts.
#define ZEM_DISPATCH_FATAL(...) (ZEM_LOG(__VA_ARGS__), abort())

namespace zem_dispatch {

// Base of every dispatch object: made with one reference, deleted at the last
// release. Immortal objects (the global and main queues) ignore both.
struct Object {
  explicit Object(bool isImmortal = false) : isImmortal(isImmortal) {}
  virtual ~Object() = default;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  std::atomic<long> references{1};
  const bool isImmortal;
};
void retainObject(Object *object);
void releaseObject(Object *object);

// Asynchronous work, owned by whoever holds it: the block when there is one,
// otherwise function(context).
struct Task {
  dispatch_function_t function = nullptr;
  void *context = nullptr;
  dispatch_block_t block;
};
// Runs task for a queue. An exception escaping it is logged with the queue's
// label and aborts the process.
void runTask(Task &task, const char *queueLabel);

// Synchronous work: borrowed for the duration of one dispatch_sync.
struct Work {
  dispatch_function_t function;
  void *context;
  void run() const { function(context); }
};

// The stack of serial queues (and the main queue) that the calling thread is
// running on, innermost first: drains and sync calls push a frame while they
// hold their queue. Lets a sync onto one of them abort instead of deadlocking.
class QueueFrame {
 public:
  explicit QueueFrame(const dispatch_queue_s *queue);
  ~QueueFrame();
  QueueFrame(const QueueFrame &) = delete;
  QueueFrame &operator=(const QueueFrame &) = delete;

  static bool isRunningOn(const dispatch_queue_s *queue);
  // Whether the calling thread runs on any serial (or the main) queue now.
  static bool isRunningOnAny();

 private:
  const dispatch_queue_s *const queue;
  QueueFrame *const outer;
};

// Now, on the monotonic clock of dispatch_time_t.
dispatch_time_t nowNanoseconds();
// The same instant on std::chrono::steady_clock (which reads that clock).
std::chrono::steady_clock::time_point toTimePoint(dispatch_time_t time);
// a + b, saturating at DISPATCH_TIME_FOREVER.
dispatch_time_t addSaturating(dispatch_time_t a, uint64_t b);

}  // namespace zem_dispatch

struct dispatch_queue_s : zem_dispatch::Object {
  dispatch_queue_s(const char *label, bool isImmortal) : Object(isImmortal), label(label ? label : "") {}

  // Queues task to run asynchronously. Thread-safe.
  virtual void enqueue(zem_dispatch::Task task) = 0;
  // Runs work once the queue is free and everything queued before has run,
  // holding the queue meanwhile; exceptions of work reach the caller.
  virtual void runSync(const zem_dispatch::Work &work) = 0;
  // The queue that this one runs on, or null for a root (global, main) queue.
  virtual dispatch_queue_s *targetQueue() const { return nullptr; }

  const std::string label;
};
