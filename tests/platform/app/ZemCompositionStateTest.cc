#include "platform/app/ZemCompositionState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/heap/ZemHeap.h"

namespace {

int runtimeState;  // stands in for the runtime's record

TEST(CompositionState, HoldsTheRuntimeStateAndItsOwnCopyOfTheIdentifier) {
  char identifier[] = "Top__Blur";
  ZemCompositionState *state = zemCreateCompositionState(&runtimeState, identifier);
  ASSERT_NE(state, nullptr);
  identifier[0] = 'X';  // the caller's text may change or go away
  EXPECT_EQ(state->runtimeState, &runtimeState);
  EXPECT_STREQ(state->compositionIdentifier, "Top__Blur");
  zemFreeCompositionState(state);
}

TEST(CompositionState, ANullIdentifierNamesTheTopLevelComposition) {
  ZemCompositionState *state = zemCreateCompositionState(nullptr, nullptr);
  ASSERT_NE(state, nullptr);
  EXPECT_STREQ(state->compositionIdentifier, "");
  zemFreeCompositionState(state);
  zemFreeCompositionState(nullptr);
}

// Trigger functions register the state with `free` as its destroy function:
// the identifier must live in the same block (the sanitizer build reports a
// leak otherwise).
TEST(CompositionState, IsFreedWhollyByTheHeapRegistryWithFree) {
  const size_t liveBefore = ZemHeap_getLiveCount();
  ZemCompositionState *state = zemCreateCompositionState(&runtimeState, "Top");
  ZemRegisterF(state, free, nullptr, 0, nullptr, nullptr);
  ZemRetain(state);
  EXPECT_EQ(ZemHeap_getLiveCount(), liveBefore + 1);
  ZemRelease(state);
  EXPECT_EQ(ZemHeap_getLiveCount(), liveBefore);
}

}  // namespace
