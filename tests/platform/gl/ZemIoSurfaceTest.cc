/*
 * Checks surfaces kept in named shared memory under /dev/shm: how they are made, looked up by
 * identifier, bound to a texture and passed between maker and receiver. Most tests play both sides
 * in one process, making a surface and looking it up to get the receiver's reference; two fork a
 * child, one for a /dev/shm of its own and one for a maker that can be killed. Several reach past
 * the API to the object itself, by its name or its header bytes, to set up states that the calls
 * would not produce. A hand-over runs in a fixed order: the maker hands over, a receiver looks the
 * surface up, waits for pixels and gives back, and then the maker takes back.
 */
#include "platform/gl/ZemIoSurface.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/GlTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

// The name in the form shm_open takes, with its leading slash; nameExists puts /dev/shm before it
// to get the file. Nine characters hold the eight digits and the terminating zero.
std::string objectName(IOSurfaceID identifier) {
  char hexadecimal[9];
  snprintf(hexadecimal, sizeof hexadecimal, "%08x", identifier);
  return "/zem-surface-" + std::to_string(geteuid()) + "-" + hexadecimal;
}

bool nameExists(IOSurfaceID identifier) {
  return access(("/dev/shm" + objectName(identifier)).c_str(), F_OK) == 0;
}

TEST(IoSurface, AMadeSurfaceIsFoundByItsIdentifierUntilItsMakerReleasesIt) {
  IOSurfaceRef made = ZemIoSurface_make(5, 3);
  ASSERT_NE(made, nullptr);
  const IOSurfaceID identifier = IOSurfaceGetID(made);
  EXPECT_NE(identifier, 0u);
  EXPECT_TRUE(nameExists(identifier));
  // Fills 3 rows of 5 pixels at 4 bytes, 60 bytes in all. Byte 59, read below through the found
  // surface, is the last of them, so the whole area must be shared.
  memset(IOSurfaceGetBaseAddress(made), 0xA5, 5 * 4 * 3);

  IOSurfaceRef found = IOSurfaceLookup(identifier);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(IOSurfaceGetID(found), identifier);
  EXPECT_EQ(IOSurfaceGetWidth(found), 5u);
  EXPECT_EQ(IOSurfaceGetHeight(found), 3u);
  EXPECT_EQ(IOSurfaceGetBytesPerRow(found), 20u);
  EXPECT_EQ(static_cast<uint8_t *>(IOSurfaceGetBaseAddress(found))[59], 0xA5);
  CFRelease(found);

  CFRelease(made);
  // The maker's release removes the name even though a receiver had the surface too, and from then
  // on a lookup finds nothing.
  EXPECT_FALSE(nameExists(identifier));
  EXPECT_EQ(IOSurfaceLookup(identifier), nullptr);
  EXPECT_EQ(IOSurfaceLookup(0), nullptr);
}

// How many mappings of the object of a surface this process holds.
int mappingsOf(IOSurfaceID identifier) {
  // Each mapping has a line here that ends with its file's path. The path of an unlinked object
  // stays listed, marked as deleted, so memory still held after the name is gone is counted too.
  // If the list cannot be opened the count is 0.
  FILE *maps = fopen("/proc/self/maps", "r");
  char line[512];
  int count = 0;
  while (maps && fgets(line, sizeof line, maps)) count += strstr(line, objectName(identifier).c_str()) != nullptr;
  if (maps) fclose(maps);
  return count;
}

TEST(IoSurface, AReceiverKeepsItsMappingOfASurfaceOnlyWhileTheSurfaceLives) {
  IOSurfaceRef made = ZemIoSurface_make(5, 3);
  ASSERT_NE(made, nullptr);
  const IOSurfaceID identifier = IOSurfaceGetID(made);
  IOSurfaceRef first = IOSurfaceLookup(identifier);
  void *const address = IOSurfaceGetBaseAddress(first);
  CFRelease(first);
  EXPECT_EQ(mappingsOf(identifier), 2) << "the maker's, and the receiver's kept for the next hand-over";
  // Written through the maker's mapping and read below through the receiver's, which shows that
  // the kept mapping is the live memory and not a copy.
  static_cast<uint8_t *>(IOSurfaceGetBaseAddress(made))[0] = 0x5C;
  IOSurfaceRef again = IOSurfaceLookup(identifier);
  EXPECT_EQ(IOSurfaceGetBaseAddress(again), address);
  EXPECT_EQ(static_cast<uint8_t *>(IOSurfaceGetBaseAddress(again))[0], 0x5C);
  CFRelease(again);

  CFRelease(made);
  // The receiver's kept mapping is expected to be gone only after a later lookup, so another
  // surface is made and looked up before counting.
  IOSurfaceRef next = ZemIoSurface_make(2, 2);
  CFRelease(IOSurfaceLookup(IOSurfaceGetID(next)));
  EXPECT_EQ(mappingsOf(identifier), 0) << "the memory of a removed surface is still held";
  CFRelease(next);
}

TEST(IoSurface, ANameThatNowStandsForAnotherObjectIsReadAfresh) {
  IOSurfaceRef replaced = ZemIoSurface_make(5, 3), replacement = ZemIoSurface_make(4, 2);
  ASSERT_TRUE(replaced && replacement);
  const IOSurfaceID identifier = IOSurfaceGetID(replaced);
  // Looking up and releasing once leaves a kept mapping of the 5x3 object, the stale one that the
  // lookup after the rename must not return.
  CFRelease(IOSurfaceLookup(identifier));
  // The replacement's object under the replaced one's name, claiming its identifier.
  const std::string name = objectName(identifier);
  // The rename puts the 4x2 object in the place of the 5x3 one in a single step. The old object
  // loses its name but lives on while it is mapped.
  ASSERT_EQ(rename(("/dev/shm" + objectName(IOSurfaceGetID(replacement))).c_str(), ("/dev/shm" + name).c_str()), 0);
  const int descriptor = shm_open(name.c_str(), O_RDWR, 0);
  ASSERT_GE(descriptor, 0);
  // Offset 4 holds the identifier. Without this write the object would still carry the
  // replacement's own identifier, and lookup takes such a mismatch for a missing surface.
  ASSERT_EQ(pwrite(descriptor, &identifier, sizeof identifier, 4), ssize_t(sizeof identifier));
  close(descriptor);

  IOSurfaceRef found = IOSurfaceLookup(identifier);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(IOSurfaceGetWidth(found), 4u);
  EXPECT_EQ(IOSurfaceGetHeight(found), 2u);
  CFRelease(found);
  CFRelease(replaced);
  CFRelease(replacement);
}

TEST(IoSurface, MakingRefusesSidesOutsideOneTo65535) {
  // The other side is a valid 1 in each pair, so a refusal can only come from the side that is 0
  // or 65536.
  for (auto [width, height] : {std::pair{0u, 1u}, {1u, 0u}, {65536u, 1u}, {1u, 65536u}})
    EXPECT_EQ(ZemIoSurface_make(width, height), nullptr) << width << "x" << height;
}

// What the child of a full-/dev/shm test tells with its exit status.
enum FullShmOutcome { refused = 0, madeAnyway = 1, loggedOtherwise = 2, cannotMount = 77 };

TEST(IoSurface, ASurfaceThatDevShmCannotHoldIsNotMade) {
  // In a child with a mount namespace of its own, /dev/shm replaced by a
  // 1 MiB tmpfs: a 1280x720 surface needs 3.5 MiB.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The mounts are made private before the tmpfs goes on top: where the root is shared, the
    // small /dev/shm would otherwise spread to the rest of the system. The child leaves through
    // _exit throughout, so it runs none of the exit handlers inherited from the test program.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=1m,mode=1777") != 0)
      _exit(cannotMount);
    LogCapture log;
    IOSurfaceRef surface = ZemIoSurface_make(1280, 720);
    if (surface) {
      // Tmpfs hands out pages when they are first touched, so writing all 3,686,400 bytes into a 1
      // MiB mount would raise SIGBUS. The parent sees that as death by a signal.
      memset(IOSurfaceGetBaseAddress(surface), 0xFF, 1280 * 4 * 720);  // where an unreserved surface dies
      _exit(madeAnyway);
    }
    _exit(log.lines().size() == 1 && log.contains("cannot make a 1280x720 surface") ? refused : loggedOtherwise);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == cannotMount)
    GTEST_SKIP() << "no private mount namespace with a small /dev/shm can be made here (needs CAP_SYS_ADMIN)";
  // Must come before the exit status is read, which means something only for a child that exited
  // by itself.
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), int(refused));
}

// Offsets of the header fields that a surface's receivers read.
enum HeaderField : off_t { Magic = 0, Identifier = 4, Width = 8, Height = 12, BytesPerRow = 16 };

TEST(IoSurface, LookupTakesAMalformedSurfaceForAMissingOne) {
  // The values are chosen against a 5x3 surface: a 64 byte header, then 3 rows of 20 bytes. Rows
  // of 24 need 72 bytes where 60 exist, and a height of 4 needs 80. 0x55555558 times 3 is
  // 0x100000008, which cut to 32 bits is 8 and would seem to fit, so the product has to be checked
  // in a wider type.
  const struct {
    const char *what;
    HeaderField field;
    uint32_t value;
    off_t truncatedSize;  // 0: keep the object's size
  } cases[] = {
      {"wrong magic number", Magic, 0x12345678, 0},
      {"another identifier", Identifier, 1, 0},
      {"width 0", Width, 0, 0},
      {"width above 65535", Width, 65536, 0},
      {"height 0", Height, 0, 0},
      {"rows shorter than 4 bytes a pixel", BytesPerRow, 15, 0},
      {"rows beyond the object", BytesPerRow, 24, 0},
      {"rows whose total wraps round to 8 bytes in 32 bits", BytesPerRow, 0x55555558, 0},
      {"height beyond the object", Height, 4, 0},
      {"object shorter than its rows", Magic, 0x5A535246, 64 + 20 * 2},
      {"object shorter than the header", Magic, 0x5A535246, 16},
      {"object longer than its rows", Magic, 0x5A535246, 64 + 20 * 3 + 4096},
  };
  for (const auto &c : cases) {
    IOSurfaceRef made = ZemIoSurface_make(5, 3);
    ASSERT_NE(made, nullptr);
    const IOSurfaceID identifier = IOSurfaceGetID(made);
    // Shows that the surface was good before the damage, and leaves the receiver with a kept
    // mapping. The refusal below must therefore come from checking the object again.
    IOSurfaceRef intact = IOSurfaceLookup(identifier);
    EXPECT_NE(intact, nullptr) << c.what;
    CFRelease(intact);

    const int descriptor = shm_open(objectName(identifier).c_str(), O_RDWR, 0);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(pwrite(descriptor, &c.value, sizeof c.value, c.field), ssize_t(sizeof c.value));
    if (c.truncatedSize) {
      // This can shrink the object or lengthen it: the sizes used are 104, 16 and 4220 bytes,
      // where 124 would be exact.
      ASSERT_EQ(ftruncate(descriptor, c.truncatedSize), 0);
    }
    close(descriptor);
    EXPECT_EQ(IOSurfaceLookup(identifier), nullptr) << c.what;
    CFRelease(made);
  }
}

TEST(IoSurface, BindingCopiesTheMemoryIntoTheTextureOnlyWhenEverythingMatches) {
  TestGlContext context;
  IOSurfaceRef surface = ZemIoSurface_make(4, 2);
  ASSERT_NE(surface, nullptr);
  Bgra *pixels = static_cast<Bgra *>(IOSurfaceGetBaseAddress(surface));
  // No two pixels are alike, pixel 7 being {7, 70, 200, 255}, so a shifted or swapped row shows up
  // in the comparison.
  for (int pixel = 0; pixel < 8; ++pixel) pixels[pixel] = {uint8_t(pixel), uint8_t(10 * pixel), 200, 255};
  const GLuint texture = makeTexture(GL_TEXTURE_RECTANGLE_ARB, 4, 2);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);  // must not leak into the copy, nor be changed by it

  const GLenum rectangle = GL_TEXTURE_RECTANGLE_ARB;
  const GLenum reversed = GL_UNSIGNED_INT_8_8_8_8_REV;
  // Each refused case departs from the "matching" one in a single value, so the expected error
  // belongs to that value alone. Sizes must be equal, not merely fit: a width of 5 and a height of
  // 1 are both refused.
  const struct {
    const char *what;
    bool current;
    GLenum target, internalFormat;
    GLsizei width, height;
    GLenum format, type;
    bool nullSurface;
    GLuint plane;
    CGLError expected;
  } cases[] = {
      {"not current", false, rectangle, GL_RGBA, 4, 2, GL_BGRA, reversed, false, 0, kCGLBadContext},
      {"2D target", true, GL_TEXTURE_2D, GL_RGBA, 4, 2, GL_BGRA, reversed, false, 0, kCGLBadValue},
      {"plane 1", true, rectangle, GL_RGBA, 4, 2, GL_BGRA, reversed, false, 1, kCGLBadValue},
      {"no surface", true, rectangle, GL_RGBA, 4, 2, GL_BGRA, reversed, true, 0, kCGLBadValue},
      {"RGBA format", true, rectangle, GL_RGBA, 4, 2, GL_RGBA, reversed, false, 0, kCGLBadMatch},
      {"float type", true, rectangle, GL_RGBA, 4, 2, GL_BGRA, GL_FLOAT, false, 0, kCGLBadMatch},
      {"RGB internal format", true, rectangle, GL_RGB, 4, 2, GL_BGRA, reversed, false, 0, kCGLBadMatch},
      {"wider", true, rectangle, GL_RGBA, 5, 2, GL_BGRA, reversed, false, 0, kCGLBadMatch},
      {"lower", true, rectangle, GL_RGBA, 4, 1, GL_BGRA, reversed, false, 0, kCGLBadMatch},
      {"negative width", true, rectangle, GL_RGBA, -4, 2, GL_BGRA, reversed, false, 0, kCGLBadMatch},
      {"matching", true, rectangle, GL_RGBA, 4, 2, GL_BGRA, reversed, false, 0, kCGLNoError},
      {"matching with bytes", true, rectangle, GL_RGBA8, 4, 2, GL_BGRA, GL_UNSIGNED_BYTE, false, 0, kCGLNoError},
  };
  const Bgra untouched{1, 2, 3, 4};
  for (const auto &c : cases) {
    // Repainted for each case, so that pixels copied by one successful case cannot make the next
    // one pass.
    fillTexture(rectangle, texture, untouched, 0, 0, 4, 2);
    glBindTexture(rectangle, texture);
    std::optional<TestGlContext> other;
    // Making a second context current leaves the one passed to the call not current. It is
    // destroyed before the texture is read back.
    if (!c.current) other.emplace();
    EXPECT_EQ(CGLTexImageIOSurface2D(context.get(), c.target, c.internalFormat, c.width, c.height, c.format, c.type,
                                     c.nullSurface ? nullptr : surface, c.plane),
              c.expected)
        << c.what;
    other.reset();
    const std::vector<Bgra> read = readTexture(rectangle, texture, 4, 2);
    // A refused call must leave the texture as it was, not half written.
    for (int pixel = 0; pixel < 8; ++pixel)
      EXPECT_EQ(read[pixel], c.expected == kCGLNoError ? pixels[pixel] : untouched) << c.what << " " << pixel;
  }
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 8);
  glDeleteTextures(1, &texture);
  CFRelease(surface);
}

TEST(IoSurface, AReceiversSignalEndsOnlyTheHandOverItSaw) {
  IOSurfaceRef made = ZemIoSurface_make(2, 2);
  ASSERT_NE(made, nullptr);
  // A reference can end only the hand-over that was under way when it was looked up. This one
  // predates them all, so it has nothing to signal.
  IOSurfaceRef early = IOSurfaceLookup(IOSurfaceGetID(made));
  EXPECT_FALSE(ZemIoSurface_giveBack(early)) << "nothing was handed over yet";

  ZemIoSurface_handOver(made);
  IOSurfaceRef first = IOSurfaceLookup(IOSurfaceGetID(made));
  // The maker cannot have the surface back before the receiver's signal. After it, taking back
  // works once and then fails until the next hand-over.
  EXPECT_FALSE(ZemIoSurface_takeBack(made));
  EXPECT_TRUE(ZemIoSurface_giveBack(first));
  EXPECT_FALSE(ZemIoSurface_giveBack(first)) << "a second signal";
  EXPECT_TRUE(ZemIoSurface_takeBack(made));
  EXPECT_FALSE(ZemIoSurface_takeBack(made));

  ZemIoSurface_handOver(made);
  // If this late signal counted, the maker could draw over the surface while the receiver of the
  // second hand-over still reads it.
  EXPECT_FALSE(ZemIoSurface_giveBack(first)) << "the signal of an earlier hand-over";
  EXPECT_FALSE(ZemIoSurface_takeBack(made));
  IOSurfaceRef second = IOSurfaceLookup(IOSurfaceGetID(made));
  EXPECT_TRUE(ZemIoSurface_giveBack(second));
  EXPECT_TRUE(ZemIoSurface_takeBack(made));

  for (IOSurfaceRef surface : {early, first, second, made}) CFRelease(surface);
}

// A hand-over made before the pixels: the receiver, asleep on the wait past
// its spin, sees the pixels once they are filled, or learns that none come.
TEST(IoSurface, AReceiverWaitsForThePixelsOfAHandOverMadeBeforeThem) {
  IOSurfaceRef made = ZemIoSurface_make(2, 2);
  ASSERT_NE(made, nullptr);
  IOSurfaceRef unsent = IOSurfaceLookup(IOSurfaceGetID(made));
  EXPECT_TRUE(ZemIoSurface_waitForPixels(unsent)) << "no hand-over under way: nothing to wait for";
  ZemIoSurface_handOver(made);
  IOSurfaceRef sent = IOSurfaceLookup(IOSurfaceGetID(made));
  EXPECT_TRUE(ZemIoSurface_waitForPixels(sent)) << "a hand-over made with its pixels";
  EXPECT_TRUE(ZemIoSurface_giveBack(sent));
  EXPECT_TRUE(ZemIoSurface_takeBack(made));

  auto *pixels = static_cast<uint32_t *>(IOSurfaceGetBaseAddress(made));
  // The round that is filled comes first and ends with the surface taken back, so the second can
  // hand it over again.
  for (bool filled : {true, false}) {
    // Set before the hand-over, so a receiver that did not wait would read 0x11111111 in place of
    // the new pixels.
    pixels[0] = 0x11111111;
    ZemIoSurface_handOverBeforeFilling(made);
    IOSurfaceRef received = IOSurfaceLookup(IOSurfaceGetID(made));
    std::optional<bool> gotPixels;
    uint32_t seen = 0;
    std::thread receiver([&] {
      gotPixels = ZemIoSurface_waitForPixels(received);
      seen = *static_cast<const uint32_t *>(IOSurfaceGetBaseAddress(received));
    });
    // Gives the receiver time to get past its spin and fall asleep. On a slow machine it may start
    // only after the fill, and the expected results are the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pixels are written before the fill is declared finished, since that is what lets the
    // receiver read them.
    pixels[0] = 0x22222222;
    ZemIoSurface_finishFilling(made, filled);
    // Both results are plain variables written by the thread, so they may be read only after the
    // join.
    receiver.join();
    EXPECT_EQ(gotPixels, filled);
    if (filled) EXPECT_EQ(seen, 0x22222222u);
    // The receiver's signal gives back the hand-over that the fill completed;
    // one given up is its maker's again already.
    EXPECT_EQ(ZemIoSurface_giveBack(received), filled) << filled;
    EXPECT_EQ(ZemIoSurface_takeBack(made), filled) << filled;
    CFRelease(received);
  }
  for (IOSurfaceRef surface : {unsent, sent, made}) CFRelease(surface);
}

TEST(IoSurface, AReceiverStopsWaitingForTheFillOfAMakerThatEnded) {
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t maker = fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    // The surface is made in the child, because the receiver has to notice the end of the process
    // that made it. If making fails, identifier 0 is sent and the parent's lookup returns null.
    IOSurfaceRef made = ZemIoSurface_make(2, 2);
    const IOSurfaceID identifier = made ? IOSurfaceGetID(made) : 0;
    if (made) ZemIoSurface_handOverBeforeFilling(made);
    if (write(channel[1], &identifier, sizeof identifier) != sizeof identifier) _exit(1);
    // Stays alive with the fill unfinished until the parent kills it.
    pause();
    _exit(0);
  }
  IOSurfaceID identifier = 0;
  ASSERT_EQ(read(channel[0], &identifier, sizeof identifier), ssize_t(sizeof identifier));
  IOSurfaceRef received = IOSurfaceLookup(identifier);
  ASSERT_NE(received, nullptr);
  std::optional<bool> gotPixels;
  const auto start = std::chrono::steady_clock::now();
  std::thread receiver([&] { gotPixels = ZemIoSurface_waitForPixels(received); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(maker, SIGKILL);
  // Reaps the child. Until then it would remain a zombie, whose process id still counts as
  // existing.
  waitpid(maker, nullptr, 0);
  receiver.join();
  EXPECT_EQ(gotPixels, false);
  // The false result alone could also come from the wait running into its time limit; only the
  // elapsed time shows that the maker's end was noticed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "waited out the fill's limit";
  CFRelease(received);
  // The killed maker could not remove its name, so the test does.
  shm_unlink(objectName(identifier).c_str());
  close(channel[0]);
  close(channel[1]);
}

}  // namespace
