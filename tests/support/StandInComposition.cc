/*
 * Plays the part of a generated composition on the real runtime, with a small standard graph, so
 * that tests can follow its lifecycle. The exported functions and the trigger worker report each
 * point they reach to one shared recorder, which keeps a record and runs the test's hooks on the
 * spot. A fired trigger claims the trigger node and schedules a worker, which releases the node
 * when it has run. Starting and stopping claim every node in turn, so they wait for an event that
 * still holds one.
 */
#include "tests/support/StandInComposition.h"

#include <stdint.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include <json-c/json.h>

#include "platform/ZemExport.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemWorkerContexts.h"
#include "platform/heap/ZemHeap.h"
#include "runtime/ZemCompositionDiff.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"
#include "runtime/ZemStartup.h"
#include "runtime/ZemThreadManager.h"
#include "tests/support/FakeComposition.h"

namespace StandInComposition {
namespace {

// Indexed by Point, so the order must be that of the enumeration. The hooks array in Recorder has
// one list for each of these nine names.
const char *const pointNames[] = {"zemSetup",
                                  "zemCleanup",
                                  "zemInstanceInit",
                                  "zemInstanceFini",
                                  "zemInstanceTriggerStart",
                                  "zemInstanceTriggerStop",
                                  "trigger worker",
                                  "event run",
                                  "event dropped"};

// Node indices in the standard graph's top level.
const uint64_t triggerNode = 0, statefulNode = 1;
const uint64_t triggerPort = 1;  // "spunOff" of the trigger node
const char *const statefulNodeIdentifier = "Source";

// Made on first use: hooks may be set from other static initialisers.
struct Recorder {
  std::mutex lock;
  std::vector<Record> records;                 // guarded by lock
  FILE *echo = nullptr;                        // guarded by lock
  std::array<std::vector<std::function<void()>>, 9> hooks;  // guarded by lock
};

// The first call makes the recorder, and C++ lets only one thread do so even when several arrive
// together.
Recorder &recorder() {
  static Recorder *made = new Recorder;  // never destroyed: workers may record during exit
  return *made;
}

const FakeComposition::Graph &graph() {
  static const FakeComposition::Graph standard = FakeComposition::standardGraph();
  return standard;
}

// On Linux the main thread's id equals the process id.
bool isMainThread() { return gettid() == getpid(); }

// Records the point, then runs its hook.
void reach(Point point) {
  const Record record{pointNames[point], isMainThread()};
  std::vector<std::function<void()>> hooks;
  {
    Recorder &r = recorder();
    std::lock_guard<std::mutex> guard(r.lock);
    r.records.push_back(record);
    // Flushed line by line, so that a reader at the other end of a pipe sees a point as soon as it
    // is reached, for example "zemSetup main".
    if (r.echo) {
      fprintf(r.echo, "%s %s\n", record.what.c_str(), record.onMainThread ? "main" : "other");
      fflush(r.echo);
    }
    // Copied under the lock and run after it is released, so that a hook may block, or call
    // records() or addHook(), without a deadlock.
    hooks = r.hooks[point];
  }
  for (const auto &hook : hooks) hook();
}

// What every exported function works with, as the generated code makes it.
struct TopLevelState {
  ZemCompositionState *state = zemCreateCompositionState(zemRuntimeState, "Top");
  ~TopLevelState() { zemFreeCompositionState(state); }
};

size_t topLevelNodeCount() { return graph().compositions.at(0).nodes.size(); }

// Blocks for as long as another event holds the node. The id is written only once the semaphore is
// ours.
void claimNode(NodeContext *node, uint64_t eventId) {
  dispatch_semaphore_wait(zemGetNodeContextSemaphore(node), DISPATCH_TIME_FOREVER);
  zemSetNodeContextClaimingEventId(node, eventId);
}

// The id is cleared before the signal; the other way round, the 0 could overwrite the id of the
// next holder.
void releaseNode(NodeContext *node) {
  zemSetNodeContextClaimingEventId(node, 0);
  dispatch_semaphore_signal(zemGetNodeContextSemaphore(node));
}

// Holds every node at once under a new event, so that no event holds one.
void claimAndReleaseEveryNode(ZemCompositionState *state) {
  const uint64_t eventId = zemGetNextEventId(state);
  // All nodes are held before the first is released. They are claimed in index order, so two such
  // calls cannot each hold a node that the other waits for.
  for (uint64_t i = 0; i < topLevelNodeCount(); ++i) claimNode(zemGetNodeContext(state, i), eventId);
  for (uint64_t i = 0; i < topLevelNodeCount(); ++i) releaseNode(zemGetNodeContext(state, i));
}

ZemThreadManager *threadManager(ZemCompositionState *state) {
  return ZemRuntimePersistentState::forState(state)->getThreadManager();
}

// The trigger worker: its event has no chains, so it only releases the
// trigger node, gives its threads back and leaves the group, the last thing
// it does with the runtime (a stop waits for the group to empty).
void triggerWorker(void *argument) {
  auto *context = static_cast<ZemTriggerWorkerContext *>(argument);
  ZemCompositionState *state = context->compositionState;
  auto *node = static_cast<NodeContext *>(context->triggerData);
  const uint64_t eventId = *context->eventId;
  // The node is still claimed while these hooks run, so a hook that blocks here also holds up a
  // stop. The pause is looked up afterwards, so a hook can still decide between "event run" and
  // "event dropped".
  reach(TriggerWorker);
  reach(zemIsPaused(state) ? EventDropped : EventRun);
  releaseNode(node);
  threadManager(state)->returnThreadsForTriggerWorker(eventId);
  dispatch_group_leave(zemGetTriggerWorkersScheduled(state));
  zemFreeTriggerWorkerContext(context);
  zemFreeCompositionState(state);
}

// The trigger function stored in the trigger port's context.
void triggerFunction() {
  // Not a TopLevelState: the state passes to the worker, which frees it after this function has
  // returned.
  ZemCompositionState *state = zemCreateCompositionState(zemRuntimeState, "Top");
  NodeContext *node = zemGetNodeContext(state, triggerNode);
  // On the heap, as the worker reads the id through its context later.
  auto *eventId = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
  *eventId = zemGetNextEventId(state);
  // While an earlier event still holds the trigger node, this waits on the firing thread, so a
  // second event is not scheduled until the first has released the node.
  claimNode(node, *eventId);
  // Entered before scheduling, so that the group is not empty while the worker is still queued.
  dispatch_group_enter(zemGetTriggerWorkersScheduled(state));
  ZemTriggerWorkerContext *context = zemCreateTriggerWorkerContext(state, node, eventId);
  dispatch_queue_t queue = zemGetPortContextTriggerQueue(zemGetNodeContextPortContext(node, triggerPort));
  threadManager(state)->scheduleTriggerWorker(queue, context, triggerWorker, 1, 1, *eventId, "Top", 0);
}

// The instance of the stateful node: a registered value in its slot.
void **instanceSlot(ZemCompositionState *state) {
  // Gives the address of the slot, so that zemInstanceInit and zemInstanceFini can write it as
  // well as read it.
  return zemGetNodeContextInstanceData(zemGetNodeContext(state, statefulNode));
}

}  // namespace

std::vector<Record> records() {
  Recorder &r = recorder();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.records;
}

std::vector<std::string> recordedNames() {
  std::vector<std::string> names;
  for (const Record &record : records()) names.push_back(record.what);
  return names;
}

void clearRecords() {
  Recorder &r = recorder();
  std::lock_guard<std::mutex> guard(r.lock);
  r.records.clear();
}

// Null ends the echo. The stream stays the caller's and is not closed here.
void echoRecordsTo(FILE *out) {
  Recorder &r = recorder();
  std::lock_guard<std::mutex> guard(r.lock);
  r.echo = out;
}

// Hooks of one point run in the order they were added, on the thread that reaches it.
void addHook(Point point, std::function<void()> hook) {
  Recorder &r = recorder();
  std::lock_guard<std::mutex> guard(r.lock);
  r.hooks[point].push_back(std::move(hook));
}

// A point already being reached works on its own copy, so its hooks may still run after this
// returns.
void clearHooks() {
  Recorder &r = recorder();
  std::lock_guard<std::mutex> guard(r.lock);
  r.hooks = {};
}

// Goes through the function that zemSetup stored in the port context, and does nothing when there
// is none.
void fireTrigger() {
  TopLevelState top;
  PortContext *port = zemGetNodeContextPortContext(zemGetNodeContext(top.state, triggerNode), triggerPort);
  if (ZemTriggerFunction trigger = zemGetPortContextTriggerFunction(port)) trigger();
}

}  // namespace StandInComposition

using namespace StandInComposition;

ZEM_EXPORT const char *zemTopLevelCompositionIdentifier;
const char *zemTopLevelCompositionIdentifier = "Top";

// Lifecycle.

ZEM_EXPORT void zemSetup(void) {
  TopLevelState top;
  FakeComposition::setUp(top.state, graph());
  PortContext *port = zemGetNodeContextPortContext(zemGetNodeContext(top.state, triggerNode), triggerPort);
  zemSetPortContextTriggerFunction(port, triggerFunction);
  // Reached last, when the graph and its trigger function are in place; zemCleanup reports first,
  // while they still are. Hooks at both points can therefore use the graph.
  reach(Setup);
}

ZEM_EXPORT void zemCleanup(void) {
  reach(Cleanup);
  TopLevelState top;
  FakeComposition::cleanUp(top.state);
}

ZEM_EXPORT void zemInstanceInit(void) {
  reach(InstanceInit);
  TopLevelState top;
  json_object *replacement = nullptr;
  // A node that is neither added nor replaced keeps the instance already in its slot, so its state
  // survives the change of composition.
  if (zemIsNodeBeingAddedOrReplaced(top.state, statefulNodeIdentifier, &replacement)) {
    FakeComposition::FakeValue *instance = FakeComposition::makeValue("1");
    // This reference belongs to the slot; zemInstanceFini releases it.
    ZemRetain(instance);
    *instanceSlot(top.state) = instance;
  }
  json_object_put(replacement);
}

ZEM_EXPORT void zemInstanceFini(void) {
  reach(InstanceFini);
  TopLevelState top;
  json_object *replacement = nullptr;
  if (zemIsNodeBeingRemovedOrReplaced(top.state, statefulNodeIdentifier, &replacement)) {
    ZemRelease(*instanceSlot(top.state));
    *instanceSlot(top.state) = nullptr;
  }
  // json-c accepts null here, so this also holds when no replacement was given.
  json_object_put(replacement);
}

ZEM_EXPORT void zemInstanceTriggerStart(void) {
  reach(TriggerStart);
  TopLevelState top;
  claimAndReleaseEveryNode(top.state);
}

ZEM_EXPORT void zemInstanceTriggerStop(void) {
  reach(TriggerStop);
  TopLevelState top;
  claimAndReleaseEveryNode(top.state);
  // A worker releases its node before it leaves the group, so free nodes alone do not show that it
  // has finished. Waiting for the group covers its remaining steps.
  dispatch_group_wait(zemGetTriggerWorkersScheduled(top.state), DISPATCH_TIME_FOREVER);
  claimAndReleaseEveryNode(top.state);
}

// What the runner link calls. No published ports: the arrays are empty.

namespace {
// Gives the port lists a valid address to return, while the counts of 0 say that there is nothing
// to read.
const char *noPorts[] = {nullptr};
}

ZEM_EXPORT void zemSetInputPortValue(const char *portIdentifier, const char *valueAsJson) {
  TopLevelState top;
  ZemRuntimePersistentState::forState(top.state)->getNodeRegistry()->setPortValue(top.state, portIdentifier,
                                                                                   valueAsJson);
}

ZEM_EXPORT int32_t getPublishedInputPortCount(void) { return 0; }
ZEM_EXPORT int32_t getPublishedOutputPortCount(void) { return 0; }
ZEM_EXPORT const char **getPublishedInputPortNames(void) { return noPorts; }
ZEM_EXPORT const char **getPublishedOutputPortNames(void) { return noPorts; }
ZEM_EXPORT const char **getPublishedInputPortTypes(void) { return noPorts; }
ZEM_EXPORT const char **getPublishedOutputPortTypes(void) { return noPorts; }
ZEM_EXPORT const char **getPublishedInputPortDetails(void) { return noPorts; }
ZEM_EXPORT const char **getPublishedOutputPortDetails(void) { return noPorts; }

// Names that are not published inputs are skipped: every event goes through
// no port, into the trigger.
ZEM_EXPORT void firePublishedInputPortEvent(const char *const *, uint32_t) { fireTrigger(); }

ZEM_EXPORT void setPublishedInputPortValue(const char *, const char *) {}
// With no published ports there is no value to give, whatever name is asked for.
ZEM_EXPORT char *getPublishedInputPortValue(const char *, int32_t) { return nullptr; }
ZEM_EXPORT char *getPublishedOutputPortValue(const char *, int32_t) { return nullptr; }
