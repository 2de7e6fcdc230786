#include "platform/app/ZemWorkerContexts.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TriggerWorkerContext, FreeingItFreesTheEventIdButNotTheState) {
  ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
  auto *eventId = static_cast<uint64_t *>(malloc(sizeof(uint64_t)));
  *eventId = 42;
  int triggerData;

  ZemTriggerWorkerContext *context = zemCreateTriggerWorkerContext(state, &triggerData, eventId);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->compositionState, state);
  EXPECT_EQ(context->triggerData, &triggerData);
  EXPECT_EQ(*context->eventId, 42u);
  // The event-id block is freed here (the sanitizer build reports a leak if
  // not) and the state stays usable (it reports a use after free if not).
  zemFreeTriggerWorkerContext(context);
  EXPECT_STREQ(state->compositionIdentifier, "Top");
  zemFreeCompositionState(state);
  zemFreeTriggerWorkerContext(nullptr);
}

TEST(PublishedInputWorkerContext, HoldsItsFieldsAndIsFreedAloneWithFree) {
  ZemCompositionState *state = zemCreateCompositionState(nullptr, "Top");
  const char port[] = "PublishedInputs__time";
  const char value[] = "1.5";
  ZemPublishedInputWorkerContext *context = zemCreatePublishedInputWorkerContext(state, port, value, 1);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->compositionState, state);
  EXPECT_EQ(context->portIdentifier, port);  // not copied
  EXPECT_EQ(context->valueAsJson, value);
  EXPECT_EQ(context->isCompositionRunning, 1);
  free(context);
  zemFreeCompositionState(state);
}

}  // namespace
