#pragma once

// A child process talked to in lines through its standard input and output,
// for tests whose other side runs in a process of its own. Every read is
// bounded; a child still running when the object goes is killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

class LineChild {
 public:
  // Starts arguments[0] with arguments (no shell); its standard error is this process's.
  explicit LineChild(const std::vector<std::string> &arguments) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&process, argv[0], &actions, nullptr, argv.data(), environ) != 0) process = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
  }

  ~LineChild() {
    if (process > 0) killNow();
    close(input);
    close(output);
  }

  LineChild(const LineChild &) = delete;
  LineChild &operator=(const LineChild &) = delete;

  // The next line the child prints, without its newline; "" after 30 s or at its end.
  std::string readLine() {
    std::string line;
    char character = 0;
    while (true) {
      pollfd readable{output, POLLIN, 0};
      if (poll(&readable, 1, 30000) != 1 || read(output, &character, 1) != 1 || character == '\n') return line;
      line += character;
    }
  }

  void writeLine(const std::string &line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(input, text.data(), text.size()), ssize_t(text.size()));
  }

  // The child's exit status, or -1 when it was killed by a signal.
  int wait() {
    int status = 0;
    waitpid(process, &status, 0);
    process = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void killNow() {
    kill(process, SIGKILL);
    wait();
  }

 private:
  pid_t process = -1;
  int input = -1;
  int output = -1;
};
