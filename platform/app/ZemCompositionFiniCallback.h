#pragma once

// Registration of clean-up work (process-wide GL objects, caches) to run when
// the composition stops.

#include "platform/ZemExport.h"

// Adds callback to the running composition's finalisation callbacks, which the
// runtime calls once, in the order added, when a stop that does not replace
// the composition runs them. The runtime is found by name
// (zemAddCompositionFiniCallback) among the program's symbols; in a process
// without it (the plug-in) nothing happens. A null callback is ignored.
// Thread-safe; must not be called from inside a finalisation callback.
ZEM_EXPORT void ZemAddCompositionFiniCallback(void (*callback)(void));
