/*
 * A single detached thread sleeps until the earliest deadline in an ordered map, takes out the
 * entries that are due and rings them in deadline order. Other threads edit the map under the same
 * lock, so an alarm either rings or is taken back, never both. The delayed submissions at the end
 * build on this: each keeps its task in a heap record that the ring hands to the queue and frees.
 */
#include "platform/dispatch/TimerService.h"

#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/DispatchCore.h"

namespace zem_dispatch {

TimerService &TimerService::shared() {
  static auto *service = new TimerService();  // never freed: timers may fire during static destruction
  return *service;
}

TimerService::TimerService() { std::thread([this] { run(); }).detach(); }

TimerService::Key TimerService::arm(dispatch_time_t deadline, Alarm alarm) {
  std::lock_guard<std::mutex> guard(lock);
  // The sequence keeps equal deadlines apart, so the emplace below cannot collide.
  const Key key{deadline, ++lastSequence};
  const bool isEarliest = armed.empty() || key < armed.begin()->first;
  armed.emplace(key, alarm);
  // With the thread asleep until 500, a deadline of 800 can wait its turn, but one of 300 would
  // ring 200 late without this wake-up.
  if (isEarliest) changed.notify_one();
  return key;
}

bool TimerService::disarm(Key key) {
  std::lock_guard<std::mutex> guard(lock);
  return armed.erase(key) > 0;
}

void TimerService::run() {
  std::vector<std::pair<Key, Alarm>> due;
  std::unique_lock<std::mutex> held(lock);
  for (;;) {
    if (armed.empty()) {
      changed.wait(held);
      continue;
    }
    const dispatch_time_t now = nowNanoseconds();
    const dispatch_time_t next = armed.begin()->first.deadline;
    if (next > now) {
      changed.wait_until(held, toTimePoint(next));
      continue;
    }
    while (!armed.empty() && armed.begin()->first.deadline <= now) {
      due.emplace_back(*armed.begin());
      armed.erase(armed.begin());
    }
    // Alarms may arm again or take locks that are held around arm and disarm; ringing under the
    // lock would deadlock.
    held.unlock();
    for (const auto &[key, alarm] : due) alarm.ring(alarm.context, key.sequence);
    due.clear();
    held.lock();
  }
}

}  // namespace zem_dispatch

namespace {

// A dispatch_after waiting for its time; holds a reference to its queue.
struct Delayed {
  dispatch_queue_t queue;
  zem_dispatch::Task task;
};

void submitAt(dispatch_time_t when, dispatch_queue_t queue, zem_dispatch::Task task) {
  if (when == DISPATCH_TIME_FOREVER) return;  // never due: the block is dropped
  // DISPATCH_TIME_NOW is 0, so it ends here too.
  if (when <= zem_dispatch::nowNanoseconds()) {
    queue->enqueue(std::move(task));
    return;
  }
  // Retained before arming, since the alarm may ring before arm returns.
  zem_dispatch::retainObject(queue);
  auto *delayed = new Delayed{queue, std::move(task)};
  zem_dispatch::TimerService::shared().arm(when, {[](void *context, uint64_t) {
                                                     auto *delayed = static_cast<Delayed *>(context);
                                                     delayed->queue->enqueue(std::move(delayed->task));
                                                     zem_dispatch::releaseObject(delayed->queue);
                                                     delete delayed;
                                                   },
                                                   delayed});
}

}  // namespace

void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block) {
  submitAt(when, queue, zem_dispatch::Task{nullptr, nullptr, std::move(block)});
}

void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void *context, dispatch_function_t function) {
  submitAt(when, queue, zem_dispatch::Task{function, context, {}});
}
