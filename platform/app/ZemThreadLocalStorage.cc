#include "platform/app/ZemThreadLocalStorage.h"

#include <stdlib.h>

#include <new>
#include <vector>

#include "platform/app/ZemLog.h"

namespace {

// The calling thread's added states, latest last.
thread_local std::vector<ZemCompositionState *> states;

}  // namespace

void zemAddCompositionStateToThreadLocalStorage(ZemCompositionState *state) {
  try {
    states.push_back(state);
  } catch (const std::bad_alloc &) {
    // Going on would run node functions under the wrong state.
    ZEM_LOG("Couldn't make the composition state current: out of memory");
    abort();
  }
}

void zemRemoveCompositionStateFromThreadLocalStorage(void) {
  if (states.empty()) {
    ZEM_LOG("No composition state to remove from this thread");
    return;
  }
  states.pop_back();
}

ZemCompositionState *zemGetCompositionStateFromThreadLocalStorage(void) {
  return states.empty() ? nullptr : states.back();
}
