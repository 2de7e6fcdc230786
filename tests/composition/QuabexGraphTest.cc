// The composition's tables held to the graph as specified: nodes, classes and
// their ports, initial values, claims, chains, data-only updates, the order
// of the stateful nodes and the published ports; and the properties that the
// engine relies on (cables from lower to higher index, chains that run every
// node after the nodes feeding it).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "composition/QuabexGraph.h"
#include "composition/QuabexValues.h"

namespace {

using namespace Quabex;

// Renders a class's ports in port order as one line, so that a single string comparison covers
// names, order, types and directions. For zem.math.round it gives "refresh event, real 1, rounded
// 5 out".
std::string describePorts(const NodeClass &nodeClass) {
  std::string text;
  for (const PortSpec &port : nodeClass.ports) {
    if (!text.empty()) text += ", ";
    text += port.name;
    // Event ports get a word in place of a number, so the expected texts do not depend on the
    // value of eventType.
    text += port.type == eventType ? " event" : " " + std::to_string(port.type);
    if (port.isOutput) text += " out";
  }
  return text;
}

// The position in this list is the node's index, which the later tests use as a bare number: 1 is
// PublishedInputs, 12 ResizeImage, 25 PublishedOutputs. Inserting or moving a node therefore means
// renumbering the expected claims, chains, stateful order and data-only updates too.
TEST(QuabexGraph, NodesAndTheirClassesAreThoseOfTheGraph) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"PublishedInputsTrigger", "zem.event.spinOffEvent2"},
      {"PublishedInputs",
       "zem.in.5.image.time.BlurRadius.BlurQuality.ImageScale.ZemImage.ZemReal.ZemReal.ZemReal.ZemReal"},
      {"GetImageSize", "zem.image.get.size"},
      {"ConvertIntegerToRealNumber", "zem.type.integer.real"},
      {"ConvertIntegerToRealNumber2", "zem.type.integer.real"},
      {"MakeList", "zem.list.make.2.ZemReal"},
      {"Multiply", "zem.math.multiply.ZemReal"},
      {"Round", "zem.math.round"},
      {"MakeList2", "zem.list.make.2.ZemReal"},
      {"ManuallyFirableTrigger", "zem.event.spinOffEvent2"},
      {"Multiply2", "zem.math.multiply.ZemReal"},
      {"Round2", "zem.math.round"},
      {"ResizeImage", "zem.image.resize"},
      {"ShareValue", "zem.data.share.ZemReal"},
      {"ShareValue5", "zem.data.share.ZemReal"},
      {"BlurImageDirectionally", "zem.image.blur.directional"},
      {"AdjustImageColors3", "zem.image.color.adjust"},
      {"BlurImageDirectionally3", "zem.image.blur.directional"},
      {"AdjustImageColors", "zem.image.color.adjust"},
      {"BlendImages", "zem.image.blend"},
      {"BlurImageDirectionally2", "zem.image.blur.directional"},
      {"AdjustImageColors2", "zem.image.color.adjust"},
      {"BlendImages2", "zem.image.blend"},
      {"BlendImages3", "zem.image.blend"},
      {"ResizeImage2", "zem.image.resize"},
      {"PublishedOutputs", "zem.out.1.outputImage.ZemImage"},
  };
  // Asserted, not just expected: the loop below reads nodes()[i] for each expected entry and would
  // run past the end of a shorter table.
  ASSERT_EQ(nodes().size(), expected.size());
  ASSERT_EQ(nodes().size(), nodeCount);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Cables, claims and chains name a node by its index and look it up as nodes()[index], which
    // finds the right node only while index and position agree.
    EXPECT_EQ(nodes()[i].index, i);
    EXPECT_EQ(nodes()[i].identifier, expected[i].first);
    EXPECT_EQ(nodes()[i].nodeClass->name, expected[i].second);
  }
}

TEST(QuabexGraph, EachClassHasItsPortsWithTheirTypeIndexes) {
  // Type indexes: 0 image, 1 real, 2 real list, 3 blur shape, 4 boolean,
  // 5 integer, 6 sizing mode, 7 blend mode.
  const std::map<std::string, std::string> expected = {
      {"zem.event.spinOffEvent2", "refresh event, fire event, spunOff event out"},
      {"zem.in.5.image.time.BlurRadius.BlurQuality.ImageScale.ZemImage.ZemReal.ZemReal.ZemReal.ZemReal",
       "refresh event, image 0, time 1, BlurRadius 1, BlurQuality 1, ImageScale 1, imageOut 0 out, timeOut 1 out, "
       "BlurRadiusOut 1 out, BlurQualityOut 1 out, ImageScaleOut 1 out"},
      {"zem.image.get.size", "refresh event, image 0, width 5 out, height 5 out"},
      {"zem.type.integer.real", "refresh event, integer 5, real 1 out"},
      {"zem.list.make.2.ZemReal", "refresh event, 1 1, 2 1, list 2 out"},
      {"zem.math.multiply.ZemReal", "refresh event, values 2, product 1 out"},
      {"zem.math.round", "refresh event, real 1, rounded 5 out"},
      {"zem.image.resize", "refresh event, image 0, sizingMode 6, width 5, height 5, resizedImage 0 out"},
      {"zem.data.share.ZemReal", "refresh event, value 1, sameValue 1 out"},
      {"zem.image.blur.directional",
       "refresh event, image 0, mask 0, shape 3, radius 1, angle 1, symmetric 4, expandBounds 4, quality 1, "
       "blurredImage 0 out"},
      {"zem.image.color.adjust",
       "refresh event, image 0, saturation 1, vibrance 1, hueShift 1, temperature 1, tint 1, contrast 1, "
       "brightness 1, exposure 1, gamma 1, adjustedImage 0 out"},
      {"zem.image.blend",
       "refresh event, background 0, foreground 0, blendMode 7, foregroundOpacity 1, replaceOpacity 4, blended 0 "
       "out"},
      {"zem.out.1.outputImage.ZemImage", "refresh event, outputImage 0, gather event"},
  };
  // The 26 nodes share 13 classes, so the test walks the nodes and collects the class names it
  // meets. The count at the end then shows up an expected class that no node uses, while at()
  // throws, and so fails the test, for a class that is not listed.
  std::set<std::string> seen;
  for (const Node &node : nodes()) {
    const NodeClass &nodeClass = *node.nodeClass;
    seen.insert(nodeClass.name);
    EXPECT_EQ(describePorts(nodeClass), expected.at(nodeClass.name));
    // The class function takes the data inputs, then the outputs, in port order.
    if (nodeClass.call) {
      // Events are left out of both counts. The directional blur has eight data inputs and one
      // output, so callInputCount has to be 8 and callSlotCount 9, although the class has ten
      // ports with its refresh.
      size_t inputs = 0, outputs = 0;
      for (const PortSpec &port : nodeClass.ports)
        if (port.type != eventType) ++(port.isOutput ? outputs : inputs);
      EXPECT_EQ(nodeClass.callInputCount, inputs) << nodeClass.name;
      EXPECT_EQ(nodeClass.callSlotCount, inputs + outputs) << nodeClass.name;
    }
  }
  EXPECT_EQ(seen.size(), expected.size());
}

// Checks the ports as each node holds them, where the class test above looks at the shared port
// specifications. The counts are listed by node index and add up to 155.
TEST(QuabexGraph, PortsAreTheGraphsHundredAndFiftyFiveWithUniqueIdentifiers) {
  const std::vector<size_t> portCounts = {3, 11, 4,  3,  3,  4,  3, 3,  4,  3, 3, 3, 6,
                                          3, 3,  10, 12, 10, 12, 7, 10, 12, 7, 7, 6, 3};
  std::set<std::string> identifiers;
  size_t total = 0;
  for (const Node &node : nodes()) {
    EXPECT_EQ(node.ports.size(), portCounts[node.index]) << node.identifier;
    EXPECT_EQ(node.ports[0].spec->name, std::string("refresh"));
    for (const Port &port : node.ports) {
      // An identifier is the node's identifier, two underscores and the port's name, as in
      // Round__real. The expected initial values and the published ports below are keyed by this
      // form.
      EXPECT_EQ(port.identifier, std::string(node.identifier) + "__" + port.spec->name);
      identifiers.insert(port.identifier);
      ++total;
    }
  }
  EXPECT_EQ(total, 155u);
  // A set drops repeats, so reaching the same 155 as the running total means that no two ports
  // share an identifier.
  EXPECT_EQ(identifiers.size(), 155u);
}

// Initial values are compared as text, so their spelling counts: "0.0" is not "0", and the
// enumeration values keep their quotation marks inside the string.
TEST(QuabexGraph, InitialValuesAreThoseOfTheNodeTable) {
  const std::map<std::string, std::string> expected = {
      {"ConvertIntegerToRealNumber__integer", "0"},
      {"ConvertIntegerToRealNumber2__integer", "0"},
      {"MakeList__2", "1"},
      {"MakeList2__2", "1"},
      {"Round__real", "0.0"},
      {"Round2__real", "0.0"},
      {"ResizeImage__sizingMode", "\"fit\""},
      {"ResizeImage__width", "640"},
      {"ResizeImage__height", "480"},
      {"ResizeImage2__sizingMode", "\"stretch\""},
      {"ResizeImage2__width", "640"},
      {"ResizeImage2__height", "480"},
      {"ShareValue__value", "0.5"},
      {"ShareValue5__value", "5"},
      {"BlendImages__blendMode", "\"normal\""},
      {"BlendImages__foregroundOpacity", "0.5"},
      {"BlendImages__replaceOpacity", "true"},
      {"BlendImages2__blendMode", "\"normal\""},
      {"BlendImages2__foregroundOpacity", "0.5"},
      {"BlendImages2__replaceOpacity", "true"},
      {"BlendImages3__blendMode", "\"screen\""},
      {"BlendImages3__foregroundOpacity", "0.5"},
      {"BlendImages3__replaceOpacity", "false"},
  };
  std::map<std::string, std::string> blurs, adjustments, others;
  for (const Node &node : nodes())
    for (const Port &port : node.ports) {
      // An empty text means that the port has no initial value. The pointer is read without a null
      // check, so every port must carry a string, even if an empty one.
      if (!*port.initialValue) continue;
      // The class name picks one of three maps, and the chosen map itself is assigned to. Blurs
      // and adjustments are kept apart because their nodes repeat nearly the same values, which
      // are checked by pattern below and not listed one by one.
      const std::string name = node.nodeClass->name;
      (name == "zem.image.blur.directional" ? blurs
       : name == "zem.image.color.adjust"   ? adjustments
                                            : others)[port.identifier] = port.initialValue;
    }
  // Comparing whole maps works both ways: a missing value fails, and so does an initial value on a
  // port that the table does not name.
  EXPECT_EQ(others, expected);

  // The blurs differ in their angle only, the adjustments in temperature and tint.
  for (const auto &[node, angle] : std::map<std::string, std::string>{
           {"BlurImageDirectionally", "40"}, {"BlurImageDirectionally3", "300"}, {"BlurImageDirectionally2", "160"}}) {
    const std::map<std::string, std::string> blur = {{"shape", "\"gaussian\""}, {"radius", "4"},
                                                     {"angle", angle},          {"symmetric", "true"},
                                                     {"expandBounds", "false"}, {"quality", "1"}};
    // Indexing with [] adds an empty text for a port that had no value, so a missing one shows as
    // a failed comparison that names the node and port, not as an exception.
    for (const auto &[port, value] : blur) EXPECT_EQ(blurs[node + "__" + port], value) << node << " " << port;
  }
  for (const auto &[node, temperatureAndTint] :
       std::map<std::string, std::pair<std::string, std::string>>{{"AdjustImageColors3", {"1", "1"}},
                                                                  {"AdjustImageColors", {"-1", "1"}},
                                                                  {"AdjustImageColors2", {"0", "-1"}}}) {
    const std::map<std::string, std::string> adjust = {{"saturation", "0"},
                                                       {"vibrance", "0"},
                                                       {"hueShift", "0"},
                                                       {"temperature", temperatureAndTint.first},
                                                       {"tint", temperatureAndTint.second},
                                                       {"contrast", "1"},
                                                       {"brightness", "0"},
                                                       {"exposure", "0"},
                                                       {"gamma", "1"}};
    for (const auto &[port, value] : adjust) EXPECT_EQ(adjustments[node + "__" + port], value) << node << " " << port;
  }
  // These totals catch values the loops above never ask for, such as one given to a blur's mask:
  // three blurs with six values make 18, three adjustments with nine make 27.
  EXPECT_EQ(blurs.size(), 18u);
  EXPECT_EQ(adjustments.size(), 27u);
}

// Each data type has a fixed slot width: 4 for the three enumerations and 8 for the rest, booleans
// included. Only image and real list slots are reference counted. Event ports hold no value, so
// they have neither a value type nor a data index.
TEST(QuabexGraph, SlotsHaveTheirTypesWidths) {
  for (const Node &node : nodes())
    for (const Port &port : node.ports) {
      const ValueType *type = valueType(port.spec->type);
      if (port.spec->type == eventType) {
        EXPECT_EQ(type, nullptr);
        EXPECT_EQ(port.dataIndex, noData);
        // The type is null for an event port, so the loop has to move on before the checks below
        // read through it.
        continue;
      }
      const bool isEnumeration =
          port.spec->type == blurShapeType || port.spec->type == sizingModeType || port.spec->type == blendModeType;
      EXPECT_EQ(type->slotSize, isEnumeration ? 4u : 8u) << port.identifier;
      EXPECT_EQ(type->isReferenceCounted, port.spec->type == imageType || port.spec->type == realListType);
    }
  // An index that stands for no type has to give null.
  EXPECT_EQ(valueType(9), nullptr);
}

// The stateful nodes are the eleven that work on image content: the first resize, 12, and
// everything from 15 to 24. GetImageSize, which only takes an image in, is not among them.
TEST(QuabexGraph, OnlyTheImageNodesAreStatefulAndInitAndFiniVisitThemInTheirOrder) {
  for (const Node &node : nodes())
    EXPECT_EQ(node.isStateful(), node.index == 12 || (node.index >= 15 && node.index <= 24)) << node.identifier;
  // Compared as a vector, so the order counts as well as the members. It follows neither the
  // indexes nor the flow of images: 18 comes before 17, which feeds it. Sorting the list would
  // break this test.
  EXPECT_EQ(statefulNodeOrder(), (std::vector<uint64_t>{18, 17, 21, 16, 12, 24, 22, 19, 20, 23, 15}));
  // The directional blur alone has nothing to finalise.
  for (uint64_t index : statefulNodeOrder())
    EXPECT_EQ(nodes()[index].nodeClass->instanceFini == nullptr,
              std::string(nodes()[index].nodeClass->name) == "zem.image.blur.directional");
}

// A cable is stored with the output port it leaves and names its target by node index and port
// index. The test follows each one to the input it reaches.
TEST(QuabexGraph, CablesJoinPortsOfOneTypeFromLowerToHigherNodes) {
  std::set<std::string> fedInputs;
  size_t cableCount = 0;
  for (const Node &node : nodes())
    for (const Port &port : node.ports)
      for (const Cable &cable : port.cables) {
        const Port &input = nodes()[cable.node].ports[cable.port];
        EXPECT_TRUE(port.spec->isOutput);
        EXPECT_FALSE(input.spec->isOutput) << input.identifier;
        EXPECT_EQ(input.spec->type, port.spec->type) << port.identifier << " -> " << input.identifier;
        // Strictly greater rules out a node feeding itself and any loop of cables, and makes the
        // index order one in which every node comes after its sources.
        EXPECT_GT(cable.node, node.index) << port.identifier;
        // The cable repeats its target's identifier beside the two indexes, so the two ways of
        // naming the port must be changed together.
        EXPECT_EQ(cable.identifier, input.identifier);
        // The insertion reports false if the input is already in the set, so an input can have one
        // source at most, while an output may lead to several inputs.
        EXPECT_TRUE(fedInputs.insert(input.identifier).second) << input.identifier << " is fed twice";
        ++cableCount;
      }
  EXPECT_EQ(cableCount, 38u);
}

// A node with several sources stands in several lists: ResizeImage, 12, is claimed by 1, 7 and 11.
// The lists are compared as vectors, so their ascending order matters too.
TEST(QuabexGraph, EachNodeClaimsTheNodesItsCablesLeadTo) {
  const std::map<uint64_t, std::vector<uint64_t>> expected = {
      {1, {2, 5, 8, 12, 13, 14}},
      {2, {3, 4, 24}},
      {3, {5}},
      {4, {8}},
      {5, {6}},
      {6, {7}},
      {7, {12}},
      {8, {10}},
      {10, {11}},
      {11, {12}},
      {12, {15, 17, 20, 23}},
      {13, {15, 17, 20}},
      {14, {15, 17, 20}},
      {15, {16}},
      {16, {19}},
      {17, {18}},
      {18, {19}},
      {19, {22}},
      {20, {21}},
      {21, {22}},
      {22, {23}},
      {23, {24}},
      {24, {25}},
  };
  for (const Node &node : nodes()) {
    const auto claims = expected.find(node.index);
    // Nodes 0, 9 and 25 have no entry above and must claim nothing: the two triggers and the
    // published outputs.
    EXPECT_EQ(node.claims, claims == expected.end() ? std::vector<uint64_t>{} : claims->second) << node.identifier;
  }
}

// In each row the first list holds node indexes, but the second and third hold chain positions:
// the upstream chains, then the chains it schedules. Chain 4, for example, runs nodes 8, 10 and
// 11, has chains 0 and 2 upstream and is scheduled by chain 0. Inserting a row shifts every later
// chain number in these lists.
TEST(QuabexGraph, ChainsAreThoseOfTheChainTable) {
  const std::vector<Chain> expected = {
      {{1}, {}, {1, 4, 5, 6, 7, 8}},
      {{2}, {0}, {2, 3, 15}},
      {{4}, {1}, {}},
      {{3}, {1}, {}},
      {{8, 10, 11}, {0, 2}, {}},
      {{5, 6, 7}, {0, 3}, {}},
      {{12}, {0, 4, 5}, {9, 10, 11, 14}},
      {{14}, {0}, {}},
      {{13}, {0}, {}},
      {{15, 16}, {6, 7, 8}, {12}},
      {{17, 18}, {6, 7, 8}, {}},
      {{20, 21}, {6, 7, 8}, {}},
      {{19}, {9, 10}, {13}},
      {{22}, {11, 12}, {}},
      {{23}, {6, 13}, {}},
      {{24}, {1, 14}, {16}},
      {{25}, {15}, {}},
  };
  ASSERT_EQ(chains().size(), expected.size());
  for (size_t c = 0; c < expected.size(); ++c) {
    EXPECT_EQ(chains()[c].nodes, expected[c].nodes) << "chain " << c;
    EXPECT_EQ(chains()[c].upstream, expected[c].upstream) << "chain " << c;
    EXPECT_EQ(chains()[c].schedules, expected[c].schedules) << "chain " << c;
  }
}

// What events rely on: every node but the triggers runs in exactly one chain;
// each chain but 0 is scheduled once, by one of its upstream chains; a node
// runs only after every node feeding it, and is claimed by one of them.
TEST(QuabexGraph, ChainsRunEveryNodeOnceAfterTheNodesFeedingIt) {
  // Filled by the first loop and read by the later checks, which need to know the chain each node
  // belongs to.
  std::map<uint64_t, size_t> chainOfNode;
  std::map<uint64_t, int> timesScheduled;
  for (size_t c = 0; c < chains().size(); ++c) {
    // The emplacement reports false if the node already belongs to a chain, which catches a node
    // listed twice, within one chain or across two.
    for (uint64_t node : chains()[c].nodes) EXPECT_TRUE(chainOfNode.emplace(node, c).second) << node;
    for (uint64_t next : chains()[c].schedules) {
      ++timesScheduled[next];
      const std::vector<uint64_t> &upstream = chains()[next].upstream;
      EXPECT_NE(std::find(upstream.begin(), upstream.end(), c), upstream.end()) << c << " schedules " << next;
    }
  }
  // The two triggers belong to no chain, which leaves 24 of the 26 nodes. Together with the check
  // for repeats above, the count shows that none of the others is left out.
  EXPECT_EQ(chainOfNode.size(), nodeCount - 2);
  EXPECT_FALSE(chainOfNode.count(publishedInputsTriggerNode) || chainOfNode.count(manuallyFirableTriggerNode));
  EXPECT_FALSE(timesScheduled.count(0));
  // A chain that nothing schedules reads as 0 here and fails, as does one scheduled twice. Chain 0
  // is left out, being the start.
  for (size_t c = 1; c < chains().size(); ++c) EXPECT_EQ(timesScheduled[c], 1) << "chain " << c;

  // Chains complete before a chain: the transitive closure of its upstream lists.
  std::vector<std::set<size_t>> before(chains().size());
  // One pass in ascending order is enough, because each upstream chain has a lower number and its
  // own set is already complete. Chain 4 lists 0 and 2, and takes 1 from the set of chain 2, so
  // its set becomes 0, 1 and 2.
  for (size_t c = 0; c < chains().size(); ++c)
    for (uint64_t up : chains()[c].upstream) {
      ASSERT_LT(up, c);  // the table lists chains after their upstream ones
      before[c].insert(up);
      before[c].insert(before[up].begin(), before[up].end());
    }
  for (const Node &node : nodes()) {
    for (uint64_t downstream : node.claims) {
      // at() throws for a node without a chain. The triggers are such nodes, but their claim lists
      // are empty, so they never get here.
      const size_t from = chainOfNode.at(node.index), to = chainOfNode.at(downstream);
      // Two nodes may share a chain, as 8 and 10 do in chain 4. Otherwise the claiming node's
      // chain must come earlier, directly or through others: 11 in chain 4 leads to 12 in chain 6,
      // which has 4 upstream.
      EXPECT_TRUE(from == to || before[to].count(from)) << node.identifier << " -> " << nodes()[downstream].identifier;
    }
  }
  std::set<uint64_t> claimed;
  for (const Node &node : nodes()) claimed.insert(node.claims.begin(), node.claims.end());
  for (const auto &[node, chain] : chainOfNode) {
    // No cable leads to the published inputs, so no node can claim them.
    if (node != publishedInputsNode) {
      EXPECT_TRUE(claimed.count(node)) << nodes()[node].identifier;
    }
  }
}

// An update claims nodes, runs its steps in order, each releasing some of the claims, and releases
// the rest at the end.
TEST(QuabexGraph, DataOnlyUpdatesStartAtThePublishedInputsAndTheListMakers) {
  ASSERT_EQ(dataOnlyUpdates().size(), 3u);
  const DataOnlyUpdate &inputs = *dataOnlyUpdate(publishedInputsNode);
  // These are the six nodes that the published inputs lead to, plus 6 and 10, which the list
  // makers 5 and 8 lead to.
  EXPECT_EQ(inputs.claims, (std::vector<uint64_t>{2, 5, 6, 8, 10, 12, 13, 14}));
  ASSERT_EQ(inputs.steps.size(), 3u);
  EXPECT_EQ(inputs.steps[0].node, publishedInputsNode);
  // The first step releases nothing. Each list maker then releases itself and the multiplication
  // after it, which leaves 2, 12, 13 and 14 for the end.
  EXPECT_EQ(inputs.steps[0].releases, std::vector<uint64_t>{});
  EXPECT_EQ(inputs.steps[1].node, makeList2Node);
  EXPECT_EQ(inputs.steps[1].releases, (std::vector<uint64_t>{8, 10}));
  EXPECT_EQ(inputs.steps[2].node, makeListNode);
  EXPECT_EQ(inputs.steps[2].releases, (std::vector<uint64_t>{5, 6}));
  EXPECT_EQ(inputs.releases, (std::vector<uint64_t>{2, 12, 13, 14}));
  for (auto [start, downstream] : std::vector<std::pair<uint64_t, uint64_t>>{{makeListNode, 6}, {makeList2Node, 10}}) {
    const DataOnlyUpdate &update = *dataOnlyUpdate(start);
    // An update that starts at a list maker claims only the multiplication it feeds: 6 for
    // MakeList, 10 for MakeList2. Its single step is the list maker itself.
    EXPECT_EQ(update.claims, std::vector<uint64_t>{downstream});
    ASSERT_EQ(update.steps.size(), 1u);
    EXPECT_EQ(update.steps[0].node, start);
    EXPECT_EQ(update.releases, std::vector<uint64_t>{downstream});
  }
  for (const Node &node : nodes())
    EXPECT_EQ(dataOnlyUpdate(node.index) != nullptr,
              node.index == publishedInputsNode || node.index == makeListNode || node.index == makeList2Node);
  // Every node that an update claims is released once.
  for (const DataOnlyUpdate &update : dataOnlyUpdates()) {
    // A multiset keeps repeats, so a node released twice differs from one released once, which a
    // set would hide. For the published inputs, 2, 12, 13 and 14 join 8 and 10, then 5 and 6, to
    // give the eight claimed nodes.
    std::multiset<uint64_t> released(update.releases.begin(), update.releases.end());
    for (const DataOnlyStep &step : update.steps) released.insert(step.releases.begin(), step.releases.end());
    EXPECT_EQ(released, std::multiset<uint64_t>(update.claims.begin(), update.claims.end()));
  }
}

// The published tables repeat names and identifiers from the node table, so each row is checked
// both against the expected text and against the port it points to.
TEST(QuabexGraph, PublishedPortsAreThoseOfThePublishedTables) {
  struct Row {
    std::string name, type, details, port, setUpValue;
  };
  const std::vector<Row> inputs = {
      {"image", "ZemImage", "{}", "PublishedInputs__image", ""},
      {"time", "ZemReal", "{}", "PublishedInputs__time", ""},
      {"BlurRadius", "ZemReal", "{\"default\":5,\"suggestedMin\":0,\"suggestedMax\":50}", "PublishedInputs__BlurRadius",
       "5"},
      {"BlurQuality", "ZemReal", "{\"default\":0.5}", "PublishedInputs__BlurQuality", "0.5"},
      {"ImageScale", "ZemReal", "{\"default\":1}", "PublishedInputs__ImageScale", "1"},
  };
  ASSERT_EQ(publishedInputs().size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const PublishedPort &port = publishedInputs()[i];
    EXPECT_EQ(port.name, inputs[i].name);
    EXPECT_EQ(port.typeName, inputs[i].type);
    EXPECT_EQ(port.details, inputs[i].details);
    EXPECT_EQ(port.portIdentifier, inputs[i].port);
    // The set-up value is a text of its own beside the default inside the details, so a new
    // default for BlurRadius has to be entered in both. The image and the time have neither.
    EXPECT_EQ(port.setUpValue, inputs[i].setUpValue);
    EXPECT_EQ(nodes()[publishedInputsNode].ports[port.port].identifier, inputs[i].port);
    // The addresses are compared, so the lookup must return the table's own entry and not a copy.
    EXPECT_EQ(findPublishedInput(inputs[i].name.c_str()), &port);
  }
  // The lookup is case sensitive and gives null both for an unknown name and for a null one.
  EXPECT_EQ(findPublishedInput("Image"), nullptr);
  EXPECT_EQ(findPublishedInput(nullptr), nullptr);
  ASSERT_EQ(publishedOutputs().size(), 1u);
  // These are C strings on both sides, so they need the string comparison; plain equality would
  // compare pointers.
  EXPECT_STREQ(publishedOutputs()[0].name, "outputImage");
  EXPECT_STREQ(publishedOutputs()[0].typeName, "ZemImage");
  EXPECT_STREQ(publishedOutputs()[0].details, "{}");
  // The published output refers to an input port of the last node, outputImage, whose value is
  // what the composition hands out.
  EXPECT_EQ(nodes()[publishedOutputsNode].ports[publishedOutputs()[0].port].identifier,
            publishedOutputs()[0].portIdentifier);
}

}  // namespace
