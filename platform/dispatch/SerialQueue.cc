// Serial queues, and the submission functions that every kind of queue shares.
//
// A serial queue is owned by at most one party at a time: a drain (a task on
// its target queue that runs its blocks in order) or a sync caller. The owner
// that gives it up hands it on to whatever comes first in the queue: a waiting
// sync caller, otherwise a new drain.

#include <deque>
#include <mutex>

#include "platform/dispatch/DispatchCore.h"
#include "platform/dispatch/Semaphore.h"

namespace zem_dispatch {
namespace {

// Blocks a drain runs before it lets its target queue run other work.
constexpr int drainBatch = 32;

// Marks the place of a sync caller in a serial queue: its context is the
// caller's Semaphore, signalled when its turn comes. Never called.
void syncTurn(void *) {}

class SerialQueue final : public dispatch_queue_s {
 public:
  SerialQueue(const char *label, dispatch_queue_t target) : dispatch_queue_s(label, false), target(target) {}
  ~SerialQueue() override { releaseObject(target); }

  void enqueue(Task task) override {
    std::unique_lock<std::mutex> held(lock);
    items.push_back(std::move(task));
    if (owned) return;
    owned = true;
    held.unlock();
    startDrain();
  }

  void runSync(const Work &work) override {
    acquire();
    const Ownership ownership(*this);
    const QueueFrame frame(this);
    target->runSync(work);
  }

  dispatch_queue_s *targetQueue() const override { return target; }

  // Before first use only (see dispatch_set_target_queue).
  void setTarget(dispatch_queue_t newTarget) {
    retainObject(newTarget);
    releaseObject(target);
    target = newTarget;
  }

 private:
  // A sync caller's hold on the queue, given up on every way out.
  class Ownership {
   public:
    explicit Ownership(SerialQueue &queue) : queue(queue) {}
    ~Ownership() {
      std::unique_lock<std::mutex> held(queue.lock);
      queue.handOn(held);
    }

   private:
    SerialQueue &queue;
  };

  void acquire() {
    std::unique_lock<std::mutex> held(lock);
    if (!owned) {
      owned = true;
      return;
    }
    Semaphore turn(0);
    items.push_back(Task{syncTurn, &turn, {}});
    held.unlock();
    turn.wait(DISPATCH_TIME_FOREVER, syncTurnSpin);
  }

  // A drain holds a reference to the queue until it has handed the queue on.
  void startDrain() {
    retainObject(this);
    target->enqueue(Task{[](void *queue) { static_cast<SerialQueue *>(queue)->drain(); }, this, {}});
  }

  void drain() {
    {
      const QueueFrame frame(this);
      for (int ran = 0; ran < drainBatch; ++ran) {
        Task task;
        {
          std::lock_guard<std::mutex> guard(lock);
          if (items.empty() || items.front().function == syncTurn) break;
          task = std::move(items.front());
          items.pop_front();
        }
        runTask(task, label.c_str());
      }
    }
    {
      std::unique_lock<std::mutex> held(lock);
      handOn(held);
    }
    releaseObject(this);
  }

  // The owner gives the queue up (held is locked, and unlocked on return): to
  // the sync caller whose turn it is, to a new drain, or to no one.
  void handOn(std::unique_lock<std::mutex> &held) {
    if (items.empty()) {
      owned = false;
      return;
    }
    if (items.front().function == syncTurn) {
      auto *turn = static_cast<Semaphore *>(items.front().context);
      items.pop_front();
      held.unlock();
      turn->signal();
      return;
    }
    held.unlock();
    startDrain();
  }

  dispatch_queue_t target;  // retained; changed only before first use
  std::mutex lock;
  std::deque<Task> items;  // guarded by lock
  bool owned = false;      // guarded by lock: a drain or a sync caller holds the queue
};

}  // namespace
}  // namespace zem_dispatch

// Only identity matters: the one attribute there is.
struct dispatch_queue_attr_s {};

dispatch_queue_attr_t dispatch_queue_attr_interactive(void) {
  static dispatch_queue_attr_s interactive;
  return &interactive;
}

dispatch_queue_t dispatch_queue_create(const char *label, dispatch_queue_attr_t attr) {
  const long priority = attr == dispatch_queue_attr_interactive() ? DISPATCH_QUEUE_PRIORITY_HIGH
                                                                   : DISPATCH_QUEUE_PRIORITY_DEFAULT;
  return new zem_dispatch::SerialQueue(label, dispatch_get_global_queue(priority, 0));
}

const char *dispatch_queue_get_label(dispatch_queue_t queue) { return queue->label.c_str(); }

void dispatch_set_target_queue(dispatch_queue_t queue, dispatch_queue_t target) {
  auto *serial = dynamic_cast<zem_dispatch::SerialQueue *>(queue);
  if (!serial) return;  // root queues keep their place
  if (!target) target = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  for (const dispatch_queue_s *above = target; above; above = above->targetQueue())
    if (above == queue) {
      ZEM_LOG("Queue \"%s\" can't run on \"%s\", which runs on it; its target stays", queue->label.c_str(),
              target->label.c_str());
      return;
    }
  serial->setTarget(target);
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
  queue->enqueue(zem_dispatch::Task{nullptr, nullptr, std::move(block)});
}

void dispatch_async_f(dispatch_queue_t queue, void *context, dispatch_function_t function) {
  queue->enqueue(zem_dispatch::Task{function, context, {}});
}

void dispatch_sync_f(dispatch_queue_t queue, void *context, dispatch_function_t function) {
  // The sync needs the queue and every queue it runs on; the calling thread
  // holding any of them would wait for itself.
  for (const dispatch_queue_s *needed = queue; needed; needed = needed->targetQueue())
    if (zem_dispatch::QueueFrame::isRunningOn(needed))
      ZEM_DISPATCH_FATAL("dispatch_sync onto queue \"%s\" from a thread that is running on queue \"%s\": deadlock",
                         queue->label.c_str(), needed->label.c_str());
  queue->runSync(zem_dispatch::Work{function, context});
}

void dispatch_sync(dispatch_queue_t queue, const dispatch_block_t &block) {
  dispatch_sync_f(queue, const_cast<dispatch_block_t *>(&block),
                  [](void *block) { (*static_cast<const dispatch_block_t *>(block))(); });
}

void dispatch_retain(dispatch_queue_t object) { zem_dispatch::retainObject(object); }
void dispatch_release(dispatch_queue_t object) { zem_dispatch::releaseObject(object); }
