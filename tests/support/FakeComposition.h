#pragma once

// A fake composition in the form the generated one takes toward the runtime:
// nodes registered with zemAddNodeMetadata / zemAddPortMetadata, each with the
// five generated functions, which record every call. Described as data (a
// Graph), so that a test can set up one composition and replace it by another.
//
// Port types (its ZemCompositionTypeIndex numbering):
//   FakeValueType  a reference-counted FakeValue*, in an 8-byte slot
//   IntegerType    an int64_t, in an 8-byte slot
//   FlagType       an int32_t, in a 4-byte slot
//   EventType      event only: no slot
// New slots are filled with a pattern, not a value, so that a slot that is
// released or read before it was set shows up.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"

struct ZemCompositionState;

namespace FakeComposition {

enum Type : ZemCompositionTypeIndex { FakeValueType = 0, IntegerType = 1, FlagType = 2, EventType = 3 };

// The byte that fills new slots.
inline constexpr unsigned char unsetSlotByte = 0xA5;

// A reference-counted value, registered with the heap registry.
struct FakeValue {
  int64_t number;
};

// A new FakeValue (owner count 0), or null for "" (no value).
FakeValue *makeValue(const char *text);
// FakeValues made and not yet destroyed.
size_t liveValueCount();

struct Port {
  std::string name;
  Type type;
  std::string initialValue;  // "" for none
  bool isTrigger = false;
};

struct Node {
  std::string identifier;
  std::vector<Port> ports;
  bool hasInstanceData = false;
};

struct Composition {
  std::string identifier;  // "Top", or a subcomposition's "Top__<node>"
  std::vector<Node> nodes;
};

// The top-level composition first, then its subcompositions (at most 4 in all).
struct Graph {
  std::vector<Composition> compositions;
};

// Top: 0 Trigger {refresh, spunOff (trigger)}, 1 Source {refresh, value = 5,
// count = 7, flag = 1; instance data}, 2 Sub {refresh, input}, 3 Sink
// {refresh, value = 3}; Top__Sub: 0 Inner {refresh, value = 9}.
// Every "refresh" and "spunOff" is event only.
Graph standardGraph();

std::string portIdentifier(const std::string &nodeIdentifier, const std::string &portName);

// One call of a generated function.
struct Call {
  enum Kind { Create, SetValue, GetValue, Fire, Release };
  Kind kind = Create;
  std::string composition = "";  // SetValue, GetValue, Fire: the state's composition identifier
  std::string port = "";         // SetValue, GetValue, Fire: the port identifier
  std::string value = "";        // SetValue: the value text
  std::string flags = "";        // SetValue: "TFFFT" (isThreadSafe … hasNewValue); GetValue: form digit and "T"/"F"
  uint64_t nodeIndex = 0;        // Create
  ZemCompositionTypeIndex typeIndex = 0;  // Release
  void *data = nullptr;                   // Release: the slot
};

// Every call recorded so far, in order; thread-safe.
std::vector<Call> calls();
std::vector<Call> callsOf(Call::Kind kind);
void clearCalls();

// Registers graph's nodes and ports under their compositions, then
// zemInitContextForTopLevelComposition(topLevel, true, 1). The graph becomes
// the one that the create functions build contexts from; it must outlive the
// composition's run.
void setUp(ZemCompositionState *topLevel, const Graph &graph);
// zemFiniContextForTopLevelComposition(topLevel).
void cleanUp(ZemCompositionState *topLevel);

// What a port's slot holds: its FakeValue, or its number, for the fake types.
FakeValue *valueInSlot(const void *slot);
int64_t integerInSlot(const void *slot);
// True while the slot still holds the fill pattern of a new slot.
bool isSlotUnset(const void *slot, Type type);

}  // namespace FakeComposition
