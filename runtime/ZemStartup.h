#pragma once

// Start-up of the composition executable and the process-wide entry points
// that node classes and outside libraries may call. The module owns the
// process's runtime state: zemInitInProcess makes it, zemFini cleans it up.
//
// The entry points that take a composition state act on its runtime state,
// or on the process's when given none, and do nothing (or give the value
// named) when neither exists.

#include <sys/types.h>

#include "platform/ZemExport.h"

class ZemRuntimeState;
struct ZemCompositionState;

// The process's runtime state (a ZemRuntimeState), set before its init; the
// composition reads it to make its composition states. Null before
// zemInitInProcess.
ZEM_EXPORT void *zemRuntimeState;

// Parses the command line (see ZemCommandLine.h) and starts the composition
// in this process. Help and licences are printed and the process exits with
// status 0. False when nothing was started (the program's image could not be
// opened, or the start failed: the reason is logged). On the main thread.
ZEM_EXPORT bool zemInit(int argc, char **argv);

// Makes previousRuntimeState (or, when null, a new runtime state) the
// process's, initialises it (zmqContext null: the link makes its own;
// addresses null: no runner link; workingDirectory "": the current one;
// compositionImage: the loader handle the composition's functions are found
// in), looks up and calls ZemApp_init when doAppInit, starts the composition,
// and makes the stop it asked for while starting. False, with the reason
// logged, when the init failed: nothing of the composition runs then. A
// composition state {runtime state, ""} is the thread's current one
// throughout. On the main thread.
ZEM_EXPORT bool zemInitInProcess(void *zmqContext, const char *controlAddress, const char *telemetryAddress,
                                 bool isPaused, pid_t runnerPid, int runnerPipe, bool continueIfRunnerDies,
                                 const char *workingDirectory, void *compositionImage,
                                 ZemRuntimeState *previousRuntimeState, bool doAppInit);

// The final clean-up of the process's runtime state, after the main loop.
ZEM_EXPORT void zemFini(void);

// Deletes runtimeState (and its persistent state); null does nothing. When it
// is the process's, the process has none afterwards.
ZEM_EXPORT void zemFiniRuntimeState(ZemRuntimeState *runtimeState);

// A malloc'd copy of the working directory, or of the process's current
// directory when there is no runtime state; the caller frees it.
ZEM_EXPORT char *zemGetWorkingDirectory(ZemCompositionState *state);

// The runner's process id; -1 without a runtime state.
ZEM_EXPORT pid_t zemGetRunnerPid(ZemCompositionState *state);

// The composition's own request to be stopped; returns at once. Any thread.
ZEM_EXPORT void zemStopComposition(ZemCompositionState *state);

// Appends callback (null is ignored) to the finalisation callbacks, run once
// when a stop that does not replace the composition ends it. Any thread, but
// not from inside a finalisation callback.
ZEM_EXPORT void zemAddCompositionFiniCallback(ZemCompositionState *state, void (*callback)(void));

// Raise and lower the termination guard, which keeps the kill timer of a slow
// stop from ending the process. Any thread.
ZEM_EXPORT void zemDisableTermination(ZemCompositionState *state);
ZEM_EXPORT void zemEnableTermination(ZemCompositionState *state);

// True once the process's runtime state is marked stopped, and when there is
// none (nothing runs that could stop later).
ZEM_EXPORT bool zemIsCurrentCompositionStopped(void);

// The runtime state that the entry points above act on for state.
ZemRuntimeState *zemRuntimeStateFor(ZemCompositionState *state);
