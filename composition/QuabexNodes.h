#pragma once

// Running one node of the composition and carrying its outputs along its
// cables: the execute and transmit steps of every node, for the three kinds of
// pass that run nodes. The caller holds the node, and (before transmitting)
// every node its cables lead to.

#include <stdint.h>

struct ZemCompositionState;

namespace Quabex {

enum class Pass {
  event,     // a node whose inputs received an event runs and passes on events, with telemetry
  dataOnly,  // a data-only update: values travel without events, with telemetry
  setUp,     // the set-up's data-only transmissions: as dataOnly, without telemetry
};

// Runs the node when an input port received an event (its class function with
// the state in thread-local storage, the reference counts of its outputs and
// instance kept, the events of its outputs set); true when it ran. Nodes
// without a class function (the published outputs) only answer.
bool executeNode(ZemCompositionState *state, uint64_t node, Pass pass);

// Event pass: when the node ran, every output with an event is copied into
// the inputs its cables lead to, which get the event, and the node's events
// are cleared. The other passes copy every output and touch no event flag.
void transmitNode(ZemCompositionState *state, uint64_t node, bool ran, Pass pass);

// A data-only run of a published-input or list-making node: its data inputs
// get an event, it executes, and its outputs are transmitted.
void runDataOnly(ZemCompositionState *state, uint64_t node, Pass pass);

}  // namespace Quabex
