#pragma once

// The one thread that waits for deadlines, behind timer sources and
// dispatch_after. Made at first use and never torn down.

#include <stdint.h>

#include <compare>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/dispatch/dispatch.h"

namespace zem_dispatch {

class TimerService {
 public:
  // What an armed deadline does when it is due: ring(context, sequence) on the
  // service's thread, with no lock held. It must not wait.
  struct Alarm {
    void (*ring)(void *context, uint64_t sequence);
    void *context;
  };
  // Identifies one arming; sequence numbers are never reused.
  struct Key {
    dispatch_time_t deadline;
    uint64_t sequence;
    auto operator<=>(const Key &) const = default;
  };

  static TimerService &shared();

  // Rings alarm at deadline (before DISPATCH_TIME_FOREVER). Thread-safe.
  Key arm(dispatch_time_t deadline, Alarm alarm);
  // Takes an armed alarm back; false when it has rung (or is ringing) already.
  // Thread-safe.
  bool disarm(Key key);

 private:
  TimerService();
  void run();

  std::mutex lock;
  std::condition_variable changed;
  std::map<Key, Alarm> armed;  // guarded by lock
  uint64_t lastSequence = 0;   // guarded by lock
};

}  // namespace zem_dispatch
