/*
 * Creates the persistent state before the composition state that points to the runtime, and gives
 * the diff a heap copy of each text.
 */
#include "tests/support/FakeRuntime.h"

#include <string.h>

#include "runtime/ZemCompositionDiff.h"

FakeRuntime::FakeRuntime(const char *workingDirectory) {
  runtime.createPersistentState(workingDirectory);
  topLevel = zemCreateCompositionState(&runtime, topLevelCompositionIdentifier);
}

FakeRuntime::~FakeRuntime() { zemFreeCompositionState(topLevel); }

void FakeRuntime::setDiff(const char *text) { diff()->setDiff(text ? strdup(text) : nullptr); }
