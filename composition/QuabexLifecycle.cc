/*
 * Makes and finalises the instances of the stateful nodes, and opens and closes the span in which
 * nodes may run. Init and fini walk one shared node order and ask the composition diff about each
 * node. Trigger start and stop switch one bit of runState; a set that asks while it is clear
 * leaves a bit for its starting node, which the next start collects.
 */
#include "composition/QuabexLifecycle.h"

#include <json-c/json.h>
#include <stdlib.h>

#include <atomic>

#include "composition/QuabexEvents.h"
#include "composition/QuabexGraph.h"
#include "composition/QuabexPortValues.h"
#include "platform/app/ZemThreadLocalStorage.h"
#include "platform/heap/ZemHeap.h"
#include "runtime/ZemCompositionDiff.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimePersistentState.h"

namespace {

using namespace Quabex;

// Whether nodes may run (startedBit), and which data-only updates wait for
// the next trigger start (the bit of their starting node). One word, so that
// a set either sees the triggers started or leaves its update to the start.
std::atomic<uint64_t> runState{0};
constexpr uint64_t startedBit = 1;
// Starts at 2 because bit 0 is startedBit: node 5 gets 2 << 5 = 64, and the highest node, 25, gets
// bit 26.
constexpr uint64_t waitingBit(uint64_t node) { return uint64_t(2) << node; }

void runWaitingUpdates(ZemCompositionState *state, uint64_t waiting) {
  for (const DataOnlyUpdate &update : dataOnlyUpdates()) {
    if (!(waiting & waitingBit(update.startingNode))) continue;
    // As the set that left it would: holding the starting node.
    dispatch_semaphore_t semaphore = zemGetNodeContextSemaphore(zemGetNodeContext(state, update.startingNode));
    dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
    runDataOnlyUpdate(state, update.startingNode);
    dispatch_semaphore_signal(semaphore);
  }
}

}  // namespace

void *Quabex__nodeInstanceInit(ZemCompositionState *state) {
  for (uint64_t index : statefulNodeOrder()) {
    const Node &node = nodes()[index];
    json_object *replacement = nullptr;
    if (zemIsNodeBeingAddedOrReplaced(state, node.identifier, &replacement)) {
      NodeContext *context = zemGetNodeContext(state, index);
      zemAddCompositionStateToThreadLocalStorage(state);
      void *instance = node.nodeClass->instanceInit();
      zemRemoveCompositionStateFromThreadLocalStorage();
      auto **slot = static_cast<void **>(malloc(sizeof(void *)));
      if (!slot) abort();
      *slot = instance;
      zemSetNodeContextInstanceData(context, slot);
      // instanceInit returns an instance that is not retained; this reference is the one that
      // instance fini drops last.
      ZemRetain(*zemGetNodeContextInstanceData(context));
    }
    json_object_put(replacement);
  }
  return nullptr;
}

void Quabex__nodeInstanceFini(ZemCompositionState *state, void *) {
  for (uint64_t index : statefulNodeOrder()) {
    const Node &node = nodes()[index];
    json_object *replacement = nullptr;
    if (zemIsNodeBeingRemovedOrReplaced(state, node.identifier, &replacement)) {
      void **slot = zemGetNodeContextInstanceData(zemGetNodeContext(state, index));
      // instanceFini may change the pointer in the slot. Retaining what the slot then holds before
      // releasing the noted pointer keeps an unchanged instance alive.
      void *noted = *slot;
      if (node.nodeClass->instanceFini) {
        zemAddCompositionStateToThreadLocalStorage(state);
        node.nodeClass->instanceFini(slot);
        zemRemoveCompositionStateFromThreadLocalStorage();
        ZemRetain(*slot);
        ZemRelease(noted);
      }
      // The slot keeps the pointer; it is freed with the node context.
      ZemRelease(*slot);
    }
    json_object_put(replacement);
  }
}

void Quabex__nodeInstanceTriggerStart(ZemCompositionState *state, void *) {
  holdEveryNodeOnce(state);
  // A single exchange starts the triggers and takes the waiting bits, so an earlier set has its
  // update run here and a later one sees startedBit and runs its own.
  runWaitingUpdates(state, runState.exchange(startedBit));
}

void Quabex__nodeInstanceTriggerStop(ZemCompositionState *state, void *) {
  runState.fetch_and(~startedBit);
  holdEveryNodeOnce(state);
  dispatch_group_wait(zemGetTriggerWorkersScheduled(state), DISPATCH_TIME_FOREVER);
  // Trigger workers that were still scheduled during the first pass may have claimed nodes since;
  // this pass waits for those.
  holdEveryNodeOnce(state);
}

namespace Quabex {

void resetRunState() { runState = 0; }

bool areTriggersStarted() { return runState.load() & startedBit; }

// A failed exchange reloads state, so a start that comes in between is noticed and the answer
// turns to true. Several sets on one node before a start share its bit and lead to one update.
bool mayRunDataOnlyUpdateNow(uint64_t startingNode) {
  uint64_t state = runState.load();
  do {
    if (state & startedBit) return true;
  } while (!runState.compare_exchange_weak(state, state | waitingBit(startingNode)));
  return false;
}

}  // namespace Quabex
