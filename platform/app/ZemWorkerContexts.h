#pragma once

// The records that generated code hands to its trigger workers and to the
// published-input setter's worker. Plain heap records; the fields are read in
// the order declared.

#include <stdint.h>

#include "platform/ZemExport.h"
#include "platform/app/ZemCompositionState.h"

// What a trigger function gives its trigger worker.
struct ZemTriggerWorkerContext {
  ZemCompositionState *compositionState;  // not owned: the worker releases it itself
  void *triggerData;                      // the trigger's data, or null; not owned
  uint64_t *eventId;                      // heap block holding the event id; owned
};

// A new record holding the three values, or null when memory runs out (the
// caller still owns eventId then). Thread-safe.
ZEM_EXPORT ZemTriggerWorkerContext *zemCreateTriggerWorkerContext(ZemCompositionState *compositionState,
                                                                  void *triggerData, uint64_t *eventId);

// Frees the record and its event-id block (with `free`); the composition state
// and the trigger data are left alone. Null does nothing.
ZEM_EXPORT void zemFreeTriggerWorkerContext(ZemTriggerWorkerContext *context);

// What the published-input setter gives its worker.
struct ZemPublishedInputWorkerContext {
  ZemCompositionState *compositionState;  // not owned
  const char *portIdentifier;             // not owned
  const char *valueAsJson;                // not owned
  int32_t isCompositionRunning;           // non-zero while the composition runs
};

// A new record holding the four values (the texts are not copied), which the
// worker frees with `free`; null when memory runs out. Thread-safe.
ZEM_EXPORT ZemPublishedInputWorkerContext *zemCreatePublishedInputWorkerContext(
    ZemCompositionState *compositionState, const char *portIdentifier, const char *valueAsJson,
    int32_t isCompositionRunning);
