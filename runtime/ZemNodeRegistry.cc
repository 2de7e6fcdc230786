/*
 * Records the nodes and ports of a composition and answers look-ups about them from tables keyed
 * by text, index or hash. Registration builds an ordered node list per composition, in which a
 * port joins the node added just before it, so the order of calls matters. Port requests cut the
 * node identifier out of the port identifier, find that node and call the function it was
 * registered with. Facts asked for by port come from separate caches instead, through one shared
 * helper. The free functions at the end find the registry from a state and forward to these
 * methods.
 */
#include "runtime/ZemNodeRegistry.h"

#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>

#include <stdexcept>

#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"
#include "platform/app/ZemRuntimeUtilities.h"
#include "runtime/ZemRuntimePersistentState.h"

namespace {

// Outside texts may be null (an empty frame of a control request): they are
// then found nowhere, and print as "".
const char *orEmpty(const char *text) { return text ? text : ""; }

// Gives null when the state has no persistent state, so each entry point below tests the result
// before using it.
ZemNodeRegistry *registryOf(ZemCompositionState *state) {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  return persistentState ? persistentState->getNodeRegistry() : nullptr;
}

const char *const indent = "  ";

}  // namespace

ZemNodeRegistry::ZemNodeRegistry(ZemRuntimePersistentState *persistentState) : persistentState(persistentState) {}

void ZemNodeRegistry::updateCompositionSymbols(void *handle) {
  // Clears any earlier error, so that the text read after a failed dlsym belongs to this call.
  dlerror();
  void *variable = dlsym(handle, "zemTopLevelCompositionIdentifier");
  if (!variable) {
    const char *error = dlerror();
    throw std::runtime_error(
        std::string("The composition couldn't be started because its zemTopLevelCompositionIdentifier "
                    "variable couldn't be found : ") +
        orEmpty(error));
  }
  // dlsym gives the address of the variable, so one dereference yields the text pointer. The text
  // is not copied, and the image that holds it must stay loaded while this registry uses it.
  topLevelCompositionIdentifier = *static_cast<const char *const *>(variable);
}

const char *ZemNodeRegistry::defaultToTopLevelCompositionIdentifier(const char *c) const {
  if (c && c[0]) return c;
  return orEmpty(topLevelCompositionIdentifier);
}

void ZemNodeRegistry::splitCompositionIdentifier(const std::string &identifier, std::string &firstPart,
                                                 std::string &secondPart) {
  // The last separator counts: "A__B__c" is cut at position 4 into "A__B" and "c", and "a___b" at
  // position 2 into "a_" and "b".
  const size_t separator = identifier.rfind("__");
  if (separator == std::string::npos) {
    // This order also works when identifier is secondPart itself: the text is copied out before it
    // is cleared.
    firstPart = identifier;
    secondPart.clear();
    return;
  }
  // Copy before assigning: identifier may be one of the outputs.
  const std::string whole = identifier;
  firstPart = whole.substr(0, separator);
  secondPart = whole.substr(separator + 2);
}

// splitCompositionIdentifier undoes this only if nodeIdentifier holds no "__": joining "A" and
// "b__c" gives "A__b__c", which splits into "A__b" and "c".
std::string ZemNodeRegistry::joinCompositionIdentifier(const std::string &parent, const std::string &nodeIdentifier) {
  return parent + "__" + nodeIdentifier;
}

// Run before a table search, because comparing a std::string key with a null pointer is undefined.
// The result is never null, even before updateCompositionSymbols.
const char *ZemNodeRegistry::compositionOrTopLevel(const char *c) const {
  // Unlike defaultToTopLevelCompositionIdentifier, "" stays "": only the
  // control link defaults an empty identifier.
  return c ? c : orEmpty(topLevelCompositionIdentifier);
}

// Uses c as it stands, so the caller must resolve null first. An unknown composition counts as
// having no nodes.
uint64_t ZemNodeRegistry::nodeCount(const char *c) const {
  auto nodes = nodeMetadata.find(c);
  return nodes == nodeMetadata.end() ? 0 : nodes->second.size();
}

void ZemNodeRegistry::addNodeMetadata(const char *c, const char *nodeIdentifier,
                                      ZemCompositionCreateContextForNodeFunction create,
                                      ZemCompositionSetPortValueFunction set, ZemCompositionGetPortValueFunction get,
                                      ZemCompositionFireTriggerPortEventFunction fire,
                                      ZemCompositionReleasePortDataFunction release) {
  c = compositionOrTopLevel(c);
  // The first node of a composition creates its list. The initialisers follow the field order of
  // NodeMetadata, with {} for the still empty port list. Growing the vector can move its elements,
  // which invalidates pointers that getNodeMetadataForPort gave out.
  nodeMetadata[c].push_back(NodeMetadata{orEmpty(nodeIdentifier), {}, create, set, get, fire, release});
}

void ZemNodeRegistry::addPortMetadata(const char *c, const char *portIdentifier, const char *portName,
                                      ZemCompositionTypeIndex typeIndex, const char *initialValue) {
  c = compositionOrTopLevel(c);
  auto nodes = nodeMetadata.find(c);
  // Using find instead of operator[] keeps a port without a node from creating an empty
  // composition entry.
  if (nodes == nodeMetadata.end() || nodes->second.empty()) {
    ZEM_LOG("Couldn't find a node for port %s:%s", c, orEmpty(portIdentifier));
    return;
  }
  // The port identifier is not compared with the node's, so a port registered out of turn would
  // join the wrong node.
  nodes->second.back().portMetadata.push_back(
      PortMetadata{orEmpty(portIdentifier), orEmpty(portName), typeIndex, orEmpty(initialValue)});
}

std::string ZemNodeRegistry::getNodeIdentifierForIndex(const char *c, uint64_t nodeIndex) const {
  c = compositionOrTopLevel(c);
  // Tested before the table, so the composition's own index is answered without a log line even
  // when no node is registered.
  if (nodeIndex == topLevelCompositionIndex) return "";
  auto nodes = nodeMetadata.find(c);
  if (nodes != nodeMetadata.end() && nodeIndex < nodes->second.size()) return nodes->second[nodeIndex].identifier;
  ZEM_LOG("Couldn't find identifier for node %s:%" PRIu64, c, nodeIndex);
  return "";
}

uint64_t ZemNodeRegistry::getNodeIndexForIdentifier(const char *c, const char *nodeIdentifier) const {
  c = compositionOrTopLevel(c);
  // An empty identifier means the composition itself, which is what splitCompositionIdentifier
  // yields for a text without "__". Null skips this branch and the search, and ends in the log
  // line and invalidCompositionIndex.
  if (nodeIdentifier && !nodeIdentifier[0]) return topLevelCompositionIndex;
  auto nodes = nodeMetadata.find(c);
  if (nodes != nodeMetadata.end() && nodeIdentifier)
    for (uint64_t i = 0; i < nodes->second.size(); ++i)
      if (nodes->second[i].identifier == nodeIdentifier) return i;
  ZEM_LOG("Couldn't find index for node %s:%s", c, orEmpty(nodeIdentifier));
  return invalidCompositionIndex;
}

// For "blur__amount" this searches for the node "blur". The port name is not checked, so an
// unknown port of a known node still gives that node, and the node's function has to deal with the
// name.
const NodeMetadata *ZemNodeRegistry::getNodeMetadataForPort(const char *c, const char *p) const {
  c = compositionOrTopLevel(c);
  auto nodes = nodeMetadata.find(c);
  if (nodes != nodeMetadata.end() && p) {
    std::string nodeIdentifier, portName;
    splitCompositionIdentifier(p, nodeIdentifier, portName);
    for (const NodeMetadata &node : nodes->second)
      if (node.identifier == nodeIdentifier) return &node;
  }
  ZEM_LOG("Couldn't find node metadata for port %s:%s", c, orEmpty(p));
  return nullptr;
}

std::string ZemNodeRegistry::getCompositionIdentifierForHash(uint64_t hash) const {
  auto identifier = compositionIdentifierForHash.find(hash);
  if (identifier != compositionIdentifierForHash.end()) return identifier->second;
  ZEM_LOG("Couldn't find composition identifier for hash %" PRIu64, hash);
  return "";
}

NodeContext *ZemNodeRegistry::getNodeContext(const char *c, uint64_t nodeIndex) const {
  c = compositionOrTopLevel(c);
  // The hash must be taken after null has been resolved, since the contexts are filed under the
  // hash of the full identifier text.
  auto contexts = nodeContextForIndex.find(ZemRuntimeUtilities::hash(c));
  if (contexts != nodeContextForIndex.end()) {
    auto context = contexts->second.find(nodeIndex);
    if (context != contexts->second.end()) return context->second;
  }
  // Building this message looks up the node identifier, so an index that is not registered either
  // logs a line of its own first.
  ZEM_LOG("Couldn't find context for node %s:%s", c, getNodeIdentifierForIndex(c, nodeIndex).c_str());
  return nullptr;
}

// "Top__sub" becomes parent "Top" and node "sub", whose index in "Top" leads to the context. "Top"
// alone becomes "Top" and "", so the index is topLevelCompositionIndex in its own table. A
// top-level identifier must therefore hold no "__". An unknown node yields
// invalidCompositionIndex, for which no context is found, and the result is null.
NodeContext *ZemNodeRegistry::getCompositionContext(const char *c) const {
  c = compositionOrTopLevel(c);
  std::string parent, nodeIdentifier;
  splitCompositionIdentifier(c, parent, nodeIdentifier);
  const uint64_t nodeIndex = getNodeIndexForIdentifier(parent.c_str(), nodeIdentifier.c_str());
  return getNodeContext(parent.c_str(), nodeIndex);
}

template <typename T>
T ZemNodeRegistry::getCachedInfoForPort(const PortCache<T> &cache, const char *c, const char *p, const char *message,
                                        const char *operation) const {
  c = compositionOrTopLevel(c);
  typename ByText<T>::const_iterator position;
  if (findCachedInfoForPort(cache, c, p, position)) return position->second;
  // operation is the __func__ of the calling getter, so the log names the question asked and not
  // this helper.
  ZemLog(__FILE_NAME__, __LINE__, operation, message, c, orEmpty(p));
  // Value-initialises T: null for pointers and dispatch objects, 0 for indices.
  return {};
}

void *ZemNodeRegistry::getDataForPort(const char *c, const char *p) const {
  return getCachedInfoForPort(dataForPort, c, p, missingDataMessage, __func__);
}

dispatch_semaphore_t ZemNodeRegistry::getNodeSemaphoreForPort(const char *c, const char *p) const {
  return getCachedInfoForPort(nodeSemaphoreForPort, c, p, missingNodeSemaphoreMessage, __func__);
}

uint64_t ZemNodeRegistry::getNodeIndexForPort(const char *c, const char *p) const {
  return getCachedInfoForPort(nodeIndexForPort, c, p, missingNodeIndexMessage, __func__);
}

ZemCompositionTypeIndex ZemNodeRegistry::getTypeIndexForPort(const char *c, const char *p) const {
  return getCachedInfoForPort(typeIndexForPort, c, p, missingTypeIndexMessage, __func__);
}

// The five true arguments are, in order, isThreadSafe, shouldUpdateTriggers, shouldSendTelemetry,
// hasOldValue and hasNewValue. A null composition identifier is resolved only for the node search;
// the node's function receives the state unchanged.
void ZemNodeRegistry::setPortValue(ZemCompositionState *state, const char *p, const char *valueAsString) {
  if (const NodeMetadata *node = getNodeMetadataForPort(state->compositionIdentifier, p))
    node->compositionSetPortValue(state, p, valueAsString, true, true, true, true, true);
}

char *ZemNodeRegistry::getPortValue(ZemCompositionState *state, const char *p, bool isInterprocess) {
  const NodeMetadata *node = getNodeMetadataForPort(state->compositionIdentifier, p);
  if (!node) return nullptr;
  // The last argument asks for the thread-safe form, as these requests come from outside the
  // node's own execution.
  return node->compositionGetPortValue(
      state, p, isInterprocess ? ZemPortValueSerializationInterprocessString : ZemPortValueSerializationString, true);
}

char *ZemNodeRegistry::getPortSummary(ZemCompositionState *state, const char *p) {
  const NodeMetadata *node = getNodeMetadataForPort(state->compositionIdentifier, p);
  return node ? node->compositionGetPortValue(state, p, ZemPortValueSerializationSummary, true) : nullptr;
}

void ZemNodeRegistry::fireTriggerPortEvent(ZemCompositionState *state, const char *p) {
  if (const NodeMetadata *node = getNodeMetadataForPort(state->compositionIdentifier, p))
    node->compositionFireTriggerPortEvent(state, p);
}

void ZemNodeRegistry::print() const {
  printf("=== node metadatas ===\n");
  for (const auto &[c, nodes] : nodeMetadata) {
    printf("%s%s\n", indent, c.c_str());
    for (uint64_t i = 0; i < nodes.size(); ++i)
      printf("%s%s%" PRIu64 " %s, %zu ports\n", indent, indent, i, nodes[i].identifier.c_str(),
             nodes[i].portMetadata.size());
  }
  printf("\n=== node contexts ===\n");
  for (const auto &[hash, contexts] : nodeContextForIndex) {
    const std::string c = getCompositionIdentifierForHash(hash);
    printf("%s%s\n", indent, c.c_str());
    // A composition's own context prints with an empty name and comes last, because its index,
    // UINT64_MAX, is the greatest key.
    for (const auto &[i, context] : contexts)
      printf("%s%s%s %p\n", indent, indent, getNodeIdentifierForIndex(c.c_str(), i).c_str(),
             static_cast<void *>(context));
  }
  // Works for two-level tables whose inner values are pointers; the caches of node and type
  // indices would not compile with this cast.
  const auto printByText = [](const char *heading, const auto &table) {
    printf("\n%s", heading);
    for (const auto &[c, entries] : table) {
      printf("%s%s\n", indent, c.c_str());
      for (const auto &[identifier, pointer] : entries)
        printf("%s%s%s %p\n", indent, indent, identifier.c_str(), static_cast<void *>(pointer));
    }
  };
  printByText("=== carried-over node contexts ===\n", carriedOverNodeContextForIdentifier);
  printByText("=== cached ports ===\n", dataForPort);
  printByText("=== carried-over cached ports ===\n", carriedOverDataForPort);
  printf("\n");
}

void zemAddNodeMetadata(ZemCompositionState *state, const char *nodeIdentifier,
                        ZemCompositionCreateContextForNodeFunction compositionCreateContextForNode,
                        ZemCompositionSetPortValueFunction compositionSetPortValue,
                        ZemCompositionGetPortValueFunction compositionGetPortValue,
                        ZemCompositionFireTriggerPortEventFunction compositionFireTriggerPortEvent,
                        ZemCompositionReleasePortDataFunction compositionReleasePortData) {
  if (ZemNodeRegistry *registry = registryOf(state))
    registry->addNodeMetadata(state->compositionIdentifier, nodeIdentifier, compositionCreateContextForNode,
                              compositionSetPortValue, compositionGetPortValue, compositionFireTriggerPortEvent,
                              compositionReleasePortData);
}

void zemAddPortMetadata(ZemCompositionState *state, const char *portIdentifier, const char *portName,
                        uint64_t typeIndex, const char *initialValue) {
  if (ZemNodeRegistry *registry = registryOf(state))
    registry->addPortMetadata(state->compositionIdentifier, portIdentifier, portName, typeIndex, initialValue);
}

// Null can mean that the state reaches no registry, which is silent, or that the node has no
// context, which is logged.
NodeContext *zemGetNodeContext(ZemCompositionState *state, uint64_t nodeIndex) {
  ZemNodeRegistry *registry = registryOf(state);
  return registry ? registry->getNodeContext(state->compositionIdentifier, nodeIndex) : nullptr;
}

NodeContext *zemGetCompositionContext(ZemCompositionState *state) {
  ZemNodeRegistry *registry = registryOf(state);
  return registry ? registry->getCompositionContext(state->compositionIdentifier) : nullptr;
}

// Hands out the port's slot itself, not a copy of the value, so the rules for touching a port's
// data apply to whoever uses the pointer.
void *zemGetDataForPort(ZemCompositionState *state, const char *portIdentifier) {
  ZemNodeRegistry *registry = registryOf(state);
  return registry ? registry->getDataForPort(state->compositionIdentifier, portIdentifier) : nullptr;
}

// The semaphore comes back without an extra retain, so it may be used only while the node context
// that owns it exists.
dispatch_semaphore_t zemGetNodeSemaphoreForPort(ZemCompositionState *state, const char *portIdentifier) {
  ZemNodeRegistry *registry = registryOf(state);
  return registry ? registry->getNodeSemaphoreForPort(state->compositionIdentifier, portIdentifier) : nullptr;
}

uint64_t zemGetNodeIndexForPort(ZemCompositionState *state, const char *portIdentifier) {
  ZemNodeRegistry *registry = registryOf(state);
  return registry ? registry->getNodeIndexForPort(state->compositionIdentifier, portIdentifier) : 0;
}

uint64_t zemGetTypeIndexForPort(ZemCompositionState *state, const char *portIdentifier) {
  ZemNodeRegistry *registry = registryOf(state);
  return registry ? registry->getTypeIndexForPort(state->compositionIdentifier, portIdentifier) : 0;
}

// Call this after all nodes and ports of the composition are registered, since set-up walks the
// registered nodes.
void zemInitContextForTopLevelComposition(ZemCompositionState *state, bool hasInstanceData, uint64_t outputEventCount) {
  if (ZemNodeRegistry *registry = registryOf(state))
    registry->initContextForTopLevelComposition(state, hasInstanceData, outputEventCount);
}

// The node metadata is gone afterwards, so nodes and ports must be registered again before another
// set-up.
void zemFiniContextForTopLevelComposition(ZemCompositionState *state) {
  if (ZemNodeRegistry *registry = registryOf(state)) registry->finiContextForTopLevelComposition(state);
}
