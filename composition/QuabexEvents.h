#pragma once

// Events of the composition: node claims, the two trigger functions with
// their workers, the chain workers, and the published-input fire.
//
// Node claims are the composition's one lock discipline. A node is free
// (claiming event id 0, semaphore count 1) or held by one event (its id, count
// 0); the holder releases it. Everyone claims nodes in ascending index, and
// every cable runs from a lower to a higher index, so claims never wait in a
// cycle.

#include <stdint.h>

struct ZemCompositionState;

// Claims node nodeIndex of the state's composition for eventId; true when the
// event holds it on return. A node that the event holds already passes at
// once. Blocking, it waits as long as another event holds the node; without
// blocking it tries once. Claims by another chain of the same event are seen
// within the wait slice, which starts at a few microseconds and grows to 1 ms.
bool Quabex__compositionWaitForNode(ZemCompositionState *state, uint64_t nodeIndex, uint64_t eventId, bool shouldBlock);

// The two trigger functions, stored in the trigger ports by the set-up.
// Published inputs: its caller has drawn the event id, stored it as the
// composition context's executing event id, and claimed nodes 0 and 1 for it.
void Top__Quabex__PublishedInputsTrigger__spunOff(void);
// Manually firable: draws its own event id; its worker claims its node.
void Top__Quabex__ManuallyFirableTrigger__spunOff(void);

// Destroy function of a chain worker context (registered with the heap registry).
void zemFreeChainWorkerContext(void *context);

namespace Quabex {

// Releases a node that the caller's event holds.
void releaseNode(ZemCompositionState *state, uint64_t nodeIndex);

// Claims every node under a new event id and releases them all again: returns
// once no event holds a node it held when the barrier reached it.
void holdEveryNodeOnce(ZemCompositionState *state);

// Returns once every worker of the events fired so far has returned, its last
// calls into the runtime (giving threads back, releasing the event's
// contexts) included: the node claims end before those. At clean-up, before
// the runtime that the workers call goes away.
void waitForEventWorkers();

// Starts one event through the published-input trigger: claims nodes 0 and 1
// under a new event id (waiting while the previous event holds them), flags the
// inputs of PublishedInputs named (unknown names are skipped), and calls the
// trigger function. Returns once the event's worker is queued.
void firePublishedInputs(ZemCompositionState *state, const char *const *names, uint32_t count);

}  // namespace Quabex
