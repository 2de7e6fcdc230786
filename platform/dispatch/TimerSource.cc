// Timer sources. The timer service rings a source at its deadlines; the
// source counts the firings and has at most one delivery (a task that runs
// the event handler with the firings counted so far) queued or running on its
// target queue at a time, so firings that come meanwhile are coalesced into
// the next delivery. Cancellation runs the cancel handler once, on the target
// queue: at once when no delivery is queued or running, otherwise in place of
// the delivery's next step, so it always comes after the handler in progress
// and no handler runs after it.

#include <memory>
#include <mutex>
#include <optional>

#include "platform/dispatch/DispatchCore.h"
#include "platform/dispatch/TimerService.h"

struct dispatch_source_type_s {
  const char *name;
};
const dispatch_source_type_s dispatch_source_type_timer{"timer"};

namespace {

// An event or cancel handler. Shared, so that one being replaced can finish.
struct Handler {
  dispatch_block_t block;
  dispatch_function_t function = nullptr;

  void call(void *context) const {
    if (block)
      block();
    else
      function(context);
  }
};

}  // namespace

struct dispatch_source_s : zem_dispatch::Object {
  explicit dispatch_source_s(dispatch_queue_t target) : target(target) { zem_dispatch::retainObject(target); }
  ~dispatch_source_s() override { zem_dispatch::releaseObject(target); }

  void setTimer(dispatch_time_t start, uint64_t newInterval) {
    std::lock_guard<std::mutex> guard(lock);
    if (cancelled) return;
    disarmLocked();
    interval = newInterval == 0 ? 1 : newInterval;
    armLocked(start == DISPATCH_TIME_NOW ? zem_dispatch::nowNanoseconds() : start);
  }

  void setEventHandler(Handler handler) { replaceHandler(eventHandler, std::move(handler)); }
  void setCancelHandler(Handler handler) { replaceHandler(cancelHandler, std::move(handler)); }

  void setContext(void *newContext) {
    std::lock_guard<std::mutex> guard(lock);
    context = newContext;
  }

  void resume() {
    bool deliver;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (resumed) return;
      resumed = true;
      deliver = claimDeliveryLocked();
    }
    if (deliver) submit(deliverNext);
  }

  void cancel() {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (cancelled) return;
      cancelled = true;
      disarmLocked();
      if (deliveryQueued) return;  // the delivery runs the cancel handler when it ends
      cancelQueued = true;
    }
    submit(runCancelHandler);
  }

  bool isCancelled() {
    std::lock_guard<std::mutex> guard(lock);
    return cancelled;
  }

  std::atomic<uintptr_t> currentData{0};  // the firings of the delivery that runs now

 private:
  void replaceHandler(std::shared_ptr<const Handler> &slot, Handler handler) {
    auto replacement = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard<std::mutex> guard(lock);
    slot.swap(replacement);
  }  // the old handler goes after the lock, when no delivery holds it

  void armLocked(dispatch_time_t deadline) {
    if (deadline == DISPATCH_TIME_FOREVER) return;
    zem_dispatch::retainObject(this);  // for the service, until it rings or is disarmed
    armedAt = zem_dispatch::TimerService::shared().arm(deadline, {ring, this});
  }

  // The caller holds a reference besides the service's, which may go here.
  void disarmLocked() {
    if (armedAt && zem_dispatch::TimerService::shared().disarm(*armedAt)) zem_dispatch::releaseObject(this);
    armedAt.reset();
  }

  static void ring(void *context, uint64_t sequence) {
    auto *source = static_cast<dispatch_source_s *>(context);
    source->fire(sequence);
    zem_dispatch::releaseObject(source);
  }

  void fire(uint64_t sequence) {
    bool deliver;
    {
      std::lock_guard<std::mutex> guard(lock);
      // A ring of an earlier arming (re-armed or cancelled since) is stale.
      if (!armedAt || armedAt->sequence != sequence) return;
      const dispatch_time_t deadline = armedAt->deadline;
      armedAt.reset();
      uint64_t firings = 1;
      if (interval != DISPATCH_TIME_FOREVER) {
        // Deadlines that passed while the service was late count once each;
        // the next one is the first still ahead.
        firings += (zem_dispatch::nowNanoseconds() - deadline) / interval;
        uint64_t step;
        armLocked(__builtin_mul_overflow(firings, interval, &step) ? DISPATCH_TIME_FOREVER
                                                                  : zem_dispatch::addSaturating(deadline, step));
      }
      pendingFirings += firings;
      deliver = claimDeliveryLocked();
    }
    if (deliver) submit(deliverNext);
  }

  bool claimDeliveryLocked() {
    if (!resumed || cancelled || deliveryQueued || pendingFirings == 0) return false;
    deliveryQueued = true;
    return true;
  }

  // Queues step on the target queue, with a reference to the source.
  void submit(void (*step)(void *)) {
    zem_dispatch::retainObject(this);
    target->enqueue(zem_dispatch::Task{step, this, {}});
  }

  static void deliverNext(void *context) {
    auto *source = static_cast<dispatch_source_s *>(context);
    source->deliver();
    zem_dispatch::releaseObject(source);
  }

  static void runCancelHandler(void *context) {
    auto *source = static_cast<dispatch_source_s *>(context);
    source->finishCancelled();
    zem_dispatch::releaseObject(source);
  }

  void deliver() {
    std::shared_ptr<const Handler> handler;
    void *handlerContext = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!cancelled) {
        currentData.store(pendingFirings, std::memory_order_relaxed);
        pendingFirings = 0;
        handler = eventHandler;
        handlerContext = context;
      }
    }
    if (handler) handler->call(handlerContext);

    enum { nothing, again, cancelNow } next = nothing;
    {
      std::lock_guard<std::mutex> guard(lock);
      deliveryQueued = false;
      if (cancelled && !cancelQueued) {
        cancelQueued = true;
        next = cancelNow;
      } else if (claimDeliveryLocked()) {
        next = again;
      }
    }
    if (next == again) submit(deliverNext);
    // Already on the target queue, right after the last handler.
    if (next == cancelNow) finishCancelled();
  }

  // Runs the cancel handler; the handlers' captures are let go after it.
  void finishCancelled() {
    std::shared_ptr<const Handler> handler, event;
    void *handlerContext = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock);
      handler.swap(cancelHandler);
      event.swap(eventHandler);
      handlerContext = context;
    }
    if (handler) handler->call(handlerContext);
  }

  dispatch_queue_t const target;  // retained
  std::mutex lock;
  // Guarded by lock:
  std::shared_ptr<const Handler> eventHandler;
  std::shared_ptr<const Handler> cancelHandler;
  void *context = nullptr;
  uint64_t interval = DISPATCH_TIME_FOREVER;
  std::optional<zem_dispatch::TimerService::Key> armedAt;  // the arming the service holds
  uint64_t pendingFirings = 0;                            // firings not yet delivered
  bool resumed = false;
  bool cancelled = false;
  bool deliveryQueued = false;  // a delivery is queued on the target or running
  bool cancelQueued = false;    // the cancel handler has been queued or run
};

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t, unsigned long,
                                         dispatch_queue_t queue) {
  if (type != DISPATCH_SOURCE_TYPE_TIMER) return nullptr;
  return new dispatch_source_s(queue ? queue : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
}

void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval, uint64_t) {
  source->setTimer(start, interval);
}

void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler) {
  source->setEventHandler({std::move(handler)});
}

void dispatch_source_set_event_handler_f(dispatch_source_t source, dispatch_function_t handler) {
  source->setEventHandler({{}, handler});
}

void dispatch_source_set_cancel_handler(dispatch_source_t source, dispatch_block_t handler) {
  source->setCancelHandler({std::move(handler)});
}

void dispatch_source_set_cancel_handler_f(dispatch_source_t source, dispatch_function_t handler) {
  source->setCancelHandler({{}, handler});
}

void dispatch_set_context(dispatch_source_t source, void *context) { source->setContext(context); }

uintptr_t dispatch_source_get_data(dispatch_source_t source) {
  return source->currentData.load(std::memory_order_relaxed);
}

void dispatch_resume(dispatch_source_t source) { source->resume(); }

void dispatch_source_cancel(dispatch_source_t source) { source->cancel(); }

long dispatch_source_testcancel(dispatch_source_t source) { return source->isCancelled() ? 1 : 0; }

void dispatch_retain(dispatch_source_t object) { zem_dispatch::retainObject(object); }
void dispatch_release(dispatch_source_t object) { zem_dispatch::releaseObject(object); }
