// ffglhost: runs an FFGL plug-in on PNG images (see --help).

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <exception>
#include <string>
#include <vector>

#include "host/ZemHostGl.h"
#include "host/ZemHostOptions.h"
#include "host/ZemHostPlugin.h"
#include "host/ZemHostRun.h"

namespace {

// A command line that ZemHostOptions_parse refuses gives kMisused, an exception out of run gives
// kFailed, and a run whose summary says it was interrupted gives kInterrupted.
enum ExitStatus { kSucceeded = 0, kFailed = 1, kMisused = 2, kInterrupted = 130 };

// Zero until a signal arrives, then that signal's number. A handler may safely write only such a
// type, so the handler does nothing more and the frame loop asks for the value through the lambda
// in run.
volatile sig_atomic_t stopSignal = 0;

// The first Ctrl-C (or SIGTERM) ends the run after the frame in hand, with
// the plug-in's instance ended properly; a second one ends the program.
void requestStop(int signal) { stopSignal = signal; }

void catchStopSignals() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = requestStop;
  // SA_RESETHAND puts the default action back once the handler has been entered, so the same
  // signal sent again kills the process. SA_RESTART lets a restartable system call that the signal
  // broke into carry on instead of failing with EINTR.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The order of the locals matters: they are destroyed in reverse, so the library is unloaded while
// the GL context still exists, and plugin, which holds the library's entry point, goes before
// both.
int run(const std::string &program, const ZemHostOptions &options) {
  const std::string file = ZemHostPlugin_findFile(options.plugin);
  const ZemHostGlContext context;
  const ZemHostLibrary library(file);
  ZemHostPlugin plugin(library.plugMain());
  if (options.action == ZemHostOptions::Action::list) {
    ZemHost_listParameters(plugin, stdout);
    return kSucceeded;
  }
  // Installed only now, so Ctrl-C during loading or --list ends the program at once.
  catchStopSignals();
  const ZemHostRunSummary summary =
      ZemHost_processFrames(plugin, options, options.quiet ? nullptr : stderr, [] { return stopSignal != 0; });
  if (!options.quiet) {
    // Guards the division when no time was measured; 120 frames in 4 s give 30.00.
    const double perSecond = summary.seconds > 0 ? summary.frames / summary.seconds : 0;
    printf("%s %zu %s to %s in %.2f s: %.2f frames per second (%.2f s in the plug-in)\n",
           summary.interrupted ? "Interrupted after writing" : "Wrote", summary.frames,
           summary.frames == 1 ? "frame" : "frames", options.output.c_str(), summary.seconds, perSecond,
           summary.pluginSeconds);
  }
  if (summary.interrupted) {
    fprintf(stderr, "%s: interrupted\n", program.c_str());
    return kInterrupted;
  }
  return kSucceeded;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string program = argc > 0 && argv[0][0] ? argv[0] : "ffglhost";
  ZemHostOptions options;
  try {
    // Skips the program's name when there is one; with argc 0 the range is empty.
    options = ZemHostOptions_parse(std::vector<std::string>(argv + (argc > 0), argv + argc));
  } catch (const std::exception &error) {
    fprintf(stderr, "%s: %s (see --help)\n", program.c_str(), error.what());
    return kMisused;
  }
  if (options.action == ZemHostOptions::Action::help) {
    fputs(ZemHostOptions_usage(program).c_str(), stdout);
    return kSucceeded;
  }
  try {
    return run(program, options);
  } catch (const std::exception &error) {
    // Pushes out buffered listing or summary text first, so that it comes before the error message
    // when both streams go to the same place.
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
    return kFailed;
  }
}
