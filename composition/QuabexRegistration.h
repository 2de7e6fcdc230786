#pragma once

// How the composition hands its graph to the node registry: every node and
// port registered in node order (a node's index is its position), and the
// execution record of one node, which the registry makes through it.

#include <stdint.h>

struct NodeContext;
struct ZemCompositionState;

// Registers the 26 nodes, each followed by its ports, with the registry of
// the state's composition. Once, at set-up, before any context is made.
void Quabex__compositionAddNodeMetadata(ZemCompositionState *state);

// A new context of node nodeIndex with one port context per port, in port
// order: an uninitialised data slot of its type's width for each data port,
// a serial queue for each trigger port, an instance-data slot for a stateful
// node. The caller owns it. Null for an index the composition does not have.
NodeContext *Quabex__compositionCreateContextForNode(uint64_t nodeIndex);
