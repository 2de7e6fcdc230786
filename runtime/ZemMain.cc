// The composition executable's entry: start the composition, serve the event
// loop until it is stopped, clean up.

#include <pthread.h>
#include <sched.h>
#include <stdio.h>

#include "platform/ZemExport.h"
#include "platform/app/ZemEventLoop.h"
#include "runtime/ZemStartup.h"

// The thread that ran the static initialisers: the main thread.
ZEM_EXPORT pthread_t ZemApp_mainThread;
pthread_t ZemApp_mainThread = 0;

namespace {

__attribute__((constructor)) void recordMainThread() {
  ZemApp_mainThread = pthread_self();
  sched_yield();  // let threads that started during loading run once
}

}  // namespace

ZEM_EXPORT int main(int argc, char **argv) {
  if (!zemInit(argc, argv)) {
    fprintf(stderr, "%s: the composition couldn't be started (see the messages above)\n",
            argc > 0 && argv[0] ? argv[0] : "ffglplugin-composition");
    return 1;
  }
  ZemEventLoop_installSignalHandlers();
  ZemEventLoop_disableAppNap();
  while (!zemIsCurrentCompositionStopped()) ZemEventLoop_processEvent(ZemEventLoopWait);
  zemFini();
  return 0;
}
