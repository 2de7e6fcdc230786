#include "runtime/ZemRuntimeState.h"

#include "runtime/ZemRuntimePersistentState.h"

ZemRuntimeState::~ZemRuntimeState() { delete persistentState; }

void ZemRuntimeState::createPersistentState(const char *workingDirectory) {
  if (persistentState) return;
  persistentState = new ZemRuntimePersistentState(workingDirectory);
  persistentState->setRuntimeState(this);
}
