/*
 * Allocates the workers' context records with malloc, and frees the trigger kind together with its
 * event id. Both create functions fill a temporary record and pass it to heapCopy, which copies
 * the pointers but not what they point to.
 */
#include "platform/app/ZemWorkerContexts.h"

#include <stdlib.h>

namespace {

// A malloc'd copy of record, so that `free` releases it; null when memory runs out.
template <typename Record>
Record *heapCopy(const Record &record) {
  auto *copy = static_cast<Record *>(malloc(sizeof(Record)));
  // Assigning into raw malloc'd memory suits these records because they hold only pointers and
  // integers; a member with a constructor would need placement new.
  if (copy) *copy = record;
  return copy;
}

}  // namespace

ZemTriggerWorkerContext *zemCreateTriggerWorkerContext(ZemCompositionState *compositionState, void *triggerData,
                                                       uint64_t *eventId) {
  return heapCopy(ZemTriggerWorkerContext{compositionState, triggerData, eventId});
}

void zemFreeTriggerWorkerContext(ZemTriggerWorkerContext *context) {
  if (!context) return;
  // Must come before the record is freed, since the pointer is read from it.
  free(context->eventId);
  free(context);
}

ZemPublishedInputWorkerContext *zemCreatePublishedInputWorkerContext(ZemCompositionState *compositionState,
                                                                     const char *portIdentifier,
                                                                     const char *valueAsJson,
                                                                     int32_t isCompositionRunning) {
  return heapCopy(ZemPublishedInputWorkerContext{compositionState, portIdentifier, valueAsJson, isCompositionRunning});
}
