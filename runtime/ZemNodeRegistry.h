#pragma once

// The node registry: the runtime's index of the running composition. The
// composition's set-up registers every node (with its five generated
// functions) and every port; the registry then creates, carries over and
// frees the node contexts of the composition and its subcompositions, caches
// four facts per port (data slot, node semaphore, node index, type index),
// answers the generated code's look-ups and serves the runner's port requests.
//
// Identifiers: a subcomposition's identifier is its parent's, "__" and the
// identifier of the node that instantiates it; a port identifier is the node
// identifier, "__" and the port name. A null composition identifier means the
// top level; a null port or node identifier is found nowhere.
//
// Concurrency: no lock. The tables change only during registration, set-up
// and clean-up, which run while no worker of the composition runs and before
// the control listener starts (or after it ends); every other operation only
// reads them, from any thread.

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"
#include "runtime/ZemCompositionDiff.h"

struct json_object;
struct NodeContext;
struct PortContext;
struct ZemCompositionState;
class ZemRuntimePersistentState;

// The composition's own numbering of its port types.
typedef uint64_t ZemCompositionTypeIndex;

// The form in which a port value is asked for.
enum ZemPortValueSerialization : int32_t {
  ZemPortValueSerializationSummary = 0,
  ZemPortValueSerializationString = 1,              // JSON text
  ZemPortValueSerializationInterprocessString = 2,  // JSON text that another process can read (images)
};

// The five functions that the composition registers with each node.
// A new context with its port contexts and (unfilled) data slots; null for an
// index the composition does not have.
typedef NodeContext *(*ZemCompositionCreateContextForNodeFunction)(uint64_t nodeIndex);
typedef void (*ZemCompositionSetPortValueFunction)(ZemCompositionState *state, const char *portIdentifier,
                                                   const char *valueAsString, bool isThreadSafe,
                                                   bool shouldUpdateTriggers, bool shouldSendTelemetry,
                                                   bool hasOldValue, bool hasNewValue);
// A malloc'd text for the caller, or null.
typedef char *(*ZemCompositionGetPortValueFunction)(ZemCompositionState *state, const char *portIdentifier,
                                                    int32_t serialization, bool isThreadSafe);
typedef void (*ZemCompositionFireTriggerPortEventFunction)(ZemCompositionState *state, const char *portIdentifier);
// Releases the value in a port's data slot.
typedef void (*ZemCompositionReleasePortDataFunction)(void *portData, ZemCompositionTypeIndex typeIndex);

struct PortMetadata {
  std::string identifier;
  std::string name;
  ZemCompositionTypeIndex typeIndex;
  std::string initialValue;  // JSON text set into the slot at creation; "" for none
};

struct NodeMetadata {
  std::string identifier;
  std::vector<PortMetadata> portMetadata;  // port j belongs to port context j
  ZemCompositionCreateContextForNodeFunction compositionCreateContextForNode;
  ZemCompositionSetPortValueFunction compositionSetPortValue;
  ZemCompositionGetPortValueFunction compositionGetPortValue;
  ZemCompositionFireTriggerPortEventFunction compositionFireTriggerPortEvent;
  ZemCompositionReleasePortDataFunction compositionReleasePortData;
};

class ZemNodeRegistry {
 public:
  // The node index under which a composition's own context is stored.
  static constexpr uint64_t topLevelCompositionIndex = UINT64_MAX;
  // The answer that no such node exists.
  static constexpr uint64_t invalidCompositionIndex = UINT64_MAX - 1;

  // Empty. persistentState (not owned) is where the composition diff is found.
  explicit ZemNodeRegistry(ZemRuntimePersistentState *persistentState);
  // Frees no context: the clean-up has done so.
  ~ZemNodeRegistry() = default;
  ZemNodeRegistry(const ZemNodeRegistry &) = delete;
  ZemNodeRegistry &operator=(const ZemNodeRegistry &) = delete;

  // Reads, once, the text that the image's variable
  // zemTopLevelCompositionIdentifier points to (dlsym on handle), and keeps
  // the pointer. Throws std::runtime_error when the variable is missing.
  void updateCompositionSymbols(void *handle);

  // c itself, unless it is null or empty: then the top-level identifier (""
  // before updateCompositionSymbols).
  const char *defaultToTopLevelCompositionIdentifier(const char *c) const;

  // Splits identifier at its last "__"; without one, the whole text and "".
  static void splitCompositionIdentifier(const std::string &identifier, std::string &firstPart,
                                         std::string &secondPart);
  // parent + "__" + nodeIdentifier.
  static std::string joinCompositionIdentifier(const std::string &parent, const std::string &nodeIdentifier);

  // Registration. Appends a node (with no ports yet) to c's list; its index
  // is its position there. A second node with the same identifier is
  // appended too; look-ups by identifier find the first.
  void addNodeMetadata(const char *c, const char *nodeIdentifier, ZemCompositionCreateContextForNodeFunction create,
                       ZemCompositionSetPortValueFunction set, ZemCompositionGetPortValueFunction get,
                       ZemCompositionFireTriggerPortEventFunction fire, ZemCompositionReleasePortDataFunction release);
  // Appends a port to the node registered last under c (logged and dropped
  // when c has no node yet).
  void addPortMetadata(const char *c, const char *portIdentifier, const char *portName,
                       ZemCompositionTypeIndex typeIndex, const char *initialValue);

  // Look-ups. Each logs one line and gives the empty answer when the thing is
  // missing: "", invalidCompositionIndex, null or 0.
  std::string getNodeIdentifierForIndex(const char *c, uint64_t nodeIndex) const;       // "" for the composition's own
  uint64_t getNodeIndexForIdentifier(const char *c, const char *nodeIdentifier) const;  // "" → topLevelCompositionIndex
  // Valid until the next registration or clean-up.
  const NodeMetadata *getNodeMetadataForPort(const char *c, const char *p) const;
  std::string getCompositionIdentifierForHash(uint64_t hash) const;
  NodeContext *getNodeContext(const char *c, uint64_t nodeIndex) const;
  // A composition's own context: for a subcomposition, the context of the
  // node that instantiates it in its parent.
  NodeContext *getCompositionContext(const char *c) const;
  void *getDataForPort(const char *c, const char *p) const;
  dispatch_semaphore_t getNodeSemaphoreForPort(const char *c, const char *p) const;
  uint64_t getNodeIndexForPort(const char *c, const char *p) const;                 // 0 is also node 0
  ZemCompositionTypeIndex getTypeIndexForPort(const char *c, const char *p) const;  // 0 is also type 0

  // Port requests of the runner, through the port's node's generated
  // functions (thread-safe forms); the state's composition identifier is
  // used as it is. A port whose node is not registered calls nothing and
  // gives null. The texts are malloc'd for the caller.
  void setPortValue(ZemCompositionState *state, const char *p, const char *valueAsString);
  char *getPortValue(ZemCompositionState *state, const char *p, bool isInterprocess);
  char *getPortSummary(ZemCompositionState *state, const char *p);
  void fireTriggerPortEvent(ZemCompositionState *state, const char *p);

  // Set-up of the state's composition: its own context (carried over when a
  // diff is held, new otherwise or when none was kept), then every node's
  // context and port caches and, for new contexts, every data port's initial
  // value; subcompositions likewise. Carried-over contexts and ports that no
  // node takes back are released and freed at the end.
  void initContextForTopLevelComposition(ZemCompositionState *state, bool hasInstanceData, uint64_t outputEventCount);

  // Clean-up of the state's composition: frees what the diff removes or
  // replaces (releasing port values) and keeps the rest in the carried-over
  // tables for a replacing composition; then forgets every node's metadata.
  void finiContextForTopLevelComposition(ZemCompositionState *state);

  // Writes the tables to standard output (diagnostics).
  void print() const;

 private:
  static constexpr const char *missingDataMessage = "Couldn't find data for port %s:%s";
  static constexpr const char *missingNodeSemaphoreMessage = "Couldn't find node semaphore for port %s:%s";
  static constexpr const char *missingNodeIndexMessage = "Couldn't find node index for port %s:%s";
  static constexpr const char *missingTypeIndexMessage = "Couldn't find type index for port %s:%s";

  template <typename T>
  using ByText = std::map<std::string, T, std::less<>>;
  // composition identifier → (port identifier → fact)
  template <typename T>
  using PortCache = ByText<ByText<T>>;

  // True, with the entry's position, when cache holds (c, p).
  template <typename T>
  static bool findCachedInfoForPort(const PortCache<T> &cache, const char *c, const char *p,
                                    typename ByText<T>::const_iterator &position) {
    if (!c || !p) return false;
    auto ports = cache.find(c);
    if (ports == cache.end()) return false;
    position = ports->second.find(p);
    return position != ports->second.end();
  }

  // c, or the top-level identifier for null.
  const char *compositionOrTopLevel(const char *c) const;
  // The cached fact of (c, p), or the message (with c and p) and the empty answer.
  template <typename T>
  T getCachedInfoForPort(const PortCache<T> &cache, const char *c, const char *p, const char *message,
                         const char *operation) const;
  uint64_t nodeCount(const char *c) const;

  // Contexts and port caches (ZemNodeRegistryContexts.cc).
  template <typename Visit>
  void forEachPortCache(Visit visit);  // visit(cache, its carried-over twin, its missing-entry message)
  // One node's step of a walk, given how the diff names it and its
  // replacement element (which the walk releases).
  using NodeStep = void (ZemNodeRegistry::*)(ZemCompositionState *state, const char *c, uint64_t nodeIndex,
                                             const NodeMetadata &node, ZemNodeChange change, json_object *replacement);
  // Runs step on every node of the state's composition, in index order, each
  // node's subcomposition right after it.
  void walkCompositionContents(ZemCompositionState *state, NodeStep step);
  void initContextOfNode(ZemCompositionState *state, const char *c, uint64_t nodeIndex, const NodeMetadata &node,
                         ZemNodeChange change, json_object *replacement);
  void finiContextOfNode(ZemCompositionState *state, const char *c, uint64_t nodeIndex, const NodeMetadata &node,
                         ZemNodeChange change, json_object *replacement);
  void createContextForNode(ZemCompositionState *state, const char *c, uint64_t nodeIndex, const NodeMetadata &node,
                            bool isReplacement, json_object *replacement);
  void freeContextOfNode(const char *c, uint64_t nodeIndex, const NodeMetadata &node, bool isReplacement,
                         json_object *replacement);
  void addNodeContext(const char *c, uint64_t nodeIndex, NodeContext *context);
  NodeContext *takeNodeContext(const char *c, uint64_t nodeIndex);  // erased from the table, or null
  void removeNodeContext(const char *c, uint64_t nodeIndex);
  void relocateNodeContext(const char *c, uint64_t nodeIndex);
  NodeContext *carryOverNodeContext(const char *c, uint64_t nodeIndex);
  void addPortIdentifier(const char *c, const char *p, void *data, dispatch_semaphore_t semaphore, uint64_t nodeIndex,
                         ZemCompositionTypeIndex typeIndex);
  void removePortIdentifier(const char *c, const char *p);
  // Moves the port's caches to the carried-over ones, with release, the
  // function that can release its value should no port take it back.
  void relocatePortIdentifier(const char *c, const char *p, ZemCompositionReleasePortDataFunction release);
  void carryOverPortIdentifier(const char *c, const char *p, uint64_t nodeIndex, ZemCompositionTypeIndex typeIndex);
  void removeCarriedOverPortIdentifier(const char *c, const char *p);
  void carryOverPortIdentifiersForNode(const char *c, uint64_t nodeIndex, const std::vector<PortMetadata> &ports);
  // Gives portContext (port newP) the carried-over slot of port oldP when it
  // holds a value of the same type, and frees the slot it was made with;
  // true then. A carried-over value of another type is released and its slot
  // freed. Either way oldP leaves the carried-over caches.
  bool carryOverPortData(const char *c, const char *oldP, const char *newP, ZemCompositionTypeIndex newTypeIndex,
                         PortContext *portContext);
  // Releases the value of carried-over port p and frees its slot.
  void releaseCarriedOverPortData(const char *c, const char *p);
  // Releases, frees and forgets what the carried-over tables still hold; a
  // port context that still refers to a slot freed here is left with none.
  void freeUnclaimedCarriedOverContexts();

  // The tables. Those keyed by text are walked in ascending order by print().
  ByText<std::vector<NodeMetadata>> nodeMetadata;  // in registration order: position = node index
  // hash of a composition identifier → (node index → context); the
  // composition's own context under topLevelCompositionIndex.
  std::map<uint64_t, std::map<uint64_t, NodeContext *>> nodeContextForIndex;
  std::map<uint64_t, std::string> compositionIdentifierForHash;  // while the hash has contexts; diagnostics only
  PortCache<void *> dataForPort;                                 // the slot pointer that the port context holds
  PortCache<dispatch_semaphore_t> nodeSemaphoreForPort;
  PortCache<uint64_t> nodeIndexForPort;
  PortCache<ZemCompositionTypeIndex> typeIndexForPort;
  // What a composition being replaced leaves for its replacement; node
  // contexts by node identifier, since the replacement numbers its nodes afresh.
  ByText<ByText<NodeContext *>> carriedOverNodeContextForIdentifier;
  PortCache<void *> carriedOverDataForPort;
  PortCache<dispatch_semaphore_t> carriedOverNodeSemaphoreForPort;
  PortCache<uint64_t> carriedOverNodeIndexForPort;
  PortCache<ZemCompositionTypeIndex> carriedOverTypeIndexForPort;
  // The replaced node's release function, for values that no port takes back.
  PortCache<ZemCompositionReleasePortDataFunction> carriedOverReleaseFunctionForPort;
  ZemRuntimePersistentState *persistentState;           // not owned
  const char *topLevelCompositionIdentifier = nullptr;  // the composition's own text; not owned
};

// Entry points for generated code. Each uses the registry of the state's
// runtime state and the state's composition identifier; a state that reaches
// no runtime gives the empty answer.

ZEM_EXPORT void zemAddNodeMetadata(ZemCompositionState *state, const char *nodeIdentifier,
                                   ZemCompositionCreateContextForNodeFunction compositionCreateContextForNode,
                                   ZemCompositionSetPortValueFunction compositionSetPortValue,
                                   ZemCompositionGetPortValueFunction compositionGetPortValue,
                                   ZemCompositionFireTriggerPortEventFunction compositionFireTriggerPortEvent,
                                   ZemCompositionReleasePortDataFunction compositionReleasePortData);
ZEM_EXPORT void zemAddPortMetadata(ZemCompositionState *state, const char *portIdentifier, const char *portName,
                                   uint64_t typeIndex, const char *initialValue);
ZEM_EXPORT NodeContext *zemGetNodeContext(ZemCompositionState *state, uint64_t nodeIndex);
ZEM_EXPORT NodeContext *zemGetCompositionContext(ZemCompositionState *state);
ZEM_EXPORT void *zemGetDataForPort(ZemCompositionState *state, const char *portIdentifier);
ZEM_EXPORT dispatch_semaphore_t zemGetNodeSemaphoreForPort(ZemCompositionState *state, const char *portIdentifier);
ZEM_EXPORT uint64_t zemGetNodeIndexForPort(ZemCompositionState *state, const char *portIdentifier);
ZEM_EXPORT uint64_t zemGetTypeIndexForPort(ZemCompositionState *state, const char *portIdentifier);
ZEM_EXPORT void zemInitContextForTopLevelComposition(ZemCompositionState *state, bool hasInstanceData,
                                                     uint64_t outputEventCount);
ZEM_EXPORT void zemFiniContextForTopLevelComposition(ZemCompositionState *state);
