#pragma once

// Execution records of the running composition: one NodeContext per node
// instance (and one for each composition itself), one PortContext per port.
// The composition builds its nodes' contexts through these functions; the node
// registry creates each composition's own context, stores, carries over and
// frees them all; the generated code reads and writes them while events run.
//
// The records take no lock. A node's semaphore serialises the events that use
// the node: `event`, `data` and the instance data are touched only by the
// event that holds the node (or on a trigger port's queue). The two event ids
// are read by other threads while the holder writes them, so they are atomic.
// No accessor checks its context or its index: callers pass valid ones.

#include <stdint.h>

#include <atomic>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"

// Fires a trigger port; installed by the composition's set-up.
typedef void (*ZemTriggerFunction)(void);

struct PortContext {
  bool event;                             // the port received or sent an event in this execution
  void *data;                             // malloc'd slot holding the port's value; null for event-only ports
  bool dataRetained;                      // the slot was handed to a replacing composition: not freed with this record
  dispatch_queue_t triggerQueue;          // a trigger port's serial queue; null for other ports
  dispatch_semaphore_t triggerSemaphore;  // a trigger port's semaphore (count 1); null for other ports
  ZemTriggerFunction triggerFunction;     // null until the set-up installs it
};

struct NodeContext {
  PortContext **portContexts;  // one per port, in port order; owned (malloc'd array)
  uint64_t portContextCount;
  void **instanceData;                     // malloc'd pointer-sized slot of a stateful node; null otherwise; owned
  dispatch_semaphore_t semaphore;          // count 1: an event claims the node by waiting on it
  std::atomic<uint64_t> claimingEventId;   // the event that holds the node, 0 when free
  dispatch_group_t executingGroup;         // a composition's own context only; else null
  std::atomic<uint64_t> executingEventId;  // the event the composition executes; 0 at creation
  bool *outputEvents;                      // one flag per output of a composition (calloc'd); else null
};

// Creation and destruction.

// A port context holding data (a malloc'd slot, or null for a port without
// data), which it frees with itself unless retained. A trigger port also gets
// a serial queue labelled triggerQueueLabel (with the event loop's interactive
// attribute) and a semaphore of count 1. Never null.
ZEM_EXPORT PortContext *zemCreatePortContext(void *data, bool isTrigger, const char *triggerQueueLabel);

// A node context without port contexts, with a semaphore of count 1 and both
// event ids 0. With hasInstanceData a new slot holding null; for a composition
// a dispatch group and outputEventCount output-event flags, all false. Never null.
ZEM_EXPORT NodeContext *zemCreateNodeContext(bool hasInstanceData, bool isComposition, uint64_t outputEventCount);

// Frees the data slot (unless retained), releases the trigger queue and
// semaphore, frees the record. The value inside the slot must have been
// released beforehand. Null does nothing.
ZEM_EXPORT void zemFreePortContext(PortContext *portContext);

// Frees every port context and their array, the instance-data slot (not the
// instance it points to), the output-event flags and the record; releases the
// semaphore and the group. Null does nothing.
ZEM_EXPORT void zemFreeNodeContext(NodeContext *nodeContext);

// Accessors: each one read or write of the field named.

ZEM_EXPORT void zemSetPortContextEvent(PortContext *portContext, bool event);
ZEM_EXPORT bool zemGetPortContextEvent(PortContext *portContext);
// Replaces the slot pointer; the slot held before is not freed.
ZEM_EXPORT void zemSetPortContextData(PortContext *portContext, void *data);
ZEM_EXPORT void *zemGetPortContextData(PortContext *portContext);
// Marks the slot as handed over: freeing the context leaves it alone.
ZEM_EXPORT void zemRetainPortContextData(PortContext *portContext);
ZEM_EXPORT void zemSetPortContextTriggerFunction(PortContext *portContext, ZemTriggerFunction triggerFunction);
ZEM_EXPORT ZemTriggerFunction zemGetPortContextTriggerFunction(PortContext *portContext);
ZEM_EXPORT dispatch_queue_t zemGetPortContextTriggerQueue(PortContext *portContext);
ZEM_EXPORT dispatch_semaphore_t zemGetPortContextTriggerSemaphore(PortContext *portContext);

// The node context owns portContexts (a malloc'd array of count pointers) and
// the port contexts in it from then on.
ZEM_EXPORT void zemSetNodeContextPortContexts(NodeContext *nodeContext, PortContext **portContexts, uint64_t count);
ZEM_EXPORT PortContext *zemGetNodeContextPortContext(NodeContext *nodeContext, uint64_t index);
// Stores instanceData (a malloc'd slot, owned by the context from then on) and
// frees the slot held before, unless it is the same slot.
ZEM_EXPORT void zemSetNodeContextInstanceData(NodeContext *nodeContext, void **instanceData);
ZEM_EXPORT void **zemGetNodeContextInstanceData(NodeContext *nodeContext);
ZEM_EXPORT dispatch_semaphore_t zemGetNodeContextSemaphore(NodeContext *nodeContext);
ZEM_EXPORT void zemSetNodeContextClaimingEventId(NodeContext *nodeContext, uint64_t eventId);
ZEM_EXPORT uint64_t zemGetNodeContextClaimingEventId(NodeContext *nodeContext);
ZEM_EXPORT void zemSetNodeContextExecutingEventId(NodeContext *nodeContext, uint64_t eventId);
ZEM_EXPORT uint64_t zemGetNodeContextExecutingEventId(NodeContext *nodeContext);
ZEM_EXPORT dispatch_group_t zemGetNodeContextExecutingGroup(NodeContext *nodeContext);
ZEM_EXPORT void zemSetNodeContextOutputEvent(NodeContext *nodeContext, uint64_t index, bool event);
ZEM_EXPORT bool zemGetNodeContextOutputEvent(NodeContext *nodeContext, uint64_t index);
// Clears the event flag of every port context of the node.
ZEM_EXPORT void zemResetNodeContextEvents(NodeContext *nodeContext);
