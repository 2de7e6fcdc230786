/*
 * Tells how a node figures in the replacement of a running composition by searching a JSON text
 * for the node's path. setDiff stores the text; the node questions then go through findNode, which
 * builds the path, parses the text and turns the keys that hold the path into one ZemNodeChange.
 * For a node named under "replace" or "with" it also hands out the element, which the port
 * questions read to pair old ports with new ones. The free functions at the end reach the diff
 * through the state's runtime and supply its composition identifier.
 */
#include "runtime/ZemCompositionDiff.h"

#include <json-c/json.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"
#include "runtime/ZemRuntimePersistentState.h"

namespace {

// The text of value, or null when it is not a JSON text: a number or an
// object that prints like a path is no match.
const char *textOf(json_object *value) {
  // The text returned belongs to value and must not be used after value is released.
  return json_object_is_type(value, json_type_string) ? json_object_get_string(value) : nullptr;
}

// The text under key in object, or null when object is no object or the key
// holds no text.
const char *textForKey(json_object *object, const char *key) {
  json_object *value = nullptr;
  if (!json_object_is_type(object, json_type_object) || !json_object_object_get_ex(object, key, &value)) return nullptr;
  return textOf(value);
}

bool isText(const char *text, const char *expected) { return text && strcmp(text, expected) == 0; }

// The first entry of the replacement element's "ports" array whose key holds
// portName, or null.
json_object *findPortEntry(json_object *replacement, const char *key, const char *portName) {
  json_object *ports = nullptr;
  // A null replacement fails the type test too, so both port questions answer false for it.
  if (!json_object_is_type(replacement, json_type_object) || !json_object_object_get_ex(replacement, "ports", &ports) ||
      !json_object_is_type(ports, json_type_array))
    return nullptr;
  const size_t count = json_object_array_length(ports);
  for (size_t i = 0; i < count; ++i) {
    json_object *entry = json_object_array_get_idx(ports, i);
    if (isText(textForKey(entry, key), portName)) return entry;
  }
  return nullptr;
}

}  // namespace

ZemCompositionDiff::~ZemCompositionDiff() { free(diff); }

void ZemCompositionDiff::setDiff(char *newDiff) {
  // Handing in the held text again must change nothing: freeing it first would leave diff pointing
  // at freed memory.
  if (newDiff == diff) return;
  free(diff);
  diff = newDiff;
}

bool ZemCompositionDiff::isCompositionStartingOrStopping() const { return diff == nullptr; }

ZemNodeChange ZemCompositionDiff::findNode(const char *c, const char *n, json_object **replacement) const {
  if (!diff) return ZemNodeChangeStartingOrStopping;

  json_object *root = json_tokener_parse(diff);
  if (!root) {
    ZEM_LOG("Couldn't parse the composition diff: %s", diff);
    return ZemNodeChangeUnchanged;
  }
  if (!json_object_is_type(root, json_type_array)) {
    ZEM_LOG("The composition diff is not an array: %s", diff);
    json_object_put(root);
    return ZemNodeChangeUnchanged;
  }

  // Composition "Top__Inner" and node "Blur" give "Top/Inner/Blur"; a null identifier counts as
  // empty.
  const std::string path = convertIdentifierToPath(c ? c : "", n ? n : "");
  // Keys are gathered from the whole array before an answer is chosen, so the order of the
  // elements doesn't matter: a path under "remove" in one element and under "add" in a later one
  // gives ZemNodeChangeAdded.
  std::set<std::string> foundKeys;
  json_object *found = nullptr;  // the replacement element, with the caller's reference
  const size_t count = json_object_array_length(root);
  for (size_t i = 0; i < count; ++i) {
    json_object *element = json_object_array_get_idx(root, i);
    if (!json_object_is_type(element, json_type_object)) continue;
    json_object_object_foreach(element, key, value) {
      if (!isText(textOf(value), path.c_str())) continue;
      foundKeys.insert(key);
      if (strcmp(key, "replace") == 0 || strcmp(key, "with") == 0) {
        // One reference for the caller, on the element that matched last (the
        // array keeps every element alive until the root is put).
        json_object_get(element);
        // json_object_put accepts null, so the first match needs no special case. An element that
        // names the path under both "replace" and "with" goes from 1 reference to 2, then to 3 and
        // back to 2, which leaves exactly one for the caller.
        json_object_put(found);
        found = element;
      }
    }
  }
  json_object_put(root);  // the caller's reference keeps the element alive
  // A caller that gives no place for the element does not want it.
  if (found && replacement)
    *replacement = found;
  else
    json_object_put(found);

  // The element handed out above doesn't depend on this order. A node named by both "add" and
  // "replace" answers ZemNodeChangeAdded and still fills *replacement, so a caller must release
  // the element whatever the answer, even when one of the two questions below says false.
  if (foundKeys.count("add")) return ZemNodeChangeAdded;
  if (foundKeys.count("remove")) return ZemNodeChangeRemoved;
  if (foundKeys.count("replace") || foundKeys.count("with")) return ZemNodeChangeReplaced;
  return ZemNodeChangeUnchanged;
}

bool ZemCompositionDiff::isNodeBeingRemovedOrReplaced(const char *c, const char *n, json_object **replacement) const {
  const ZemNodeChange change = findNode(c, n, replacement);
  // With no diff text held the whole composition goes, so its nodes count as being removed.
  return change == ZemNodeChangeStartingOrStopping || change == ZemNodeChangeRemoved || change == ZemNodeChangeReplaced;
}

bool ZemCompositionDiff::isNodeBeingAddedOrReplaced(const char *c, const char *n, json_object **replacement) const {
  const ZemNodeChange change = findNode(c, n, replacement);
  return change == ZemNodeChangeStartingOrStopping || change == ZemNodeChangeAdded || change == ZemNodeChangeReplaced;
}

bool ZemCompositionDiff::isPortBeingReplaced(const char *oldPortName, json_object *replacement) {
  return oldPortName && findPortEntry(replacement, "map", oldPortName);
}

bool ZemCompositionDiff::isPortReplacingAnother(const char *newPortName, json_object *replacement,
                                                std::string &oldNodeIdentifier, std::string &oldPortIdentifier) {
  // Done before the port is looked up, so oldNodeIdentifier can change even when the answer is
  // false. The path "Top/ResizeImage" makes it "ResizeImage".
  if (const char *replacedPath = textForKey(replacement, "replace")) {
    std::string compositionPart;
    convertPathToIdentifier(replacedPath, compositionPart, oldNodeIdentifier);
  }
  json_object *entry = newPortName ? findPortEntry(replacement, "to", newPortName) : nullptr;
  if (!entry) return false;
  const char *oldPortName = textForKey(entry, "map");
  // Node "ResizeImage" and a "map" of "width" give "ResizeImage__width".
  oldPortIdentifier = joinPortIdentifier(oldNodeIdentifier, oldPortName ? oldPortName : "");
  return true;
}

std::string ZemCompositionDiff::joinPortIdentifier(const std::string &nodeIdentifier, const std::string &portName) {
  return nodeIdentifier + "__" + portName;
}

std::string ZemCompositionDiff::convertIdentifierToPath(const std::string &c, const std::string &n) {
  // Each "__", read from the left, becomes one "/" ("___" gives "/_").
  std::string path;
  path.reserve(c.size() + 1 + n.size());
  for (size_t i = 0; i < c.size(); ++i) {
    // compare stops at the end of c, so a single "_" in last place is no match and is copied as it
    // stands.
    if (c.compare(i, 2, "__") == 0) {
      path += '/';
      // Passes over the second underscore, on top of the loop's own step, so that it can't begin
      // another pair: "A____B" gives "A//B".
      ++i;
    } else {
      path += c[i];
    }
  }
  return path + "/" + n;
}

void ZemCompositionDiff::convertPathToIdentifier(const std::string &path, std::string &compositionPart,
                                                 std::string &nodeIdentifier) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  compositionPart = path.substr(0, slash);
  nodeIdentifier = path.substr(slash + 1);
}

void zemSetCompositionDiff(ZemCompositionState *state, char *diff) {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  if (!persistentState) {
    // Ownership has already passed from the caller, and there is no diff to take the text, so it
    // would leak if it were not freed here.
    free(diff);
    return;
  }
  persistentState->getCompositionDiff()->setDiff(diff);
}

bool zemIsNodeBeingRemovedOrReplaced(ZemCompositionState *state, const char *nodeIdentifier,
                                     json_object **replacement) {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  // Without a runtime the && stops here, and *replacement is left as it was.
  return persistentState && persistentState->getCompositionDiff()->isNodeBeingRemovedOrReplaced(
                                state->compositionIdentifier, nodeIdentifier, replacement);
}

bool zemIsNodeBeingAddedOrReplaced(ZemCompositionState *state, const char *nodeIdentifier, json_object **replacement) {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  return persistentState && persistentState->getCompositionDiff()->isNodeBeingAddedOrReplaced(
                                state->compositionIdentifier, nodeIdentifier, replacement);
}
