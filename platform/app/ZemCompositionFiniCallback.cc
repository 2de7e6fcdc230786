#include "platform/app/ZemCompositionFiniCallback.h"

#include <dlfcn.h>

#include "platform/app/ZemCompositionState.h"

void ZemAddCompositionFiniCallback(void (*callback)(void)) {
  if (!callback) return;
  // The runtime is linked into the composition executable only; it is looked
  // up at each call, since this library does not depend on it.
  using AddFunction = void (*)(ZemCompositionState *, void (*)(void));
  auto add = reinterpret_cast<AddFunction>(dlsym(RTLD_DEFAULT, "zemAddCompositionFiniCallback"));
  // No state: the runtime then uses the process's runtime state.
  if (add) add(nullptr, callback);
}
