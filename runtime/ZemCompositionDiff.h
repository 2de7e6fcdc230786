#pragma once

// The composition diff: the JSON text that says, node by node, how a
// composition that replaces the running one in the same process differs from
// it, and the questions that the node registry and the composition's instance
// work ask of it.
//
// Diff JSON: an array of objects, each read through the keys "add", "remove",
// "replace" and "with" (node paths, texts) and, in a "replace" element,
// "ports": an array of {"map": old port name, "to": new port name}. A node
// path is the composition identifier with every "__" written "/", then "/"
// and the node identifier ("Top/ResizeImage"). Other keys, and values that are
// not texts, are passed over.

#include <stdint.h>

#include <string>

#include "platform/ZemExport.h"

struct json_object;
struct ZemCompositionState;

// How a node figures in the diff.
enum ZemNodeChange : int32_t {
  ZemNodeChangeStartingOrStopping = 0,  // no diff text is held
  ZemNodeChangeUnchanged = 1,           // no key names the node (or the text does not parse)
  ZemNodeChangeAdded = 2,               // an "add" names it
  ZemNodeChangeRemoved = 3,             // a "remove" names it, and no "add"
  ZemNodeChangeReplaced = 4,            // a "replace" or "with" names it, and no "add" or "remove"
};

// One per process, created and deleted by the persistent state. It takes no
// lock: the text changes only through setDiff, before the stop that replaces
// the composition or at the start of a stop that the runner orders, while the
// questions (which only read it) run on other threads at other times.
class ZemCompositionDiff {
 public:
  ZemCompositionDiff() = default;
  ~ZemCompositionDiff();
  ZemCompositionDiff(const ZemCompositionDiff &) = delete;
  ZemCompositionDiff &operator=(const ZemCompositionDiff &) = delete;

  // Takes ownership of diff (a malloc'd text, or null for none) and frees the
  // text held before, unless it is the very text handed in.
  void setDiff(char *diff);

  // True while no diff text is held: the whole composition starts or stops.
  bool isCompositionStartingOrStopping() const;

  // How node n of composition c figures in the diff. Parses the text anew at
  // each call; a text that does not parse, or is not an array, is logged and
  // answers ZemNodeChangeUnchanged. When an element names the node in its
  // "replace" or "with" key, *replacement receives that element with one
  // reference for the caller, who releases it with json_object_put; otherwise
  // *replacement is left as it was (the caller sets it to null first). A null
  // replacement asks for no element.
  ZemNodeChange findNode(const char *c, const char *n, json_object **replacement) const;

  // findNode answers 0, 3 or 4 / 0, 2 or 4. replacement as for findNode.
  bool isNodeBeingRemovedOrReplaced(const char *c, const char *n, json_object **replacement) const;
  bool isNodeBeingAddedOrReplaced(const char *c, const char *n, json_object **replacement) const;

  // True when replacement (which may be null) maps the old port named
  // oldPortName on to a port of the new node.
  static bool isPortBeingReplaced(const char *oldPortName, json_object *replacement);

  // True when replacement maps some old port on to the new port named
  // newPortName; then oldPortIdentifier becomes the old node identifier (from
  // the element's "replace" path, else what oldNodeIdentifier held), "__" and
  // the old port name ("" when the entry has no "map"). Otherwise false, and
  // oldPortIdentifier is left as it was.
  static bool isPortReplacingAnother(const char *newPortName, json_object *replacement, std::string &oldNodeIdentifier,
                                     std::string &oldPortIdentifier);

  // nodeIdentifier + "__" + portName.
  static std::string joinPortIdentifier(const std::string &nodeIdentifier, const std::string &portName);

  // The node path of node n of composition c.
  static std::string convertIdentifierToPath(const std::string &c, const std::string &n);

  // Splits path at its last "/" into the text before it (slashes kept) and
  // the text after it. A path without "/" changes neither output.
  static void convertPathToIdentifier(const std::string &path, std::string &compositionPart,
                                      std::string &nodeIdentifier);

 private:
  char *diff = nullptr;  // owned, malloc'd; null when no replacement is under way
};

// Entry points for generated code and outside callers; each works on the diff
// of the state's runtime state and uses the state's composition identifier.

// Hands diff (a malloc'd text, or null) to the diff, which owns it from then
// on (freed at once when the state reaches no runtime).
ZEM_EXPORT void zemSetCompositionDiff(ZemCompositionState *state, char *diff);

// isNodeBeingRemovedOrReplaced / isNodeBeingAddedOrReplaced for the node of
// the state's composition. False when the state reaches no runtime.
ZEM_EXPORT bool zemIsNodeBeingRemovedOrReplaced(ZemCompositionState *state, const char *nodeIdentifier,
                                                json_object **replacement);
ZEM_EXPORT bool zemIsNodeBeingAddedOrReplaced(ZemCompositionState *state, const char *nodeIdentifier,
                                              json_object **replacement);
