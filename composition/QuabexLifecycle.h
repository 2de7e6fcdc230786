#pragma once

// The composition's node instances through their life, and the span in which
// nodes may run: from the end of a trigger start to the beginning of the next
// trigger stop. Events that reach their worker outside it are dropped, and
// data-only updates that a set starts outside it wait for the next trigger
// start (the set's own value is stored at once), so that nothing runs a node
// while instances are made or finalised.

#include <stdint.h>

struct ZemCompositionState;

// Gives each stateful node that the composition diff adds or replaces (all
// of them without a diff) its new instance; returns the composition's own
// instance data, always null.
void *Quabex__nodeInstanceInit(ZemCompositionState *state);
// Finalises the instance of each stateful node that the diff removes or
// replaces (all of them without a diff). instanceData is not read.
void Quabex__nodeInstanceFini(ZemCompositionState *state, void *instanceData);
// Returns once no event holds a node, runs the data-only updates that waited,
// and lets nodes run.
void Quabex__nodeInstanceTriggerStart(ZemCompositionState *state, void *instanceData);
// Stops nodes from running, then returns once every event in flight, and
// every trigger worker scheduled, is done.
void Quabex__nodeInstanceTriggerStop(ZemCompositionState *state, void *instanceData);

namespace Quabex {

// Back to the state of a composition that was never started: triggers
// stopped, no update waiting. At set-up.
void resetRunState();

// True from a trigger start to the next trigger stop. Any thread.
bool areTriggersStarted();

// Asked by a set, which holds startingNode, before its data-only update: true
// when the update may run now; otherwise it is noted for the next trigger
// start and the answer is false.
bool mayRunDataOnlyUpdateNow(uint64_t startingNode);

}  // namespace Quabex
