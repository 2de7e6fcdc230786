#pragma once

// The composition Quabex as data: its node classes, its 26 nodes in
// registration order (a node's position is its node index everywhere, in the
// node registry too), their ports, the cables between them, the chains that
// events run in, the data-only updates that setting a value starts, the order
// in which the stateful nodes are made and finalised, and the published ports.
// Every other module of the composition is driven by these tables.
//
// The tables are built once, on first use (thread-safe), and never change.
// Every cable runs from a node to a node of higher index, so ascending index
// order is a topological order of the graph: events, data-only updates and the
// trigger barriers all claim nodes in that order.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/ZemNodeRegistry.h"

namespace Quabex {

// The composition's numbering of its port data types (ZemCompositionTypeIndex).
enum TypeIndex : ZemCompositionTypeIndex {
  imageType = 0,       // ZemImage
  realType = 1,        // ZemReal
  realListType = 2,    // ZemList_ZemReal
  blurShapeType = 3,   // ZemBlurShape
  booleanType = 4,     // ZemBoolean
  integerType = 5,     // ZemInteger
  sizingModeType = 6,  // ZemSizingMode
  blendModeType = 7,   // ZemBlendMode
  eventType = 8,       // event only: no data
};

// The most data ports a node has (zem.image.color.adjust: 11), and the most
// cables that leave one output (ResizeImage__resizedImage: 4).
inline constexpr size_t maxDataPorts = 12;
inline constexpr size_t maxCables = 4;

// A node class function called with the node's instance slot (null for a
// stateless class), its data slots and their event flags, both indexed by
// data port (the node's ports that carry data, in port order: inputs, then
// outputs). Only the published-input and list-making classes read the input
// flags and write the output ones; every other call ignores them.
using ClassCall = void (*)(void **instance, void *const *slots, bool *events);

// How the composition runs the nodes of a class.
enum class Behaviour {
  trigger,           // a spin-off node: runs in no chain; its trigger port starts events
  classFunction,     // executes its class function, outputs get the OR of the input events
  publishedInputs,   // each output gets its own input's event (an event on refresh gives all)
  makeList,          // a class function, and the only class besides run by data-only updates
  publishedOutputs,  // calls nothing, reports what reaches it
};

struct PortSpec {
  const char *name;
  TypeIndex type;
  bool isOutput;
};

struct NodeClass {
  const char *name;  // "zem.image.resize"
  std::vector<PortSpec> ports;
  Behaviour behaviour;
  ClassCall call = nullptr;
  // The data inputs that call reads and the slots it takes in all, as its
  // function's parameters count them (checked against ports by the tests).
  size_t callInputCount = 0;
  size_t callSlotCount = 0;
  void *(*instanceInit)(void) = nullptr;    // stateful classes: the new instance, registered, not retained
  void (*instanceFini)(void **) = nullptr;  // stateful classes that drop something at finalisation
};

// An input port that a cable leads to.
struct Cable {
  uint64_t node;
  uint64_t port;
  const char *identifier;  // the input port's identifier
};

struct Port {
  std::string identifier;     // node identifier + "__" + port name
  const PortSpec *spec;       // name, type, direction
  const char *initialValue;   // JSON text, "" for none
  std::vector<Cable> cables;  // an output's input ports, in the order transmissions write them
  size_t dataIndex;           // position among the node's data ports; noData for event-only ports
};

inline constexpr size_t noData = ~size_t(0);

struct Node {
  uint64_t index;
  const char *identifier;
  const NodeClass *nodeClass;
  std::vector<Port> ports;       // in port order; port 0 is refresh
  std::vector<size_t> outputs;   // indexes of the output ports, in port order
  std::vector<uint64_t> claims;  // the nodes its cables lead to, each once, ascending
  size_t dataPortCount;
  bool isStateful() const { return nodeClass->instanceInit != nullptr; }
};

// The nodes, by node index.
const std::vector<Node> &nodes();
inline constexpr uint64_t nodeCount = 26;

// Nodes and ports that the composition addresses by index.
inline constexpr uint64_t publishedInputsTriggerNode = 0;
inline constexpr uint64_t publishedInputsNode = 1;
inline constexpr uint64_t makeListNode = 5;
inline constexpr uint64_t makeList2Node = 8;
inline constexpr uint64_t manuallyFirableTriggerNode = 9;
inline constexpr uint64_t publishedOutputsNode = 25;
inline constexpr uint64_t triggerPort = 2;  // spunOff of a spin-off node
inline constexpr const char *publishedInputsTriggerPortIdentifier = "PublishedInputsTrigger__spunOff";
inline constexpr const char *manuallyFirableTriggerPortIdentifier = "ManuallyFirableTrigger__spunOff";

// A chain: nodes that one worker runs in order, once every upstream chain of
// the event has completed; then it schedules the chains that follow it.
// Chain 0 runs inside the published-input trigger's worker.
struct Chain {
  std::vector<uint64_t> nodes;
  std::vector<uint64_t> upstream;   // in the order passed to the thread manager
  std::vector<uint64_t> schedules;  // ascending
};
const std::vector<Chain> &chains();

// What a data-only update started at a node claims, runs and releases. The
// starting node is held by the set that starts the update, never claimed by it.
struct DataOnlyStep {
  uint64_t node;                   // runs, and its outputs are copied along their cables
  std::vector<uint64_t> releases;  // then these are released, in order
};
struct DataOnlyUpdate {
  uint64_t startingNode;
  std::vector<uint64_t> claims;  // in order, under a new event id
  std::vector<DataOnlyStep> steps;
  std::vector<uint64_t> releases;  // at the end, in order
};
// The update that a set on a port of node starts; null for a node that starts none.
const DataOnlyUpdate *dataOnlyUpdate(uint64_t node);
// All of them, in ascending starting node.
const std::vector<DataOnlyUpdate> &dataOnlyUpdates();

// The stateful nodes, in the order instance init and fini visit them.
const std::vector<uint64_t> &statefulNodeOrder();

// A published port: its name, type name and details text, the port of
// PublishedInputs (or PublishedOutputs) that stands for it, and for an input
// the value that the set-up gives it.
struct PublishedPort {
  const char *name;
  const char *typeName;
  const char *details;
  const char *portIdentifier;
  uint64_t port;
  const char *setUpValue = "";
};
const std::vector<PublishedPort> &publishedInputs();
const std::vector<PublishedPort> &publishedOutputs();
// The published input of that name (exact comparison), or null.
const PublishedPort *findPublishedInput(const char *name);

// The port identifier of a port's name on a node: "ResizeImage__width".
std::string portIdentifier(const char *nodeIdentifier, const char *portName);

}  // namespace Quabex
