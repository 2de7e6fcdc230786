// Surfaces between processes: a writer process (SurfaceWriter.cc) sends, this
// test receives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/gl/ZemIoSurfacePool.h"
#include "tests/support/GlTestSupport.h"

extern char **environ;

namespace {

// One writer process, talked to through its standard input and output.
class Writer {
 public:
  Writer(int width, int height) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const std::string widthText = std::to_string(width), heightText = std::to_string(height);
    char *const arguments[] = {const_cast<char *>(SURFACE_WRITER), const_cast<char *>(widthText.c_str()),
                               const_cast<char *>(heightText.c_str()), nullptr};
    if (posix_spawn(&process, SURFACE_WRITER, &actions, nullptr, arguments, environ) != 0) process = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
  }

  ~Writer() {
    if (process > 0) {
      kill(process, SIGKILL);
      waitpid(process, nullptr, 0);
    }
    close(input);
    close(output);
  }

  // The next line the writer prints, without its newline; "" after 30 s or at its end.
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

  // The writer's exit status, or -1 when it was killed by a signal.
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

bool nameExists(IOSurfaceID identifier) {
  char path[96];
  snprintf(path, sizeof path, "/dev/shm/zem-surface-%u-%08x", unsigned(geteuid()), identifier);
  return access(path, F_OK) == 0;
}

TEST(IoSurfaceProcesses, AWrittenSurfaceIsReadInAnotherProcessAndReturnsAfterTheSignal) {
  constexpr int width = 10, height = 6;
  Writer writer(width, height);
  const IOSurfaceID identifier = IOSurfaceID(std::stoul("0" + writer.readLine()));
  ASSERT_NE(identifier, 0u);
  EXPECT_TRUE(nameExists(identifier));

  IOSurfaceRef surface = IOSurfaceLookup(identifier);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(IOSurfaceGetWidth(surface), size_t(width));
  EXPECT_EQ(IOSurfaceGetHeight(surface), size_t(height));
  EXPECT_EQ(IOSurfaceLookup(identifier + 1), nullptr);

  TestGlContext context;
  const GLuint texture = makeTexture(GL_TEXTURE_RECTANGLE_ARB, width, height);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  EXPECT_EQ(CGLTexImageIOSurface2D(context.get(), GL_TEXTURE_RECTANGLE_ARB, GL_RGBA, width + 1, height, GL_BGRA,
                                   GL_UNSIGNED_INT_8_8_8_8_REV, surface, 0),
            kCGLBadMatch);
  EXPECT_EQ(CGLTexImageIOSurface2D(context.get(), GL_TEXTURE_RECTANGLE_ARB, GL_RGBA, width, height, GL_BGRA,
                                   GL_UNSIGNED_INT_8_8_8_8_REV, surface, 0),
            kCGLNoError);
  EXPECT_EQ(firstPixelOffQuadrants(readTexture(GL_TEXTURE_RECTANGLE_ARB, texture, width, height), width, height), -1);
  glDeleteTextures(1, &texture);

  ZemIoSurfacePool_signal(surface);
  CFRelease(surface);
  writer.writeLine("signalled");
  EXPECT_EQ(writer.readLine(), "reused");
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_FALSE(nameExists(identifier)) << "the writer's pool unlinks its names at exit";
}

TEST(IoSurfaceProcesses, TheNameOfAKilledWriterIsRemovedByTheNextSurfaceMade) {
  Writer killed(4, 4);
  const IOSurfaceID left = IOSurfaceID(std::stoul("0" + killed.readLine()));
  ASSERT_NE(left, 0u);
  killed.killNow();
  EXPECT_TRUE(nameExists(left));

  Writer next(4, 4);
  const IOSurfaceID made = IOSurfaceID(std::stoul("0" + next.readLine()));
  ASSERT_NE(made, 0u);
  EXPECT_FALSE(nameExists(left));
  EXPECT_EQ(IOSurfaceLookup(left), nullptr);
  next.writeLine("exit");
  EXPECT_EQ(next.wait(), 0);
  EXPECT_FALSE(nameExists(made));
}

TEST(IoSurfaceProcesses, WhatOthersPlantUnderTheNamesIsSkippedWithoutWaiting) {
  // The folder is writable by everyone: a FIFO there would block an open for
  // reading until someone writes to it, and a link could lead anywhere.
  char fifo[96], link[96];
  snprintf(fifo, sizeof fifo, "/dev/shm/zem-surface-%u-planted-fifo", unsigned(geteuid()));
  snprintf(link, sizeof link, "/dev/shm/zem-surface-%u-planted-link", unsigned(geteuid()));
  unlink(fifo);
  unlink(link);
  ASSERT_EQ(mkfifo(fifo, 0600), 0);
  ASSERT_EQ(symlink(fifo, link), 0);

  // A fresh process: its first surface sweeps the folder.
  Writer writer(4, 4);
  const IOSurfaceID identifier = IOSurfaceID(std::stoul("0" + writer.readLine()));
  EXPECT_NE(identifier, 0u) << "the writer hung on what was planted";
  writer.writeLine("exit");
  if (identifier != 0) {
    EXPECT_EQ(writer.wait(), 0);
  }
  EXPECT_EQ(unlink(link), 0);
  EXPECT_EQ(unlink(fifo), 0);
}

}  // namespace
