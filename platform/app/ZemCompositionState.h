#pragma once

// The composition state: which runtime and which (sub)composition a call
// belongs to. Generated code, node classes and the runtime pass it along, and
// put it into the thread's local storage around calls that need it
// (ZemThreadLocalStorage.h).

#include "platform/ZemExport.h"

// A plain record. Callers may also make one on the stack and set its fields;
// then they own what the fields point to.
struct ZemCompositionState {
  void *runtimeState;                 // the runtime's ZemRuntimeState; not owned
  const char *compositionIdentifier;  // "" or "Top" for the top-level composition
};

// A new state holding runtimeState and a copy of compositionIdentifier (null
// is taken as ""). The record and the copy are one heap block, so that `free`
// alone releases it (trigger functions register it with the heap registry
// with `free` as destroy function). Returns null when memory runs out.
// Thread-safe.
ZEM_EXPORT ZemCompositionState *zemCreateCompositionState(void *runtimeState,
                                                          const char *compositionIdentifier);

// Frees a state made by zemCreateCompositionState; null does nothing.
ZEM_EXPORT void zemFreeCompositionState(ZemCompositionState *state);
