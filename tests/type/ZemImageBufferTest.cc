#include "type/ZemImageBuffer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/ImageTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

std::vector<uint8_t> bytesOf(const uint8_t *buffer, size_t size) {
  return buffer ? std::vector<uint8_t>(buffer, buffer + size) : std::vector<uint8_t>();
}

// The first count values of type Value in a copy; zeros when there is none.
template <typename Value, size_t count>
std::array<Value, count> valuesOf(const uint8_t *buffer) {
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
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(image.get(), GL_RGBA), 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  EXPECT_EQ(ZemImage_getBuffer(nullptr, GL_BGRA), nullptr);
}

TEST(ImageBuffer, RowsOfAnyByteCountAreReadExactly) {
  const uint8_t grey[6] = {10, 20, 30, 40, 50, 60};
  HeldImage threeWide = textureImage(GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 3, 2, grey);
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(threeWide.get(), GL_LUMINANCE), 6), bytesOf(grey, 6));
  EXPECT_EQ(sharedContextInteger(GL_PACK_ALIGNMENT), 4);
  HeldImage onePixel = textureImage(GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, grey);
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(onePixel.get(), GL_LUMINANCE), 1), (std::vector<uint8_t>{10}));
  const uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  HeldImage bgra = bgraImage(3, 1, pixels);
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(bgra.get(), GL_LUMINANCE_ALPHA), 6).size(), 6u);
}

TEST(ImageBuffer, NoPixelValueMakesAReadCountAsFailed) {
  // Bytes that a check by a marker written before the read would take for an
  // untouched buffer.
  const uint8_t pixels[4] = {'Z', 'e', 'm', 0};
  HeldImage image = bgraImage(1, 1, pixels);
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(image.get(), GL_BGRA), 4), bytesOf(pixels, 4));
}

TEST(ImageBuffer, FloatCopiesHoldBlueGreenRedAlpha) {
  const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  HeldImage image = textureImage(GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, 1, 1, rgba);
  EXPECT_EQ((valuesOf<float, 4>(ZemImage_getBuffer(image.get(), GL_RGBA32F_ARB))),
            (std::array<float, 4>{0.75f, 0.5f, 0.25f, 1.0f}));
}

TEST(ImageBuffer, DepthImagesAreReadOnlyAsSixteenBitDepth) {
  const uint16_t depths[2] = {0x0000, 0xFFFF};
  HeldImage depth = textureImage(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 1, depths);
  {
    LogCapture log;
    EXPECT_EQ(ZemImage_getBuffer(depth.get(), GL_BGRA), nullptr);
    EXPECT_TRUE(log.contains("Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as GL_DEPTH_COMPONENT16."));
  }
  EXPECT_EQ((valuesOf<uint16_t, 2>(ZemImage_getBuffer(depth.get(), GL_DEPTH_COMPONENT16))),
            (std::array<uint16_t, 2>{0x0000, 0xFFFF}));
}

TEST(ImageBuffer, AnUnknownFormatIsRefusedByName) {
  HeldImage image = bgraImage(1, 1, nullptr);
  LogCapture log;
  EXPECT_EQ(ZemImage_getBuffer(image.get(), GL_RGB), nullptr);
  EXPECT_TRUE(log.contains("Error: Unknown format GL_RGB."));
}

TEST(ImageBuffer, AReadTheGlRefusesIsLoggedKeptNowhereAndTriedAgain) {
  // Name a texture without glGenTextures (the compatibility profile allows it)
  // so that it can be remade under the same name with another target.
  const GLuint texture = 4242;
  ZemGlContext_perform([&](CGLContextObj) {
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  });
  HeldImage image = hold(ZemImage_makeClientOwned(texture, GL_RGBA, 1, 1, ZemImage_deleteImage, nullptr));
  for (int attempt = 0; attempt < 2; ++attempt) {
    LogCapture log;
    EXPECT_EQ(ZemImage_getBuffer(image.get(), GL_BGRA), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("OpenGL Error: 1282")) << attempt;
  }
  const uint8_t pixel[4] = {9, 8, 7, 6};
  ZemGlContext_perform([&](CGLContextObj) {
    glDeleteTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(0xFFFF);  // an error left pending by earlier GL work is not the read's
  });
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(image.get(), GL_BGRA), 4), bytesOf(pixel, 4));
}

TEST(ImageBuffer, EightThreadsAskingAtOnceGetOneCopy) {
  const uint8_t pixels[16] = {};
  HeldImage image = bgraImage(2, 2, pixels);
  std::vector<const uint8_t *> copies(8);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread)
    threads.emplace_back([&, thread] { copies[thread] = ZemImage_getBuffer(image.get(), GL_BGRA); });
  for (std::thread &thread : threads) thread.join();
  EXPECT_NE(copies[0], nullptr);
  EXPECT_EQ(std::set<const uint8_t *>(copies.begin(), copies.end()).size(), 1u);
}

}  // namespace
