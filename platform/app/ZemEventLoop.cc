#include "platform/app/ZemEventLoop.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"

namespace {

// What the loop waits on, both with one poll.
struct LoopDescriptors {
  int wakeup;      // eventfd, readable after a main-queue post or a break
  int signalRead;  // self-pipe, one byte per caught signal
};

std::atomic<bool> breakRequested{false};

// Write ends for the main queue's wake-up hook and the signal handler; set
// before the hook and the handlers are installed.
std::atomic<int> wakeupWrite{-1};
std::atomic<int> signalWrite{-1};

void abortWithError(const char *what) {
  ZEM_LOG("The event loop couldn't be set up: %s failed: %s", what, strerror(errno));
  abort();
}

void wake() {
  const uint64_t one = 1;
  // Fails only when the counter is at its maximum, which wakes the loop too.
  (void)!write(wakeupWrite.load(), &one, sizeof one);
}

// Made on first use and kept for the life of the process.
const LoopDescriptors &descriptors() {
  static const LoopDescriptors loop = [] {
    LoopDescriptors made;
    made.wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made.wakeup < 0) abortWithError("eventfd");
    int ends[2];
    // Non-blocking both ways: the handler never waits on a full pipe (a stop is
    // then pending anyway), and the loop reads it only when something is there.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) abortWithError("pipe2");
    made.signalRead = ends[0];
    signalWrite = ends[1];
    wakeupWrite = made.wakeup;
    dispatch_main_queue_set_wakeup(wake);
    return made;
  }();
  return loop;
}

void catchSignal(int number) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  (void)!write(signalWrite.load(), &byte, 1);
  errno = savedErrno;
}

// Asks the running composition to stop itself, as it would on its own request.
void requestStop(int number) {
  // The runtime is linked into the composition executable only: look it up.
  using StopFunction = void (*)(ZemCompositionState *);
  auto stop = reinterpret_cast<StopFunction>(dlsym(RTLD_DEFAULT, "zemStopComposition"));
  if (stop) {
    stop(nullptr);  // no state: the process's runtime state
    return;
  }
  // Without a runtime there is nothing to stop in order: end the process the
  // way the signal would have ended it without our handler.
  signal(number, SIG_DFL);
  raise(number);
}

// Handles one caught signal; false when none is pending.
bool handlePendingSignal(const LoopDescriptors &loop) {
  unsigned char number;
  if (read(loop.signalRead, &number, 1) != 1) return false;
  if (number == SIGINT || number == SIGTERM) requestStop(number);
  return true;
}

void waitForWakeup(const LoopDescriptors &loop) {
  pollfd watched[2] = {{loop.wakeup, POLLIN, 0}, {loop.signalRead, POLLIN, 0}};
  if (poll(watched, 2, -1) < 0 && errno != EINTR) {
    ZEM_LOG("The event loop couldn't wait: %s", strerror(errno));
    usleep(1000);  // look again soon rather than spin
  }
  // Clears the wake-ups; whatever they announced is looked at next.
  uint64_t count;
  (void)!read(loop.wakeup, &count, sizeof count);
}

}  // namespace

void ZemEventLoop_processEvent(int mode) {
  const LoopDescriptors &loop = descriptors();
  if (mode == ZemEventLoopNoWait) {
    while (handlePendingSignal(loop)) {
    }
    while (dispatch_main_queue_run_one()) {
    }
    return;
  }
  if (mode != ZemEventLoopWait) {
    ZEM_LOG("Unknown event loop mode %d", mode);
    return;
  }
  for (;;) {
    if (breakRequested.exchange(false)) return;
    if (handlePendingSignal(loop)) return;
    if (dispatch_main_queue_run_one()) return;
    waitForWakeup(loop);
  }
}

void ZemEventLoop_break(void) {
  descriptors();
  breakRequested = true;
  wake();
}

void ZemEventLoop_installSignalHandlers(void) {
  descriptors();  // the pipe exists before a handler can run

  struct sigaction stopAction = {};
  stopAction.sa_handler = catchSignal;
  sigemptyset(&stopAction.sa_mask);
  stopAction.sa_flags = SA_RESTART;
  sigaction(SIGINT, &stopAction, nullptr);
  sigaction(SIGTERM, &stopAction, nullptr);

  struct sigaction ignoreAction = {};
  ignoreAction.sa_handler = SIG_IGN;
  sigemptyset(&ignoreAction.sa_mask);
  sigaction(SIGPIPE, &ignoreAction, nullptr);
}

void ZemEventLoop_disableAppNap(void) {}

dispatch_queue_attr_t ZemEventLoop_getDispatchInteractiveAttribute(void) {
  return dispatch_queue_attr_interactive();
}

bool ZemEventLoop_mayBeTerminated(void) {
  return true;
}
