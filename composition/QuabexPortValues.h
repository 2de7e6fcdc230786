#pragma once

// Port values of the composition, as the node registry and the exports reach
// them: reading and setting a port's value from text, releasing it, firing a
// trigger port, and the data-only updates that carry a value set on the
// published inputs or a list's items to the nodes downstream without an event.
//
// A thread-safe read or write holds the port's node (waits on its semaphore)
// meanwhile, so it waits while an event holds the node, and events wait for it.

#include <stdint.h>

#include "runtime/ZemNodeRegistry.h"

struct ZemCompositionState;

// The port's value as a malloc'd text the caller frees: form 0 the summary,
// 1 the JSON text, 2 its interprocess form (which differs for images only).
// Null, without waiting, for an event-only or unknown port.
char *Quabex__compositionGetPortValue(ZemCompositionState *state, const char *portIdentifier, int32_t serialization,
                                      bool isThreadSafe);

// Sets the port's value from a JSON text (a text that does not parse gives
// the type's value for none). hasOldValue: the value replaced is released;
// hasNewValue: the text's value is stored (retained for images and lists);
// shouldSendTelemetry: the input-port telemetry with the new value's summary;
// shouldUpdateTriggers: a value set on PublishedInputs, MakeList or MakeList2
// travels on downstream. Nothing for an event-only or unknown port.
void Quabex__compositionSetPortValue(ZemCompositionState *state, const char *portIdentifier, const char *valueAsString,
                                     bool isThreadSafe, bool shouldUpdateTriggers, bool shouldSendTelemetry,
                                     bool hasOldValue, bool hasNewValue);

// Releases the value in a port's slot (images and lists; nothing for the others).
void Quabex__compositionReleasePortData(void *portData, ZemCompositionTypeIndex typeIndex);

// Fires a trigger port: "ManuallyFirableTrigger__spunOff" through its trigger
// function, "PublishedInputsTrigger__spunOff" as a published-input fire that
// flags no input. Any other identifier does nothing.
void Quabex__compositionFireTriggerPortEvent(ZemCompositionState *state, const char *portIdentifier);

// Sets a published input by name (exact), synchronously on the published-input
// trigger's queue: while the composition runs as a thread-safe set that
// updates downstream and sends telemetry (holding PublishedInputs from before
// it enters the queue), at set-up without either. Any other name does nothing.
void Quabex__compositionSetPublishedInputPortValue(ZemCompositionState *state, const char *portName,
                                                   const char *valueAsString, bool isCompositionRunning);

// The published-input setter's worker (a ZemPublishedInputWorkerContext, which
// it frees): the set, without claiming the node, which the setter holds.
void zem_in__setWorker(void *context);

// The set-up's data-only transmissions: the initial published values reach
// the nodes downstream, without claims or telemetry.
void Quabex__compositionPerformDataOnlyTransmissions(ZemCompositionState *state);

namespace Quabex {

// The data-only update started at startingNode (1, 5 or 8), with telemetry.
// The caller holds startingNode.
void runDataOnlyUpdate(ZemCompositionState *state, uint64_t startingNode);

}  // namespace Quabex
