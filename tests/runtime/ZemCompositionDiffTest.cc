/*
 * Checks how a composition diff, a JSON array of add, remove and replace elements, answers what
 * happens to a node or port during a live change. Tables of diffs go through the node questions,
 * which may hand out a replacement element, and tables of such elements go through the port
 * questions, which read its port mapping. The remaining tests cover the conversion between
 * identifiers and paths, the ownership of the diff text and the C entry points that find the diff
 * through a composition state. Two ownership rules run through the tests: the diff takes over the
 * text it is given, and the caller must put back an element it receives.
 */
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <string.h>

#include <string>

#include "runtime/ZemCompositionDiff.h"
#include "tests/support/FakeRuntime.h"
#include "tests/support/LogCapture.h"

namespace {

// {diff text (null: none), composition, node} → {change, the element handed out, messages}
struct NodeCase {
  // Copied with strdup for each case, since the diff takes the text over.
  const char *diff;
  const char *composition;
  // Looked up as a path: composition "Top" and node "A" match "Top/A" in the diff.
  const char *node;
  ZemNodeChange change;
  const char *element;  // JSON of the replacement element handed out, or null for none
  const char *message;  // the one message logged, or null for none
};

// Shared by three rows: A matches the old side, B the new side, and C neither.
const char *const replaceAWithB = R"([{"replace": "Top/A", "with": "Top/B"}])";

// No diff at all means that the composition is starting or stopping, whereas a diff that cannot be
// used means unchanged, with one message. JSON "null" counts as unusable too, because json-c
// represents it by the same null pointer as a failed parse. Where an add meets a remove or a
// replace for the same node, the answer is added, whether the add stands first or last; the
// replace element is still handed out. Entries of the wrong shape inside an array are passed over
// without a message.
const NodeCase nodeCases[] = {
    {nullptr, "Top", "A", ZemNodeChangeStartingOrStopping, nullptr, nullptr},
    {"{not json", "Top", "A", ZemNodeChangeUnchanged, nullptr, "Couldn't parse the composition diff: {not json"},
    {"null", "Top", "A", ZemNodeChangeUnchanged, nullptr, "Couldn't parse the composition diff: null"},
    {R"([{"add": "Top/A"}])", "Top", "A", ZemNodeChangeAdded, nullptr, nullptr},
    {R"([{"remove": "Top/A"}])", "Top", "A", ZemNodeChangeRemoved, nullptr, nullptr},
    {R"([{"remove": "Top/A"}, {"add": "Top/A"}])", "Top", "A", ZemNodeChangeAdded, nullptr, nullptr},
    {replaceAWithB, "Top", "A", ZemNodeChangeReplaced, R"({"replace": "Top/A", "with": "Top/B"})", nullptr},
    {replaceAWithB, "Top", "B", ZemNodeChangeReplaced, R"({"replace": "Top/A", "with": "Top/B"})", nullptr},
    {replaceAWithB, "Top", "C", ZemNodeChangeUnchanged, nullptr, nullptr},
    {R"([{"add": "Top/A"}, {"replace": "Top/A", "with": "Top/B"}])", "Top", "A", ZemNodeChangeAdded,
     R"({"replace": "Top/A", "with": "Top/B"})", nullptr},
    {R"([{"replace": "Top/A", "with": "Top/A"}])", "Top", "A", ZemNodeChangeReplaced,
     R"({"replace": "Top/A", "with": "Top/A"})", nullptr},
    // Two replace elements: the later one is handed out, the earlier one's reference given back.
    {R"([{"replace": "Top/A", "n": 1}, {"with": "Top/A", "n": 2}])", "Top", "A", ZemNodeChangeReplaced,
     R"({"with": "Top/A", "n": 2})", nullptr},
    // Node paths of subcompositions, with runs of three and four underscores.
    {R"([{"add": "Top/Sub/A"}])", "Top__Sub", "A", ZemNodeChangeAdded, nullptr, nullptr},
    {R"([{"add": "Top/_Sub/A"}])", "Top___Sub", "A", ZemNodeChangeAdded, nullptr, nullptr},
    {R"([{"add": "Top//Sub/A"}])", "Top____Sub", "A", ZemNodeChangeAdded, nullptr, nullptr},
    {R"([{"add": "Top/Sub/A"}])", "Top", "A", ZemNodeChangeUnchanged, nullptr, nullptr},
    // Shapes that parse but are odd.
    {R"({"add": "Top/A"})", "Top", "A", ZemNodeChangeUnchanged, nullptr,
     R"(The composition diff is not an array: {"add": "Top/A"})"},
    {R"([null, 3, "Top/A", ["Top/A"], {"add": null}, {"remove": 5}])", "Top", "A", ZemNodeChangeUnchanged, nullptr,
     nullptr},
    {R"([{"replace": "Top/A", "ports": 7}])", "Top", "A", ZemNodeChangeReplaced, R"({"replace": "Top/A", "ports": 7})",
     nullptr},
};

TEST(CompositionDiff, FindNodeAnswersHandsOutTheElementAndLogs) {
  for (const NodeCase &test : nodeCases) {
    SCOPED_TRACE(std::string(test.diff ? test.diff : "(none)") + " " + test.composition + " " + test.node);
    ZemCompositionDiff diff;
    diff.setDiff(test.diff ? strdup(test.diff) : nullptr);
    // Starts after the diff is set, so it counts only the messages of findNode.
    LogCapture log;
    // Starts as null, so that a row without an element shows that nothing was written here.
    json_object *element = nullptr;
    EXPECT_EQ(diff.findNode(test.composition, test.node, &element), test.change);

    const std::vector<std::string> lines = log.lines();
    if (test.message) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(test.message), std::string::npos) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }

    if (!test.element) {
      EXPECT_EQ(element, nullptr);
      continue;
    }
    // A failed assertion leaves the whole test, so the remaining rows are not run.
    ASSERT_NE(element, nullptr);
    json_object *expected = json_tokener_parse(test.element);
    // Compares the JSON structure, so spacing and the order of keys in the table do not matter.
    EXPECT_TRUE(json_object_equal(element, expected)) << json_object_to_json_string(element);
    json_object_put(expected);
    // The caller holds the only reference: one put frees it.
    EXPECT_EQ(json_object_put(element), 1);
  }
}

TEST(CompositionDiff, NodeQuestionsFollowTheChange) {
  // A start or stop and a replacement answer yes to both questions, since the node on one side
  // goes and the one on the other comes. An unreadable diff answers no to both, so the node is
  // left as it is.
  struct {
    const char *diff;
    bool removedOrReplaced, addedOrReplaced;
  } const cases[] = {
      {nullptr, true, true},
      {"not json", false, false},
      {R"([{"add": "Top/A"}])", false, true},
      {R"([{"remove": "Top/A"}])", true, false},
      {R"([{"replace": "Top/A"}])", true, true},
      {R"([{"add": "Top/B"}])", false, false},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.diff ? test.diff : "(none)");
    ZemCompositionDiff diff;
    diff.setDiff(test.diff ? strdup(test.diff) : nullptr);
    LogCapture log;
    json_object *removalElement = nullptr, *additionElement = nullptr;
    EXPECT_EQ(diff.isNodeBeingRemovedOrReplaced("Top", "A", &removalElement), test.removedOrReplaced);
    EXPECT_EQ(diff.isNodeBeingAddedOrReplaced("Top", "A", &additionElement), test.addedOrReplaced);
    // Only the replace row hands out elements, one reference for each question. In the other rows
    // the pointers are still null, which json_object_put accepts.
    json_object_put(removalElement);
    json_object_put(additionElement);
    // Without a place for the element, the answer is the same and nothing is handed out.
    EXPECT_EQ(diff.isNodeBeingRemovedOrReplaced("Top", "A", nullptr), test.removedOrReplaced);
    EXPECT_EQ(diff.isNodeBeingAddedOrReplaced("Top", "A", nullptr), test.addedOrReplaced);
  }
}

// {element, port name} → the answers of the two port questions
struct PortCase {
  // Parsed afresh for each case and passed in place of the element that a node question would hand
  // out.
  const char *element;  // null: no element
  const char *portName;
  // True when the name is the "map" side of an entry, that is, a port of the old node.
  bool isBeingReplaced;
  // True when the name is the "to" side of an entry, that is, a port of the new node.
  bool isReplacingAnother;
  const char *oldNodeIdentifier;  // after isPortReplacingAnother, which starts from "Before"
  const char *oldPortIdentifier;  // after isPortReplacingAnother, which starts from "unchanged"
};

// One complete pair, then entries that lack "map" or "to", one that is no object, and one whose
// "map" is a number. Each must be survived without hiding the entries after it: "e" is found in
// the last.
const char *const mapping = R"({"replace": "Top/Old", "with": "Top/New",
                                "ports": [{"map": "a", "to": "b"}, {"to": "c"}, {"map": "d"}, 5, {"map": 1, "to": "e"}]})";

// The old node's name is the last part of the "replace" path, so "Top/Old" gives "Old", and it is
// filled in even when no port matches. For port "b" the old port is then "Old", two underscores
// and "a", which makes "Old__a". Without a usable "replace" the caller's own node name stays and
// becomes the prefix, as in "Before__a". A "ports" value that is not an array matches nothing.
const PortCase portCases[] = {
    {mapping, "a", true, false, "Old", "unchanged"},
    {mapping, "d", true, false, "Old", "unchanged"},
    {mapping, "b", false, true, "Old", "Old__a"},
    {mapping, "c", false, true, "Old", "Old__"},  // "to" without "map"
    {mapping, "e", false, true, "Old", "Old__"},  // a "map" that is no text
    {mapping, "z", false, false, "Old", "unchanged"},
    {nullptr, "a", false, false, "Before", "unchanged"},
    {R"({"ports": [{"map": "a", "to": "b"}]})", "b", false, true, "Before", "Before__a"},  // no "replace"
    {R"({"replace": "Top/Old", "ports": {"map": "a", "to": "b"}})", "b", false, false, "Old", "unchanged"},
    {R"({"replace": "Top/Old", "ports": null})", "a", false, false, "Old", "unchanged"},
    {R"({"replace": 3, "ports": [{"map": "a", "to": "b"}]})", "b", false, true, "Before", "Before__a"},
};

TEST(CompositionDiff, PortQuestionsReadTheReplacementElement) {
  for (const PortCase &test : portCases) {
    SCOPED_TRACE(std::string(test.element ? test.element : "(none)") + " port " + test.portName);
    json_object *element = test.element ? json_tokener_parse(test.element) : nullptr;
    // Catches a misspelt element in the table, which would otherwise parse to null and pass for
    // the case without one.
    ASSERT_EQ(element == nullptr, test.element == nullptr);
    EXPECT_EQ(ZemCompositionDiff::isPortBeingReplaced(test.portName, element), test.isBeingReplaced);
    // Recognisable starting values, which show whether each output was written or left alone.
    std::string oldNode = "Before", oldPort = "unchanged";
    EXPECT_EQ(ZemCompositionDiff::isPortReplacingAnother(test.portName, element, oldNode, oldPort),
              test.isReplacingAnother);
    EXPECT_EQ(oldNode, test.oldNodeIdentifier);
    EXPECT_EQ(oldPort, test.oldPortIdentifier);
    // The port questions only borrow the element, so its single reference is given back here.
    json_object_put(element);
  }
}

TEST(CompositionDiff, PathsAndIdentifiersConvert) {
  // Pairs of underscores become slashes from left to right. Three give a slash and a remaining
  // underscore, "Top/_Sub", and four give two slashes, "Top//Sub".
  struct {
    const char *composition, *node, *path;
  } const toPath[] = {
      {"Top", "ResizeImage", "Top/ResizeImage"},
      {"Top__Sub", "A", "Top/Sub/A"},
      {"Top___Sub", "A", "Top/_Sub/A"},
      {"Top____Sub", "A", "Top//Sub/A"},
      {"Top", "", "Top/"},
  };
  for (const auto &test : toPath)
    EXPECT_EQ(ZemCompositionDiff::convertIdentifierToPath(test.composition, test.node), test.path);

  // The split is at the last slash. The part before it keeps its slashes and is not turned back
  // into underscores, so this is no full inverse of the conversion above. A path without a slash
  // leaves both outputs as they were.
  struct {
    const char *path, *compositionPart, *node;
  } const toIdentifier[] = {
      {"Top/ResizeImage", "Top", "ResizeImage"},
      {"Top/Sub/A", "Top/Sub", "A"},
      {"Top/", "Top", ""},
      {"NoSlash", "kept", "kept"},
  };
  for (const auto &test : toIdentifier) {
    std::string compositionPart = "kept", node = "kept";
    ZemCompositionDiff::convertPathToIdentifier(test.path, compositionPart, node);
    EXPECT_EQ(compositionPart, test.compositionPart) << test.path;
    EXPECT_EQ(node, test.node) << test.path;
  }

  // The same double underscore that separates compositions joins a node and its port.
  EXPECT_EQ(ZemCompositionDiff::joinPortIdentifier("ResizeImage", "width"), "ResizeImage__width");
}

TEST(CompositionDiff, SettingTheTextItHoldsKeepsIt) {
  ZemCompositionDiff diff;
  char *text = strdup(R"([{"add": "Top/A"}])");
  diff.setDiff(text);
  // The same pointer again: a diff that freed its old text at every change would free the one it
  // is about to keep, and the search below would read freed memory.
  diff.setDiff(text);
  json_object *element = nullptr;
  EXPECT_EQ(diff.findNode("Top", "A", &element), ZemNodeChangeAdded);
  // Taking the diff away returns to the state in which every node counts as starting or stopping.
  diff.setDiff(nullptr);
  EXPECT_TRUE(diff.isCompositionStartingOrStopping());
}

TEST(CompositionDiff, EntryPointsUseTheStatesRuntimeAndComposition) {
  FakeRuntime runtime;
  json_object *element = nullptr;
  // A new runtime has no diff yet, so both questions are answered with yes.
  EXPECT_TRUE(zemIsNodeBeingAddedOrReplaced(runtime.topLevelState(), "A", &element));
  EXPECT_TRUE(zemIsNodeBeingRemovedOrReplaced(runtime.topLevelState(), "A", &element));

  // The entry points take the composition's name from the state, so node "A" is looked up as
  // "Top/A". The runtime's diff takes over the copied text.
  zemSetCompositionDiff(runtime.topLevelState(), strdup(R"([{"remove": "Top/A"}])"));
  EXPECT_FALSE(zemIsNodeBeingAddedOrReplaced(runtime.topLevelState(), "A", &element));
  EXPECT_TRUE(zemIsNodeBeingRemovedOrReplaced(runtime.topLevelState(), "A", &element));
  // Still null after all four questions, because neither a start nor a removal has a replacement
  // element.
  EXPECT_EQ(element, nullptr);

  // A state that reaches no runtime: a clear answer, and the handed-over text is not lost.
  LogCapture log;
  // A state whose runtime pointer is null; the questions answer no here, unlike for a runtime that
  // merely has no diff.
  ZemCompositionState orphan{nullptr, "Top"};
  zemSetCompositionDiff(&orphan, strdup("[]"));
  EXPECT_FALSE(zemIsNodeBeingAddedOrReplaced(&orphan, "A", &element));
  EXPECT_FALSE(zemIsNodeBeingRemovedOrReplaced(nullptr, "A", &element));
  EXPECT_TRUE(log.contains("reaches no runtime"));
}

}  // namespace
