/*
 * Spawns a program with its output and error on pipes and gathers both into one result while
 * polling for its end. The waiting calls share a pattern: a non-blocking reap checks whether the
 * child has ended, and a short poll drains the pipes, so a child that writes a lot doesn't block
 * on a full pipe. Each call adds to the same result, and finish drains what is left before it
 * decodes the wait status.
 */
#include "tests/support/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> mergedEnvironment(const std::vector<std::string> &added) {
  std::vector<std::string> merged;
  for (char **entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    // The "=" is part of the comparison so that only whole names match: with "PATHX=1" added, the
    // inherited "PATH=/bin" stays, because "PATHX" differs from "PATH=".
    for (const std::string &addition : added) replaced |= addition.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) merged.push_back(text);
  }
  merged.insert(merged.end(), added.begin(), added.end());
  return merged;
}

// The pointers lead into the strings' own buffers, so texts must stay alive and unchanged while
// they are used. The closing null ends the array for posix_spawn.
std::vector<char *> pointersTo(std::vector<std::string> &texts) {
  std::vector<char *> pointers;
  for (std::string &text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Whether the process has a handler installed for signal.
bool isCatching(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    // The mask is hexadecimal with signal n at bit n - 1: SIGTERM (15) is bit 14, so a mask of
    // 4000 gives 1.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
  }
  return false;
}

// Never negative, since poll takes a negative timeout as a wait without end.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &environment) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the pipes' original descriptors out of the child; the copies that dup2
  // makes there stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

  std::vector<std::string> arguments = argv, variables = mergedEnvironment(environment);
  std::vector<char *> argumentPointers = pointersTo(arguments), variablePointers = pointersTo(variables);
  const int error =
      posix_spawn(&child, arguments.at(0).c_str(), &actions, nullptr, argumentPointers.data(), variablePointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or its reads would never see the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  outFd = outPipe[0];
  errFd = errPipe[0];
  if (error) {
    ADD_FAILURE() << "posix_spawn " << arguments[0] << ": " << strerror(error);
    // With no child, isRunning is false at once and finish reports neither an exit nor a signal.
    child = -1;
  }
}

ChildProcess::~ChildProcess() {
  if (child > 0 && !reaped) {
    kill(child, SIGKILL);
    reap(0);
  }
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
}

// Reaps at most once. After that the pid may belong to another process, so the destructor also
// checks reaped before it kills.
void ChildProcess::reap(int options) {
  if (child <= 0 || reaped) return;
  if (waitpid(child, &status, options) == child) reaped = true;
}

bool ChildProcess::isRunning() {
  reap(WNOHANG);
  return child > 0 && !reaped;
}

bool ChildProcess::readOutput(int timeoutMs) {
  // poll skips a negative descriptor, so once both pipes are closed this merely sleeps for
  // timeoutMs.
  pollfd watched[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string *buffers[2] = {&result.out, &result.err};
  if (poll(watched, 2, timeoutMs) <= 0) return false;
  bool progressed = false;
  for (int i = 0; i < 2; ++i) {
    if (watched[i].fd < 0 || !(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char bytes[4096];
    const ssize_t count = read(watched[i].fd, bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    progressed = true;
    if (count > 0) {
      buffers[i]->append(bytes, static_cast<size_t>(count));
    } else {
      // A count of zero is the end of the pipe, and an error is treated alike; -1 stops later
      // polls and a second close.
      close(watched[i].fd);
      (i == 0 ? outFd : errFd) = -1;
    }
  }
  return progressed;
}

bool ChildProcess::waitUntilCatching(int signal, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (isRunning() && Clock::now() < deadline) {
    if (isCatching(child, signal)) return true;
    readOutput(5);
  }
  return false;
}

bool ChildProcess::waitForOutput(const std::string &text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Searches everything captured so far, so a text split over two reads is found, and one that
  // arrived before the call counts too.
  while (result.out.find(text) == std::string::npos) {
    if (outFd < 0 || Clock::now() >= deadline) return false;
    readOutput(std::min(remainingMs(deadline), 10));
  }
  return true;
}

ChildResult ChildProcess::finish(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (isRunning()) {
    if (Clock::now() >= deadline) {
      result.timedOut = true;
      kill(child, SIGKILL);
      reap(0);
      break;
    }
    // At most 10 ms per poll, so that the child's end is noticed soon even when it writes nothing.
    readOutput(std::min(remainingMs(deadline), 10));
  }
  // The child is gone: its pipes hold the rest of what it wrote (a grandchild
  // that keeps them open must not hold the test up).
  while (readOutput(0)) {
  }
  if (reaped && WIFEXITED(status)) {
    result.exited = true;
    result.exitStatus = WEXITSTATUS(status);
  }
  if (reaped && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ChildResult runChild(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                     std::chrono::milliseconds limit) {
  ChildProcess child(argv, environment);
  return child.finish(limit);
}
