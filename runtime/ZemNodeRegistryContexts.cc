// The node registry's set-up and clean-up of the running composition's
// contexts and port caches, and the carrying over of what a replacing
// composition takes from the one it replaces.

#include <json-c/json.h>
#include <stdlib.h>

#include <map>

#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"
#include "platform/app/ZemRuntimeUtilities.h"
#include "runtime/ZemCompositionDiff.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimePersistentState.h"

namespace {

// What the set-up does with a node: create its context (no diff, added,
// replaced), or else carry the old one over.
bool isCreatedAtSetUp(ZemNodeChange change) {
  // A replaced node counts both here and in isFreedAtCleanUp: its old context is freed, a new one
  // is created, and only the values of mapped ports cross over.
  return change == ZemNodeChangeStartingOrStopping || change == ZemNodeChangeAdded || change == ZemNodeChangeReplaced;
}

// What the clean-up does with a node: free its context (no diff, removed,
// replaced), or else keep it for the replacing composition.
bool isFreedAtCleanUp(ZemNodeChange change) {
  return change == ZemNodeChangeStartingOrStopping || change == ZemNodeChangeRemoved || change == ZemNodeChangeReplaced;
}

// Port k of the context, or null when the context has fewer ports than its
// node registered.
PortContext *portContextAt(NodeContext *context, uint64_t k) {
  // Relies on portContexts being in the same order as the node's portMetadata, as k indexes both.
  // With 2 port contexts and 3 registered ports, k = 2 gives null instead of reading past the end.
  return k < context->portContextCount ? context->portContexts[k] : nullptr;
}

// Null stands for a missing port context as well as for a port without a data slot, so callers
// handle both with one test.
void *dataOf(PortContext *portContext) { return portContext ? portContext->data : nullptr; }

// Erases (c, p) from cache, and c's inner map when that empties it.
template <typename Cache>
bool eraseCachedInfoForPort(Cache &cache, const char *c, const char *p) {
  // Returns false and leaves the cache as it was when either key is missing. Callers use that to
  // log, or ignore it on purpose.
  auto ports = cache.find(c);
  if (ports == cache.end()) return false;
  auto position = ports->second.find(p);
  if (position == ports->second.end()) return false;
  ports->second.erase(position);
  if (ports->second.empty()) cache.erase(ports);
  return true;
}

}  // namespace

// Hands visit each live cache with its carried-over twin and the message for a missing entry. The
// caches hold different value types, so the visitor has to be a generic lambda.
// carriedOverReleaseFunctionForPort has no live twin and is left out, so code that fills or
// empties the carried-over caches must handle it separately.
template <typename Visit>
void ZemNodeRegistry::forEachPortCache(Visit visit) {
  visit(dataForPort, carriedOverDataForPort, missingDataMessage);
  visit(nodeSemaphoreForPort, carriedOverNodeSemaphoreForPort, missingNodeSemaphoreMessage);
  visit(nodeIndexForPort, carriedOverNodeIndexForPort, missingNodeIndexMessage);
  visit(typeIndexForPort, carriedOverTypeIndexForPort, missingTypeIndexMessage);
}

// ---- set-up

void ZemNodeRegistry::initContextForTopLevelComposition(ZemCompositionState *state, bool hasInstanceData,
                                                        uint64_t outputEventCount) {
  // The composition itself has a context too, stored under topLevelCompositionIndex beside those
  // of its nodes. In a replacement, finiContextForTopLevelComposition must have run for the old
  // composition first, as it fills the carried-over maps that are read here.
  const char *c = compositionOrTopLevel(state->compositionIdentifier);
  NodeContext *context = persistentState->getCompositionDiff()->isCompositionStartingOrStopping()
                             ? nullptr
                             : carryOverNodeContext(c, topLevelCompositionIndex);
  // Nothing kept for the composition itself (or no diff): it gets a new context.
  if (!context)
    addNodeContext(c, topLevelCompositionIndex, zemCreateNodeContext(hasInstanceData, true, outputEventCount));
  walkCompositionContents(state, &ZemNodeRegistry::initContextOfNode);
  // Has to come last: until the walk is over, a node further on may still claim a carried-over
  // context or port.
  freeUnclaimedCarriedOverContexts();
}

// The index and the port types come from the replacing composition, while a kept context is found
// by the node's identifier. The context is put back before its ports are cached again.
void ZemNodeRegistry::initContextOfNode(ZemCompositionState *state, const char *c, uint64_t nodeIndex,
                                        const NodeMetadata &node, ZemNodeChange change, json_object *replacement) {
  if (isCreatedAtSetUp(change))
    createContextForNode(state, c, nodeIndex, node, change == ZemNodeChangeReplaced, replacement);
  else if (carryOverNodeContext(c, nodeIndex))
    carryOverPortIdentifiersForNode(c, nodeIndex, node.portMetadata);
  else
    createContextForNode(state, c, nodeIndex, node, false, nullptr);  // nothing was kept for it: as if added
}

void ZemNodeRegistry::createContextForNode(ZemCompositionState *state, const char *c, uint64_t nodeIndex,
                                           const NodeMetadata &node, bool isReplacement, json_object *replacement) {
  NodeContext *context = node.compositionCreateContextForNode(nodeIndex);
  // A node whose creation fails gets neither a context nor port cache entries. freeContextOfNode
  // later finds no context for it and returns at once.
  if (!context) {
    ZEM_LOG("Couldn't create context for node %s:%s", c, node.identifier.c_str());
    return;
  }
  addNodeContext(c, nodeIndex, context);
  dispatch_semaphore_t semaphore = zemGetNodeContextSemaphore(context);
  const std::vector<PortMetadata> &ports = node.portMetadata;
  // Every port is cached before any value is set: the generated setter finds
  // its port through the caches.
  for (uint64_t k = 0; k < ports.size(); ++k)
    addPortIdentifier(c, ports[k].identifier.c_str(), dataOf(portContextAt(context, k)), semaphore, nodeIndex,
                      ports[k].typeIndex);
  for (uint64_t k = 0; k < ports.size(); ++k) {
    PortContext *portContext = portContextAt(context, k);
    // A port without a data slot stays cached with null data, but there is nowhere to put a value.
    if (!dataOf(portContext)) continue;
    std::string oldNodeIdentifier, oldPortIdentifier;
    // The diff is asked by port name, while the caches are keyed by port identifier. If any of the
    // three tests fails, carryOverPortData's type check included, the port falls through to its
    // initial value below.
    if (isReplacement &&
        ZemCompositionDiff::isPortReplacingAnother(ports[k].name.c_str(), replacement, oldNodeIdentifier,
                                                   oldPortIdentifier) &&
        carryOverPortData(c, oldPortIdentifier.c_str(), ports[k].identifier.c_str(), ports[k].typeIndex, portContext))
      continue;
    node.compositionSetPortValue(state, ports[k].identifier.c_str(), ports[k].initialValue.c_str(), false, false, false,
                                 false, true);
  }
}

// Depth first: a node's step runs before the steps of the nodes inside it. Set-up and clean-up
// share this walk and differ only in the step they pass, so both visit nodes in the same order.
void ZemNodeRegistry::walkCompositionContents(ZemCompositionState *state, NodeStep step) {
  const char *c = compositionOrTopLevel(state->compositionIdentifier);
  const ZemCompositionDiff *diff = persistentState->getCompositionDiff();
  for (uint64_t i = 0; i < nodeCount(c); ++i) {
    const NodeMetadata node = nodeMetadata.find(c)->second[i];
    json_object *replacement = nullptr;
    const ZemNodeChange change = diff->findNode(c, node.identifier.c_str(), &replacement);
    (this->*step)(state, c, i, node, change, replacement);
    // Drops the reference that findNode may have handed over, so a step must not keep replacement
    // after it returns. json_object_put accepts null, which covers nodes without one.
    json_object_put(replacement);

    // A node that instantiates a subcomposition: its contents next, under their own state.
    const std::string s = joinCompositionIdentifier(c, node.identifier);
    // nodeMetadata is keyed by composition identifier, so an entry under the joined identifier is
    // what marks the node as a subcomposition. Other nodes have no contents to walk.
    if (!nodeMetadata.count(s)) continue;
    ZemCompositionState *subcompositionState = zemCreateCompositionState(state->runtimeState, s.c_str());
    walkCompositionContents(subcompositionState, step);
    zemFreeCompositionState(subcompositionState);
  }
}

// ---- clean-up

void ZemNodeRegistry::finiContextForTopLevelComposition(ZemCompositionState *state) {
  // Frees everything when there is no diff; otherwise it moves what is kept into the carried-over
  // maps, where the replacing composition's set-up looks for it.
  const char *c = compositionOrTopLevel(state->compositionIdentifier);
  if (persistentState->getCompositionDiff()->isCompositionStartingOrStopping()) {
    if (NodeContext *context = getNodeContext(c, topLevelCompositionIndex)) {
      removeNodeContext(c, topLevelCompositionIndex);
      zemFreeNodeContext(context);
    }
  } else {
    relocateNodeContext(c, topLevelCompositionIndex);
  }
  walkCompositionContents(state, &ZemNodeRegistry::finiContextOfNode);
  // Only now, because the walk reads nodeMetadata to find the nodes and their ports.
  nodeMetadata.clear();
}

void ZemNodeRegistry::finiContextOfNode(ZemCompositionState *, const char *c, uint64_t nodeIndex,
                                        const NodeMetadata &node, ZemNodeChange change, json_object *replacement) {
  if (isFreedAtCleanUp(change)) {
    freeContextOfNode(c, nodeIndex, node, change == ZemNodeChangeReplaced, replacement);
    return;
  }
  // Nothing is released for a kept node. Its ports move to the carried-over caches while their
  // slots still belong to the context, which moves right after them.
  for (const PortMetadata &port : node.portMetadata)
    relocatePortIdentifier(c, port.identifier.c_str(), node.compositionReleasePortData);
  relocateNodeContext(c, nodeIndex);
}

// Each port goes one of three ways: a mapped port of a replaced node keeps its slot and moves to
// the carried-over caches, another port with data has its value released, and a port without data
// only loses its cache entries.
void ZemNodeRegistry::freeContextOfNode(const char *c, uint64_t nodeIndex, const NodeMetadata &node, bool isReplacement,
                                        json_object *replacement) {
  NodeContext *context = getNodeContext(c, nodeIndex);
  if (!context) return;
  const std::vector<PortMetadata> &ports = node.portMetadata;
  for (uint64_t k = 0; k < ports.size(); ++k) {
    PortContext *portContext = portContextAt(context, k);
    if (void *data = dataOf(portContext)) {
      // The slot must be marked as retained before zemFreeNodeContext runs below, since the
      // carried-over cache goes on pointing at it.
      if (isReplacement && ZemCompositionDiff::isPortBeingReplaced(ports[k].name.c_str(), replacement)) {
        // The slot and its value stay for the port that the replacing node maps it to.
        zemRetainPortContextData(portContext);
        relocatePortIdentifier(c, ports[k].identifier.c_str(), node.compositionReleasePortData);
        continue;
      }
      // Releases what the value holds, not the slot itself: releaseCarriedOverPortData calls the
      // same kind of function and then frees the slot separately.
      node.compositionReleasePortData(data, ports[k].typeIndex);
    }
    removePortIdentifier(c, ports[k].identifier.c_str());
  }
  removeNodeContext(c, nodeIndex);
  zemFreeNodeContext(context);
}

// ---- node contexts

void ZemNodeRegistry::addNodeContext(const char *c, uint64_t nodeIndex, NodeContext *context) {
  // Contexts are grouped by the hash of the composition identifier. compositionIdentifierForHash
  // leads back from the hash to the text and is kept in step: an entry exists as long as the
  // composition has a context.
  const uint64_t hash = ZemRuntimeUtilities::hash(c);
  std::map<uint64_t, NodeContext *> &contexts = nodeContextForIndex[hash];
  if (contexts.count(nodeIndex))
    ZEM_LOG("Context overwritten for node %s:%s", c, getNodeIdentifierForIndex(c, nodeIndex).c_str());
  contexts[nodeIndex] = context;
  compositionIdentifierForHash[hash] = c;
}

// Takes the context out of the registry without freeing it, so the caller becomes responsible for
// the result. Null means that nothing was registered there.
NodeContext *ZemNodeRegistry::takeNodeContext(const char *c, uint64_t nodeIndex) {
  const uint64_t hash = ZemRuntimeUtilities::hash(c);
  auto contexts = nodeContextForIndex.find(hash);
  if (contexts == nodeContextForIndex.end()) return nullptr;
  auto position = contexts->second.find(nodeIndex);
  if (position == contexts->second.end()) return nullptr;
  NodeContext *context = position->second;
  contexts->second.erase(position);
  if (contexts->second.empty()) {
    nodeContextForIndex.erase(contexts);
    compositionIdentifierForHash.erase(hash);
  }
  return context;
}

// Drops only the registry's entry. A caller that wants to free the context must have fetched the
// pointer beforehand, as freeContextOfNode does.
void ZemNodeRegistry::removeNodeContext(const char *c, uint64_t nodeIndex) {
  if (!takeNodeContext(c, nodeIndex))
    ZEM_LOG("Couldn't find context for node %s:%s", c, getNodeIdentifierForIndex(c, nodeIndex).c_str());
}

void ZemNodeRegistry::relocateNodeContext(const char *c, uint64_t nodeIndex) {
  // Kept contexts are filed by identifier because an index may differ between the two
  // compositions: a node at index 2 in the old one may be at index 0 in the new one, and is still
  // found by its identifier.
  const std::string nodeIdentifier = getNodeIdentifierForIndex(c, nodeIndex);
  if (NodeContext *context = takeNodeContext(c, nodeIndex))
    carriedOverNodeContextForIdentifier[c][nodeIdentifier] = context;
  else
    ZEM_LOG("Couldn't find context for node %s:%s", c, nodeIdentifier.c_str());
}

NodeContext *ZemNodeRegistry::carryOverNodeContext(const char *c, uint64_t nodeIndex) {
  const std::string nodeIdentifier = getNodeIdentifierForIndex(c, nodeIndex);
  auto contexts = carriedOverNodeContextForIdentifier.find(c);
  if (contexts != carriedOverNodeContextForIdentifier.end()) {
    auto position = contexts->second.find(nodeIdentifier);
    if (position != contexts->second.end()) {
      NodeContext *context = position->second;
      // Claiming a context removes it from the carried-over map, so it can be claimed once only,
      // and what is left at the end is what nobody wanted.
      contexts->second.erase(position);
      if (contexts->second.empty()) carriedOverNodeContextForIdentifier.erase(contexts);
      addNodeContext(c, nodeIndex, context);
      return context;
    }
  }
  ZEM_LOG("Couldn't find context for node %s:%s", c, nodeIdentifier.c_str());
  return nullptr;
}

// ---- port caches

void ZemNodeRegistry::addPortIdentifier(const char *c, const char *p, void *data, dispatch_semaphore_t semaphore,
                                        uint64_t nodeIndex, ZemCompositionTypeIndex typeIndex) {
  // The port caches are filled together under the same keys, so looking in the data cache is
  // enough to detect a duplicate. The newer entry wins.
  ByText<void *>::const_iterator position;
  if (findCachedInfoForPort(dataForPort, c, p, position)) ZEM_LOG("Cache overwritten for port %s:%s", c, p);
  dataForPort[c][p] = data;
  nodeSemaphoreForPort[c][p] = semaphore;
  nodeIndexForPort[c][p] = nodeIndex;
  typeIndexForPort[c][p] = typeIndex;
}

void ZemNodeRegistry::removePortIdentifier(const char *c, const char *p) {
  // Taken outside the lambda, where __func__ still names this method; inside, it would name the
  // lambda's call operator.
  const char *operation = __func__;
  forEachPortCache([&](auto &cache, auto &, const char *missingMessage) {
    if (!eraseCachedInfoForPort(cache, c, p)) ZemLog(__FILE_NAME__, __LINE__, operation, missingMessage, c, p);
  });
}

void ZemNodeRegistry::relocatePortIdentifier(const char *c, const char *p,
                                             ZemCompositionReleasePortDataFunction release) {
  const char *operation = __func__;
  forEachPortCache([&](auto &cache, auto &carriedOver, const char *missingMessage) {
    // The inner map's const_iterator type, worked out from the cache at hand, since each visited
    // cache has its own value type.
    decltype(cache.cbegin()->second.cbegin()) position;
    if (findCachedInfoForPort(cache, c, p, position))
      carriedOver[c][p] = position->second;
    else
      ZemLog(__FILE_NAME__, __LINE__, operation, missingMessage, c, p);
  });
  // The release function is stored with the port because the node metadata it comes from is
  // cleared at the end of the clean-up, before it is known whether the port will be claimed.
  carriedOverReleaseFunctionForPort[c][p] = release;
  removePortIdentifier(c, p);
}

// The data slot and semaphore come from the old composition, the node index and type from the new
// one. A node moved from index 3 to 1 thus keeps its slot, and its ports are cached with 1.
void ZemNodeRegistry::carryOverPortIdentifier(const char *c, const char *p, uint64_t nodeIndex,
                                              ZemCompositionTypeIndex typeIndex) {
  ByText<void *>::const_iterator data;
  if (!findCachedInfoForPort(carriedOverDataForPort, c, p, data)) {
    ZEM_LOG("Couldn't find cache for port %s:%s", c, p);
    return;
  }
  ByText<dispatch_semaphore_t>::const_iterator semaphore;
  dataForPort[c][p] = data->second;
  nodeSemaphoreForPort[c][p] =
      findCachedInfoForPort(carriedOverNodeSemaphoreForPort, c, p, semaphore) ? semaphore->second : nullptr;
  nodeIndexForPort[c][p] = nodeIndex;
  typeIndexForPort[c][p] = typeIndex;
  // Must follow the reads above, as it erases the entries that the iterators data and semaphore
  // point to.
  removeCarriedOverPortIdentifier(c, p);
}

void ZemNodeRegistry::removeCarriedOverPortIdentifier(const char *c, const char *p) {
  // The data cache decides whether the port was carried over at all. The visit below tries that
  // cache again and finds nothing, which does no harm as its result is ignored. The slot itself
  // isn't freed.
  if (!eraseCachedInfoForPort(carriedOverDataForPort, c, p)) {
    ZEM_LOG("Couldn't find cache for port %s:%s", c, p);
    return;
  }
  forEachPortCache([&](auto &, auto &carriedOver, const char *) { eraseCachedInfoForPort(carriedOver, c, p); });
  eraseCachedInfoForPort(carriedOverReleaseFunctionForPort, c, p);
}

void ZemNodeRegistry::carryOverPortIdentifiersForNode(const char *c, uint64_t nodeIndex,
                                                      const std::vector<PortMetadata> &ports) {
  // Only ports that the new metadata lists are claimed. Entries for ports that the kept node no
  // longer has stay behind for freeUnclaimedCarriedOverContexts.
  for (const PortMetadata &port : ports) carryOverPortIdentifier(c, port.identifier.c_str(), nodeIndex, port.typeIndex);
}

// Gives the new port the old port's slot, value included, instead of copying. On false, the new
// port context still has its own slot and the caller sets the initial value.
bool ZemNodeRegistry::carryOverPortData(const char *c, const char *oldP, const char *newP,
                                        ZemCompositionTypeIndex newTypeIndex, PortContext *portContext) {
  ByText<void *>::const_iterator carriedOverData;
  if (!findCachedInfoForPort(carriedOverDataForPort, c, oldP, carriedOverData)) {
    ZEM_LOG("Couldn't find data for carried-over port %s:%s", c, newP);
    return false;
  }
  void *data = carriedOverData->second;
  ByText<ZemCompositionTypeIndex>::const_iterator oldTypeIndex;
  // An old port without a recorded type counts as a mismatch.
  const bool typesAgree =
      findCachedInfoForPort(carriedOverTypeIndexForPort, c, oldP, oldTypeIndex) && oldTypeIndex->second == newTypeIndex;
  if (!data || !typesAgree) {
    // The new node would read the old slot as a value of its own type.
    ZEM_LOG("Couldn't carry over port %s:%s to %s: the types differ", c, oldP, newP);
    // Has to precede the removal: it looks up the slot, its type and its release function in the
    // carried-over caches.
    releaseCarriedOverPortData(c, oldP);
    removeCarriedOverPortIdentifier(c, oldP);
    return false;
  }
  // The slot the port context was made with was never filled, and nothing else refers to it.
  free(zemGetPortContextData(portContext));
  zemSetPortContextData(portContext, data);
  ByText<void *>::const_iterator newData;
  // createContextForNode has already cached the slot that was just freed, so the entry must be
  // redirected to the slot taken over.
  if (findCachedInfoForPort(dataForPort, c, newP, newData))
    dataForPort[c][newP] = data;
  else
    ZEM_LOG(missingDataMessage, c, newP);
  // Forgets the entry but leaves the slot, which now belongs to the new port context. Were the
  // entry left, the final clean-up would free a slot in use.
  removeCarriedOverPortIdentifier(c, oldP);
  return true;
}

// Leaves the cache entries in place, now pointing at freed memory, so the caller must remove or
// clear them. This also lets the caller loop over carriedOverDataForPort while calling it.
void ZemNodeRegistry::releaseCarriedOverPortData(const char *c, const char *p) {
  ByText<void *>::const_iterator data;
  if (!findCachedInfoForPort(carriedOverDataForPort, c, p, data) || !data->second) return;
  ByText<ZemCompositionTypeIndex>::const_iterator typeIndex;
  ByText<ZemCompositionReleasePortDataFunction>::const_iterator release;
  // The value is released only if both its type and its release function are known; the slot is
  // freed in either case.
  if (findCachedInfoForPort(carriedOverTypeIndexForPort, c, p, typeIndex) &&
      findCachedInfoForPort(carriedOverReleaseFunctionForPort, c, p, release) && release->second)
    release->second(data->second, typeIndex->second);
  free(data->second);
}

void ZemNodeRegistry::freeUnclaimedCarriedOverContexts() {
  // A carried-over slot may still belong to a port context: of a context that
  // nobody claimed, or of a kept node that came back with fewer ports. That
  // port context lets go of it, so that the slot is freed here and only here.
  std::map<void *, PortContext *> ownerOfSlot;
  // Retained slots are skipped because their port context has already given them up. What remains
  // maps each slot to the port context that would otherwise still refer to it.
  const auto addOwners = [&ownerOfSlot](NodeContext *context) {
    for (uint64_t k = 0; k < context->portContextCount; ++k) {
      PortContext *portContext = context->portContexts[k];
      if (portContext->data && !portContext->dataRetained) ownerOfSlot[portContext->data] = portContext;
    }
  };
  for (const auto &[hash, contexts] : nodeContextForIndex)
    for (const auto &[i, context] : contexts) addOwners(context);
  for (const auto &[c, contexts] : carriedOverNodeContextForIdentifier)
    for (const auto &[n, context] : contexts) addOwners(context);

  for (const auto &[c, ports] : carriedOverDataForPort)
    for (const auto &[p, data] : ports) {
      ZEM_LOG("Releasing port %s:%s, which the replacing composition didn't take over", c.c_str(), p.c_str());
      releaseCarriedOverPortData(c.c_str(), p.c_str());
      // The slot is freed by now; its address serves only as a key and isn't followed.
      const auto owner = ownerOfSlot.find(data);
      if (owner != ownerOfSlot.end()) zemSetPortContextData(owner->second, nullptr);
    }
  // Contexts are freed after the ports, once their port contexts have let go of the slots released
  // above.
  for (const auto &[c, contexts] : carriedOverNodeContextForIdentifier)
    for (const auto &[n, context] : contexts) {
      ZEM_LOG("Freeing node %s:%s, which the replacing composition didn't take over", c.c_str(), n.c_str());
      zemFreeNodeContext(context);
    }

  // Removes the pointers to what was just freed, so that the next replacement starts with empty
  // maps.
  carriedOverNodeContextForIdentifier.clear();
  forEachPortCache([](auto &, auto &carriedOver, const char *) { carriedOver.clear(); });
  carriedOverReleaseFunctionForPort.clear();
}
