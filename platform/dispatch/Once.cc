// Once-guards: a guard goes from not started to running to fired; callers
// that find it running wait until it has fired.

#include <atomic>

#include "platform/dispatch/DispatchCore.h"

namespace {

enum : long { notStarted = 0, running = 1, fired = 2 };

}  // namespace

void dispatch_once_f(dispatch_once_t *guard, void *context, dispatch_function_t function) {
  std::atomic_ref<long> state(*guard);
  long seen = state.load(std::memory_order_acquire);
  while (seen != fired) {
    if (seen == running) {
      state.wait(running, std::memory_order_acquire);
    } else if (state.compare_exchange_strong(seen, running, std::memory_order_acquire)) {
      try {
        function(context);
      } catch (...) {
        // Not fired: the next caller tries again.
        state.store(notStarted, std::memory_order_release);
        state.notify_all();
        throw;
      }
      state.store(fired, std::memory_order_release);
      state.notify_all();
      return;
    }
    seen = state.load(std::memory_order_acquire);
  }
}

void dispatch_once(dispatch_once_t *guard, const dispatch_block_t &block) {
  dispatch_once_f(guard, const_cast<dispatch_block_t *>(&block),
                  [](void *block) { (*static_cast<const dispatch_block_t *>(block))(); });
}

bool dispatch_once_has_fired(const dispatch_once_t *guard) {
  // atomic_ref needs a modifiable object; this only reads it.
  return std::atomic_ref<long>(*const_cast<dispatch_once_t *>(guard)).load(std::memory_order_acquire) == fired;
}
