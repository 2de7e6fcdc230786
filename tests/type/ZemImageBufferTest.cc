/*
 * Checks the copies of an image's pixels in main memory that ZemImage_getBuffer hands out for a
 * requested GL format. The tests put known pixels into a texture, ask for a format and compare the
 * bytes with values worked out by hand. They do not free the copies, and asking again for the same
 * format must give the same pointer, also from several threads at once. Refused formats and failed
 * reads must give null and a log line, which a LogCapture alive during the call collects.
 */
#include "type/ZemImageBuffer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <initializer_list>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/ImageTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

// A null buffer gives an empty vector, so a failed read shows up as a mismatch and not as a crash.
// The size is taken on trust: the buffer must hold that many bytes.
std::vector<uint8_t> bytesOf(const uint8_t *buffer, size_t size) {
  return buffer ? std::vector<uint8_t>(buffer, buffer + size) : std::vector<uint8_t>();
}

// The first count values of type Value in a copy; zeros when there is none.
template <typename Value, size_t count>
std::array<Value, count> valuesOf(const uint8_t *buffer) {
  // The braces zero the array, which is what remains when buffer is null.
  std::array<Value, count> values{};
  if (buffer) memcpy(values.data(), buffer, sizeof values);
  return values;
}

TEST(ImageBuffer, ACopyIsASnapshotHandedOutAgain) {
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  HeldImage image = bgraImage(2, 1, pixels);
  const uint8_t *first = ZemImage_getBuffer(image.get(), GL_BGRA);
  EXPECT_EQ(bytesOf(first, 8), bytesOf(pixels, 8));
  EXPECT_EQ(ZemImage_getBuffer(image.get(), GL_BGRA), first);
  // The source is blue, green, red, alpha. Asked for as RGBA, the first and third bytes of each
  // pixel change places: 1, 2, 3, 4 becomes 3, 2, 1, 4.
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(image.get(), GL_RGBA), 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  EXPECT_EQ(ZemImage_getBuffer(nullptr, GL_BGRA), nullptr);
}

// The bytes of values as they lie in memory.
template <typename Value>
std::vector<uint8_t> bytesOfValues(std::initializer_list<Value> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(Value));
  // Copies in the machine's own byte order, the order in which the GL writes 16-bit and 32-bit
  // channels by default.
  memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

TEST(ImageBuffer, EveryFormatOfTheTableReadsItsChannelsInOrder) {
  // As luminance, 3 pixels by 2 rows. Rows of 3 bytes would be padded to 4 under the GL's default
  // pack alignment, so six bytes in sequence show that the copy has no padding.
  const uint8_t grey[6] = {10, 20, 30, 40, 50, 60};
  const uint8_t bgra[8] = {1, 2, 3, 4, 250, 251, 252, 253};
  // Two pixels as red, green, blue, alpha. Read as BGRA the first becomes 3000, 2000, 1000, 4000;
  // read as red alone the two give 1000 and 65535.
  const uint16_t rgba16[8] = {1000, 2000, 3000, 4000, 65535, 0, 257, 12345};
  // 2 and -1 lie outside the range of a colour channel and must come back unclamped from the float
  // formats.
  const float rgbaFloats[8] = {0.25f, 0.5f, 0.75f, 1.0f, 0.0f, 2.0f, -1.0f, 0.125f};
  // Half floats of those values: 0.25 0x3400, 0.5 0x3800, 0.75 0x3A00, 1 0x3C00, 0 0, 2 0x4000, -1 0xBC00, 0.125 0x3000.
  const struct {
    const char *what;
    // How the texture stores its pixels, and how the bytes at source are laid out for the upload;
    // asked is the format then requested from the copy.
    GLenum internalFormat, sourceFormat, sourceType;
    uint16_t width, height;
    const void *source;
    GLenum asked;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"luminance, 3-byte rows", GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 3, 2, grey, GL_LUMINANCE,
       bytesOf(grey, 6)},
      {"one luminance byte, no marker", GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, grey, GL_LUMINANCE,
       {10}},
      {"luminance and alpha, 6-byte rows", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 3, 1, grey,
       GL_LUMINANCE_ALPHA, bytesOf(grey, 6)},
      {"RGBA bytes", GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 2, 1, bgra, GL_RGBA, {3, 2, 1, 4, 252, 251, 250, 253}},
      {"BGRA bytes", GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 2, 1, bgra, GL_BGRA, bytesOf(bgra, 8)},
      {"16-bit red", GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 2, 1, rgba16, GL_R16,
       bytesOfValues<uint16_t>({1000, 65535})},
      {"16-bit BGRA integers", GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 2, 1, rgba16, GL_RGBA16I_EXT,
       bytesOfValues<uint16_t>({3000, 2000, 1000, 4000, 257, 0, 65535, 12345})},
      {"16-bit BGRA half floats", GL_RGBA16F_ARB, GL_RGBA, GL_FLOAT, 2, 1, rgbaFloats, GL_RGBA16F_ARB,
       bytesOfValues<uint16_t>({0x3A00, 0x3800, 0x3400, 0x3C00, 0xBC00, 0x4000, 0x0000, 0x3000})},
      {"32-bit BGRA floats", GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, 2, 1, rgbaFloats, GL_RGBA32F_ARB,
       bytesOfValues<float>({0.75f, 0.5f, 0.25f, 1.0f, -1.0f, 2.0f, 0.0f, 0.125f})},
  };
  for (const auto &c : cases) {
    HeldImage image = textureImage(c.internalFormat, c.sourceFormat, c.sourceType, c.width, c.height, c.source);
    // The number of bytes compared comes from the expected list, so that list must cover the whole
    // copy.
    EXPECT_EQ(bytesOf(ZemImage_getBuffer(image.get(), c.asked), c.expected.size()), c.expected) << c.what;
    // 4 is the GL's default. A read that packs rows tightly has to put it back, or later reads in
    // the shared context would get another row layout.
    EXPECT_EQ(sharedContextInteger(GL_PACK_ALIGNMENT), 4) << c.what;
  }
}

TEST(ImageBuffer, NoPixelValueMakesAReadCountAsFailed) {
  // Bytes that a check by a marker written before the read would take for an
  // untouched buffer.
  const uint8_t pixels[4] = {'Z', 'e', 'm', 0};
  HeldImage image = bgraImage(1, 1, pixels);
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(image.get(), GL_BGRA), 4), bytesOf(pixels, 4));
}

TEST(ImageBuffer, DepthImagesAreReadOnlyAsSixteenBitDepth) {
  // The two ends of the range, 0 and 1 as depths, survive storage at whatever precision the GL
  // picks for the unsized depth format.
  const uint16_t depths[2] = {0x0000, 0xFFFF};
  HeldImage depth = textureImage(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 1, depths);
  {
    // In a block of its own, so that the capture ends before the read that should succeed.
    LogCapture log;
    EXPECT_EQ(ZemImage_getBuffer(depth.get(), GL_BGRA), nullptr);
    EXPECT_TRUE(log.contains("Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as GL_DEPTH_COMPONENT16."));
  }
  EXPECT_EQ((valuesOf<uint16_t, 2>(ZemImage_getBuffer(depth.get(), GL_DEPTH_COMPONENT16))),
            (std::array<uint16_t, 2>{0x0000, 0xFFFF}));
}

TEST(ImageBuffer, AnUnknownFormatIsRefusedByName) {
  // No pixels are given because the format is refused whatever they are.
  HeldImage image = bgraImage(1, 1, nullptr);
  LogCapture log;
  EXPECT_EQ(ZemImage_getBuffer(image.get(), GL_RGB), nullptr);
  EXPECT_TRUE(log.contains("Error: Unknown format GL_RGB."));
}

TEST(ImageBuffer, AReadTheGlRefusesIsLoggedKeptNowhereAndTriedAgain) {
  // Name a texture without glGenTextures (the compatibility profile allows it)
  // so that it can be remade under the same name with another target.
  const GLuint texture = 4242;
  // The first bind of a name fixes its target. As a rectangle texture it cannot be bound as
  // GL_TEXTURE_2D, and trying raises GL_INVALID_OPERATION, which is 1282.
  ZemGlContext_perform([&](CGLContextObj) {
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  });
  HeldImage image = hold(ZemImage_makeClientOwned(texture, GL_RGBA, 1, 1, ZemImage_deleteImage, nullptr));
  // The second round shows that the failure was not remembered: the read is tried and logged
  // again, with one line each time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    LogCapture log;
    EXPECT_EQ(ZemImage_getBuffer(image.get(), GL_BGRA), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("OpenGL Error: 1282")) << attempt;
  }
  const uint8_t pixel[4] = {9, 8, 7, 6};
  ZemGlContext_perform([&](CGLContextObj) {
    // Deleting the texture frees the name from its rectangle target, so that the next bind can
    // make it a 2D texture.
    glDeleteTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(0xFFFF);  // an error left pending by earlier GL work is not the read's
  });
  // The same image object now succeeds, since its texture name leads to a readable texture.
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(image.get(), GL_BGRA), 4), bytesOf(pixel, 4));
}

TEST(ImageBuffer, EightThreadsAskingAtOnceGetOneCopy) {
  const uint8_t pixels[16] = {};
  HeldImage image = bgraImage(2, 2, pixels);
  // Sized before the threads start, so that each writes its own element and the vector never
  // reallocates under them.
  std::vector<const uint8_t *> copies(8);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread)
    threads.emplace_back([&, thread] { copies[thread] = ZemImage_getBuffer(image.get(), GL_BGRA); });
  // Nothing may be read from copies until the threads have ended.
  for (std::thread &thread : threads) thread.join();
  // Needed beside the next check: eight nulls would also make a set of one.
  EXPECT_NE(copies[0], nullptr);
  EXPECT_EQ(std::set<const uint8_t *>(copies.begin(), copies.end()).size(), 1u);
}

}  // namespace
