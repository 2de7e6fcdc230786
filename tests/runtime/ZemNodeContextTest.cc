/*
 * Exercises the creation, access and freeing of port and node contexts, with most care given to
 * who owns each heap slot. A node takes over the array of ports handed to it, together with the
 * ports and their data slots, so one zemFreeNodeContext ends a test. The exceptions are a slot
 * that was retained and a slot swapped out of a port, which the test frees itself. Mistakes in
 * freeing mostly escape the expectations and need a memory checker to show.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/ZemNodeContext.h"

namespace {

// True when the semaphore can be taken exactly once without waiting (its
// count was 1); gives the count back.
bool hasCountOfOne(dispatch_semaphore_t semaphore) {
  // DISPATCH_TIME_NOW makes the wait a poll that returns non-zero when nothing is available. A
  // count of 0 gives false and false, 1 gives true and false, 2 or more gives true and true. Each
  // successful wait is signalled back, because libdispatch aborts when a semaphore is destroyed
  // with a count below its initial one.
  const bool first = dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW) == 0;
  const bool second = dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW) == 0;
  if (first) dispatch_semaphore_signal(semaphore);
  if (second) dispatch_semaphore_signal(semaphore);
  return first && !second;
}

// Serves only as an address to store and compare.
void fire() {}

TEST(NodeContext, PortContextsOfEachKind) {
  struct {
    bool hasData, isTrigger;
  } const kinds[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto &kind : kinds) {
    // Two digits name the failing case: "10" is a port with data and no trigger.
    SCOPED_TRACE(std::to_string(kind.hasData) + std::to_string(kind.isTrigger));
    void *slot = kind.hasData ? malloc(8) : nullptr;
    PortContext *port = zemCreatePortContext(slot, kind.isTrigger, "org.zem.composition.Node__port");
    EXPECT_FALSE(zemGetPortContextEvent(port));
    EXPECT_EQ(zemGetPortContextData(port), slot);
    EXPECT_EQ(zemGetPortContextTriggerFunction(port), nullptr);
    if (kind.isTrigger) {
      // Must stop here on null: dispatch_queue_get_label takes null to mean the current queue and
      // would return that queue's label.
      ASSERT_NE(zemGetPortContextTriggerQueue(port), nullptr);
      EXPECT_STREQ(dispatch_queue_get_label(zemGetPortContextTriggerQueue(port)), "org.zem.composition.Node__port");
      EXPECT_TRUE(hasCountOfOne(zemGetPortContextTriggerSemaphore(port)));
    } else {
      EXPECT_EQ(zemGetPortContextTriggerQueue(port), nullptr);
      EXPECT_EQ(zemGetPortContextTriggerSemaphore(port), nullptr);
    }
    zemFreePortContext(port);  // frees the slot; a leak or a double free shows under ASan
  }
}

TEST(NodeContext, NodeContextsOfEachKind) {
  struct {
    bool hasInstanceData, isComposition;
    uint64_t outputEventCount;
  } const kinds[] = {{false, false, 0}, {true, false, 0}, {false, true, 0}, {true, true, 3}};
  for (const auto &kind : kinds) {
    SCOPED_TRACE(std::to_string(kind.hasInstanceData) + std::to_string(kind.isComposition));
    NodeContext *node = zemCreateNodeContext(kind.hasInstanceData, kind.isComposition, kind.outputEventCount);
    EXPECT_EQ(node->portContextCount, 0u);
    EXPECT_TRUE(hasCountOfOne(zemGetNodeContextSemaphore(node)));
    EXPECT_EQ(zemGetNodeContextClaimingEventId(node), 0u);
    EXPECT_EQ(zemGetNodeContextExecutingEventId(node), 0u);
    if (kind.hasInstanceData) {
      // The slot itself must exist before it is dereferenced below; the pointer it holds starts as
      // null.
      ASSERT_NE(zemGetNodeContextInstanceData(node), nullptr);
      EXPECT_EQ(*zemGetNodeContextInstanceData(node), nullptr);
    } else {
      EXPECT_EQ(zemGetNodeContextInstanceData(node), nullptr);
    }
    EXPECT_EQ(zemGetNodeContextExecutingGroup(node) != nullptr, kind.isComposition);
    // The third kind is a composition with 0 output events and must still have a non-null array,
    // so the pointer depends on isComposition and not on the count.
    EXPECT_EQ(node->outputEvents != nullptr, kind.isComposition);
    for (uint64_t i = 0; i < kind.outputEventCount; ++i) EXPECT_FALSE(zemGetNodeContextOutputEvent(node, i));
    zemResetNodeContextEvents(node);  // no ports: nothing to do
    zemFreeNodeContext(node);
  }
}

TEST(NodeContext, AccessorsRoundTrip) {
  NodeContext *node = zemCreateNodeContext(false, true, 2);
  // Allocated with malloc because the node frees the array along with the ports.
  auto **ports = static_cast<PortContext **>(malloc(2 * sizeof(PortContext *)));
  ports[0] = zemCreatePortContext(nullptr, true, "trigger");
  ports[1] = zemCreatePortContext(malloc(8), false, nullptr);
  zemSetNodeContextPortContexts(node, ports, 2);
  ASSERT_EQ(zemGetNodeContextPortContext(node, 1), ports[1]);

  zemSetPortContextTriggerFunction(ports[0], fire);
  EXPECT_EQ(zemGetPortContextTriggerFunction(ports[0]), fire);
  void *other = malloc(8);
  // Fetched before the swap, since setting new data neither frees nor returns the old slot. The
  // test frees the original; the replacement goes with the node.
  void *original = zemGetPortContextData(ports[1]);
  zemSetPortContextData(ports[1], other);
  EXPECT_EQ(zemGetPortContextData(ports[1]), other);
  free(original);

  zemSetNodeContextClaimingEventId(node, 7);
  // The largest value shows that all 64 bits are kept, and its difference from 7 shows that the
  // two ids don't share storage.
  zemSetNodeContextExecutingEventId(node, UINT64_MAX);
  // Only index 1 is set, so reading index 0 shows that its neighbour is left alone.
  zemSetNodeContextOutputEvent(node, 1, true);
  EXPECT_EQ(zemGetNodeContextClaimingEventId(node), 7u);
  EXPECT_EQ(zemGetNodeContextExecutingEventId(node), UINT64_MAX);
  EXPECT_FALSE(zemGetNodeContextOutputEvent(node, 0));
  EXPECT_TRUE(zemGetNodeContextOutputEvent(node, 1));

  // Both ports are set, so a reset that handled only one of them would fail below.
  zemSetPortContextEvent(ports[0], true);
  zemSetPortContextEvent(ports[1], true);
  EXPECT_TRUE(zemGetPortContextEvent(ports[1]));
  zemResetNodeContextEvents(node);
  EXPECT_FALSE(zemGetPortContextEvent(ports[0]));
  EXPECT_FALSE(zemGetPortContextEvent(ports[1]));
  zemFreeNodeContext(node);
}

TEST(NodeContext, FreeingLeavesARetainedSlotToItsNewOwner) {
  auto *slot = static_cast<int64_t *>(malloc(sizeof(int64_t)));
  *slot = 42;
  NodeContext *node = zemCreateNodeContext(false, false, 0);
  auto **ports = static_cast<PortContext **>(malloc(sizeof(PortContext *)));
  ports[0] = zemCreatePortContext(slot, false, nullptr);
  zemSetNodeContextPortContexts(node, ports, 1);
  // Has to come before the node is freed: from here on the port no longer frees the slot, and the
  // test must.
  zemRetainPortContextData(ports[0]);
  zemFreeNodeContext(node);
  EXPECT_EQ(*slot, 42);  // read after free would show under ASan
  free(slot);
}

TEST(NodeContext, InstanceDataSlotIsReplacedAndFreedButNeverItsOwn) {
  NodeContext *node = zemCreateNodeContext(true, false, 0);
  void **slot = zemGetNodeContextInstanceData(node);
  // A setter that freed the old slot without comparing would leave the node with a dangling
  // pointer, and the next write would hit freed memory.
  zemSetNodeContextInstanceData(node, slot);  // the slot it holds: kept, not freed
  *slot = &slot;
  EXPECT_EQ(*zemGetNodeContextInstanceData(node), &slot);

  auto **newer = static_cast<void **>(malloc(sizeof(void *)));
  *newer = nullptr;
  // The old slot still points to a local variable, so the setter may free the slot but not what it
  // points to. The new slot now belongs to the node, which is why the test doesn't free it.
  zemSetNodeContextInstanceData(node, newer);  // frees the old slot
  EXPECT_EQ(zemGetNodeContextInstanceData(node), newer);
  zemFreeNodeContext(node);
}

}  // namespace
