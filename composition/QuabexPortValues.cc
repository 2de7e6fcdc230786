/*
 * Resolves port identifiers to data slots and applies the conversions of the value-type table to
 * them, under the semaphore of the node that owns the port. A published input set by name travels
 * in a worker context through the trigger's queue to zem_in__setWorker, which ends in the same
 * setter as a set by identifier. That setter replaces the slot's value and, when asked, carries it
 * downstream through runDataOnlyUpdate before the node is let go.
 */
#include "composition/QuabexPortValues.h"

#include <stdlib.h>
#include <string.h>

#include "composition/QuabexEvents.h"
#include "composition/QuabexGraph.h"
#include "composition/QuabexLifecycle.h"
#include "composition/QuabexNodes.h"
#include "composition/QuabexValues.h"
#include "platform/app/ZemWorkerContexts.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemRuntimePersistentState.h"

namespace {

using namespace Quabex;

// The getter tests for the first two values, so any other number gives the interprocess form.
enum Serialization : int32_t { summaryForm = 0, jsonForm = 1, interprocessForm = 2 };

// Stores the value of text into the slot by the flags of a set; the summary
// of the new value when asked for (else null).
char *storeValue(const ValueType &type, void *slot, const char *text, bool hasOldValue, bool hasNewValue,
                 bool wantsSummary) {
  // The old reference is set aside because storeFromText overwrites the slot without looking at
  // it. When hasOldValue is false the slot is not read at all: the slot of a new port context is
  // uninitialised, and its bits would be released as if they were a reference.
  void *kept = nullptr;
  if (type.isReferenceCounted && hasOldValue) kept = *static_cast<void **>(slot);
  char *summary = nullptr;
  if (hasNewValue) {
    type.storeFromText(slot, text);
    // The stored value comes unretained; this retain makes the slot an owner of it.
    if (type.isReferenceCounted) type.retain(slot);
    if (wantsSummary) summary = type.getSummary(slot);
  } else if (type.isReferenceCounted && hasOldValue) {
    *static_cast<void **>(slot) = nullptr;  // no released value is kept
  }
  // Released last, after the new value is retained: if the text gave the reference already held,
  // its count goes 1, 2, 1 and never touches 0. The release operation takes a slot, so the local's
  // address stands in for one.
  if (kept) type.release(&kept);
  return summary;
}

}  // namespace

char *Quabex__compositionGetPortValue(ZemCompositionState *state, const char *portIdentifier, int32_t serialization,
                                      bool isThreadSafe) {
  void *slot = zemGetDataForPort(state, portIdentifier);
  if (!slot) return nullptr;
  dispatch_semaphore_t semaphore = zemGetNodeSemaphoreForPort(state, portIdentifier);
  const ValueType *type = valueType(zemGetTypeIndexForPort(state, portIdentifier));
  // Held while the text is made, so that a thread-safe set cannot release the value halfway
  // through.
  if (isThreadSafe) dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
  char *text = nullptr;
  if (type) {
    if (serialization == summaryForm)
      text = type->getSummary(slot);
    else if (serialization == jsonForm)
      text = type->getString(slot);
    else
      text = type->getInterprocessString(slot);
  }
  if (isThreadSafe) dispatch_semaphore_signal(semaphore);
  return text;
}

void Quabex__compositionSetPortValue(ZemCompositionState *state, const char *portIdentifier, const char *valueAsString,
                                     bool isThreadSafe, bool shouldUpdateTriggers, bool shouldSendTelemetry,
                                     bool hasOldValue, bool hasNewValue) {
  void *slot = zemGetDataForPort(state, portIdentifier);
  if (!slot) return;
  dispatch_semaphore_t semaphore = zemGetNodeSemaphoreForPort(state, portIdentifier);
  const ValueType *type = valueType(zemGetTypeIndexForPort(state, portIdentifier));
  const uint64_t node = zemGetNodeIndexForPort(state, portIdentifier);
  if (isThreadSafe) dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
  char *summary =
      type ? storeValue(*type, slot, valueAsString, hasOldValue, hasNewValue, shouldSendTelemetry) : nullptr;
  // dataOnlyUpdate gives null for a node that starts no update, and runDataOnlyUpdate dereferences
  // its result, so this test must come first. The update runs before the signal below because it
  // needs the starting node held.
  if (shouldUpdateTriggers && dataOnlyUpdate(node) && mayRunDataOnlyUpdateNow(node)) runDataOnlyUpdate(state, node);
  if (isThreadSafe) dispatch_semaphore_signal(semaphore);
  // The summary was made while the value was being stored, so it describes this set even if
  // another one follows the signal. It is null for a type without a row, which free accepts.
  if (shouldSendTelemetry) {
    zemSendInputPortsUpdated(state, portIdentifier, false, true, summary);
    free(summary);
  }
}

void Quabex__compositionReleasePortData(void *portData, ZemCompositionTypeIndex typeIndex) {
  const ValueType *type = valueType(typeIndex);
  // portData is the slot's address, not the reference itself. The slot keeps its old bits, so it
  // must not be released a second time.
  if (type && type->isReferenceCounted) type->release(portData);
}

void Quabex__compositionFireTriggerPortEvent(ZemCompositionState *state, const char *portIdentifier) {
  if (!portIdentifier) return;
  if (strcmp(portIdentifier, manuallyFirableTriggerPortIdentifier) == 0) {
    PortContext *port = zemGetNodeContextPortContext(zemGetNodeContext(state, manuallyFirableTriggerNode), triggerPort);
    // A port context without a trigger function makes the fire do nothing.
    if (ZemTriggerFunction trigger = zemGetPortContextTriggerFunction(port)) trigger();
  } else if (strcmp(portIdentifier, publishedInputsTriggerPortIdentifier) == 0) {
    // Its worker releases nodes 0 and 1 as claimed for the event: prepared
    // as the published-input fire prepares it, without flagging an input.
    firePublishedInputs(state, nullptr, 0);
  }
}

void Quabex__compositionSetPublishedInputPortValue(ZemCompositionState *state, const char *portName,
                                                   const char *valueAsString, bool isCompositionRunning) {
  const PublishedPort *port = findPublishedInput(portName);
  if (!port) return;
  ZemPublishedInputWorkerContext *context =
      zemCreatePublishedInputWorkerContext(state, port->portIdentifier, valueAsString, isCompositionRunning);
  if (!context) abort();
  // A running composition's set holds PublishedInputs, as a thread-safe set
  // does, but takes it before it enters the trigger's queue: an event that
  // was fired holds the node until its trigger worker, queued there, has run
  // the node, so a set that waited for it on the queue would wait forever.
  dispatch_semaphore_t semaphore = zemGetNodeContextSemaphore(zemGetNodeContext(state, publishedInputsNode));
  if (isCompositionRunning) dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
  PortContext *trigger =
      zemGetNodeContextPortContext(zemGetNodeContext(state, publishedInputsTriggerNode), triggerPort);
  // Returns once the worker has run, so the hold on PublishedInputs spans the whole set. The
  // worker frees the context, which must not be used after this call.
  dispatch_sync_f(zemGetPortContextTriggerQueue(trigger), context, zem_in__setWorker);
  if (isCompositionRunning) dispatch_semaphore_signal(semaphore);
}

// Running turns on both the downstream update and the telemetry. An old value is released in
// either case, so the slot must already hold a valid value, at set-up too.
void zem_in__setWorker(void *argument) {
  auto *context = static_cast<ZemPublishedInputWorkerContext *>(argument);
  ZemCompositionState *state = context->compositionState;
  const char *portIdentifier = context->portIdentifier;
  const char *value = context->valueAsJson;
  const bool running = context->isCompositionRunning != 0;
  free(context);
  // The setter holds PublishedInputs while the composition runs.
  Quabex__compositionSetPortValue(state, portIdentifier, value, false, running, running, true, true);
}

void Quabex__compositionPerformDataOnlyTransmissions(ZemCompositionState *state) {
  // Only the steps of the update are used. Its releases are left out because nothing was claimed
  // here, and signalling an unclaimed node would let two holders in later.
  for (const DataOnlyStep &step : dataOnlyUpdate(publishedInputsNode)->steps)
    runDataOnly(state, step.node, Pass::setUp);
}

namespace Quabex {

void runDataOnlyUpdate(ZemCompositionState *state, uint64_t startingNode) {
  const DataOnlyUpdate &update = *dataOnlyUpdate(startingNode);
  const uint64_t eventId = zemGetNextEventId(state);
  // Every claim is made under one event ID before the first step runs. The starting node is
  // already held by the caller.
  for (uint64_t node : update.claims) Quabex__compositionWaitForNode(state, node, eventId, true);
  for (const DataOnlyStep &step : update.steps) {
    runDataOnly(state, step.node, Pass::dataOnly);
    // Nodes listed with a step are let go as soon as it has run, the remaining ones after the last
    // step. A claimed node belongs in one of these lists once: missing, it stays held; twice, its
    // semaphore counts too high.
    for (uint64_t node : step.releases) releaseNode(state, node);
  }
  for (uint64_t node : update.releases) releaseNode(state, node);
}

}  // namespace Quabex
