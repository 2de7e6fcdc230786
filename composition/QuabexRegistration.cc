/*
 * Walks the graph's node table to register nodes and ports, and builds the execution record of a
 * single node on request. Every node is registered with the same callbacks, which therefore find
 * their port by its identifier alone.
 */
#include "composition/QuabexRegistration.h"

#include <stdlib.h>

#include <string>

#include "composition/QuabexGraph.h"
#include "composition/QuabexPortValues.h"
#include "composition/QuabexValues.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemQueueLabel.h"

using namespace Quabex;

void Quabex__compositionAddNodeMetadata(ZemCompositionState *state) {
  for (const Node &node : nodes()) {
    zemAddNodeMetadata(state, node.identifier, Quabex__compositionCreateContextForNode, Quabex__compositionSetPortValue,
                       Quabex__compositionGetPortValue, Quabex__compositionFireTriggerPortEvent,
                       Quabex__compositionReleasePortData);
    for (const Port &port : node.ports)
      zemAddPortMetadata(state, port.identifier.c_str(), port.spec->name, port.spec->type, port.initialValue);
  }
}

NodeContext *Quabex__compositionCreateContextForNode(uint64_t nodeIndex) {
  if (nodeIndex >= nodeCount) return nullptr;
  const Node &node = nodes()[nodeIndex];
  NodeContext *context = zemCreateNodeContext(node.isStateful(), false, 0);
  auto **portContexts = static_cast<PortContext **>(malloc(node.ports.size() * sizeof(PortContext *)));
  if (!portContexts) abort();
  for (size_t p = 0; p < node.ports.size(); ++p) {
    const Port &port = node.ports[p];
    const ValueType *type = valueType(port.spec->type);
    // An event-only port has no row in the type table and gets a null slot. The bytes of the other
    // slots are undefined until a first value is stored, which must be done without releasing an
    // old one.
    void *slot = type ? malloc(type->slotSize) : nullptr;
    if (type && !slot) abort();
    const bool isTrigger = node.nodeClass->behaviour == Behaviour::trigger && p == triggerPort;
    // Other ports get an empty label. The string outlives the call below, which reads it through
    // c_str().
    const std::string label = isTrigger ? zemQueueLabel(("composition." + port.identifier).c_str()) : "";
    portContexts[p] = zemCreatePortContext(slot, isTrigger, label.c_str());
  }
  zemSetNodeContextPortContexts(context, portContexts, node.ports.size());
  return context;
}
