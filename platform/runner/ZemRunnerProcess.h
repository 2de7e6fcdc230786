#pragma once

// One child process started from an executable with an argument vector (no
// shell), in a process group of its own, and the pipe through which it can
// tell that its starter has gone: the child holds the read end as descriptor
// 3 (and no other descriptor above standard error), this object keeps the
// write end. The object reaps the
// child. Thread-safe, except construction and destruction: several threads
// may wait for the child's end at once, and each gets its wait status.

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ZemRunnerProcess {
 public:
  // The descriptor number of the pipe's read end in the child.
  static constexpr int childPipeDescriptor = 3;

  // Starts executable with arguments (arguments[0] is the program name the
  // child sees) in workingDirectory ("" for the current one). Throws
  // std::runtime_error naming the executable and the reason when it cannot.
  ZemRunnerProcess(const std::string &executable, const std::vector<std::string> &arguments,
                   const std::string &workingDirectory);
  // Kills a child that still runs (SIGKILL), reaps it, closes the descriptors.
  ~ZemRunnerProcess();
  ZemRunnerProcess(const ZemRunnerProcess &) = delete;
  ZemRunnerProcess &operator=(const ZemRunnerProcess &) = delete;

  pid_t getPid() const { return pid; }
  // A descriptor that becomes readable when the child ends (for poll).
  int getExitDescriptor() const { return exitDescriptor; }
  // True once the child has ended (reaped or not).
  bool hasExited() const;

  // Closes the write end of the pipe: the child reads the end of the pipe.
  void closePipe();
  // Waits at most timeout for the child to end and reaps it. The wait status
  // (as waitpid gives it), or nullopt when the child still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // Sends SIGKILL unless the child has been reaped.
  void kill();

  // What waitForExit gives when the child was reaped by someone else.
  static constexpr int unknownWaitStatus = -1;

  // "exited with status 3", "was killed by signal 9".
  static std::string describeWaitStatus(int status);

 private:
  pid_t pid = -1;
  int exitDescriptor = -1;
  mutable std::mutex lock;
  int pipeWriteEnd = -1;          // guarded by lock
  std::optional<int> waitStatus;  // guarded by lock; set once the child is reaped
};
