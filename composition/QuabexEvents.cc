#include "composition/QuabexEvents.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <utility>

#include "composition/QuabexGraph.h"
#include "composition/QuabexLifecycle.h"
#include "composition/QuabexNodes.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"
#include "platform/app/ZemWorkerContexts.h"
#include "platform/heap/ZemHeap.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"
#include "runtime/ZemStartup.h"
#include "runtime/ZemThreadManager.h"

namespace {

using namespace Quabex;

// The first slice of a blocking claim's wait (see Quabex__compositionWaitForNode).
constexpr int64_t firstWaitSlice = 4 * int64_t(NSEC_PER_USEC);

// What the chain workers of one event share: a heap block of two pointers,
// registered with the heap registry and destroyed when the event's last chain
// releases it.
struct ZemChainWorkerContext {
  ZemCompositionState *compositionState;  // one reference, held for the context
  uint64_t *eventId;                      // heap copy of the event id
};

// Every trigger and chain worker from its scheduling to its very end.
dispatch_group_t eventWorkers() {
  static dispatch_group_t group = dispatch_group_create();  // never destroyed: workers may leave during exit
  return group;
}

[[noreturn]] void outOfMemory() {
  ZEM_LOG("Error: out of memory");
  abort();
}

template <typename T>
T *allocate(size_t size = sizeof(T)) {
  void *block = malloc(size);
  if (!block) outOfMemory();
  return static_cast<T *>(block);
}

uint64_t *copyOfEventId(uint64_t eventId) {
  uint64_t *copy = allocate<uint64_t>();
  *copy = eventId;
  return copy;
}

// The state an event runs with: a heap block registered with `free` as its
// destroy function, retained once.
ZemCompositionState *makeEventState() {
  ZemCompositionState *state = zemCreateCompositionState(zemRuntimeState, "Top");
  if (!state) outOfMemory();
  ZemRegisterF(state, free, nullptr, 0, nullptr, nullptr);
  ZemRetain(state);
  return state;
}

PortContext *triggerPortOf(ZemCompositionState *state, uint64_t node) {
  return zemGetNodeContextPortContext(zemGetNodeContext(state, node), triggerPort);
}

void blockOn(ZemCompositionState *state, uint64_t node, uint64_t eventId) {
  Quabex__compositionWaitForNode(state, node, eventId, true);
}

// ---- Chains

void runChain(ZemChainWorkerContext *context, uint64_t chain);

// One worker function per chain, so that the worker knows its chain while the
// chains of an event share one context.
template <uint64_t chain>
void chainWorker(void *context) {
  runChain(static_cast<ZemChainWorkerContext *>(context), chain);
}

template <size_t... chain>
constexpr std::array<dispatch_function_t, sizeof...(chain)> makeChainWorkers(std::index_sequence<chain...>) {
  return {chainWorker<chain>...};
}
constexpr auto chainWorkers = makeChainWorkers(std::make_index_sequence<17>());

void scheduleChain(ZemChainWorkerContext *context, uint64_t chain) {
  const std::vector<uint64_t> &upstream = chains()[chain].upstream;
  // The thread manager frees the array when it admits the worker.
  uint64_t *indices = allocate<uint64_t>(upstream.size() * sizeof(uint64_t));
  memcpy(indices, upstream.data(), upstream.size() * sizeof(uint64_t));
  dispatch_group_enter(eventWorkers());
  zemScheduleChainWorker(context->compositionState, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                         context, chainWorkers[chain], 1, 1, *context->eventId, chain, indices,
                         static_cast<int32_t>(upstream.size()));
}

// Runs the chain's nodes, each claiming what its cables lead to before it
// transmits and releasing itself after, then schedules the chains that follow.
void runChainNodes(ZemChainWorkerContext *context, uint64_t chain) {
  ZemCompositionState *state = context->compositionState;
  const uint64_t eventId = *context->eventId;
  for (uint64_t node : chains()[chain].nodes) {
    const bool ran = executeNode(state, node, Pass::event);
    for (uint64_t downstream : nodes()[node].claims) blockOn(state, downstream, eventId);
    transmitNode(state, node, ran, Pass::event);
    releaseNode(state, node);
  }
  const std::vector<uint64_t> &next = chains()[chain].schedules;
  for (size_t i = 0; i < next.size(); ++i) ZemRetain(context);
  for (uint64_t s : next) scheduleChain(context, s);
}

void runChain(ZemChainWorkerContext *context, uint64_t chain) {
  ZemCompositionState *state = context->compositionState;
  runChainNodes(context, chain);
  zemReturnThreadsForChainWorker(state, *context->eventId, chain);
  ZemRelease(context);
  dispatch_group_leave(eventWorkers());
}

ZemChainWorkerContext *makeChainWorkerContext(ZemCompositionState *state, uint64_t eventId) {
  auto *context = allocate<ZemChainWorkerContext>();
  context->compositionState = state;
  context->eventId = copyOfEventId(eventId);
  ZemRegisterF(context, zemFreeChainWorkerContext, nullptr, 0, nullptr, nullptr);
  ZemRetain(state);
  return context;
}

// ---- Trigger workers

// An event is dropped while the composition is paused, and while its
// triggers are stopped (from trigger stop, at a pause or a stop, until the
// next trigger start), so that no event runs a node whose instance is being
// made or finalised.
bool dropsEvents(ZemCompositionState *state) { return zemIsPaused(state) || !areTriggersStarted(); }

void Quabex__PublishedInputsTrigger__spunOff(void *argument) {
  auto *triggerContext = static_cast<ZemTriggerWorkerContext *>(argument);
  ZemCompositionState *state = triggerContext->compositionState;
  const uint64_t eventId = *triggerContext->eventId;
  dispatch_group_t scheduled = zemGetTriggerWorkersScheduled(state);
  if (dropsEvents(state)) {
    // The inputs that the fire flagged keep their flags for the next event.
    releaseNode(state, publishedInputsNode);
    releaseNode(state, publishedInputsTriggerNode);
    dispatch_group_leave(scheduled);
    zemReturnThreadsForTriggerWorker(state, eventId);
  } else {
    releaseNode(state, publishedInputsTriggerNode);
    dispatch_group_leave(scheduled);
    ZemChainWorkerContext *context = makeChainWorkerContext(state, eventId);
    ZemRetain(context);  // this worker's own
    zemGrantThreadsToChain(state, 1, 1, eventId, 0);
    runChainNodes(context, 0);
    zemReturnThreadsForChainWorker(state, eventId, 0);
    ZemRelease(context);
  }
  zemFreeTriggerWorkerContext(triggerContext);
  ZemRelease(state);
  dispatch_group_leave(eventWorkers());
}

void Quabex__ManuallyFirableTrigger__spunOff(void *argument) {
  auto *triggerContext = static_cast<ZemTriggerWorkerContext *>(argument);
  ZemCompositionState *state = triggerContext->compositionState;
  const uint64_t eventId = *triggerContext->eventId;
  dispatch_group_t scheduled = zemGetTriggerWorkersScheduled(state);
  if (!dropsEvents(state)) {
    blockOn(state, manuallyFirableTriggerNode, eventId);
    zemSendOutputPortsUpdated(state, manuallyFirableTriggerPortIdentifier, true, false, nullptr);
    releaseNode(state, manuallyFirableTriggerNode);
  }
  dispatch_group_leave(scheduled);
  zemReturnThreadsForTriggerWorker(state, eventId);
  zemFreeTriggerWorkerContext(triggerContext);
  ZemRelease(state);
  dispatch_group_leave(eventWorkers());
}

// Schedules the worker of a trigger port for the event.
void scheduleTriggerWorker(ZemCompositionState *state, uint64_t node, uint64_t eventId, dispatch_function_t worker,
                           int32_t maxThreads, int32_t chainCount) {
  ZemTriggerWorkerContext *context = zemCreateTriggerWorkerContext(state, nullptr, copyOfEventId(eventId));
  if (!context) outOfMemory();
  dispatch_group_enter(eventWorkers());
  zemScheduleTriggerWorker(state, zemGetPortContextTriggerQueue(triggerPortOf(state, node)), context, worker, 1,
                           maxThreads, eventId, chainCount);
}

}  // namespace

bool Quabex__compositionWaitForNode(ZemCompositionState *state, uint64_t nodeIndex, uint64_t eventId,
                                    bool shouldBlock) {
  NodeContext *node = zemGetNodeContext(state, nodeIndex);
  if (!node) return false;
  dispatch_semaphore_t semaphore = zemGetNodeContextSemaphore(node);
  // Another chain of the same event that holds the node only shows in the
  // claiming event id, so a blocking claim waits in slices and looks again
  // after each. The slices start short and double up to 1 ms: a claim by the
  // same event is seen within microseconds, and one that waits for an earlier
  // event looks about once a millisecond.
  int64_t waitTime = shouldBlock ? firstWaitSlice : 0;
  bool keepTrying = true;
  for (;;) {
    const dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, waitTime);
    if (zemGetNodeContextClaimingEventId(node) == eventId || !keepTrying) return keepTrying;
    if (dispatch_semaphore_wait(semaphore, deadline) == 0)
      zemSetNodeContextClaimingEventId(node, eventId);
    else if (!shouldBlock)
      keepTrying = false;
    else
      waitTime = std::min(2 * waitTime, int64_t(NSEC_PER_MSEC));
  }
}

void Top__Quabex__PublishedInputsTrigger__spunOff(void) {
  ZemCompositionState *state = makeEventState();
  dispatch_group_enter(zemGetTriggerWorkersScheduled(state));
  const uint64_t eventId = zemGetNodeContextExecutingEventId(zemGetCompositionContext(state));
  scheduleTriggerWorker(state, publishedInputsTriggerNode, eventId, Quabex__PublishedInputsTrigger__spunOff, 12,
                        static_cast<int32_t>(chains().size()));
  // The trigger worker's first chain launches the next ones a few hundred
  // microseconds from now: a pool thread woken meanwhile spares them the wake-up.
  zem_dispatch_wake_idle_thread(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
}

void Top__Quabex__ManuallyFirableTrigger__spunOff(void) {
  ZemCompositionState *state = makeEventState();
  dispatch_group_enter(zemGetTriggerWorkersScheduled(state));
  scheduleTriggerWorker(state, manuallyFirableTriggerNode, zemGetNextEventId(state),
                        Quabex__ManuallyFirableTrigger__spunOff, 1, 0);
}

void zemFreeChainWorkerContext(void *argument) {
  auto *context = static_cast<ZemChainWorkerContext *>(argument);
  ZemRelease(context->compositionState);
  free(context->eventId);
  free(context);
}

namespace Quabex {

void releaseNode(ZemCompositionState *state, uint64_t nodeIndex) {
  NodeContext *node = zemGetNodeContext(state, nodeIndex);
  zemSetNodeContextClaimingEventId(node, 0);
  dispatch_semaphore_signal(zemGetNodeContextSemaphore(node));
}

void waitForEventWorkers() { dispatch_group_wait(eventWorkers(), DISPATCH_TIME_FOREVER); }

void holdEveryNodeOnce(ZemCompositionState *state) {
  const uint64_t eventId = zemGetNextEventId(state);
  for (uint64_t node = 0; node < nodeCount; ++node) blockOn(state, node, eventId);
  for (uint64_t node = 0; node < nodeCount; ++node) releaseNode(state, node);
}

void firePublishedInputs(ZemCompositionState *state, const char *const *names, uint32_t count) {
  const uint64_t eventId = zemGetNextEventId(state);
  blockOn(state, publishedInputsTriggerNode, eventId);
  blockOn(state, publishedInputsNode, eventId);
  // Stored only once the event holds node 0, which the trigger function reads
  // it under: a fire from another thread cannot overwrite it meanwhile.
  zemSetNodeContextExecutingEventId(zemGetCompositionContext(state), eventId);
  NodeContext *inputs = zemGetNodeContext(state, publishedInputsNode);
  for (uint32_t i = 0; i < count; ++i)
    if (const PublishedPort *port = findPublishedInput(names[i]))
      zemSetPortContextEvent(zemGetNodeContextPortContext(inputs, port->port), true);
  if (ZemTriggerFunction trigger = zemGetPortContextTriggerFunction(triggerPortOf(state, publishedInputsTriggerNode))) {
    trigger();
    return;
  }
  releaseNode(state, publishedInputsNode);  // before the set-up's end: nothing to fire
  releaseNode(state, publishedInputsTriggerNode);
}

}  // namespace Quabex
