/*
 * Runs a single node and moves its results on. executeNode looks for an input event, calls the
 * class function on the port slots and sets the output events; transmitNode then copies outputs
 * into the inputs at the far end of their cables, or reports them if the node is the published
 * outputs. runDataOnly joins both steps by giving the data inputs an event first. What passes
 * between the steps lives in the node and port contexts, so the caller must hold the nodes
 * throughout.
 */
#include "composition/QuabexNodes.h"

#include <stdlib.h>

#include "composition/QuabexGraph.h"
#include "composition/QuabexOutputHandOvers.h"
#include "composition/QuabexValues.h"
#include "platform/app/ZemThreadLocalStorage.h"
#include "platform/heap/ZemHeap.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimeCommunicator.h"

namespace Quabex {
namespace {

PortContext *portContext(NodeContext *context, uint64_t port) { return zemGetNodeContextPortContext(context, port); }

// Event-only inputs count too, so an event on refresh alone is enough to make a node run.
bool anyInputEvent(NodeContext *context, const Node &node) {
  for (uint64_t p = 0; p < node.ports.size(); ++p)
    if (!node.ports[p].spec->isOutput && zemGetPortContextEvent(portContext(context, p))) return true;
  return false;
}

// classEvents is indexed by data port and given only for the published inputs. With null, every
// output gets the same answer: whether any input had an event.
void setOutputEvents(NodeContext *context, const Node &node, const bool *classEvents) {
  const bool refreshed = zemGetPortContextEvent(portContext(context, 0));
  const bool anyInput = classEvents ? false : anyInputEvent(context, node);
  for (size_t p : node.outputs) {
    // The published inputs pass each input's event to its own output only; an
    // event on refresh passes on all of them.
    const bool event = classEvents ? classEvents[node.ports[p].dataIndex] || refreshed : anyInput;
    zemSetPortContextEvent(portContext(context, p), event);
  }
}

// The class function overwrites output slots without regard to reference counts, so this method
// settles them around the call. The class must have a call function; executeNode returns before
// this for the published outputs.
void callClass(ZemCompositionState *state, NodeContext *context, const Node &node) {
  void *slots[maxDataPorts];
  bool events[maxDataPorts];
  // The outputs' old pointers, whose references are still owned by the ports. Only entries of
  // reference-counted outputs are filled, and only those are read after the call.
  void *kept[maxDataPorts];
  for (uint64_t p = 0; p < node.ports.size(); ++p) {
    const Port &port = node.ports[p];
    if (port.dataIndex == noData) continue;
    PortContext *portContextOfPort = portContext(context, p);
    slots[port.dataIndex] = zemGetPortContextData(portContextOfPort);
    // Output flags start as false, so an output of the published inputs has an event only if the
    // class function sets one or refresh had one.
    events[port.dataIndex] = !port.spec->isOutput && zemGetPortContextEvent(portContextOfPort);
    if (port.spec->isOutput && valueType(port.spec->type)->isReferenceCounted)
      kept[port.dataIndex] = *static_cast<void **>(slots[port.dataIndex]);
  }
  void **instance = node.isStateful() ? zemGetNodeContextInstanceData(context) : nullptr;
  void *keptInstance = instance ? *instance : nullptr;

  zemAddCompositionStateToThreadLocalStorage(state);
  node.nodeClass->call(instance, slots, events);
  zemRemoveCompositionStateFromThreadLocalStorage();

  for (size_t p : node.outputs) {
    const Port &port = node.ports[p];
    const ValueType &type = *valueType(port.spec->type);
    if (!type.isReferenceCounted) continue;
    // Retain comes before release: when the function returns the same object as last time,
    // releasing first could free it while the slot still points to it.
    type.retain(slots[port.dataIndex]);
    type.release(&kept[port.dataIndex]);
  }
  if (instance) {
    // The same exchange for the instance, which the class function may have replaced through its
    // slot.
    ZemRetain(*instance);
    ZemRelease(keptInstance);
  }
  setOutputEvents(context, node, node.nodeClass->behaviour == Behaviour::publishedInputs ? events : nullptr);
}

// Reports what reached the published outputs; the runner learns from the
// output image's report that the event's result is ready. Then hands the
// image over if the runner fetches each one (QuabexOutputHandOvers.h).
void transmitPublishedOutputs(ZemCompositionState *state, NodeContext *context, const Node &node) {
  for (uint64_t p = 0; p < node.ports.size(); ++p) {
    if (!zemGetPortContextEvent(portContext(context, p))) continue;
    const Port &port = node.ports[p];
    // An event-only port has no slot to read or summarise, so its report says that it carries no
    // data.
    if (port.dataIndex == noData) {
      zemSendPublishedOutputPortsUpdated(state, port.spec->name, false, nullptr);
      continue;
    }
    const void *slot = zemGetPortContextData(portContext(context, p));
    char *summary = valueType(port.spec->type)->getSummary(slot);
    zemSendPublishedOutputPortsUpdated(state, port.spec->name, true, summary);
    free(summary);
    // Comes after the report, which may already have made the runner ask for the image. The node
    // is still held here, and takePublishedImage waits for its semaphore.
    if (port.spec->type == imageType) handOverPublishedImage(p, slot);
  }
  zemResetNodeContextEvents(context);
}

// Copies one output's value into the inputs its cables lead to, with the
// telemetry of the pass. One summary, made only when someone subscribed to
// the data of the output or of one of those inputs, serves them all.
void transmitOutput(ZemCompositionState *state, const Port &port, const void *value, Pass pass) {
  const ValueType &type = *valueType(port.spec->type);
  const bool isEvent = pass == Pass::event;
  const bool telemetry = pass != Pass::setUp;
  // Filled and read only when there is telemetry. maxCables must stay at least the largest number
  // of cables on one output.
  bool answers[maxCables];
  bool wanted = false;
  if (telemetry) {
    // Every cable is asked, even once wanted is true, because each input's report needs its own
    // answer. If only the second of two inputs has a subscriber, one summary is made, the output
    // and the second input report it, and the first input reports null.
    for (size_t c = 0; c < port.cables.size(); ++c)
      wanted |= answers[c] = zemShouldSendPortDataTelemetry(state, port.cables[c].identifier);
    wanted |= zemShouldSendPortDataTelemetry(state, port.identifier.c_str());
  }
  char *summary = wanted ? type.getSummary(value) : nullptr;
  if (telemetry) zemSendOutputPortsUpdated(state, port.identifier.c_str(), isEvent, wanted, summary);
  for (size_t c = 0; c < port.cables.size(); ++c) {
    const Cable &cable = port.cables[c];
    PortContext *input = portContext(zemGetNodeContext(state, cable.node), cable.port);
    // The value goes in before the event flag. Without an event the input just holds the new value
    // until its node next runs.
    copyValue(type, zemGetPortContextData(input), value);
    if (isEvent) zemSetPortContextEvent(input, true);
    if (telemetry)
      zemSendInputPortsUpdated(state, cable.identifier, isEvent, answers[c], answers[c] ? summary : nullptr);
  }
  free(summary);
}

}  // namespace

bool executeNode(ZemCompositionState *state, uint64_t index, Pass pass) {
  const Node &node = nodes()[index];
  NodeContext *context = zemGetNodeContext(state, index);
  if (!context || !anyInputEvent(context, node)) return false;
  // True lets transmitNode go on to report the ports that received an event.
  if (node.nodeClass->behaviour == Behaviour::publishedOutputs) return true;
  const bool telemetry = pass != Pass::setUp;
  if (telemetry) zemSendNodeExecutionStarted(state, node.identifier);
  callClass(state, context, node);
  if (telemetry) zemSendNodeExecutionFinished(state, node.identifier);
  return true;
}

void transmitNode(ZemCompositionState *state, uint64_t index, bool ran, Pass pass) {
  // A node that did not run has nothing new to pass on. Other passes ignore ran.
  if (pass == Pass::event && !ran) return;
  const Node &node = nodes()[index];
  NodeContext *context = zemGetNodeContext(state, index);
  if (!context) return;
  if (node.nodeClass->behaviour == Behaviour::publishedOutputs) {
    transmitPublishedOutputs(state, context, node);
    return;
  }
  for (size_t p : node.outputs) {
    PortContext *output = portContext(context, p);
    // Inputs behind an output without an event keep their earlier value and get no event.
    if (pass == Pass::event && !zemGetPortContextEvent(output)) continue;
    transmitOutput(state, node.ports[p], zemGetPortContextData(output), pass);
  }
  // Cleared last, as the loop above still reads the output events.
  if (pass == Pass::event) zemResetNodeContextEvents(context);
}

void runDataOnly(ZemCompositionState *state, uint64_t index, Pass pass) {
  const Node &node = nodes()[index];
  NodeContext *context = zemGetNodeContext(state, index);
  if (!context) return;
  // executeNode refuses a node without an input event, so the data inputs are given one.
  // Event-only inputs such as refresh are left alone.
  for (uint64_t p = 0; p < node.ports.size(); ++p)
    if (!node.ports[p].spec->isOutput && node.ports[p].dataIndex != noData)
      zemSetPortContextEvent(portContext(context, p), true);
  executeNode(state, index, pass);
  transmitNode(state, index, true, pass);
}

}  // namespace Quabex
