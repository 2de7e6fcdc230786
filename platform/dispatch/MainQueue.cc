// The main queue: serial, drained only by the app library's event loop, one
// block per dispatch_main_queue_run_one, on the loop's thread.

#include <deque>
#include <exception>
#include <mutex>

#include "platform/dispatch/DispatchCore.h"
#include "platform/dispatch/Semaphore.h"

namespace zem_dispatch {
namespace {

// A dispatch_sync from another thread, run by the main thread.
struct SyncCall {
  const Work &work;
  std::exception_ptr exception;
  Semaphore done{0};
};

class MainQueue final : public dispatch_queue_s {
 public:
  MainQueue() : dispatch_queue_s("main", true) {}

  void enqueue(Task task) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      tasks.push_back(std::move(task));
    }
    if (void (*wakeup)(void) = wakeupFunction.load(std::memory_order_acquire)) wakeup();
  }

  // Runs on the main thread, not the caller's: its blocks rely on that.
  void runSync(const Work &work) override {
    SyncCall call{work, nullptr};
    enqueue(Task{[](void *context) {
                   auto *call = static_cast<SyncCall *>(context);
                   try {
                     call->work.run();
                   } catch (...) {
                     call->exception = std::current_exception();
                   }
                   call->done.signal();
                 },
                 &call,
                 {}});
    call.done.wait(DISPATCH_TIME_FOREVER);
    if (call.exception) std::rethrow_exception(call.exception);
  }

  bool runOne() {
    Task task;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (tasks.empty()) return false;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    const QueueFrame frame(this);
    runTask(task, label.c_str());
    return true;
  }

  std::atomic<void (*)(void)> wakeupFunction{nullptr};

 private:
  std::mutex lock;
  std::deque<Task> tasks;  // guarded by lock
};

MainQueue &mainQueue() {
  static auto *queue = new MainQueue();  // never freed, like the global queues
  return *queue;
}

}  // namespace
}  // namespace zem_dispatch

dispatch_queue_t dispatch_get_main_queue(void) { return &zem_dispatch::mainQueue(); }

void dispatch_main_queue_set_wakeup(void (*wakeup)(void)) {
  zem_dispatch::mainQueue().wakeupFunction.store(wakeup, std::memory_order_release);
}

bool dispatch_main_queue_run_one(void) { return zem_dispatch::mainQueue().runOne(); }
