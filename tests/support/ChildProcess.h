#pragma once

// Runs a program as a child process, with its standard output and error
// captured, for tests of whole programs. Every wait is bounded: a child still
// running at its deadline is killed (SIGKILL) and reported as timed out.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ChildResult {
  bool timedOut = false;  // killed at the deadline
  bool exited = false;    // ended through exit; exitStatus holds its status
  int exitStatus = -1;
  int signal = 0;         // the signal that ended it, when one did
  std::string out;        // standard output
  std::string err;        // standard error
};

class ChildProcess {
 public:
  // Starts argv[0] with argv (no shell), in this process's environment with
  // environment's "NAME=value" entries added (replacing those of the same
  // name); standard input is /dev/null. Fails the calling test when it cannot.
  explicit ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &environment = {});
  // Kills and reaps a child that still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  pid_t pid() const { return child; }

  // True while the child runs (it is reaped once it has ended).
  bool isRunning();
  // Waits, at most limit, until the child has a handler for signal (so that
  // sending it now exercises the handler). False when it ends or time runs out.
  bool waitUntilCatching(int signal, std::chrono::milliseconds limit);
  // Waits, at most limit, until the child's standard output holds text.
  bool waitForOutput(const std::string &text, std::chrono::milliseconds limit);
  // Waits, at most limit, for the child to end, killing it at the limit; then
  // everything it wrote.
  ChildResult finish(std::chrono::milliseconds limit);

 private:
  // Reads what the child wrote, waiting at most timeoutMs for something. True
  // when it read bytes or saw a pipe end.
  bool readOutput(int timeoutMs);
  void reap(int options);

  pid_t child = -1;
  bool reaped = false;
  int status = 0;
  int outFd = -1;
  int errFd = -1;
  ChildResult result;
};

// Runs the program to its end, for at most limit.
ChildResult runChild(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                     std::chrono::milliseconds limit);
