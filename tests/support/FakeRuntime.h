#pragma once

// A runtime state with its persistent state (and so a composition diff and a
// node registry), and the composition state of the top-level composition
// "Top", for tests of what the generated composition calls.

#include <string>

#include "platform/app/ZemCompositionState.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"

class ZemCompositionDiff;
class ZemNodeRegistry;

class FakeRuntime {
 public:
  static constexpr const char *topLevelCompositionIdentifier = "Top";

  explicit FakeRuntime(const char *workingDirectory = "");
  ~FakeRuntime();
  FakeRuntime(const FakeRuntime &) = delete;
  FakeRuntime &operator=(const FakeRuntime &) = delete;

  ZemRuntimeState *runtimeState() { return &runtime; }
  ZemRuntimePersistentState *persistentState() const { return runtime.getPersistentState(); }
  ZemNodeRegistry *registry() const { return persistentState()->getNodeRegistry(); }
  ZemCompositionDiff *diff() const { return persistentState()->getCompositionDiff(); }

  // {this runtime, "Top"}; lives as long as this object.
  ZemCompositionState *topLevelState() const { return topLevel; }

  // Hands a copy of diff (null for none) to the composition diff.
  void setDiff(const char *diff);

 private:
  ZemRuntimeState runtime;
  ZemCompositionState *topLevel;
};
