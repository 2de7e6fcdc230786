// The global queues: concurrent and elastic. A thread is started whenever a
// block waits and none of the queue's threads is idle, so blocks that wait for
// a long time (a scheduler loop, a pipe watch, workers blocked on node
// semaphores) never starve the others; idle threads end after a while.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dispatch/DispatchCore.h"
#include "platform/dispatch/Spin.h"

namespace zem_dispatch {
namespace {

constexpr int maxThreads = 512;
constexpr std::chrono::seconds idleLifetime{5};

// The global queue that the calling thread serves (null on other threads), and
// the task it runs next, before it looks at the queue again.
struct ServingThread {
  const dispatch_queue_s *queue = nullptr;
  std::optional<Task> next;
};
thread_local ServingThread servingThread;

class GlobalQueue final : public dispatch_queue_s {
 public:
  explicit GlobalQueue(const char *label) : dispatch_queue_s(label, true) {}

  void enqueue(Task task) override {
    std::lock_guard<std::mutex> guard(lock);
    tasks.push_back(std::move(task));
    if (idle > wakeups.load(std::memory_order_relaxed)) {
      // Claims an idle thread. Spinning threads look at wakeups themselves;
      // only a claim beyond them needs a sleeper woken.
      const int claimed = wakeups.load(std::memory_order_relaxed) + 1;
      wakeups.store(claimed, std::memory_order_relaxed);
      if (claimed > spinning) wake.notify_one();
    } else if (threads < maxThreads) {
      startThreadLocked();
    }
  }

  // Claims an idle thread without a task when none spins: woken, it finds
  // nothing to run and spins, ready for what comes next.
  void wakeIdleThread() {
    std::lock_guard<std::mutex> guard(lock);
    if (spinning > 0 || idle <= wakeups.load(std::memory_order_relaxed)) return;
    wakeups.store(wakeups.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    wake.notify_one();
  }

  // A concurrent queue is never held: the block runs at once.
  void runSync(const Work &work) override { work.run(); }

  // Refused inside a serial queue: its drain may go on to a block that waits
  // for the task, which would only run after the drain.
  static bool enqueueNext(const dispatch_queue_s *queue, Task task) {
    ServingThread &thread = servingThread;
    if (thread.queue != queue || thread.next || QueueFrame::isRunningOnAny()) return false;
    thread.next = std::move(task);
    return true;
  }

 private:
  void startThreadLocked() {
    try {
      std::thread([this] { serve(); }).detach();
      ++threads;
    } catch (const std::exception &exception) {
      ZEM_LOG("Couldn't start a thread for queue \"%s\" (%d running): %s", label.c_str(), threads, exception.what());
    }
  }

  void serve() {
    servingThread.queue = this;
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      if (!tasks.empty()) {
        {
          Task task = std::move(tasks.front());
          tasks.pop_front();
          held.unlock();
          runTask(task, label.c_str());
        }  // the task (and what its block holds) is gone before the lock is taken again
        runNextTasks();
        held.lock();
        continue;
      }
      ++idle;
      bool claimed = spinning < maxPoolSpinners && spinForClaim(held);
      if (!claimed)
        claimed = wake.wait_for(held, idleLifetime, [this] { return wakeups.load(std::memory_order_relaxed) > 0; });
      --idle;
      if (!claimed) {
        --threads;
        return;
      }
      wakeups.store(wakeups.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
  }

  // The tasks that the tasks run on this thread queued for it, one after the other.
  void runNextTasks() {
    ServingThread &thread = servingThread;
    while (thread.next) {
      Task task = std::move(*thread.next);
      thread.next.reset();
      runTask(task, label.c_str());
    }
  }

  // Spins (held unlocked meanwhile) for up to poolSpin until a claim can be
  // taken; true, with held locked, when one is there to take. Every spinner
  // sees a claim at once, but only one takes it: the others neither queue on
  // the lock nor sleep, but spin on for the rest of their time, or the next
  // block would find no spinner.
  bool spinForClaim(std::unique_lock<std::mutex> &held) {
    ++spinning;
    const auto until = std::chrono::steady_clock::now() + poolSpin;
    bool claimed = false;
    held.unlock();
    for (;;) {
      const bool locked = spinUntil([&] { return wakeups.load(std::memory_order_relaxed) > 0 && held.try_lock(); },
                                    until - std::chrono::steady_clock::now());
      if (!locked) held.lock();
      claimed = wakeups.load(std::memory_order_relaxed) > 0;
      if (claimed || !locked) break;
      held.unlock();
    }
    --spinning;
    return claimed;
  }

  std::mutex lock;
  std::condition_variable wake;
  std::deque<Task> tasks;  // guarded by lock
  int threads = 0;         // guarded by lock
  int idle = 0;            // guarded by lock: threads waiting for a claim
  int spinning = 0;        // guarded by lock: idle threads that spin instead of sleeping
  // Claims on idle threads not yet taken up. Changed under lock; spinning
  // threads read it without.
  std::atomic<int> wakeups{0};
};

}  // namespace
}  // namespace zem_dispatch

dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags) {
  if (flags != 0) return nullptr;
  // Made once and never freed: blocks may run while static destructors do.
  static auto *high = new zem_dispatch::GlobalQueue("global.high");
  static auto *standard = new zem_dispatch::GlobalQueue("global.default");
  return priority == DISPATCH_QUEUE_PRIORITY_HIGH ? high : standard;
}

bool zem_dispatch_async_next_f(dispatch_queue_t queue, void *context, dispatch_function_t function) {
  return zem_dispatch::GlobalQueue::enqueueNext(queue, zem_dispatch::Task{function, context, {}});
}

void zem_dispatch_wake_idle_thread(dispatch_queue_t queue) {
  if (auto *global = dynamic_cast<zem_dispatch::GlobalQueue *>(queue)) global->wakeIdleThread();
}
