/*
 * Describes the composition as constant tables: node classes, nodes, cables, the chains an event
 * runs, the data-only updates and the published ports. The first call to nodes() joins the class,
 * node and cable tables into Node records, resolving port names to indices and aborting on a name
 * that does not resolve. Chains, data-only updates and the order of stateful nodes are not derived
 * from the cables: they are written as literal node indices and have to be changed along with the
 * node and cable tables. The accessors return function-local statics that are built on first use
 * and not modified afterwards, so event workers read them without a lock.
 */
#include "composition/QuabexGraph.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "composition/QuabexClassCall.h"
#include "node/zem.data.share.ZemReal.h"
#include "node/zem.image.blend.h"
#include "node/zem.image.blur.directional.h"
#include "node/zem.image.color.adjust.h"
#include "node/zem.image.get.size.h"
#include "node/zem.image.resize.h"
#include "node/zem.in.5.image.time.BlurRadius.BlurQuality.ImageScale.ZemImage.ZemReal.ZemReal.ZemReal.ZemReal.h"
#include "node/zem.list.make.2.ZemReal.h"
#include "node/zem.math.multiply.ZemReal.h"
#include "node/zem.math.round.h"
#include "node/zem.type.integer.real.h"

namespace Quabex {
namespace {

// ---- Class calls that pass event flags

template <typename T>
T &slot(void *const *slots, size_t index) {
  // The slots are untyped and the cast is unchecked: T has to be the type of the data port at that
  // index.
  return *static_cast<T *>(slots[index]);
}

// Data ports: 0 image .. 4 ImageScale, 5 imageOut .. 9 ImageScaleOut.
void callPublishedInputs(void **, void *const *s, bool *e) {
  // Slots and event flags share one index, the data port's, which leaves out event ports: image is
  // port 1 of the class but slot 0 and flag 0. Inputs go by value, outputs and their flags by
  // address so that the class can write them. The unnamed first parameter is for instance data,
  // which this class does not have.
  zem_in_5_image_time_BlurRadius_BlurQuality_ImageScale_ZemImage_ZemReal_ZemReal_ZemReal_ZemReal__nodeEvent(
      slot<ZemImage>(s, 0), e[0], slot<ZemReal>(s, 1), e[1], slot<ZemReal>(s, 2), e[2], slot<ZemReal>(s, 3), e[3],
      slot<ZemReal>(s, 4), e[4], &slot<ZemImage>(s, 5), &e[5], &slot<ZemReal>(s, 6), &e[6], &slot<ZemReal>(s, 7), &e[7],
      &slot<ZemReal>(s, 8), &e[8], &slot<ZemReal>(s, 9), &e[9]);
}

// Data ports: 0 "1", 1 "2", 2 list.
void callMakeList(void **, void *const *s, bool *e) {
  zem_list_make_2_ZemReal__nodeEvent(slot<ZemReal>(s, 0), e[0], slot<ZemReal>(s, 1), e[1], &slot<ZemList_ZemReal>(s, 2),
                                     &e[2]);
}

// ---- Node classes

const PortSpec refresh{"refresh", eventType, false};

// The argument order here is that of PortSpec's fields, with the direction as the last one.
PortSpec in(const char *name, TypeIndex type) { return {name, type, false}; }
PortSpec out(const char *name, TypeIndex type) { return {name, type, true}; }

// Makes a class without instance data. The function is a template argument, so each class gets its
// own plain function pointer as its call. The inputs argument counts data inputs only, without
// refresh, and the slot count is taken from the function's signature.
template <auto function, size_t inputs>
NodeClass stateless(const char *name, std::vector<PortSpec> ports, Behaviour behaviour = Behaviour::classFunction) {
  return {name, std::move(ports), behaviour, statelessCall<function, inputs>, inputs, slotCount(function)};
}

// As stateless(), with an init function that makes the instance data and a fini function that
// receives its address. fini may be null, as for the blur class.
template <auto function, size_t inputs>
NodeClass stateful(const char *name, std::vector<PortSpec> ports, void *(*init)(void), void (*fini)(void **)) {
  return {name,
          std::move(ports),
          Behaviour::classFunction,
          statefulCall<function, inputs>,
          inputs,
          slotCount(function),
          init,
          fini};
}

// Port order is part of each class's contract. A port's place in the list is its port index, and
// its place among the non-event ports is its slot, so data ports must follow the parameter order
// of the class function, inputs before outputs.
struct Classes {
  // Has event ports only, hence no data slots and no class call; trigger workers act for it.
  NodeClass spinOff{
      "zem.event.spinOffEvent2", {refresh, in("fire", eventType), out("spunOff", eventType)}, Behaviour::trigger};
  // The 5 and 10 are the data inputs and all data ports; they have to agree with the slot numbers
  // used in callPublishedInputs().
  NodeClass publishedInputs{
      "zem.in.5.image.time.BlurRadius.BlurQuality.ImageScale.ZemImage.ZemReal.ZemReal.ZemReal.ZemReal",
      {refresh, in("image", imageType), in("time", realType), in("BlurRadius", realType), in("BlurQuality", realType),
       in("ImageScale", realType), out("imageOut", imageType), out("timeOut", realType), out("BlurRadiusOut", realType),
       out("BlurQualityOut", realType), out("ImageScaleOut", realType)},
      Behaviour::publishedInputs,
      callPublishedInputs,
      5,
      10};
  NodeClass getSize = stateless<zem_image_get_size__nodeEvent, 1>(
      "zem.image.get.size", {refresh, in("image", imageType), out("width", integerType), out("height", integerType)});
  NodeClass integerToReal = stateless<zem_type_integer_real__nodeEvent, 1>(
      "zem.type.integer.real", {refresh, in("integer", integerType), out("real", realType)});
  // Needs its own call because the class function takes event flags along with the values. Two
  // data inputs and the list make three slots.
  NodeClass makeList{"zem.list.make.2.ZemReal",
                     {refresh, in("1", realType), in("2", realType), out("list", realListType)},
                     Behaviour::makeList,
                     callMakeList,
                     2,
                     3};
  NodeClass multiply = stateless<zem_math_multiply_ZemReal__nodeEvent, 1>(
      "zem.math.multiply.ZemReal", {refresh, in("values", realListType), out("product", realType)});
  NodeClass round = stateless<zem_math_round__nodeEvent, 1>(
      "zem.math.round", {refresh, in("real", realType), out("rounded", integerType)});
  NodeClass resize = stateful<zem_image_resize__nodeInstanceEvent, 4>(
      "zem.image.resize",
      {refresh, in("image", imageType), in("sizingMode", sizingModeType), in("width", integerType),
       in("height", integerType), out("resizedImage", imageType)},
      zem_image_resize__nodeInstanceInit, zem_image_resize__nodeInstanceFini);
  NodeClass share = stateless<zem_data_share_ZemReal__nodeEvent, 1>(
      "zem.data.share.ZemReal", {refresh, in("value", realType), out("sameValue", realType)});
  // No cable leads to mask and no node row gives it a value, so it keeps the empty initial value
  // in all three blur nodes.
  NodeClass blur = stateful<zem_image_blur_directional__nodeInstanceEvent, 8>(
      "zem.image.blur.directional",
      {refresh, in("image", imageType), in("mask", imageType), in("shape", blurShapeType), in("radius", realType),
       in("angle", realType), in("symmetric", booleanType), in("expandBounds", booleanType), in("quality", realType),
       out("blurredImage", imageType)},
      zem_image_blur_directional__nodeInstanceInit, nullptr);
  // The class with the most data ports, ten inputs and one output, so maxDataPorts has to be at
  // least 11.
  NodeClass adjust = stateful<zem_image_color_adjust__nodeInstanceEvent, 10>(
      "zem.image.color.adjust",
      {refresh, in("image", imageType), in("saturation", realType), in("vibrance", realType), in("hueShift", realType),
       in("temperature", realType), in("tint", realType), in("contrast", realType), in("brightness", realType),
       in("exposure", realType), in("gamma", realType), out("adjustedImage", imageType)},
      zem_image_color_adjust__nodeInstanceInit, zem_image_color_adjust__nodeInstanceFini);
  NodeClass blend = stateful<zem_image_blend__nodeInstanceEvent, 5>(
      "zem.image.blend",
      {refresh, in("background", imageType), in("foreground", imageType), in("blendMode", blendModeType),
       in("foregroundOpacity", realType), in("replaceOpacity", booleanType), out("blended", imageType)},
      zem_image_blend__nodeInstanceInit, zem_image_blend__nodeInstanceFini);
  // gather is an event port and takes no slot, which leaves outputImage as the only data port.
  // There is no class call: the node's behaviour says how it is run.
  NodeClass publishedOutputs{"zem.out.1.outputImage.ZemImage",
                             {refresh, in("outputImage", imageType), in("gather", eventType)},
                             Behaviour::publishedOutputs};
};

// Nodes and ports keep pointers into this object, so it has to live as long as they do.
const Classes &classes() {
  static const Classes made;
  return made;
}

// ---- The node table

struct InitialValue {
  // The port is named as in its class, without the node's prefix. The value is JSON text, which is
  // why enumeration values such as "gaussian" carry their own quotes.
  const char *port;
  const char *value;
};

struct NodeRow {
  const char *identifier;
  const NodeClass *nodeClass;
  std::vector<InitialValue> initialValues;
};

// The three blur nodes differ only in their angle. radius and quality are also fed by cables, so
// the values here are only what they start with.
std::vector<InitialValue> blurValues(const char *angle) {
  return {{"shape", "\"gaussian\""}, {"radius", "4"},           {"angle", angle},
          {"symmetric", "true"},     {"expandBounds", "false"}, {"quality", "1"}};
}

// The three adjust nodes differ only in temperature and tint; the other settings are the same for
// each.
std::vector<InitialValue> adjustValues(const char *temperature, const char *tint) {
  return {{"saturation", "0"},          {"vibrance", "0"}, {"hueShift", "0"},
          {"temperature", temperature}, {"tint", tint},    {"contrast", "1"},
          {"brightness", "0"},          {"exposure", "0"}, {"gamma", "1"}};
}

// A row's position is its node index, from 0 for PublishedInputsTrigger to 25 for
// PublishedOutputs. Each cable must lead to a later row, since claims are made in ascending index.
// Inserting or moving a row shifts the indices behind it, which chains(), dataOnlyUpdates(),
// statefulNodeOrder() and the named node constants all rely on.
std::vector<NodeRow> nodeRows() {
  const Classes &c = classes();
  const std::vector<InitialValue> halfNormal = {
      {"blendMode", "\"normal\""}, {"foregroundOpacity", "0.5"}, {"replaceOpacity", "true"}};
  return {
      {"PublishedInputsTrigger", &c.spinOff, {}},
      {"PublishedInputs", &c.publishedInputs, {}},
      {"GetImageSize", &c.getSize, {}},
      {"ConvertIntegerToRealNumber", &c.integerToReal, {{"integer", "0"}}},
      {"ConvertIntegerToRealNumber2", &c.integerToReal, {{"integer", "0"}}},
      {"MakeList", &c.makeList, {{"2", "1"}}},
      {"Multiply", &c.multiply, {}},
      {"Round", &c.round, {{"real", "0.0"}}},
      {"MakeList2", &c.makeList, {{"2", "1"}}},
      {"ManuallyFirableTrigger", &c.spinOff, {}},
      {"Multiply2", &c.multiply, {}},
      {"Round2", &c.round, {{"real", "0.0"}}},
      {"ResizeImage", &c.resize, {{"sizingMode", "\"fit\""}, {"width", "640"}, {"height", "480"}}},
      {"ShareValue", &c.share, {{"value", "0.5"}}},
      {"ShareValue5", &c.share, {{"value", "5"}}},
      {"BlurImageDirectionally", &c.blur, blurValues("40")},
      {"AdjustImageColors3", &c.adjust, adjustValues("1", "1")},
      {"BlurImageDirectionally3", &c.blur, blurValues("300")},
      {"AdjustImageColors", &c.adjust, adjustValues("-1", "1")},
      {"BlendImages", &c.blend, halfNormal},
      {"BlurImageDirectionally2", &c.blur, blurValues("160")},
      {"AdjustImageColors2", &c.adjust, adjustValues("0", "-1")},
      {"BlendImages2", &c.blend, halfNormal},
      {"BlendImages3",
       &c.blend,
       {{"blendMode", "\"screen\""}, {"foregroundOpacity", "0.5"}, {"replaceOpacity", "false"}}},
      {"ResizeImage2", &c.resize, {{"sizingMode", "\"stretch\""}, {"width", "640"}, {"height", "480"}}},
      {"PublishedOutputs", &c.publishedOutputs, {}},
  };
}

// ---- The cable table: each output port with the input ports it feeds, in
// the order transmissions write them. Outputs not listed have no cables.

struct CableRow {
  // Both sides are full port identifiers in the form portIdentifier() makes, and are looked up as
  // such.
  const char *output;
  std::vector<const char *> inputs;
};

// The image's width and ImageScale meet in MakeList and go through Multiply and Round to
// ResizeImage's width; the height takes the parallel path through MakeList2. GetImageSize also
// feeds ResizeImage2 directly, so the last resize gets the size of the incoming image. This vector
// is filled by a static initialiser, so nodes() must not be called from another file's static
// initialiser, which might run earlier.
const std::vector<CableRow> cableRows = {
    {"PublishedInputs__imageOut", {"ResizeImage__image", "GetImageSize__image"}},
    {"PublishedInputs__BlurRadiusOut", {"ShareValue5__value"}},
    {"PublishedInputs__BlurQualityOut", {"ShareValue__value"}},
    {"PublishedInputs__ImageScaleOut", {"MakeList2__2", "MakeList__2"}},
    {"GetImageSize__width", {"ConvertIntegerToRealNumber__integer", "ResizeImage2__width"}},
    {"GetImageSize__height", {"ResizeImage2__height", "ConvertIntegerToRealNumber2__integer"}},
    {"ConvertIntegerToRealNumber__real", {"MakeList__1"}},
    {"ConvertIntegerToRealNumber2__real", {"MakeList2__1"}},
    {"MakeList__list", {"Multiply__values"}},
    {"MakeList2__list", {"Multiply2__values"}},
    {"Multiply__product", {"Round__real"}},
    {"Multiply2__product", {"Round2__real"}},
    {"Round__rounded", {"ResizeImage__width"}},
    {"Round2__rounded", {"ResizeImage__height"}},
    {"ResizeImage__resizedImage",
     {"BlurImageDirectionally2__image", "BlurImageDirectionally3__image", "BlendImages3__foreground",
      "BlurImageDirectionally__image"}},
    {"ShareValue5__sameValue",
     {"BlurImageDirectionally__radius", "BlurImageDirectionally3__radius", "BlurImageDirectionally2__radius"}},
    {"ShareValue__sameValue",
     {"BlurImageDirectionally3__quality", "BlurImageDirectionally__quality", "BlurImageDirectionally2__quality"}},
    {"BlurImageDirectionally__blurredImage", {"AdjustImageColors3__image"}},
    {"BlurImageDirectionally3__blurredImage", {"AdjustImageColors__image"}},
    {"BlurImageDirectionally2__blurredImage", {"AdjustImageColors2__image"}},
    {"AdjustImageColors3__adjustedImage", {"BlendImages__background"}},
    {"AdjustImageColors__adjustedImage", {"BlendImages__foreground"}},
    {"AdjustImageColors2__adjustedImage", {"BlendImages2__foreground"}},
    {"BlendImages__blended", {"BlendImages2__background"}},
    {"BlendImages2__blended", {"BlendImages3__background"}},
    {"BlendImages3__blended", {"ResizeImage2__image"}},
    {"ResizeImage2__resizedImage", {"PublishedOutputs__outputImage"}},
};

// Ends the program on the first call to nodes(), so a mistake in the tables shows at once. As it
// does not return, callers go on as if the lookup had succeeded.
[[noreturn]] void tableFault(const char *what, const char *name) {
  fprintf(stderr, "Quabex: %s: %s\n", what, name);
  abort();
}

// Works in two passes: first all nodes with their ports, then the cables, which can only be
// resolved when the ports at both ends exist.
std::vector<Node> buildNodes() {
  std::vector<Node> built;
  // Port identifier to node index and port index.
  std::map<std::string, std::pair<uint64_t, uint64_t>> portByIdentifier;
  const std::vector<NodeRow> rows = nodeRows();
  built.reserve(rows.size());  // the cables point into the nodes' ports
  for (const NodeRow &row : rows) {
    // The size before the push is the index that this node will get.
    Node node{built.size(), row.identifier, row.nodeClass, {}, {}, {}, 0};
    for (const PortSpec &spec : row.nodeClass->ports) {
      Port port{portIdentifier(row.identifier, spec.name), &spec, "", {}, noData};
      // A port that the row does not mention keeps the empty text; if a port were listed twice,
      // the later value would win.
      for (const InitialValue &initial : row.initialValues)
        if (strcmp(initial.port, spec.name) == 0) port.initialValue = initial.value;
      // Numbers the data ports without gaps, skipping event ports. For ResizeImage, refresh gets
      // no index, image to height get 0 to 3 and resizedImage gets 4, which makes dataPortCount 5.
      if (spec.type != eventType) port.dataIndex = node.dataPortCount++;
      if (spec.isOutput) node.outputs.push_back(node.ports.size());
      // Has to come before the push: moving the port empties its identifier, and ports.size() is
      // this port's index only until then.
      portByIdentifier[port.identifier] = {node.index, node.ports.size()};
      node.ports.push_back(std::move(port));
    }
    if (node.dataPortCount > maxDataPorts) tableFault("too many data ports", row.identifier);
    // The loop above passes over a name that matches no port, so a misspelt one is caught here.
    for (const InitialValue &initial : row.initialValues)
      if (!portByIdentifier.count(portIdentifier(row.identifier, initial.port)))
        tableFault("initial value of an unknown port", initial.port);
    built.push_back(std::move(node));
  }
  for (const CableRow &row : cableRows) {
    const auto from = portByIdentifier.find(row.output);
    if (from == portByIdentifier.end()) tableFault("cable from an unknown port", row.output);
    Node &node = built[from->second.first];
    for (const char *input : row.inputs) {
      const auto to = portByIdentifier.find(input);
      if (to == portByIdentifier.end()) tableFault("cable to an unknown port", input);
      const Port &target = built[to->second.first].ports[to->second.second];
      // The cable keeps a pointer to the target's identifier text. That is possible because no
      // node or port is added after the first pass, and returning the outer vector leaves its
      // elements where they are.
      node.ports[from->second.second].cables.push_back(
          {to->second.first, to->second.second, target.identifier.c_str()});
      // Adds one entry per cable, so a node reached by several cables appears more than once until
      // the clean-up below.
      node.claims.push_back(to->second.first);
    }
    // The longest row is that of ResizeImage__resizedImage, so maxCables has to be at least 4.
    if (row.inputs.size() > maxCables) tableFault("too many cables", row.output);
  }
  // An event claims these nodes in list order, and ascending order is what keeps claims from
  // waiting in a cycle. GetImageSize's cables give 3, 24, 24, 4, which becomes 3, 4, 24. Sorting
  // comes first because std::unique only drops neighbouring duplicates.
  for (Node &node : built) {
    std::sort(node.claims.begin(), node.claims.end());
    node.claims.erase(std::unique(node.claims.begin(), node.claims.end()), node.claims.end());
  }
  return built;
}

}  // namespace

// For example, ResizeImage and width give ResizeImage__width. The cable and published-port tables
// spell out identifiers in this form.
std::string portIdentifier(const char *nodeIdentifier, const char *portName) {
  return std::string(nodeIdentifier) + "__" + portName;
}

const std::vector<Node> &nodes() {
  static const std::vector<Node> built = buildNodes();
  return built;
}

// Each row gives the chain's nodes in running order, the chains that feed its first node, and the
// chains it schedules when done. Chain 6 waits on 0, 4 and 5 because ResizeImage takes its image,
// height and width from them. Each chain but 0 is scheduled by exactly one other, so it runs once
// per event, and each node except the two triggers is in exactly one chain, which releases it. The
// worker array in QuabexEvents.cc is sized for these 17 rows.
const std::vector<Chain> &chains() {
  static const std::vector<Chain> table = {
      {{1}, {}, {1, 4, 5, 6, 7, 8}},       // 0: PublishedInputs, in the trigger worker
      {{2}, {0}, {2, 3, 15}},              // 1: GetImageSize
      {{4}, {1}, {}},                      // 2: ConvertIntegerToRealNumber2
      {{3}, {1}, {}},                      // 3: ConvertIntegerToRealNumber
      {{8, 10, 11}, {0, 2}, {}},           // 4: MakeList2, Multiply2, Round2
      {{5, 6, 7}, {0, 3}, {}},             // 5: MakeList, Multiply, Round
      {{12}, {0, 4, 5}, {9, 10, 11, 14}},  // 6: ResizeImage
      {{14}, {0}, {}},                     // 7: ShareValue5
      {{13}, {0}, {}},                     // 8: ShareValue
      {{15, 16}, {6, 7, 8}, {12}},         // 9: BlurImageDirectionally, AdjustImageColors3
      {{17, 18}, {6, 7, 8}, {}},           // 10: BlurImageDirectionally3, AdjustImageColors
      {{20, 21}, {6, 7, 8}, {}},           // 11: BlurImageDirectionally2, AdjustImageColors2
      {{19}, {9, 10}, {13}},               // 12: BlendImages
      {{22}, {11, 12}, {}},                // 13: BlendImages2
      {{23}, {6, 13}, {}},                 // 14: BlendImages3
      {{24}, {1, 14}, {16}},               // 15: ResizeImage2
      {{25}, {15}, {}},                    // 16: PublishedOutputs
  };
  return table;
}

// The first list of an entry holds the nodes the update reaches, in ascending order. From
// PublishedInputs, cables lead to 2, 5, 8, 12, 13 and 14, then through MakeList to 6 and MakeList2
// to 10. Each of these appears once more, either beside the node that transmits, as 8 and 10 do
// with MakeList2, or in the last list.
const std::vector<DataOnlyUpdate> &dataOnlyUpdates() {
  static const std::vector<DataOnlyUpdate> table = {
      {publishedInputsNode,
       {2, 5, 6, 8, 10, 12, 13, 14},
       {{publishedInputsNode, {}}, {makeList2Node, {8, 10}}, {makeListNode, {5, 6}}},
       {2, 12, 13, 14}},
      {makeListNode, {6}, {{makeListNode, {}}}, {6}},
      {makeList2Node, {10}, {{makeList2Node, {}}}, {10}},
  };
  return table;
}

// Null for a node that starts no data-only update, which is the case for all but three.
const DataOnlyUpdate *dataOnlyUpdate(uint64_t node) {
  for (const DataOnlyUpdate &update : dataOnlyUpdates())
    if (update.startingNode == node) return &update;
  return nullptr;
}

// Lists each node whose class has an init function exactly once: two resize, three blur, three
// adjust and three blend nodes. The order is neither that of the indices nor that of execution. A
// new stateful node has to be added here too, as nothing derives the list from the classes.
const std::vector<uint64_t> &statefulNodeOrder() {
  static const std::vector<uint64_t> order = {18, 17, 21, 16, 12, 24, 22, 19, 20, 23, 15};
  return order;
}

// The number is the port's index in its class, where refresh is 0, so image is 1 and ImageScale is
// 5. The last text is the value stored at set-up; it repeats the default in the details, so the
// two have to be changed together. image and time give none.
const std::vector<PublishedPort> &publishedInputs() {
  static const std::vector<PublishedPort> table = {
      {"image", "ZemImage", "{}", "PublishedInputs__image", 1},
      {"time", "ZemReal", "{}", "PublishedInputs__time", 2},
      {"BlurRadius", "ZemReal", "{\"default\":5,\"suggestedMin\":0,\"suggestedMax\":50}", "PublishedInputs__BlurRadius",
       3, "5"},
      {"BlurQuality", "ZemReal", "{\"default\":0.5}", "PublishedInputs__BlurQuality", 4, "0.5"},
      {"ImageScale", "ZemReal", "{\"default\":1}", "PublishedInputs__ImageScale", 5, "1"},
  };
  return table;
}

// Names the input port of the PublishedOutputs node where the result arrives. The number of rows
// is also passed on when the top-level context is initialised.
const std::vector<PublishedPort> &publishedOutputs() {
  static const std::vector<PublishedPort> table = {
      {"outputImage", "ZemImage", "{}", "PublishedOutputs__outputImage", 1},
  };
  return table;
}

// Matches the whole name, case included. Null means an unknown or null name; otherwise the pointer
// leads into the static table and stays valid.
const PublishedPort *findPublishedInput(const char *name) {
  if (!name) return nullptr;
  for (const PublishedPort &port : publishedInputs())
    if (strcmp(port.name, name) == 0) return &port;
  return nullptr;
}

}  // namespace Quabex
