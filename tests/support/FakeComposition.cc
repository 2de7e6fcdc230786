/*
 * Plays the generated composition from a Graph held as data. setUp registers each node with the
 * functions here, and the create functions then build node contexts from activeGraph, with slots
 * whose sizes follow the port types. The set, get, fire and release functions work on those
 * contexts, found through the runtime by port identifier or node index. Each function records its
 * call first, under callsLock, so a call that finds no slot or node is still seen by the test.
 */
#include "tests/support/FakeComposition.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <atomic>
#include <mutex>

#include "platform/app/ZemCompositionState.h"
#include "platform/heap/ZemHeap.h"
#include "runtime/ZemQueueLabel.h"

namespace FakeComposition {
namespace {

// Raised in makeValue and lowered in destroyValue, so a count above its starting level shows
// values still held.
std::atomic<size_t> liveValues{0};

std::mutex callsLock;
std::vector<Call> recordedCalls;  // guarded by callsLock

// The graph whose contexts the create functions build.
const Graph *activeGraph = nullptr;

void record(Call call) {
  std::lock_guard<std::mutex> guard(callsLock);
  recordedCalls.push_back(std::move(call));
}

const char *letter(bool flag) { return flag ? "T" : "F"; }

// Zero means that the port has no slot: createContext then allocates nothing and leaves the slot
// null.
size_t slotSize(Type type) {
  switch (type) {
    case FakeValueType:
    case IntegerType:
      return 8;
    case FlagType:
      return 4;
    case EventType:
      break;
  }
  return 0;
}

void destroyValue(void *value) {
  liveValues--;
  free(value);
}

NodeContext *createContext(size_t compositionSlot, uint64_t nodeIndex) {
  const Composition &composition = activeGraph->compositions.at(compositionSlot);
  record({.kind = Call::Create, .composition = composition.identifier, .nodeIndex = nodeIndex});
  // The call is already recorded here, so a request past the last node shows up in calls()
  // although it yields no context.
  if (nodeIndex >= composition.nodes.size()) return nullptr;
  const Node &node = composition.nodes[nodeIndex];
  NodeContext *context = zemCreateNodeContext(node.hasInstanceData, false, 0);
  auto **portContexts = static_cast<PortContext **>(malloc(node.ports.size() * sizeof(PortContext *)));
  // Port contexts keep the order of node.ports; fireTriggerPortEvent relies on this when it uses a
  // port's position in the graph as its index in the context.
  for (size_t k = 0; k < node.ports.size(); ++k) {
    const Port &port = node.ports[k];
    void *slot = nullptr;
    if (const size_t size = slotSize(port.type)) {
      slot = malloc(size);
      // Fills the exact slot size, the same range that isSlotUnset checks: 4 bytes for a flag, 8
      // for an integer or a FakeValue pointer.
      memset(slot, unsetSlotByte, size);
    }
    const std::string label = zemQueueLabel(("composition." + portIdentifier(node.identifier, port.name)).c_str());
    portContexts[k] = zemCreatePortContext(slot, port.isTrigger, label.c_str());
  }
  zemSetNodeContextPortContexts(context, portContexts, node.ports.size());
  return context;
}

// One create function per composition of the graph: the generated ones know
// their composition without being told.
template <size_t CompositionSlot>
NodeContext *createContextForNode(uint64_t nodeIndex) {
  // The function's only argument is the node index, so the composition's position in the graph has
  // to be part of the function itself.
  return createContext(CompositionSlot, nodeIndex);
}

// The position here is the composition's position in the graph. setUp looks it up with at(), so a
// fifth composition throws instead of reading past the end.
const std::array<ZemCompositionCreateContextForNodeFunction, 4> createFunctions = {
    createContextForNode<0>, createContextForNode<1>, createContextForNode<2>, createContextForNode<3>};

const char *compositionOf(ZemCompositionState *state) {
  return state->compositionIdentifier ? state->compositionIdentifier : "";
}

// Records the request, then replaces the slot's content. An event port has no slot and ends after
// the recording. Numbers are parsed as decimal text, with null read as "", which gives 0.
void setPortValue(ZemCompositionState *state, const char *p, const char *value, bool isThreadSafe,
                  bool shouldUpdateTriggers, bool shouldSendTelemetry, bool hasOldValue, bool hasNewValue) {
  record({.kind = Call::SetValue,
          .composition = compositionOf(state),
          .port = p ? p : "",
          .value = value ? value : "",
          .flags = std::string(letter(isThreadSafe)) + letter(shouldUpdateTriggers) + letter(shouldSendTelemetry) +
                   letter(hasOldValue) + letter(hasNewValue)});
  void *slot = zemGetDataForPort(state, p);
  if (!slot) return;
  const auto type = static_cast<Type>(zemGetTypeIndexForPort(state, p));
  // Taken only on a thread-safe call, and held until the old value is released.
  dispatch_semaphore_t semaphore = isThreadSafe ? zemGetNodeSemaphoreForPort(state, p) : nullptr;
  if (semaphore) dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
  if (type == FakeValueType) {
    // Read before the slot is overwritten. In a new slot this is just the fill pattern, not a
    // pointer to a value, which is why it is released only when hasOldValue says that one was
    // there.
    FakeValue *old = valueInSlot(slot);
    if (hasNewValue) {
      FakeValue *made = makeValue(value);
      // makeValue returns a value without owners; this reference is the slot's own, given up by a
      // later set or by releasePortData.
      ZemRetain(made);
      *static_cast<FakeValue **>(slot) = made;
    }
    if (hasOldValue) ZemRelease(old);
  } else if (hasNewValue && type == IntegerType) {
    *static_cast<int64_t *>(slot) = strtoll(value ? value : "", nullptr, 10);
  } else if (hasNewValue && type == FlagType) {
    *static_cast<int32_t *>(slot) = static_cast<int32_t>(strtol(value ? value : "", nullptr, 10));
  }
  if (semaphore) dispatch_semaphore_signal(semaphore);
}

// Returns newly allocated text that the caller frees, or null without a slot. A FakeValue of 5
// reads "fake 5" as a summary and "5" otherwise; an empty one reads "no value" or "null". Numbers
// look the same in both forms. isThreadSafe is recorded but takes no semaphore.
char *getPortValue(ZemCompositionState *state, const char *p, int32_t serialization, bool isThreadSafe) {
  record({.kind = Call::GetValue,
          .composition = compositionOf(state),
          .port = p ? p : "",
          .flags = std::to_string(serialization) + letter(isThreadSafe)});
  void *slot = zemGetDataForPort(state, p);
  if (!slot) return nullptr;
  const auto type = static_cast<Type>(zemGetTypeIndexForPort(state, p));
  const bool isSummary = serialization == ZemPortValueSerializationSummary;
  char *text = nullptr;
  if (type == FakeValueType) {
    const FakeValue *value = valueInSlot(slot);
    if (!value) return strdup(isSummary ? "no value" : "null");
    if (asprintf(&text, isSummary ? "fake %lld" : "%lld", static_cast<long long>(value->number)) < 0) return nullptr;
  } else if (type == IntegerType || type == FlagType) {
    // A flag's slot has only 4 bytes, so reading it as an int64_t would run past its end.
    const long long number = type == IntegerType ? integerInSlot(slot) : *static_cast<const int32_t *>(slot);
    if (asprintf(&text, "%lld", number) < 0) return nullptr;
  }
  return text;
}

// Turns the port identifier back into a node index and a port index by searching the graph, since
// contexts are reached by index. Ports not marked as triggers are passed over, as are those whose
// context or trigger function is null.
void fireTriggerPortEvent(ZemCompositionState *state, const char *p) {
  record({.kind = Call::Fire, .composition = compositionOf(state), .port = p ? p : ""});
  if (!activeGraph || !p) return;
  for (const Composition &composition : activeGraph->compositions) {
    if (composition.identifier != compositionOf(state)) continue;
    for (uint64_t i = 0; i < composition.nodes.size(); ++i)
      for (uint64_t k = 0; k < composition.nodes[i].ports.size(); ++k) {
        const Port &port = composition.nodes[i].ports[k];
        if (!port.isTrigger || portIdentifier(composition.nodes[i].identifier, port.name) != p) continue;
        NodeContext *context = zemGetNodeContext(state, i);
        ZemTriggerFunction trigger =
            context ? zemGetPortContextTriggerFunction(zemGetNodeContextPortContext(context, k)) : nullptr;
        if (trigger) trigger();
      }
  }
}

// Only a FakeValue slot holds a reference to give up. The slot must have been set before, or the
// fill pattern would be passed on as a pointer.
void releasePortData(void *slot, ZemCompositionTypeIndex typeIndex) {
  record({.kind = Call::Release, .typeIndex = typeIndex, .data = slot});
  if (typeIndex == FakeValueType) ZemRelease(valueInSlot(slot));
}

}  // namespace

FakeValue *makeValue(const char *text) {
  // Only null and "" mean no value; "0" makes a FakeValue holding 0.
  if (!text || !text[0]) return nullptr;
  auto *value = static_cast<FakeValue *>(malloc(sizeof(FakeValue)));
  value->number = strtoll(text, nullptr, 10);
  liveValues++;
  ZemRegister(value, destroyValue);
  return value;
}

size_t liveValueCount() { return liveValues; }

// "refresh" is port 0 of every node, so the value ports start at index 1. The second composition's
// identifier joins its parent's and the "Sub" node's with "__".
Graph standardGraph() {
  const Port refresh{"refresh", EventType, ""};
  return Graph{{
      {"Top",
       {
           {"Trigger", {refresh, {"spunOff", EventType, "", true}}},
           {"Source",
            {refresh, {"value", FakeValueType, "5"}, {"count", IntegerType, "7"}, {"flag", FlagType, "1"}},
            true},
           {"Sub", {refresh, {"input", FakeValueType, ""}}},
           {"Sink", {refresh, {"value", FakeValueType, "3"}}},
       }},
      {"Top__Sub", {{"Inner", {refresh, {"value", FakeValueType, "9"}}}}},
  }};
}

std::string portIdentifier(const std::string &nodeIdentifier, const std::string &portName) {
  return nodeIdentifier + "__" + portName;
}

std::vector<Call> calls() {
  std::lock_guard<std::mutex> guard(callsLock);
  return recordedCalls;
}

std::vector<Call> callsOf(Call::Kind kind) {
  std::vector<Call> matching;
  // calls() returns a copy, so moving entries out of it leaves the recorded list whole.
  for (Call &call : calls())
    if (call.kind == kind) matching.push_back(std::move(call));
  return matching;
}

void clearCalls() {
  std::lock_guard<std::mutex> guard(callsLock);
  recordedCalls.clear();
}

void setUp(ZemCompositionState *topLevel, const Graph &graph) {
  // Set before the contexts are initialized, because the create functions read the graph through
  // this pointer. It keeps the address, not a copy.
  activeGraph = &graph;
  for (size_t slot = 0; slot < graph.compositions.size(); ++slot) {
    const Composition &composition = graph.compositions[slot];
    // A subcomposition gets a state just for registering its nodes under its own identifier, in
    // the same runtime; it is freed at the end of the round, while topLevel stays the caller's.
    ZemCompositionState *state =
        slot == 0 ? topLevel : zemCreateCompositionState(topLevel->runtimeState, composition.identifier.c_str());
    for (const Node &node : composition.nodes) {
      zemAddNodeMetadata(state, node.identifier.c_str(), createFunctions.at(slot), setPortValue, getPortValue,
                         fireTriggerPortEvent, releasePortData);
      for (const Port &port : node.ports)
        zemAddPortMetadata(state, portIdentifier(node.identifier, port.name).c_str(), port.name.c_str(), port.type,
                           port.initialValue.c_str());
    }
    if (state != topLevel) zemFreeCompositionState(state);
  }
  // Comes after the loop so that all nodes and ports, subcompositions included, are registered by
  // then.
  zemInitContextForTopLevelComposition(topLevel, true, 1);
}

void cleanUp(ZemCompositionState *topLevel) { zemFiniContextForTopLevelComposition(topLevel); }

FakeValue *valueInSlot(const void *slot) { return *static_cast<FakeValue *const *>(slot); }

int64_t integerInSlot(const void *slot) { return *static_cast<const int64_t *>(slot); }

// An event type has size 0, so the loop doesn't run and the answer is true. A number whose bytes
// all equal the fill byte would also count as unset.
bool isSlotUnset(const void *slot, Type type) {
  const auto *bytes = static_cast<const unsigned char *>(slot);
  for (size_t i = 0; i < slotSize(type); ++i)
    if (bytes[i] != unsetSlotByte) return false;
  return true;
}

}  // namespace FakeComposition
