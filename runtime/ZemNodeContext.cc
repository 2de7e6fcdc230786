/*
 * Allocates, frees and gives field access to the heap records that hold the state of nodes and
 * ports. The create functions start from a value-initialised record, so a part that is not asked
 * for stays null, and the free functions use those nulls to tell which parts exist. Ports are
 * attached to a node after its creation as one array, and are freed with it from then on. Records
 * come from new, while slots and arrays come from malloc or calloc, so each needs its matching
 * release.
 */
#include "runtime/ZemNodeContext.h"

#include <stdlib.h>

#include "platform/app/ZemEventLoop.h"

PortContext *zemCreatePortContext(void *data, bool isTrigger, const char *triggerQueueLabel) {
  PortContext *portContext = new PortContext{};
  portContext->data = data;
  if (isTrigger) {
    // triggerQueueLabel is read only here, so a port that is no trigger may pass null for it.
    portContext->triggerQueue =
        dispatch_queue_create(triggerQueueLabel, ZemEventLoop_getDispatchInteractiveAttribute());
    portContext->triggerSemaphore = dispatch_semaphore_create(1);
  }
  return portContext;
}

NodeContext *zemCreateNodeContext(bool hasInstanceData, bool isComposition, uint64_t outputEventCount) {
  NodeContext *nodeContext = new NodeContext{};
  nodeContext->semaphore = dispatch_semaphore_create(1);
  if (isComposition) {
    nodeContext->executingGroup = dispatch_group_create();
    // With outputEventCount 0, calloc may return null or a unique pointer; free accepts either,
    // but no index is then valid.
    nodeContext->outputEvents = static_cast<bool *>(calloc(outputEventCount, sizeof(bool)));
  }
  if (hasInstanceData) {
    nodeContext->instanceData = static_cast<void **>(malloc(sizeof(void *)));
    *nodeContext->instanceData = nullptr;
  }
  return nodeContext;
}

void zemFreePortContext(PortContext *portContext) {
  if (!portContext) return;
  if (!portContext->dataRetained) free(portContext->data);
  // Unlike free, dispatch_release does not accept null, so the optional dispatch objects are
  // tested first.
  if (portContext->triggerQueue) dispatch_release(portContext->triggerQueue);
  if (portContext->triggerSemaphore) dispatch_release(portContext->triggerSemaphore);
  delete portContext;
}

void zemFreeNodeContext(NodeContext *nodeContext) {
  if (!nodeContext) return;
  for (uint64_t i = 0; i < nodeContext->portContextCount; ++i) zemFreePortContext(nodeContext->portContexts[i]);
  free(nodeContext->portContexts);
  free(nodeContext->instanceData);
  // Needs no test, since every node context is created with a semaphore. libdispatch traps when a
  // semaphore is destroyed while its count is below the initial one, so whoever claimed the node
  // must have signalled by now.
  dispatch_release(nodeContext->semaphore);
  if (nodeContext->executingGroup) dispatch_release(nodeContext->executingGroup);
  free(nodeContext->outputEvents);
  delete nodeContext;
}

void zemSetPortContextEvent(PortContext *portContext, bool event) { portContext->event = event; }

bool zemGetPortContextEvent(PortContext *portContext) { return portContext->event; }

void zemSetPortContextData(PortContext *portContext, void *data) { portContext->data = data; }

void *zemGetPortContextData(PortContext *portContext) { return portContext->data; }

void zemRetainPortContextData(PortContext *portContext) { portContext->dataRetained = true; }

void zemSetPortContextTriggerFunction(PortContext *portContext, ZemTriggerFunction triggerFunction) {
  portContext->triggerFunction = triggerFunction;
}

ZemTriggerFunction zemGetPortContextTriggerFunction(PortContext *portContext) { return portContext->triggerFunction; }

dispatch_queue_t zemGetPortContextTriggerQueue(PortContext *portContext) { return portContext->triggerQueue; }

dispatch_semaphore_t zemGetPortContextTriggerSemaphore(PortContext *portContext) {
  return portContext->triggerSemaphore;
}

// Pointer and count belong together: the free and reset loops run up to count. An array set
// earlier is overwritten, not freed.
void zemSetNodeContextPortContexts(NodeContext *nodeContext, PortContext **portContexts, uint64_t count) {
  nodeContext->portContexts = portContexts;
  nodeContext->portContextCount = count;
}

PortContext *zemGetNodeContextPortContext(NodeContext *nodeContext, uint64_t index) {
  return nodeContext->portContexts[index];
}

void zemSetNodeContextInstanceData(NodeContext *nodeContext, void **instanceData) {
  // Without the comparison, passing back the current slot would leave the context pointing to
  // freed memory.
  if (instanceData != nodeContext->instanceData) free(nodeContext->instanceData);
  nodeContext->instanceData = instanceData;
}

void **zemGetNodeContextInstanceData(NodeContext *nodeContext) { return nodeContext->instanceData; }

dispatch_semaphore_t zemGetNodeContextSemaphore(NodeContext *nodeContext) { return nodeContext->semaphore; }

// Assigning to the std::atomic is a sequentially consistent store, so a thread that reads the new
// id also sees what was written before it.
void zemSetNodeContextClaimingEventId(NodeContext *nodeContext, uint64_t eventId) {
  nodeContext->claimingEventId = eventId;
}

uint64_t zemGetNodeContextClaimingEventId(NodeContext *nodeContext) { return nodeContext->claimingEventId; }

void zemSetNodeContextExecutingEventId(NodeContext *nodeContext, uint64_t eventId) {
  nodeContext->executingEventId = eventId;
}

uint64_t zemGetNodeContextExecutingEventId(NodeContext *nodeContext) { return nodeContext->executingEventId; }

dispatch_group_t zemGetNodeContextExecutingGroup(NodeContext *nodeContext) { return nodeContext->executingGroup; }

// Valid only for a context created with isComposition, and for an index below the outputEventCount
// given then.
void zemSetNodeContextOutputEvent(NodeContext *nodeContext, uint64_t index, bool event) {
  nodeContext->outputEvents[index] = event;
}

bool zemGetNodeContextOutputEvent(NodeContext *nodeContext, uint64_t index) { return nodeContext->outputEvents[index]; }

// Clears port flags only; outputEvents and both event ids keep their values.
void zemResetNodeContextEvents(NodeContext *nodeContext) {
  for (uint64_t i = 0; i < nodeContext->portContextCount; ++i) nodeContext->portContexts[i]->event = false;
}
