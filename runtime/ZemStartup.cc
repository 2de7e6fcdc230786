/*
 * Starts a composition in the running process and forwards calls from node classes and outside
 * libraries to the runtime state that drives it. zemInit turns the command line into arguments for
 * zemInitInProcess, which publishes a runtime state, initialises it and starts the composition.
 * The entry points below then find that object through zemRuntimeStateFor and hand the work over.
 * zemFini cleans up but leaves the object in place, so zemFiniRuntimeState has to come last, as it
 * deletes it.
 */
#include "runtime/ZemStartup.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <string>

#include "platform/app/ZemAppFrameworkPaths.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"
#include "platform/app/ZemThreadLocalStorage.h"
#include "runtime/ZemCommandLine.h"
#include "runtime/ZemLicenses.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"

// Holds the same pointer as the atomic below; both are set in zemInitInProcess and cleared in
// zemFiniRuntimeState, and must change together.
void *zemRuntimeState = nullptr;

namespace {

// Written on the main thread before the composition starts; read by entry
// points on any thread.
std::atomic<ZemRuntimeState *> runtimeState{nullptr};

// The result points into text, so the optional must outlive its use; zemInit keeps its options
// until zemInitInProcess has returned.
const char *optionalText(const std::optional<std::string> &text) { return text ? text->c_str() : nullptr; }

}  // namespace

ZemRuntimeState *zemRuntimeStateFor(ZemCompositionState *state) {
  // A composition state's own runtime state wins over the process's; the result is null when
  // neither is set.
  if (state && state->runtimeState) return static_cast<ZemRuntimeState *>(state->runtimeState);
  return runtimeState;
}

bool zemInit(int argc, char **argv) {
  const std::string executablePath = ZemApp_getExecutablePath();
  const char *programPath = argc > 0 && argv[0] ? argv[0] : executablePath.c_str();
  const ZemCommandLineOptions options = zemParseCommandLine(argc, argv, executablePath.c_str());

  if (options.help) {
    zemPrintUsage(stdout, programPath);
    exit(0);
  }
  if (options.licenses) {
    zemPrintLicenses(stdout);
    exit(0);
  }

  // The running program's own image: glibc opens it by null, not by its path.
  void *image = dlopen(nullptr, RTLD_NOW);
  if (!image) {
    ZEM_LOG("The composition couldn't be started because a handle to the executable couldn't be obtained : %s",
            dlerror());
    return false;
  }
  // The null runtime state makes zemInitInProcess create a new one.
  const bool started = zemInitInProcess(nullptr, optionalText(options.controlAddress),
                                        optionalText(options.telemetryAddress), options.isPaused, options.runnerPid,
                                        options.runnerPipe, options.continueIfRunnerDies, "", image, nullptr,
                                        options.hadPsnArgument);
  // Closing this handle doesn't unload the running program, so functions found through it stay
  // callable.
  dlclose(image);
  return started;
}

bool zemInitInProcess(void *zmqContext, const char *controlAddress, const char *telemetryAddress, bool isPaused,
                      pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies, const char *workingDirectory,
                      void *compositionImage, ZemRuntimeState *previousRuntimeState, bool doAppInit) {
  ZemRuntimeState *state = previousRuntimeState;
  bool started = false;
  ZemCompositionState *compositionState = nullptr;
  try {
    if (!state) state = new ZemRuntimeState;
    // Published before init, so that entry points called during init or start-up already find it.
    // A failed start leaves it published and undeleted.
    runtimeState = state;
    zemRuntimeState = state;
    compositionState = zemCreateCompositionState(state, "");
    zemAddCompositionStateToThreadLocalStorage(compositionState);

    state->init(zmqContext, controlAddress, telemetryAddress, isPaused, runnerPid, runnerPipe, continueIfRunnerDies,
                workingDirectory, compositionImage);
    if (doAppInit) {
      typedef void (*AppInit)(void);
      // Looked up among the globally visible symbols; a program without this function simply skips
      // the call.
      if (auto appInit = reinterpret_cast<AppInit>(dlsym(RTLD_DEFAULT, "ZemApp_init"))) appInit();
    }
    state->startComposition();
    // Asked only after the start has returned, since a request made during it is merely recorded.
    if (state->wasStopRequestedWhileStarting()) state->stopCompositionAsOrderedByComposition();
    started = true;
  } catch (const std::exception &error) {
    ZEM_LOG("%s", error.what());
  } catch (...) {
    // Nothing may leave this extern "C" function as an exception.
    ZEM_LOG("The composition couldn't be started: unknown exception");
  }
  // Still null when the exception came before its creation. It leaves thread-local storage before
  // it is freed, so the thread never keeps a dangling current state.
  if (compositionState) {
    zemRemoveCompositionStateFromThreadLocalStorage();
    zemFreeCompositionState(compositionState);
  }
  return started;
}

void zemFini(void) {
  if (ZemRuntimeState *state = runtimeState) state->fini();
}

void zemFiniRuntimeState(ZemRuntimeState *state) {
  if (!state) return;
  ZemRuntimeState *expected = state;
  // A failed exchange overwrites expected with the current pointer, hence the copy: state must
  // still name the object to delete. Another runtime state that has become the process's stays
  // published.
  if (runtimeState.compare_exchange_strong(expected, nullptr)) zemRuntimeState = nullptr;
  delete state;
}

char *zemGetWorkingDirectory(ZemCompositionState *state) {
  ZemRuntimeState *owner = zemRuntimeStateFor(state);
  if (owner && owner->getPersistentState()) return owner->getPersistentState()->getWorkingDirectory();
  return strdup(ZemRuntimePersistentState::getCurrentWorkingDirectory().c_str());
}

pid_t zemGetRunnerPid(ZemCompositionState *state) {
  ZemRuntimeState *owner = zemRuntimeStateFor(state);
  return owner ? owner->getRunnerPid() : -1;
}

void zemStopComposition(ZemCompositionState *state) {
  if (ZemRuntimeState *owner = zemRuntimeStateFor(state)) owner->stopCompositionAsOrderedByComposition();
}

void zemAddCompositionFiniCallback(ZemCompositionState *state, void (*callback)(void)) {
  ZemRuntimeState *owner = zemRuntimeStateFor(state);
  // A callback given before init has created the persistent state is dropped.
  if (callback && owner && owner->getPersistentState()) owner->getPersistentState()->addFiniCallback(callback);
}

void zemDisableTermination(ZemCompositionState *state) {
  if (ZemRuntimeState *owner = zemRuntimeStateFor(state)) owner->disableTermination();
}

void zemEnableTermination(ZemCompositionState *state) {
  if (ZemRuntimeState *owner = zemRuntimeStateFor(state)) owner->enableTermination();
}

bool zemIsCurrentCompositionStopped(void) {
  ZemRuntimeState *state = runtimeState;
  return !state || state->isStopped();
}
