/*
 * Tests the registry that turns composition, node and port names into indexes, metadata and calls
 * of the nodes' functions. Early tests fill a bare registry by hand, with nodes that have no
 * functions, and check how identifiers split, how the top-level identifier is found in a loaded
 * image, and what a failed look-up answers and logs. The last test builds a whole fake graph on a
 * fake runtime instead, sends port requests through the registry, and reads back from the fake
 * composition's call list which functions were reached and with which flags.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemRuntimeUtilities.h"
#include "runtime/ZemNodeRegistry.h"
#include "tests/support/FakeComposition.h"
#include "tests/support/FakeRuntime.h"
#include "tests/support/LogCapture.h"

// The variable that a composition exports for the registry to find by name
// (the braces make it a definition without a warning).
extern "C" {
__attribute__((visibility("default"))) const char *zemTopLevelCompositionIdentifier = "Top";
}

namespace {

using namespace FakeComposition;

// The node goes in before its ports, because a port whose node is not yet registered is dropped
// with a log line. Port identifiers are built as node plus port name, so "A" and "x" give "A__x".
void registerNode(ZemNodeRegistry &registry, const char *c, const char *node, std::vector<const char *> portNames) {
  registry.addNodeMetadata(c, node, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (const char *name : portNames)
    registry.addPortMetadata(c, portIdentifier(node, name).c_str(), name, IntegerType, "");
}

// Reduces a pointer to a word, so that look-ups returning pointers fit the same string answers as
// the others.
std::string text(const void *pointer) { return pointer ? "set" : "null"; }

TEST(NodeRegistry, SplitsAndJoinsIdentifiers) {
  // The split is at the last "__". In "Node___port" that pair starts at the second underscore, so
  // the first one stays with the node: "Node_" and "port". Without a separator the whole text is
  // the first part and the second is empty.
  struct {
    const char *identifier, *first, *second;
  } const cases[] = {
      {"Top", "Top", ""},
      {"PublishedInputs__image", "PublishedInputs", "image"},
      {"Top__Sub__Inner", "Top__Sub", "Inner"},
      {"Node___port", "Node_", "port"},
      {"Node__", "Node", ""},
      {"", "", ""},
  };
  for (const auto &test : cases) {
    // Both outputs start with old text, so a split that leaves one of them unwritten is caught, as
    // for "Top", whose second part must become empty.
    std::string first = "old", second = "old";
    ZemNodeRegistry::splitCompositionIdentifier(test.identifier, first, second);
    EXPECT_EQ(first, test.first) << test.identifier;
    EXPECT_EQ(second, test.second) << test.identifier;
  }
  std::string whole = "Top__Sub", node;
  ZemNodeRegistry::splitCompositionIdentifier(whole, whole, node);  // an output may be the input
  EXPECT_EQ(whole, "Top");
  EXPECT_EQ(node, "Sub");
  EXPECT_EQ(ZemNodeRegistry::joinCompositionIdentifier("Top", "Sub"), "Top__Sub");
}

TEST(NodeRegistry, FindsTheTopLevelIdentifierInTheImage) {
  ZemNodeRegistry registry(nullptr);
  // A null path opens the running program itself, where the exported variable above lives. Closing
  // the handle does not unload the program, so what was found stays valid.
  void *image = dlopen(nullptr, RTLD_NOW);
  registry.updateCompositionSymbols(image);
  dlclose(image);
  // EXPECT_EQ on two char pointers compares addresses: an empty or null identifier must give the
  // very pointer that the variable holds.
  EXPECT_EQ(registry.defaultToTopLevelCompositionIdentifier(""), zemTopLevelCompositionIdentifier);
  EXPECT_EQ(registry.defaultToTopLevelCompositionIdentifier(nullptr), zemTopLevelCompositionIdentifier);
  EXPECT_STREQ(registry.defaultToTopLevelCompositionIdentifier("Top__Sub"), "Top__Sub");
}

TEST(NodeRegistry, AnImageWithoutTheTopLevelIdentifierFailsTheStart) {
  void *library = dlopen(ZEM_LIBRARY_WITHOUT_TOP_LEVEL_IDENTIFIER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  ZemNodeRegistry registry(nullptr);
  try {
    registry.updateCompositionSymbols(library);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &error) {
    const std::string message = error.what();
    const std::string prefix =
        "The composition couldn't be started because its zemTopLevelCompositionIdentifier variable couldn't be "
        "found : ";
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The next search begins after the prefix, because the prefix contains the variable's name
    // too.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_NE(message.find("zemTopLevelCompositionIdentifier", prefix.size()), std::string::npos)
        << "the loader's text: " << message;
  }
  dlclose(library);
}

// One look-up → its answer and the lines it logs.
struct LookUp {
  const char *what;
  std::function<std::string(const ZemNodeRegistry &)> ask;
  std::string answer;
  std::vector<std::string> messages;
};

TEST(NodeRegistry, LookUpsOfWhatIsMissingLogAndGiveEmptyAnswers) {
  ZemNodeRegistry registry(nullptr);
  void *image = dlopen(nullptr, RTLD_NOW);
  registry.updateCompositionSymbols(image);
  dlclose(image);
  // The nodes get the indexes 0, 1 and 2 in order of registration, so 3 is the first index past
  // the end.
  registerNode(registry, "Top", "A", {"x"});
  registerNode(registry, "Top", "B", {"x", "y"});
  registerNode(registry, "Top", "A", {"z"});  // a second "A": look-ups find the first
  const uint64_t top = ZemNodeRegistry::topLevelCompositionIndex;
  const uint64_t hashOfNone = ZemRuntimeUtilities::hash("None");

  // Failures chain: a look-up that relies on another one logs the inner failure first and goes on
  // with its empty answer. For the context at index 3, the identifier fails first, so the second
  // message names "Top:" with nothing after it. Null names are printed as empty text, and a "%s%n"
  // in a name must come out unchanged.
  const LookUp lookUps[] = {
      {"identifier of node 1", [](auto &r) { return r.getNodeIdentifierForIndex("Top", 1); }, "B", {}},
      {"identifier of the composition", [&](auto &r) { return r.getNodeIdentifierForIndex("Top", top); }, "", {}},
      {"identifier past the end",
       [](auto &r) { return r.getNodeIdentifierForIndex("Top", 3); },
       "",
       {"Couldn't find identifier for node Top:3"}},
      {"identifier in an unknown composition",
       [](auto &r) { return r.getNodeIdentifierForIndex("Other", 0); },
       "",
       {"Couldn't find identifier for node Other:0"}},
      {"identifier, null composition", [](auto &r) { return r.getNodeIdentifierForIndex(nullptr, 0); }, "A", {}},
      {"index of B", [](auto &r) { return std::to_string(r.getNodeIndexForIdentifier("Top", "B")); }, "1", {}},
      {"index of the first A",
       [](auto &r) { return std::to_string(r.getNodeIndexForIdentifier("Top", "A")); },
       "0",
       {}},
      {"index of the empty identifier",
       [](auto &r) { return std::to_string(r.getNodeIndexForIdentifier("Top", "")); },
       std::to_string(top),
       {}},
      {"index of an unknown node",
       [](auto &r) { return std::to_string(r.getNodeIndexForIdentifier("Top", "Z")); },
       std::to_string(ZemNodeRegistry::invalidCompositionIndex),
       {"Couldn't find index for node Top:Z"}},
      {"index of a null node",
       [](auto &r) { return std::to_string(r.getNodeIndexForIdentifier("Top", nullptr)); },
       std::to_string(ZemNodeRegistry::invalidCompositionIndex),
       {"Couldn't find index for node Top:"}},
      {"metadata of B__y", [](auto &r) { return r.getNodeMetadataForPort("Top", "B__y")->identifier; }, "B", {}},
      {"metadata of an unknown node's port",
       [](auto &r) { return text(r.getNodeMetadataForPort("Top", "Z__x")); },
       "null",
       {"Couldn't find node metadata for port Top:Z__x"}},
      {"metadata of a null port",
       [](auto &r) { return text(r.getNodeMetadataForPort("Top", nullptr)); },
       "null",
       {"Couldn't find node metadata for port Top:"}},
      {"composition of an unknown hash",
       [&](auto &r) { return r.getCompositionIdentifierForHash(hashOfNone); },
       "",
       {"Couldn't find composition identifier for hash " + std::to_string(hashOfNone)}},
      {"context of a node without one",
       [](auto &r) { return text(r.getNodeContext("Top", 1)); },
       "null",
       {"Couldn't find context for node Top:B"}},
      {"context past the end",
       [](auto &r) { return text(r.getNodeContext("Top", 3)); },
       "null",
       {"Couldn't find identifier for node Top:3", "Couldn't find context for node Top:"}},
      {"context of an unknown subcomposition",
       [](auto &r) { return text(r.getCompositionContext("Top__Z")); },
       "null",
       {"Couldn't find index for node Top:Z",
        "Couldn't find identifier for node Top:" + std::to_string(ZemNodeRegistry::invalidCompositionIndex),
        "Couldn't find context for node Top:"}},
      {"data of an uncached port",
       [](auto &r) { return text(r.getDataForPort("Top", "A__x")); },
       "null",
       {"Couldn't find data for port Top:A__x"}},
      {"semaphore of an uncached port",
       [](auto &r) { return text(r.getNodeSemaphoreForPort("Top", "A__x")); },
       "null",
       {"Couldn't find node semaphore for port Top:A__x"}},
      {"node index of an uncached port",
       [](auto &r) { return std::to_string(r.getNodeIndexForPort("Top", "A__x")); },
       "0",
       {"Couldn't find node index for port Top:A__x"}},
      {"data of a port named like a format",
       [](auto &r) { return text(r.getDataForPort("Top", "%s%n")); },
       "null",
       {"Couldn't find data for port Top:%s%n"}},
      {"type index of a null port",
       [](auto &r) { return std::to_string(r.getTypeIndexForPort("Top", nullptr)); },
       "0",
       {"Couldn't find type index for port Top:"}},
  };
  for (const LookUp &lookUp : lookUps) {
    SCOPED_TRACE(lookUp.what);
    LogCapture log;
    EXPECT_EQ(lookUp.ask(registry), lookUp.answer);
    const std::vector<std::string> lines = log.lines();
    // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(lines.size(), lookUp.messages.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string &line = lines[i], &message = lookUp.messages[i];
      // Compares the end of the line with the message, so whatever the log puts in front is left
      // open. A line of 60 characters and a message of 40 are compared from position 20; a line
      // shorter than its message is compared from 0 and fails.
      EXPECT_EQ(line.compare(line.size() - std::min(line.size(), message.size()), message.size(), message), 0) << line;
    }
  }
}

TEST(NodeRegistry, APortOfANodeRegisteredNowhereIsDropped) {
  ZemNodeRegistry registry(nullptr);
  LogCapture log;
  registry.addPortMetadata("Top", "A__x", "x", 0, "");
  EXPECT_TRUE(log.contains("Couldn't find a node for port Top:A__x"));
  EXPECT_EQ(registry.getNodeMetadataForPort("Top", "A__x"), nullptr);
}

TEST(NodeRegistry, PortRequestsCallTheNodesFunctionsInTheirThreadSafeForms) {
  FakeRuntime runtime;
  const Graph graph = standardGraph();
  setUp(runtime.topLevelState(), graph);
  ZemNodeRegistry *registry = runtime.registry();
  ZemCompositionState *state = runtime.topLevelState();
  // Forgets the calls made while the graph was set up, so that the list below holds just the
  // requests of this test.
  clearCalls();

  registry->setPortValue(state, "Source__value", "8");
  char *value = registry->getPortValue(state, "Source__value", false);
  char *interprocess = registry->getPortValue(state, "Source__value", true);
  char *summary = registry->getPortSummary(state, "Source__value");
  registry->fireTriggerPortEvent(state, "Trigger__spunOff");
  EXPECT_STREQ(value, "8");
  EXPECT_STREQ(interprocess, "8");
  EXPECT_STREQ(summary, "fake 8");
  // The registry hands over the texts it returns; the caller frees them.
  free(value);
  free(interprocess);
  free(summary);

  const std::vector<Call> made = calls();
  ASSERT_EQ(made.size(), 5u);
  EXPECT_EQ(made[0].kind, Call::SetValue);
  // The flags record the arguments each function was called with. The digit tells the three reads
  // apart: 1 for the plain value, 2 for the interprocess one, 0 for the summary, which goes
  // through a get as well.
  EXPECT_EQ(made[0].flags, "TTTTT");
  EXPECT_EQ(made[0].value, "8");
  EXPECT_EQ(made[1].flags, "1T");
  EXPECT_EQ(made[2].flags, "2T");
  EXPECT_EQ(made[3].flags, "0T");
  EXPECT_EQ(made[4].kind, Call::Fire);
  EXPECT_EQ(made[4].port, "Trigger__spunOff");

  // A port whose node is not registered: one message, no call, no text.
  clearCalls();
  LogCapture log;
  registry->setPortValue(state, "Nowhere__value", "1");
  EXPECT_EQ(registry->getPortValue(state, "Nowhere__value", false), nullptr);
  EXPECT_EQ(registry->getPortSummary(state, nullptr), nullptr);
  registry->fireTriggerPortEvent(state, "Nowhere__fire");
  EXPECT_TRUE(calls().empty());
  // Four requests, the one with a null port included, give one line each.
  EXPECT_EQ(log.lines().size(), 4u);
  EXPECT_TRUE(log.contains("Couldn't find node metadata for port Top:Nowhere__value"));

  // The values are counted after the clean-up, which has to release those the graph still held.
  cleanUp(state);
  EXPECT_EQ(liveValueCount(), 0u);
}

}  // namespace
