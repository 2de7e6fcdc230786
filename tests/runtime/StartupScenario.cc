// What the stand-in composition does in the composition programs that the
// start-up tests run, chosen by the environment variable ZEM_TEST_SCENARIO, a
// comma-separated list of:
//   own-stop             the composition asks to stop itself 200 ms after its
//                        set-up
//   runner-stop=N        200 ms after the triggers started, a stop with an N s
//                        kill time-out, as a runner would order it
//   hang-cleanup         zemCleanup never returns
//   disable-termination  zemSetup raises the termination guard
//   check-main-thread    zemSetup prints whether ZemApp_mainThread is its thread
// Every record of the stand-in is printed on standard output as it happens,
// and so is a call of ZemApp_init.

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"
#include "runtime/ZemRuntimeState.h"
#include "runtime/ZemStartup.h"
#include "tests/support/StandInComposition.h"

extern "C" pthread_t ZemApp_mainThread;

namespace {

using namespace StandInComposition;

// Runs work on the default global queue 200 ms after the point is reached.
void soonAfter(Point point, dispatch_block_t work) {
  addHook(point, [work] {
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 200 * NSEC_PER_MSEC),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), work);
  });
}

void addFeature(const std::string &feature) {
  if (feature == "own-stop") {
    soonAfter(Setup, [] { zemStopComposition(nullptr); });
  } else if (feature.rfind("runner-stop=", 0) == 0) {
    const int timeout = atoi(feature.c_str() + strlen("runner-stop="));
    soonAfter(TriggerStart,
              [timeout] { static_cast<ZemRuntimeState *>(zemRuntimeState)->stopComposition(false, timeout); });
  } else if (feature == "hang-cleanup") {
    addHook(Cleanup, [] {
      for (;;) pause();
    });
  } else if (feature == "disable-termination") {
    addHook(Setup, [] { zemDisableTermination(nullptr); });
  } else if (feature == "check-main-thread") {
    addHook(Setup, [] {
      printf("ZemApp_mainThread is %s\n", pthread_equal(ZemApp_mainThread, pthread_self()) ? "this thread" : "another");
      fflush(stdout);
    });
  } else {
    fprintf(stderr, "unknown scenario feature '%s'\n", feature.c_str());
    exit(2);
  }
}

__attribute__((constructor)) void chooseScenario() {
  echoRecordsTo(stdout);
  const char *scenario = getenv("ZEM_TEST_SCENARIO");
  std::stringstream features(scenario ? scenario : "");
  std::string feature;
  while (std::getline(features, feature, ','))
    if (!feature.empty()) addFeature(feature);
}

}  // namespace

// Found by name at a start whose command line held a "-psn_" argument.
ZEM_EXPORT void ZemApp_init(void) {
  printf("ZemApp_init\n");
  fflush(stdout);
}
