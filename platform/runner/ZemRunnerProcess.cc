#include "platform/runner/ZemRunnerProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
// glibc 2.36 declares the pidfd calls without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <stdexcept>

#include "platform/runner/ZemRunnerWait.h"

extern char **environ;

namespace {

std::string startFailure(const std::string &executable, int number) {
  return "The composition executable '" + executable + "' couldn't be started: " + strerror(number);
}

// posix_spawn's attributes and file actions, released in one place.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

ZemRunnerProcess::ZemRunnerProcess(const std::string &executable, const std::vector<std::string> &arguments,
                                   const std::string &workingDirectory) {
  // Both ends close on exec: the read end reaches the child only through the
  // dup2 below, and the write end never reaches any child (another child that
  // held it would keep the pipe open after this object has gone).
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(startFailure(executable, errno));
  pipeWriteEnd = ends[1];

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, ends[0], childPipeDescriptor);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, childPipeDescriptor + 1);
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str());
  // A fresh signal mask and default dispositions, whatever the host set.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &signals);
  // A process group of its own: a terminal's Ctrl-C goes to the starter
  // alone, which then stops the child in order (the child also stops itself
  // when the pipe ends).
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char *> argv;
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);

  const int failure = posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  close(ends[0]);
  if (failure != 0) {
    close(pipeWriteEnd);
    throw std::runtime_error(startFailure(executable, failure));
  }
  exitDescriptor = pidfd_open(pid, 0);
  if (exitDescriptor < 0) {
    const int number = errno;
    kill();
    waitForExit(std::chrono::milliseconds::max());
    close(pipeWriteEnd);
    throw std::runtime_error(startFailure(executable, number));
  }
}

ZemRunnerProcess::~ZemRunnerProcess() {
  kill();
  waitForExit(std::chrono::milliseconds::max());
  closePipe();
  if (exitDescriptor >= 0) close(exitDescriptor);
}

bool ZemRunnerProcess::hasExited() const {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (waitStatus) return true;
  }
  pollfd item = {exitDescriptor, POLLIN, 0};
  return poll(&item, 1, 0) > 0;
}

void ZemRunnerProcess::closePipe() {
  std::lock_guard<std::mutex> guard(lock);
  if (pipeWriteEnd < 0) return;
  close(pipeWriteEnd);
  pipeWriteEnd = -1;
}

std::optional<int> ZemRunnerProcess::waitForExit(std::chrono::milliseconds timeout) {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (waitStatus) return waitStatus;
  }
  // The wait itself holds no lock, so that a short wait is never held up by a long one.
  if (exitDescriptor >= 0) {
    zmq_pollitem_t item = {nullptr, exitDescriptor, ZMQ_POLLIN, 0};
    if (ZemRunnerWait_poll(&item, 1, ZemRunnerWait_deadlineAfter(timeout)) <= 0) return std::nullopt;
  }
  // One thread reaps; one that comes after it reads the status it kept (rather
  // than taking waitpid's ECHILD for a child reaped elsewhere).
  std::lock_guard<std::mutex> guard(lock);
  if (waitStatus) return waitStatus;
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == pid)
    waitStatus = status;
  else if (errno == ECHILD)
    waitStatus = unknownWaitStatus;  // reaped already: the host ignores SIGCHLD
  return waitStatus;
}

void ZemRunnerProcess::kill() {
  std::lock_guard<std::mutex> guard(lock);
  if (waitStatus) return;
  // Through the descriptor, so that a process id that has been reused is never hit.
  if (exitDescriptor >= 0)
    pidfd_send_signal(exitDescriptor, SIGKILL, nullptr, 0);
  else if (pid > 0)
    ::kill(pid, SIGKILL);
}

std::string ZemRunnerProcess::describeWaitStatus(int status) {
  if (status == unknownWaitStatus) return "ended with a status that was collected elsewhere";
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}
