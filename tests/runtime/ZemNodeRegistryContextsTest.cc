// The set-up and clean-up of the running composition's contexts, and the
// replacement of one composition by another, driven through the fake
// composition.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/heap/ZemHeap.h"
#include "runtime/ZemCompositionDiff.h"
#include "runtime/ZemNodeRegistry.h"
#include "tests/support/FakeComposition.h"
#include "tests/support/FakeRuntime.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace FakeComposition;

const char *const emptyTables =
    "=== node metadatas ===\n\n=== node contexts ===\n\n=== carried-over node contexts ===\n\n"
    "=== cached ports ===\n\n=== carried-over cached ports ===\n\n";

// Each SetValue call as "composition:port=value flags".
std::vector<std::string> valuesSet() {
  std::vector<std::string> described;
  for (const Call &call : callsOf(Call::SetValue))
    described.push_back(call.composition + ":" + call.port + "=" + call.value + " " + call.flags);
  return described;
}

// The standard graph with Sink replaced by NewSink {refresh, input, count = 4}.
Graph graphWithNewSink(Type inputType) {
  Graph graph = standardGraph();
  graph.compositions[0].nodes[3] = {
      "NewSink", {{"refresh", EventType, ""}, {"input", inputType, "6"}, {"count", IntegerType, "4"}}};
  return graph;
}

class CompositionContexts : public ::testing::Test {
 protected:
  void SetUp() override { clearCalls(); }

  void TearDown() override {
    // A plain stop frees everything, whatever the test left.
    runtime.setDiff(nullptr);
    cleanUp(state());
    EXPECT_EQ(liveValueCount(), 0u);
    EXPECT_EQ(ZemHeap_getLiveCount(), 0u);
    EXPECT_EQ(printedTables(), emptyTables);
  }

  ZemCompositionState *state() { return runtime.topLevelState(); }
  ZemNodeRegistry *registry() { return runtime.registry(); }
  void *data(const char *p, const char *c = "Top") { return registry()->getDataForPort(c, p); }

  // Stops the running composition as being replaced under diff, and sets up next.
  void replace(const char *diff, const Graph &next) {
    runtime.setDiff(diff);
    cleanUp(state());
    clearCalls();
    setUp(state(), next);
  }

  std::string printedTables() {
    testing::internal::CaptureStdout();
    registry()->print();
    return testing::internal::GetCapturedStdout();
  }

  FakeRuntime runtime;
  const Graph standard = standardGraph();
};

TEST_F(CompositionContexts, APlainStartCreatesEverythingAndSetsEveryDataPort) {
  LogCapture log;
  setUp(state(), standard);

  std::vector<std::string> created;
  for (const Call &call : callsOf(Call::Create))
    created.push_back(call.composition + ":" + std::to_string(call.nodeIndex));
  EXPECT_EQ(created, (std::vector<std::string>{"Top:0", "Top:1", "Top:2", "Top__Sub:0", "Top:3"}));
  EXPECT_EQ(valuesSet(), (std::vector<std::string>{"Top:Source__value=5 FFFFT", "Top:Source__count=7 FFFFT",
                                                   "Top:Source__flag=1 FFFFT", "Top:Sub__input= FFFFT",
                                                   "Top__Sub:Inner__value=9 FFFFT", "Top:Sink__value=3 FFFFT"}));
  EXPECT_EQ(valueInSlot(data("Source__value"))->number, 5);
  EXPECT_EQ(integerInSlot(data("Source__count")), 7);
  EXPECT_EQ(valueInSlot(data("Inner__value", "Top__Sub"))->number, 9);
  EXPECT_EQ(liveValueCount(), 3u);  // Sub__input's "" is no value

  // Event-only ports are cached with no slot; the composition has its own context.
  EXPECT_EQ(data("Trigger__spunOff"), nullptr);
  NodeContext *composition = registry()->getCompositionContext("Top");
  ASSERT_NE(composition, nullptr);
  EXPECT_NE(zemGetNodeContextInstanceData(composition), nullptr);
  EXPECT_NE(zemGetNodeContextExecutingGroup(composition), nullptr);
  EXPECT_EQ(registry()->getCompositionContext("Top__Sub"), registry()->getNodeContext("Top", 2));
  EXPECT_EQ(registry()->getNodeSemaphoreForPort("Top", "Source__count"),
            zemGetNodeContextSemaphore(registry()->getNodeContext("Top", 1)));
  EXPECT_EQ(registry()->getNodeIndexForPort("Top", "Sink__value"), 3u);
  EXPECT_EQ(registry()->getTypeIndexForPort("Top", "Source__flag"), FlagType);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CompositionContexts, APlainStopReleasesEveryValueAndEmptiesTheTables) {
  setUp(state(), standard);
  clearCalls();
  LogCapture log;
  cleanUp(state());

  std::vector<ZemCompositionTypeIndex> released;
  for (const Call &call : callsOf(Call::Release)) released.push_back(call.typeIndex);
  // Source's three data ports, Sub__input, Inner__value, Sink__value.
  EXPECT_EQ(released, (std::vector<ZemCompositionTypeIndex>{FakeValueType, IntegerType, FlagType, FakeValueType,
                                                            FakeValueType, FakeValueType}));
  EXPECT_EQ(liveValueCount(), 0u);
  EXPECT_EQ(printedTables(), emptyTables);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CompositionContexts, ANodeTheDiffLeavesAloneKeepsItsContextUnderItsNewIndex) {
  setUp(state(), standard);
  NodeContext *source = registry()->getNodeContext("Top", 1);
  void **instanceData = zemGetNodeContextInstanceData(source);
  *instanceData = &instanceData;
  void *valueSlot = data("Source__value");

  // The replacement adds a node in front, so Source moves to index 2, and
  // gives Source other initial values, which it must not receive.
  Graph next = standard;
  next.compositions[0].nodes.insert(next.compositions[0].nodes.begin(), {"First", {{"value", FakeValueType, "1"}}});
  next.compositions[0].nodes[2].ports[1].initialValue = "50";
  LogCapture log;
  replace(R"([{"add": "Top/First"}])", next);

  EXPECT_EQ(registry()->getNodeContext("Top", 2), source);
  EXPECT_EQ(zemGetNodeContextInstanceData(source), instanceData);
  EXPECT_EQ(*instanceData, &instanceData);
  EXPECT_EQ(data("Source__value"), valueSlot);
  EXPECT_EQ(valueInSlot(valueSlot)->number, 5);
  EXPECT_EQ(registry()->getNodeIndexForPort("Top", "Source__value"), 2u);
  EXPECT_EQ(registry()->getNodeSemaphoreForPort("Top", "Source__value"), zemGetNodeContextSemaphore(source));
  EXPECT_EQ(valueInSlot(data("Inner__value", "Top__Sub"))->number, 9);  // the subcomposition is carried too
  EXPECT_EQ(valuesSet(), (std::vector<std::string>{"Top:First__value=1 FFFFT"}));
  EXPECT_TRUE(callsOf(Call::Release).empty());
  EXPECT_FALSE(log.contains("Couldn't"));
  *instanceData = nullptr;
}

TEST_F(CompositionContexts, AReplacedNodesMappedPortTakesTheOldSlotAndValue) {
  setUp(state(), standard);
  void *oldSlot = data("Sink__value");
  const Graph next = graphWithNewSink(FakeValueType);
  LogCapture log;
  runtime.setDiff(R"([{"replace": "Top/Sink", "with": "Top/NewSink", "ports": [{"map": "value", "to": "input"}]}])");
  cleanUp(state());
  EXPECT_TRUE(callsOf(Call::Release).empty());  // the mapped value is kept, nothing else of Sink has data
  clearCalls();
  setUp(state(), next);

  EXPECT_EQ(data("NewSink__input"), oldSlot);
  EXPECT_EQ(zemGetPortContextData(zemGetNodeContextPortContext(registry()->getNodeContext("Top", 3), 1)), oldSlot);
  EXPECT_EQ(valueInSlot(oldSlot)->number, 3);
  EXPECT_EQ(valuesSet(), (std::vector<std::string>{"Top:NewSink__count=4 FFFFT"}));
  EXPECT_FALSE(log.contains("Couldn't"));
  EXPECT_FALSE(log.contains("didn't take over"));
  EXPECT_EQ(liveValueCount(), 3u);
}

// {what the diff maps on to NewSink's input, its type} → the input's value after the set-up, and the message
struct MappingCase {
  const char *what;
  const char *diff;
  Type inputType;
  const char *message;
};

const MappingCase mappingCases[] = {
    // The old port has no carried-over data: the new port gets its initial value.
    {"a port that was never kept",
     R"([{"replace": "Top/Sink", "with": "Top/NewSink", "ports": [{"map": "missing", "to": "input"}]}])", FakeValueType,
     "Couldn't find data for carried-over port Top:NewSink__input"},
    // A value of another type must not be read as the new port's: it is released.
    {"a port of another type",
     R"([{"replace": "Top/Sink", "with": "Top/NewSink", "ports": [{"map": "value", "to": "input"}]}])", IntegerType,
     "Couldn't carry over port Top:Sink__value to NewSink__input"},
};

TEST_F(CompositionContexts, AMappedPortThatCannotTakeTheOldDataGetsItsInitialValue) {
  for (const MappingCase &test : mappingCases) {
    SCOPED_TRACE(test.what);
    const Graph next = graphWithNewSink(test.inputType);
    setUp(state(), standard);
    LogCapture log;
    replace(test.diff, next);

    void *input = data("NewSink__input");
    ASSERT_NE(input, nullptr);
    EXPECT_FALSE(isSlotUnset(input, test.inputType));
    if (test.inputType == FakeValueType)
      EXPECT_EQ(valueInSlot(input)->number, 6);
    else
      EXPECT_EQ(integerInSlot(input), 6);
    EXPECT_EQ(valuesSet(), (std::vector<std::string>{"Top:NewSink__input=6 FFFFT", "Top:NewSink__count=4 FFFFT"}));
    EXPECT_TRUE(log.contains(test.message));
    // Source's, Inner's and (for a fake value) the input's: Sink's old value is gone.
    EXPECT_EQ(liveValueCount(), test.inputType == FakeValueType ? 3u : 2u);

    runtime.setDiff(nullptr);
    cleanUp(state());
    EXPECT_EQ(liveValueCount(), 0u);
  }
}

TEST_F(CompositionContexts, ANodeOrCompositionWithNothingToCarryOverIsCreated) {
  // A diff that mentions no node, with nothing kept from before: every node,
  // and the composition itself, would be carried over, and nothing is there.
  runtime.setDiff("[]");
  LogCapture log;
  setUp(state(), standard);

  for (uint64_t i = 0; i < 4; ++i) EXPECT_NE(registry()->getNodeContext("Top", i), nullptr) << i;
  NodeContext *composition = registry()->getCompositionContext("Top");
  ASSERT_NE(composition, nullptr);
  EXPECT_NE(zemGetNodeContextInstanceData(composition), nullptr);
  EXPECT_FALSE(zemGetNodeContextOutputEvent(composition, 0));
  EXPECT_EQ(valueInSlot(data("Sink__value"))->number, 3);
  EXPECT_EQ(integerInSlot(data("Source__count")), 7);
  EXPECT_EQ(valuesSet().size(), 6u);
  EXPECT_TRUE(log.contains("Couldn't find context for node Top:Source"));
}

TEST_F(CompositionContexts, WhatNoNodeOfTheReplacementTakesIsReleasedAtTheEndOfTheSetUp) {
  setUp(state(), standard);
  Graph next = standard;
  next.compositions[0].nodes.pop_back();  // Sink goes without a "remove"
  LogCapture log;
  replace(R"([{"add": "Top/Other"}])", next);

  ASSERT_EQ(callsOf(Call::Release).size(), 1u);
  EXPECT_EQ(callsOf(Call::Release)[0].typeIndex, FakeValueType);
  EXPECT_TRUE(log.contains("Releasing port Top:Sink__value, which the replacing composition didn't take over"));
  EXPECT_TRUE(log.contains("Freeing node Top:Sink, which the replacing composition didn't take over"));
  EXPECT_EQ(liveValueCount(), 2u);
  const std::string tables = printedTables();
  EXPECT_NE(tables.find("=== carried-over node contexts ===\n\n"), std::string::npos) << tables;
  EXPECT_NE(tables.find("=== carried-over cached ports ===\n\n"), std::string::npos) << tables;
}

TEST_F(CompositionContexts, APortThatAKeptNodeNoLongerHasIsReleasedAndItsSlotFreedOnce) {
  // Every node stays; Sink comes back without its data port "value".
  Graph next = standard;
  next.compositions[0].nodes[3].ports.pop_back();
  for (const char *diff : {"[]", "{broken"}) {
    SCOPED_TRACE(diff);
    setUp(state(), standard);
    NodeContext *sink = registry()->getNodeContext("Top", 3);
    LogCapture log;
    replace(diff, next);

    EXPECT_EQ(registry()->getNodeContext("Top", 3), sink);
    ASSERT_EQ(callsOf(Call::Release).size(), 1u);
    EXPECT_EQ(callsOf(Call::Release)[0].typeIndex, FakeValueType);
    EXPECT_TRUE(log.contains("Releasing port Top:Sink__value, which the replacing composition didn't take over"));
    EXPECT_EQ(liveValueCount(), 2u);
    // The context lets go of the freed slot: its own clean-up frees nothing twice.
    EXPECT_EQ(zemGetPortContextData(zemGetNodeContextPortContext(sink, 1)), nullptr);

    runtime.setDiff(nullptr);
    cleanUp(state());
    EXPECT_EQ(liveValueCount(), 0u);
  }
}

TEST_F(CompositionContexts, ADiffThatDoesNotParseCarriesEveryNodeOver) {
  setUp(state(), standard);
  NodeContext *sink = registry()->getNodeContext("Top", 3);
  LogCapture log;
  replace("{broken", standard);

  EXPECT_EQ(registry()->getNodeContext("Top", 3), sink);
  EXPECT_TRUE(callsOf(Call::Create).empty());
  EXPECT_TRUE(callsOf(Call::SetValue).empty());
  size_t parseMessages = 0;
  for (const std::string &line : log.lines())
    parseMessages += line.find("Couldn't parse the composition diff") != std::string::npos;
  EXPECT_EQ(parseMessages, 2u * 5u);  // five nodes, two walks
}

}  // namespace
