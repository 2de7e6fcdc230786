// Surfaces between processes: a writer process (SurfaceWriter.cc) sends, this
// test receives.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/gl/ZemIoSurfacePool.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/LineChild.h"

namespace {

// One writer process, sending a surface of width x height.
class Writer : public LineChild {
 public:
  Writer(int width, int height) : LineChild({SURFACE_WRITER, std::to_string(width), std::to_string(height)}) {}
};

// Builds the path from the effective user id and the identifier as eight hexadecimal digits, so
// identifier 171 of user 1000 gives /dev/shm/zem-surface-1000-000000ab. F_OK asks only whether the
// path exists, not what it holds.
bool nameExists(IOSurfaceID identifier) {
  char path[96];
  snprintf(path, sizeof path, "/dev/shm/zem-surface-%u-%08x", unsigned(geteuid()), identifier);
  return access(path, F_OK) == 0;
}

TEST(IoSurfaceProcesses, AWrittenSurfaceIsReadInAnotherProcessAndReturnsAfterTheSignal) {
  constexpr int width = 10, height = 6;
  Writer writer(width, height);
  // The "0" in front keeps std::stoul from throwing on an empty line: "" becomes 0, which the
  // assertion below reports, while "123" is still read as decimal 123.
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
  // One column too many must be refused, although the surface and the texture are otherwise right;
  // the same call with the true width then succeeds.
  EXPECT_EQ(CGLTexImageIOSurface2D(context.get(), GL_TEXTURE_RECTANGLE_ARB, GL_RGBA, width + 1, height, GL_BGRA,
                                   GL_UNSIGNED_INT_8_8_8_8_REV, surface, 0),
            kCGLBadMatch);
  EXPECT_EQ(CGLTexImageIOSurface2D(context.get(), GL_TEXTURE_RECTANGLE_ARB, GL_RGBA, width, height, GL_BGRA,
                                   GL_UNSIGNED_INT_8_8_8_8_REV, surface, 0),
            kCGLNoError);
  EXPECT_EQ(firstPixelOffQuadrants(readTexture(GL_TEXTURE_RECTANGLE_ARB, texture, width, height), width, height), -1);
  glDeleteTextures(1, &texture);

  // The signal goes out before the line that announces it, so a writer that has read "signalled"
  // can count on the surface being given back.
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
  // A shared memory object keeps its name until someone unlinks it, and a killed process no longer
  // can.
  EXPECT_TRUE(nameExists(left));

  Writer next(4, 4);
  const IOSurfaceID made = IOSurfaceID(std::stoul("0" + next.readLine()));
  ASSERT_NE(made, 0u);
  // No waiting is needed here: the second writer has already made its surface by the time its
  // identifier arrives.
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
  // Remains of an aborted run would make mkfifo and symlink fail with EEXIST. The results are
  // ignored because normally there is nothing to remove.
  unlink(fifo);
  unlink(link);
  ASSERT_EQ(mkfifo(fifo, 0600), 0);
  ASSERT_EQ(symlink(fifo, link), 0);

  // A fresh process: its first surface sweeps the folder.
  Writer writer(4, 4);
  const IOSurfaceID identifier = IOSurfaceID(std::stoul("0" + writer.readLine()));
  EXPECT_NE(identifier, 0u) << "the writer hung on what was planted";
  writer.writeLine("exit");
  // A writer that sent no identifier may still be hanging, and waiting for it could hang the test
  // too.
  if (identifier != 0) {
    EXPECT_EQ(writer.wait(), 0);
  }
  // Success here also shows that the writer left the planted entries in place.
  EXPECT_EQ(unlink(link), 0);
  EXPECT_EQ(unlink(fifo), 0);
}

}  // namespace
