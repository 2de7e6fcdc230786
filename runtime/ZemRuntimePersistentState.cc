/*
 * Creates the runtime's long-lived helpers, hands out event ids and runs the finalisation
 * callbacks. Generated code arrives with a composition state, which forState follows through the
 * runtime state to this object; the exported functions turn a failed walk into 0 or null.
 * Callbacks are added and run on one serial queue, so their list needs no lock. The owner must
 * call setRuntimeState before the callbacks run, because their composition state is built from it.
 */
#include "runtime/ZemRuntimePersistentState.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"
#include "platform/app/ZemThreadLocalStorage.h"
#include "runtime/ZemCompositionDiff.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemQueueLabel.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemRuntimeState.h"
#include "runtime/ZemThreadManager.h"

namespace {

std::string workingDirectoryOrCurrent(const char *workingDirectory) {
  if (workingDirectory && workingDirectory[0]) return workingDirectory;
  return ZemRuntimePersistentState::getCurrentWorkingDirectory();
}

}  // namespace

// The registry and the communicator receive this object while later members, runtimeState among
// them, are not yet set, so their constructors must not read those.
ZemRuntimePersistentState::ZemRuntimePersistentState(const char *workingDirectory)
    : workingDirectory(workingDirectoryOrCurrent(workingDirectory)),
      finiCallbackQueue(dispatch_queue_create(zemQueueLabel("runtime.finiCallback").c_str(), DISPATCH_QUEUE_SERIAL)),
      triggerWorkersScheduled(dispatch_group_create()),
      compositionDiff(new ZemCompositionDiff),
      nodeRegistry(new ZemNodeRegistry(this)),
      communicator(new ZemRuntimeCommunicator(this)),
      threadManager(new ZemThreadManager) {}

ZemRuntimePersistentState::~ZemRuntimePersistentState() {
  dispatch_release(finiCallbackQueue);
  dispatch_release(triggerWorkersScheduled);
  delete compositionDiff;
  delete nodeRegistry;
  delete communicator;
  delete threadManager;
}

ZemRuntimePersistentState *ZemRuntimePersistentState::forState(ZemCompositionState *state) {
  // The cast checks nothing: the field must hold a ZemRuntimeState or null.
  ZemRuntimeState *owner = state ? static_cast<ZemRuntimeState *>(state->runtimeState) : nullptr;
  ZemRuntimePersistentState *persistentState = owner ? owner->getPersistentState() : nullptr;
  if (!persistentState) ZEM_LOG("The composition state reaches no runtime");
  return persistentState;
}

char *ZemRuntimePersistentState::getWorkingDirectory() const { return strdup(workingDirectory.c_str()); }

std::string ZemRuntimePersistentState::getCurrentWorkingDirectory() {
  // Room for a path of 1024 characters and its terminator.
  char buffer[1025];
  if (getcwd(buffer, sizeof buffer)) return buffer;
  // A deeper folder than the buffer holds is still a folder: ask for it whole.
  if (errno == ERANGE) {
    // Given null and 0, getcwd allocates a buffer that fits; it is copied into the string before
    // being freed.
    if (char *whole = getcwd(nullptr, 0)) {
      std::string directory = whole;
      free(whole);
      return directory;
    }
  }
  ZEM_LOG("Couldn't read the current working directory: %s", strerror(errno));
  return "";
}

// fetch_add returns the value before the addition: the first call gets 0 and returns 1. So 0 is
// never an early id and can mean "no runtime" in zemGetNextEventId.
uint64_t ZemRuntimePersistentState::getNextEventId() { return lastEventId.fetch_add(1) + 1; }

bool ZemRuntimePersistentState::isStopRequested() const { return stopRequested; }

void ZemRuntimePersistentState::setStopRequested(bool requested) { stopRequested = requested; }

void ZemRuntimePersistentState::addFiniCallback(ZemFiniCallback callback) {
  dispatch_sync(finiCallbackQueue, [this, callback] { finiCallbacks.push_back(callback); });
}

void ZemRuntimePersistentState::callFiniCallbacks() {
  dispatch_sync(finiCallbackQueue, [this] {
    ZemCompositionState *state = zemCreateCompositionState(runtimeState, "");
    // Done inside the block, so that the state lands on the very thread that runs the callbacks.
    // It is taken out again before it is freed, so the storage never points to a freed state.
    zemAddCompositionStateToThreadLocalStorage(state);
    for (ZemFiniCallback callback : finiCallbacks) callback();
    zemRemoveCompositionStateFromThreadLocalStorage();
    zemFreeCompositionState(state);
  });
}

uint64_t zemGetNextEventId(ZemCompositionState *state) {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  return persistentState ? persistentState->getNextEventId() : 0;
}

// No reference is added for the caller, and a null result must be tested before it is used as a
// group.
dispatch_group_t zemGetTriggerWorkersScheduled(ZemCompositionState *state) {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  return persistentState ? persistentState->getTriggerWorkersScheduled() : nullptr;
}
