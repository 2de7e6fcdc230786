#pragma once

// Each thread's current composition state: a stack per thread, so that adds
// nest (a node function called while the runtime's own state is current).
// The states are not owned: the caller keeps each alive until it removes it.
// Every function acts on the calling thread only and is safe on any thread.

#include "platform/ZemExport.h"
#include "platform/app/ZemCompositionState.h"

// Makes state the calling thread's current state, until the matching remove.
// Aborts with a message when no memory is left to record it.
ZEM_EXPORT void zemAddCompositionStateToThreadLocalStorage(ZemCompositionState *state);

// Undoes the calling thread's latest add; the state added before it is current
// again. Without an add to undo it logs and does nothing.
ZEM_EXPORT void zemRemoveCompositionStateFromThreadLocalStorage(void);

// The calling thread's current state, or null when none was added.
ZEM_EXPORT ZemCompositionState *zemGetCompositionStateFromThreadLocalStorage(void);
