// Groups: a count of members, waited for and notified when it falls to zero.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dispatch/DispatchCore.h"

namespace {

// A block to submit once the group is empty; holds a reference to its queue.
struct Notification {
  // Retained by dispatch_group_notify and released by dispatch_group_leave once the task is
  // enqueued.
  dispatch_queue_t queue;
  zem_dispatch::Task task;
};

}  // namespace

struct dispatch_group_s : zem_dispatch::Object {
  std::mutex lock;
  std::condition_variable emptied;
  // Raised by enter and lowered by leave; a group may fill again after it has emptied.
  long members = 0;                         // guarded by lock
  std::vector<Notification> notifications;  // guarded by lock; each holds a reference to the group
};

dispatch_group_t dispatch_group_create(void) { return new dispatch_group_s(); }

void dispatch_group_enter(dispatch_group_t group) {
  std::lock_guard<std::mutex> guard(group->lock);
  ++group->members;
}

// The leave that takes the count from 1 to 0 wakes all waiters and takes over the pending
// notifications, so each is submitted once even if the group fills again.
void dispatch_group_leave(dispatch_group_t group) {
  std::vector<Notification> due;
  {
    std::lock_guard<std::mutex> guard(group->lock);
    if (group->members == 0) ZEM_DISPATCH_FATAL("dispatch_group_leave without a matching dispatch_group_enter");
    if (--group->members > 0) return;
    group->emptied.notify_all();
    due.swap(group->notifications);
  }
  // Runs without the group's lock, since enqueue takes the queue's own lock and may call out to a
  // wakeup function. Each entry's reference keeps the group alive until its turn is done.
  for (Notification &notification : due) {
    notification.queue->enqueue(std::move(notification.task));
    zem_dispatch::releaseObject(notification.queue);
    zem_dispatch::releaseObject(group);
  }
}

long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout) {
  std::unique_lock<std::mutex> held(group->lock);
  // Checked again under the lock after each wake-up: a waiter that finds the group refilled goes
  // on waiting until the count is 0 or time runs out.
  const auto isEmpty = [group] { return group->members == 0; };
  if (timeout == DISPATCH_TIME_FOREVER)
    group->emptied.wait(held, isEmpty);
  else
    group->emptied.wait_until(held, zem_dispatch::toTimePoint(timeout), isEmpty);
  // A timeout of DISPATCH_TIME_NOW becomes a time long past, so the wait only tests the count: 0
  // when empty, 1 when members remain.
  return isEmpty() ? 0 : 1;
}

void dispatch_group_notify(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block) {
  zem_dispatch::Task task{nullptr, nullptr, std::move(block)};
  {
    std::lock_guard<std::mutex> guard(group->lock);
    // Tested under the same lock that leave holds, so a notification is either stored before the
    // last leave collects the list or submitted right here.
    if (group->members > 0) {
      zem_dispatch::retainObject(queue);
      zem_dispatch::retainObject(group);
      group->notifications.push_back({queue, std::move(task)});
      return;
    }
  }
  queue->enqueue(std::move(task));
}

void dispatch_group_async(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block) {
  // Entered before the block is queued, so a wait or notify that follows this call already counts
  // it.
  dispatch_group_enter(group);
  // Lets the caller release the group before the block has run; the block gives this reference up
  // only after leaving.
  zem_dispatch::retainObject(group);
  dispatch_async(queue, [group, block = std::move(block)] {
    block();
    dispatch_group_leave(group);
    zem_dispatch::releaseObject(group);
  });
}

void dispatch_retain(dispatch_group_t object) { zem_dispatch::retainObject(object); }
void dispatch_release(dispatch_group_t object) { zem_dispatch::releaseObject(object); }
