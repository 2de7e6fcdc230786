/*
 * Exercises images built around GL textures: how they are made and refused, who owns the pixels
 * and texture, and how images are read, compared and ordered. A typical test puts pixels in a
 * ClientBuffer, passes its callback to a maker, then checks both the image and the number of
 * frees. An accepted buffer is released through its callback, while a refused one stays with the
 * test. The shared GL context and its texture pool carry state from one test to the next, so
 * several tests first release an image of a chosen size to prepare the pool. A buffer has to
 * outlive the image made from it.
 */
#include "type/ZemImage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/heap/ZemHeap.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/LogCapture.h"
#include "type/ZemImageBuffer.h"

namespace {

// Stands in where a maker demands a free callback but the texture name is just a number such as 7
// or 99, so there is nothing to delete.
void noTextureFree(void *) {}

// A malloc'd copy of bytes with a free callback that counts its calls.
struct ClientBuffer {
  // Uses malloc because both the callback and the destructor release the pixels with free.
  explicit ClientBuffer(const std::vector<uint8_t> &bytes) : pixels(malloc(bytes.size())) {
    memcpy(pixels, bytes.data(), bytes.size());
  }
  // Frees the pixels only if the callback has not run, as after a refusal. Declare the
  // ClientBuffer before the image that uses it: locals are destroyed in reverse order, so the
  // image then lets go first and the pixels are not freed twice.
  ~ClientBuffer() {
    if (!freed) free(pixels);
  }
  // The lambda captures this, so the struct must stay at its address for as long as an image may
  // call back. Copying the struct would leave two owners of the same pixels.
  ZemImageBufferFreeCallback callback() {
    return [this](void *buffer) {
      ++frees;
      freedPointer = buffer;
      freed = true;
      free(buffer);
    };
  }
  void *pixels;
  // Zero means the image still holds the buffer or the maker refused it; one means it was handed
  // back.
  int frees = 0;
  // Compared with pixels to show that the callback receives the client's own address and not that
  // of a converted copy.
  void *freedPointer = nullptr;
  bool freed = false;
};

// 3x2 BGRA pixels, every byte distinct.
std::vector<uint8_t> bgraPattern(int width, int height) {
  // Widening width first makes the whole product a size_t calculation.
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  // Steps of 7 modulo 256 repeat only after 256 bytes, so the small images here get distinct
  // bytes. The first pixel is 10, 17, 24, 31, which makes a swapped channel or shifted row
  // visible.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(10 + i * 7);
  return bytes;
}

// The pattern with padding bytes after every row.
std::vector<uint8_t> padded(const std::vector<uint8_t> &tight, size_t rowBytes, size_t stride) {
  // Needs tight.size() to be a multiple of rowBytes and stride to be at least rowBytes. 24 bytes
  // with rows of 12 and a stride of 20 become 40 bytes, the last row being padded too.
  std::vector<uint8_t> bytes;
  for (size_t row = 0; row * rowBytes < tight.size(); ++row) {
    bytes.insert(bytes.end(), tight.begin() + row * rowBytes, tight.begin() + (row + 1) * rowBytes);
    // 0xEE does not occur in the 3x2 pattern, so padding that is uploaded as pixels shows up in
    // the comparison.
    bytes.resize(bytes.size() + stride - rowBytes, 0xEE);
  }
  return bytes;
}

// A null buffer becomes an empty vector, so a failed read ends in a failed comparison instead of a
// crash.
std::vector<uint8_t> bytesOf(const uint8_t *buffer, size_t size) {
  return buffer ? std::vector<uint8_t>(buffer, buffer + size) : std::vector<uint8_t>();
}

TEST(Image, MakersGiveNullForMissingParts) {
  // Taken before any maker runs and compared at the end, so a refusal that leaves a heap object
  // behind is caught.
  const size_t live = ZemHeap_getLiveCount();
  EXPECT_EQ(ZemImage_make(0, GL_RGBA, 4, 4), nullptr);
  EXPECT_EQ(ZemImage_make(7, GL_RGBA, 0, 4), nullptr);
  EXPECT_EQ(ZemImage_make(7, GL_RGBA, 4, 0), nullptr);
  {
    // Has its own scope so that its two lines are not counted by the second capture below. The
    // first call also has a zero width, yet the missing callback is still reported.
    LogCapture log;
    EXPECT_EQ(ZemImage_makeClientOwned(7, GL_RGBA, 0, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZemImage_makeClientOwnedGlTextureRectangle(7, GL_RGBA, 4, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("Error: freeCallback may not be NULL."));
  }
  LogCapture log;
  // With a callback present, a zero texture name or side gives null silently, as the empty log
  // below confirms.
  EXPECT_EQ(ZemImage_makeClientOwned(0, GL_RGBA, 4, 4, noTextureFree, nullptr), nullptr);
  EXPECT_EQ(ZemImage_makeClientOwned(7, GL_RGBA, 4, 0, noTextureFree, nullptr), nullptr);
  int pixel = 0;
  // The callbacks do nothing because pixel lives on the stack and must not reach free.
  EXPECT_EQ(ZemImage_makeFromBuffer(nullptr, GL_BGRA, 1, 1, ZemImageColorDepth_8, [](void *) {}), nullptr);
  EXPECT_EQ(ZemImage_makeFromBuffer(&pixel, GL_BGRA, 0, 1, ZemImageColorDepth_8, [](void *) {}), nullptr);
  EXPECT_EQ(ZemImage_makeFromBuffer(&pixel, GL_BGRA, 1, 0, ZemImageColorDepth_8, [](void *) {}), nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(Image, ABufferWithoutFreeCallbackIsRefusedWithOneWarningPerProcess) {
  int pixel = 0;
  LogCapture log;
  // The warning appears once per process, so this has to be the first call in the process to pass
  // a buffer maker no free callback.
  EXPECT_EQ(ZemImage_makeFromBuffer(&pixel, GL_BGRA, 1, 1, ZemImageColorDepth_8, nullptr), nullptr);
  const size_t firstLines = log.lines().size();
  EXPECT_TRUE(log.contains("now take ownership of `pixels`, and therefore `freeCallback` is required."));
  EXPECT_GT(firstLines, 1u) << "the call stack follows the warning";
  // The maker with a stride shares that single warning: it still refuses, but adds no line to the
  // log.
  EXPECT_EQ(ZemImage_makeFromBufferWithStride(&pixel, GL_BGRA, 1, 1, 4, ZemImageColorDepth_8, nullptr), nullptr);
  EXPECT_EQ(log.lines().size(), firstLines);
}

TEST(Image, SidesBeyondThePoolsLimitAreRefusedBeforeAnythingIsMade) {
  const unsigned int maximum = unsigned(sharedContextInteger(GL_MAX_TEXTURE_SIZE));
  // Ensures that the fixed sides of 65536 and more in the loop really lie beyond the limit of the
  // GL in use.
  ASSERT_LT(maximum, 65535u);
  // Besides the first side past the limit, these are values that narrowing would disguise: in 16
  // bits 65536 becomes 0 and 65537 becomes 1, and in 32 bits 1 << 32 becomes 0. The check must see
  // the full 64-bit side.
  for (uint64_t side : {uint64_t(maximum) + 1, uint64_t(65536), uint64_t(65537), uint64_t(1) << 32}) {
    LogCapture log;
    EXPECT_EQ(ZemImage_make(7, GL_RGBA, side, 1), nullptr) << side;
    EXPECT_EQ(ZemImage_makeClientOwned(7, GL_RGBA, 1, side, noTextureFree, nullptr), nullptr) << side;
    EXPECT_TRUE(log.contains("each side must be 1 to")) << side;
  }
  // Holds a single pixel although the call claims 65537, so the refusal has to come before any
  // pixel is read.
  ClientBuffer buffer(std::vector<uint8_t>(4));
  EXPECT_EQ(ZemImage_makeFromBuffer(buffer.pixels, GL_BGRA, 65537, 1, ZemImageColorDepth_8, buffer.callback()),
            nullptr);
  EXPECT_EQ(buffer.frees, 0) << "a refused buffer stays with the caller";
}

TEST(Image, AClientsBufferInItsReadLayoutIsTheImagesCopyAndIsFreedOnceAtTheEnd) {
  const std::vector<uint8_t> pattern = bgraPattern(3, 2);
  ClientBuffer buffer(pattern);
  ZemImage image = ZemImage_makeFromBuffer(buffer.pixels, GL_BGRA, 3, 2, ZemImageColorDepth_8, buffer.callback());
  ASSERT_NE(image, nullptr);
  // Pairs with the release below, which drops the last reference and destroys the image.
  ZemImage_retain(image);
  EXPECT_EQ(image->glInternalFormat, GLuint(GL_RGBA));
  EXPECT_EQ(image->glTextureTarget, uint64_t(GL_TEXTURE_2D));
  EXPECT_FLOAT_EQ(image->scaleFactor, 1.0f);
  // Equal pointers, not just equal bytes: the image serves the client's memory directly for this
  // layout.
  EXPECT_EQ(ZemImage_getBuffer(image, GL_BGRA), buffer.pixels);
  // Another channel order needs memory of its own. Its byte 0 is pattern[2], 24, and its byte 2 is
  // pattern[0], 10.
  const uint8_t *rgba = ZemImage_getBuffer(image, GL_RGBA);
  ASSERT_NE(rgba, nullptr);
  EXPECT_NE(rgba, buffer.pixels);
  EXPECT_EQ(rgba[0], pattern[2]) << "red first";
  EXPECT_EQ(rgba[2], pattern[0]);
  // Producing the second layout must not give up the client's buffer, which remains the image's
  // GL_BGRA copy.
  EXPECT_EQ(buffer.frees, 0);
  ZemImage_release(image);
  EXPECT_EQ(buffer.frees, 1);
  EXPECT_EQ(buffer.freedPointer, buffer.pixels);
}

TEST(Image, BuffersUploadAtTheirStrideAndOnlyTightReadLayoutsAreKept) {
  const std::vector<uint8_t> pattern = bgraPattern(3, 2);
  // GL counts row length in pixels, so a stride must be a multiple of the 4-byte pixel. 20 bytes
  // are 5 pixels, 3 of them used; 13 bytes are 3 pixels with 1 byte left over, which cannot be
  // expressed. A stride of 0 means tight rows.
  const struct {
    const char *what;
    std::vector<uint8_t> bytes;
    uint32_t bytesPerRow;
    bool kept;          // the buffer is the image's GL_BGRA copy
    bool pixelsExact;   // the texture holds the pattern
    bool strideLogged;  // the five lines, and no image
  } cases[] = {
      {"tight, stride 0", pattern, 0, true, true, false},
      {"tight, stride of one row", pattern, 12, true, true, false},
      {"two pixels of padding", padded(pattern, 12, 20), 20, false, true, false},
      {"stride of no whole pixels", padded(pattern, 12, 13), 13, false, false, true},
  };
  // A texture that held another image first: a refused stride must not show it.
  ClientBuffer earlier(bgraPattern(3, 2));
  // The held image is a temporary that dies at the end of this statement, which returns its 3x2
  // texture to the pool before the cases run.
  hold(ZemImage_makeFromBuffer(earlier.pixels, GL_BGRA, 3, 2, ZemImageColorDepth_8, earlier.callback()));
  for (const auto &c : cases) {
    ClientBuffer buffer(c.bytes);
    LogCapture log;
    HeldImage image = hold(ZemImage_makeFromBufferWithStride(buffer.pixels, GL_BGRA, 3, 2, c.bytesPerRow,
                                                             ZemImageColorDepth_8, buffer.callback()));
    EXPECT_EQ(log.contains("Not sure how to handle this stride:"), c.strideLogged) << c.what;
    // The row length is state of the shared context. If the value for the padded case stayed set,
    // later uploads would step through their rows wrongly.
    EXPECT_EQ(sharedContextInteger(GL_UNPACK_ROW_LENGTH), 0) << c.what;
    if (c.strideLogged) {
      EXPECT_EQ(log.lines().size(), 5u);
      EXPECT_TRUE(log.contains("\tbytesPerRow   = 13"));
      EXPECT_TRUE(log.contains("\tleftoverBytes = 1"));
      EXPECT_EQ(image, nullptr) << "the pool texture still holds the earlier image";
      EXPECT_EQ(buffer.frees, 0) << "a refused buffer stays with the caller";
      // There is no image to inspect after a refusal, so the remaining checks do not apply.
      continue;
    }
    ASSERT_NE(image, nullptr) << c.what;
    EXPECT_EQ(buffer.frees, c.kept ? 0 : 1) << c.what << ": a buffer that is no copy is freed after the upload";
    // For the padded case the client's buffer is already gone, so these pixels have to come back
    // from the texture.
    const uint8_t *copy = ZemImage_getBuffer(image.get(), GL_BGRA);
    EXPECT_EQ(copy == buffer.pixels, c.kept) << c.what;
    if (c.pixelsExact) {
      EXPECT_EQ(bytesOf(copy, pattern.size()), pattern) << c.what;
    }
  }
}

TEST(Image, BuffersOfOtherFormatsAndDepthsUploadExactly) {
  // GL's default unpack alignment of 4 would look for the second row at byte 4 instead of byte 3,
  // so this width shows whether the upload handles tight odd rows.
  const std::vector<uint8_t> luminance = {1, 2, 3, 4, 5, 6};  // 3-byte rows
  ClientBuffer threeWide(luminance);
  HeldImage grey =
      hold(ZemImage_makeFromBuffer(threeWide.pixels, GL_LUMINANCE, 3, 2, ZemImageColorDepth_8, threeWide.callback()));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->glInternalFormat, GLuint(GL_LUMINANCE8));
  EXPECT_EQ(ZemImage_getBuffer(grey.get(), GL_LUMINANCE), threeWide.pixels);
  // GL_BGRA differs from the layout of the client's buffer, so this is a separate read. The first
  // pixel, intensity 1, is expected as 0, 0, 1, 255.
  const uint8_t *greyBgra = ZemImage_getBuffer(grey.get(), GL_BGRA);
  ASSERT_NE(greyBgra, nullptr);
  // Read back as colour, an intensity fills the red channel only.
  for (int pixel = 0; pixel < 6; ++pixel)
    EXPECT_EQ(bytesOf(greyBgra + 4 * pixel, 4), (std::vector<uint8_t>{0, 0, luminance[pixel], 255}));

  // Half floats 1.0 and 0.5: no 8-bit copy, so the buffer is freed at once.
  const uint16_t one = 0x3C00, half = 0x3800;
  std::vector<uint8_t> halves(8);
  // In GL_BGRA order: blue 0.5, green 1.0, red 0 and alpha 1.0.
  const uint16_t channels[4] = {half, one, 0, one};
  memcpy(halves.data(), channels, 8);
  ClientBuffer sixteen(halves);
  HeldImage deep = hold(ZemImage_makeFromBuffer(sixteen.pixels, GL_BGRA, 1, 1, ZemImageColorDepth_16, sixteen.callback()));
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->glInternalFormat, GLuint(GL_RGBA16F_ARB));
  EXPECT_EQ(sixteen.frees, 1);
  // The 8-bit read scales by 255, so blue 0.5 is 127.5 and arrives as 128, while 1.0 arrives as
  // 255.
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(deep.get(), GL_BGRA), 4), (std::vector<uint8_t>{128, 255, 0, 255}));

  // An unknown depth is 8-bit data for an 8-bit texture.
  const std::vector<uint8_t> pattern = bgraPattern(2, 1);
  ClientBuffer unknownDepth(pattern);
  // The cast passes a depth outside the named values; the buffer is still kept as the image's
  // copy.
  HeldImage eight = hold(ZemImage_makeFromBuffer(unknownDepth.pixels, GL_BGRA, 2, 1, ZemImageColorDepth(7),
                                                 unknownDepth.callback()));
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(eight->glInternalFormat, GLuint(GL_RGBA));
  EXPECT_EQ(ZemImage_getBuffer(eight.get(), GL_BGRA), unknownDepth.pixels);
  // The first pixel with red and blue exchanged: 24, 17, 10, 31.
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(eight.get(), GL_RGBA), 4),
            (std::vector<uint8_t>{pattern[2], pattern[1], pattern[0], pattern[3]}));
}

TEST(Image, BuffersThatCannotBeReadSafelyAreRefusedAndStayWithTheCaller) {
  // Each case would make the upload misread memory or GL parameters. Three GL_BGRA pixels need 12
  // bytes, more than 8; GL_TEXTURE_2D is a texture target, not a pixel format; 0x80000001 is
  // 2147483649, two above the signed maximum. One-byte GL_LUMINANCE pixels leave no remainder at
  // that last stride.
  const struct {
    const char *what;
    uint32_t format;
    uint32_t bytesPerRow;
    const char *message;
  } cases[] = {
      {"rows shorter than a row of pixels", GL_BGRA, 8, "cannot make an image from rows of 8 bytes"},
      {"a format of unknown channels", GL_TEXTURE_2D, 0, "of pixel format GL_TEXTURE_2D"},
      {"rows longer than a signed GL integer", GL_LUMINANCE, 0x80000001u, "a row may hold at most 2147483647 bytes"},
  };
  for (const auto &c : cases) {
    ClientBuffer buffer(bgraPattern(3, 2));
    LogCapture log;
    EXPECT_EQ(ZemImage_makeFromBufferWithStride(buffer.pixels, c.format, 3, 2, c.bytesPerRow, ZemImageColorDepth_8,
                                                buffer.callback()),
              nullptr)
        << c.what;
    // Matching a message per case shows that the buffer was refused for the intended reason and
    // not by some other check.
    EXPECT_TRUE(log.contains(c.message)) << c.what;
    EXPECT_EQ(buffer.frees, 0) << c.what;
  }
}

TEST(Image, AnUploadTheGlRefusesGivesNoImageNotTheTexturesEarlierPixels) {
  // A released 4x3 GL_RGB image leaves its texture in the pool, where the
  // next buffer of that internal format and size finds it.
  ClientBuffer primer(std::vector<uint8_t>(4 * 3 * 3, 0x5A));
  ZemImage primed = ZemImage_makeFromBuffer(primer.pixels, GL_RGB, 4, 3, ZemImageColorDepth_8, primer.callback());
  ASSERT_NE(primed, nullptr);
  ZemImage_retain(primed);
  // Must be read before the release, which destroys the image. Afterwards it is just a number to
  // compare with.
  const uint32_t texture = primed->glTextureName;
  ZemImage_release(primed);

  // Formats whose internal format is GL_RGB (the one of unknown base formats)
  // but that the GL does not upload into it.
  for (uint32_t format : {GLenum(GL_RGBA16I_EXT), GLenum(GL_DEPTH_COMPONENT)}) {
    ClientBuffer buffer(bgraPattern(4, 3));
    LogCapture log;
    EXPECT_EQ(ZemImage_makeFromBuffer(buffer.pixels, format, 4, 3, ZemImageColorDepth_8, buffer.callback()), nullptr)
        << format;
    EXPECT_TRUE(log.contains("cannot make a 4x3 image from a buffer of pixel format")) << format;
    EXPECT_EQ(buffer.frees, 0) << format;
  }
  ClientBuffer next(std::vector<uint8_t>(4 * 3 * 3, 0x11));
  // Same format and size as the primer. A refused upload that held on to the pooled texture would
  // make a different name come out here.
  HeldImage after = hold(ZemImage_makeFromBuffer(next.pixels, GL_RGB, 4, 3, ZemImageColorDepth_8, next.callback()));
  EXPECT_EQ(after->glTextureName, texture) << "the refused uploads gave the texture back to the pool";
}

TEST(Image, DestroyingAnImageWithCpuCopiesLeavesAnotherImageOnItsTextureIntact) {
  const std::vector<uint8_t> pattern = bgraPattern(3, 2);
  HeldImage first = bgraImage(3, 2, pattern.data());
  // Wraps the same texture by name and has no CPU copies yet, so both images depend on one set of
  // GPU pixels.
  HeldImage second = hold(ZemImage_make(first->glTextureName, GL_RGBA, 3, 2));
  // This read and the next give the first image copies in two layouts, so that destroying it has
  // CPU memory to clean up.
  ASSERT_NE(ZemImage_getBuffer(first.get(), GL_BGRA), nullptr);
  ASSERT_NE(ZemImage_getBuffer(first.get(), GL_RGBA), nullptr);
  first.reset();
  // The second image reads its pixels here for the first time, so a match proves that the texture
  // survived the first image.
  EXPECT_EQ(bytesOf(ZemImage_getBuffer(second.get(), GL_BGRA), pattern.size()), pattern);
}

TEST(Image, AReleasedImagesPoolTextureServesTheNextImageOfItsKind) {
  // 5x5 is used by no other test in this file, so a texture of this kind in the pool is the one
  // released below.
  ClientBuffer first(bgraPattern(5, 5)), second(bgraPattern(5, 5));
  ZemImage image = ZemImage_makeFromBuffer(first.pixels, GL_BGRA, 5, 5, ZemImageColorDepth_8, first.callback());
  ZemImage_retain(image);
  // Kept aside because the release destroys the image that holds the name.
  const uint32_t texture = image->glTextureName;
  ZemImage_release(image);
  HeldImage next = hold(ZemImage_makeFromBuffer(second.pixels, GL_BGRA, 5, 5, ZemImageColorDepth_8, second.callback()));
  EXPECT_EQ(next->glTextureName, texture);
}

TEST(Image, TwoImagesAroundOneTextureReleaseItOnceAtTheLast) {
  // Static storage lets the callback below use the list without capturing anything.
  static std::vector<GLuint> freed;
  // A static list outlives the test body, so entries from an earlier run in the same process are
  // dropped.
  freed.clear();
  GLuint texture = 0;
  ZemGlContext_perform([&](CGLContextObj) {
    // Generating only reserves a name; the first bind creates the texture object and fixes its
    // target as a rectangle. Without that bind glIsTexture would be false from the start and the
    // last check would prove nothing.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  });
  const ZemGlTextureFreeCallback recordFree = [](void *record) {
    // Reads the texture name from the start of the record before handing the record on for
    // deletion.
    freed.push_back(*static_cast<GLuint *>(record));
    ZemImage_deleteImage(record);
  };
  HeldImage first = hold(ZemImage_makeClientOwnedGlTextureRectangle(texture, GL_RGBA, 2, 2, recordFree, nullptr));
  HeldImage second = hold(ZemImage_makeClientOwnedGlTextureRectangle(texture, GL_RGBA, 2, 2, recordFree, nullptr));
  EXPECT_EQ(first->glTextureTarget, uint64_t(GL_TEXTURE_RECTANGLE_ARB));
  first.reset();
  // The second image still refers to the texture, so the first one's end must not run the
  // callback.
  EXPECT_TRUE(freed.empty());
  second.reset();
  // Exactly one entry, although both images were given the callback.
  EXPECT_EQ(freed, std::vector<GLuint>{texture});
  // Starts as true so that the test fails if the query does not run.
  bool exists = true;
  ZemGlContext_perform([&](CGLContextObj) { exists = glIsTexture(texture); });
  EXPECT_FALSE(exists) << "ZemImage_deleteImage deleted it";
}

TEST(Image, WrapModesRoundTripThroughTheTexture) {
  // set goes in through one image, glWrap is what GL must then hold for both axes, and read is
  // what comes back. The undefined mode 9 falls back to the border mode and therefore reads as
  // None.
  const struct {
    ZemImageWrapMode set;
    GLint glWrap;
    ZemImageWrapMode read;
  } cases[] = {
      {ZemImageWrapMode_None, GL_CLAMP_TO_BORDER, ZemImageWrapMode_None},
      {ZemImageWrapMode_Clamp, GL_CLAMP_TO_EDGE, ZemImageWrapMode_Clamp},
      {ZemImageWrapMode_Repeat, GL_REPEAT, ZemImageWrapMode_Repeat},
      {ZemImageWrapMode_Mirror, GL_MIRRORED_REPEAT, ZemImageWrapMode_Mirror},
      {ZemImageWrapMode(9), GL_CLAMP_TO_BORDER, ZemImageWrapMode_None},
  };
  HeldImage image = bgraImage(2, 2, nullptr);
  EXPECT_EQ(ZemImage_getWrapMode(image.get()), ZemImageWrapMode_Clamp) << "as the pool hands textures out";
  // A second image on the same texture: reading the mode through it shows that the setting lives
  // in the texture and not in the image that set it.
  HeldImage sharing = hold(ZemImage_make(image->glTextureName, GL_RGBA, 2, 2));
  for (const auto &c : cases) {
    ZemImage_setWrapMode(image.get(), c.set);
    EXPECT_EQ(ZemImage_getWrapMode(sharing.get()), c.read) << c.set;
    // Zero is none of the expected wrap constants, so a query that fails to write is noticed.
    GLint s = 0, t = 0;
    ZemGlContext_perform([&](CGLContextObj) {
      glBindTexture(GL_TEXTURE_2D, image->glTextureName);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
      glBindTexture(GL_TEXTURE_2D, 0);
    });
    EXPECT_EQ(s, c.glWrap) << c.set;
    EXPECT_EQ(t, c.glWrap) << c.set;
  }
  EXPECT_EQ(ZemImage_getWrapMode(nullptr), ZemImageWrapMode_None);
}

TEST(Image, ColourDepthFollowsTheInternalFormat) {
  const struct {
    uint32_t internalFormat;
    ZemImageColorDepth depth;
  } cases[] = {
      {GL_LUMINANCE8, ZemImageColorDepth_8},          {GL_LUMINANCE8_ALPHA8, ZemImageColorDepth_8},
      {GL_RGB, ZemImageColorDepth_8},                 {GL_RGBA, ZemImageColorDepth_8},
      {GL_RGBA8, ZemImageColorDepth_8},               {GL_BGRA, ZemImageColorDepth_8},
      {GL_LUMINANCE16F_ARB, ZemImageColorDepth_16},   {GL_LUMINANCE_ALPHA16F_ARB, ZemImageColorDepth_16},
      {GL_DEPTH_COMPONENT, ZemImageColorDepth_16},    {GL_RGB16, ZemImageColorDepth_16},
      {GL_RGBA16, ZemImageColorDepth_16},             {GL_RGB16F_ARB, ZemImageColorDepth_16},
      {GL_RGBA16F_ARB, ZemImageColorDepth_16},        {GL_LUMINANCE32F_ARB, ZemImageColorDepth_32},
      {GL_LUMINANCE_ALPHA32F_ARB, ZemImageColorDepth_32}, {GL_RGB32F_ARB, ZemImageColorDepth_32},
      {GL_RGBA32F_ARB, ZemImageColorDepth_32},
  };
  for (const auto &c : cases) {
    // No real texture is needed, because the depth is decided from the internal format and no
    // pixel is read. 99 is just a nonzero name.
    HeldImage image = hold(ZemImage_makeClientOwned(99, c.internalFormat, 1, 1, noTextureFree, nullptr));
    EXPECT_EQ(ZemImage_getColorDepth(image.get()), c.depth) << std::hex << c.internalFormat;
  }
  EXPECT_EQ(ZemImage_getColorDepth(nullptr), ZemImageColorDepth_8);
  HeldImage unknown = hold(ZemImage_makeClientOwned(99, GL_R8, 1, 1, noTextureFree, nullptr));
  LogCapture log;
  EXPECT_EQ(ZemImage_getColorDepth(unknown.get()), ZemImageColorDepth_8);
  // The number in the message is hexadecimal: GL_R8 is 0x8229.
  EXPECT_TRUE(log.contains("Error: Unknown glInternalFormat 8229 (GL_R8)"));
}

// A texture that cannot be read as GL_TEXTURE_2D: any pixel read of an image
// around it fails and logs.
HeldImage unreadableImage(uint64_t width, uint64_t height) {
  GLuint texture = 0;
  ZemGlContext_perform([&](CGLContextObj) {
    glGenTextures(1, &texture);
    // The first bind fixes the target for good, so GL rejects a later bind of this name as
    // GL_TEXTURE_2D.
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  });
  // This maker, unlike the one for rectangles, presents the texture as two-dimensional, which is
  // the mismatch the tests rely on. The callback deletes the texture with its last image.
  return hold(ZemImage_makeClientOwned(texture, GL_RGBA, width, height, ZemImage_deleteImage, nullptr));
}

TEST(Image, ComparisonAnswersFromSizesAndNamesBeforeReadingPixels) {
  HeldImage unreadable = unreadableImage(4, 4);
  // Same name and size means the same pixels, so equality needs no read.
  HeldImage sameTexture = hold(ZemImage_make(unreadable->glTextureName, GL_RGBA, 4, 4));
  // One row taller: the sizes alone settle that it differs.
  HeldImage otherSize = unreadableImage(4, 5);
  LogCapture log;
  EXPECT_TRUE(ZemImage_areEqual(unreadable.get(), sameTexture.get()));
  EXPECT_FALSE(ZemImage_areEqual(unreadable.get(), otherSize.get()));
  EXPECT_TRUE(ZemImage_areEqual(nullptr, nullptr));
  EXPECT_FALSE(ZemImage_areEqual(unreadable.get(), nullptr));
  EXPECT_FALSE(ZemImage_areEqual(nullptr, unreadable.get()));
  EXPECT_TRUE(log.lines().empty()) << "no pixel was read";
}

TEST(Image, ComparisonHoldsDifferencesUpToTheTolerance) {
  const std::vector<uint8_t> base = bgraPattern(2, 2);
  std::vector<uint8_t> changed = base;
  // Byte 6 is red because the second pixel starts at byte 4 in BGRA order. It goes from 52 to 55,
  // a difference of exactly 3, so tolerance 3 accepts it and 2 does not.
  changed[6] += 3;  // the red of pixel (1, 0)
  HeldImage a = bgraImage(2, 2, base.data()), b = bgraImage(2, 2, changed.data());
  EXPECT_TRUE(ZemImage_areEqualWithinTolerance(a.get(), b.get(), 3));
  EXPECT_FALSE(ZemImage_areEqualWithinTolerance(a.get(), b.get(), 2));
  EXPECT_FALSE(ZemImage_areEqual(a.get(), b.get()));

  // The variable switches on the report of the first difference. It is unset right after the call
  // so that later comparisons stay quiet.
  setenv("ZEM_DEBUG", "1", 1);
  LogCapture log;
  ZemImage_areEqualWithinTolerance(a.get(), b.get(), 2);
  unsetenv("ZEM_DEBUG");
  char expected[160];
  // The message lists channels as RGBA while the vectors are BGRA, hence indices 6, 5, 4, 7. The
  // start of the comparison reads abs(52 - 55) > 2.
  snprintf(expected, sizeof expected,
           "Difference found at pixel coordinate (1,0): abs(%d - %d) > 2 (RGBA %d,%d,%d,%d vs %d,%d,%d,%d)", base[6],
           changed[6], base[6], base[5], base[4], base[7], changed[6], changed[5], changed[4], changed[7]);
  EXPECT_TRUE(log.contains(expected)) << expected;
}

TEST(Image, AOneChannelImageMatchesAFourChannelOneOfItsGreys) {
  const uint8_t grey[4] = {100, 100, 100, 100};
  HeldImage oneChannel = textureImage(GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 2, 2, grey);
  // A one-channel value v has to match v, v, v, 255. Each failing case moves a single channel by
  // one, so ignoring any channel, alpha included, would be caught.
  const struct {
    const char *what;
    uint8_t b, g, r, a;
    bool equal;
  } cases[] = {
      {"its grey, opaque", 100, 100, 100, 255, true},
      {"blue off by one", 101, 100, 100, 255, false},
      {"green off by one", 100, 99, 100, 255, false},
      {"red off by one", 100, 100, 101, 255, false},
      {"translucent", 100, 100, 100, 254, false},
  };
  for (const auto &c : cases) {
    const uint8_t pixel[4] = {c.b, c.g, c.r, c.a};
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), pixel, pixel + 4);
    HeldImage fourChannels = bgraImage(2, 2, pixels.data());
    // Tried in both argument orders, since the one-channel image may be on either side.
    EXPECT_EQ(ZemImage_areEqual(fourChannels.get(), oneChannel.get()), c.equal) << c.what;
    EXPECT_EQ(ZemImage_areEqual(oneChannel.get(), fourChannels.get()), c.equal) << c.what;
  }
  // Only the last pixel differs: its blue, at byte 12, is 107. A match of the first three pixels
  // must not end the search.
  const uint8_t bluer[16] = {100, 100, 100, 255, 100, 100, 100, 255, 100, 100, 100, 255, 107, 100, 100, 255};
  HeldImage fourChannels = bgraImage(2, 2, bluer);
  setenv("ZEM_DEBUG", "1", 1);
  LogCapture log;
  ZemImage_areEqual(oneChannel.get(), fourChannels.get());
  unsetenv("ZEM_DEBUG");
  // The one-channel side is reported expanded to opaque grey, and the odd blue comes third because
  // the text is in RGBA order.
  EXPECT_TRUE(log.contains("Difference found at pixel coordinate (1,1): RGBA 100,100,100,255 vs 100,100,107,255"));
}

TEST(Image, OrderIsByWidthThenHeightWithNullLast) {
  HeldImage w100h50 = hold(ZemImage_makeClientOwned(99, GL_RGBA, 100, 50, noTextureFree, nullptr));
  HeldImage w100h60 = hold(ZemImage_makeClientOwned(99, GL_RGBA, 100, 60, noTextureFree, nullptr));
  HeldImage w120h10 = hold(ZemImage_makeClientOwned(99, GL_RGBA, 120, 10, noTextureFree, nullptr));
  // Same size under another texture name: neither image may sort before the other, so the name
  // does not break ties.
  HeldImage alsoW100h50 = hold(ZemImage_makeClientOwned(98, GL_RGBA, 100, 50, noTextureFree, nullptr));
  // Width decides first: 100x50 precedes 120x10 despite being taller. Null comes after every
  // image, and null against null is false, as a strict ordering for sorting requires.
  const struct {
    ZemImage a, b;
    bool less;
  } cases[] = {
      {nullptr, nullptr, false},           {nullptr, w100h50.get(), false}, {w100h50.get(), nullptr, true},
      {w100h50.get(), w100h60.get(), true}, {w100h50.get(), w120h10.get(), true},
      {w100h60.get(), w100h50.get(), false}, {w120h10.get(), w100h60.get(), false},
      {w100h50.get(), alsoW100h50.get(), false}, {alsoW100h50.get(), w100h50.get(), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ZemImage_isLessThan(c.a, c.b), c.less) << (c.a ? c.a->pixelsWide : 0) << " vs "
                                                     << (c.b ? c.b->pixelsWide : 0);
}

TEST(Image, EmptinessLooksAtAlphaOnly) {
  // Both alphas, bytes 3 and 7, are zero while the colours are not, so a test of colour would
  // wrongly find content.
  const uint8_t invisible[8] = {255, 0, 9, 0, 1, 2, 3, 0};
  // The smallest nonzero alpha, placed in the last pixel, so the scan has to reach the end and use
  // no threshold.
  const uint8_t oneVisible[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  HeldImage clear = bgraImage(2, 1, invisible), faint = bgraImage(2, 1, oneVisible);
  EXPECT_TRUE(ZemImage_isEmpty(nullptr));
  EXPECT_TRUE(ZemImage_isEmpty(clear.get()));
  EXPECT_FALSE(ZemImage_isEmpty(faint.get()));
  // Populated is not the opposite of empty: a fully transparent image is both.
  EXPECT_TRUE(ZemImage_isPopulated(clear.get()));
  EXPECT_FALSE(ZemImage_isPopulated(nullptr));
}

TEST(Image, TheRectangleHasWidthTwoAndTheImagesAspect) {
  HeldImage image = hold(ZemImage_makeClientOwned(99, GL_RGBA, 640, 480, noTextureFree, nullptr));
  const ZemRectangle rectangle = ZemImage_getRectangle(image.get());
  EXPECT_EQ(rectangle.center.x, 0.0f);
  EXPECT_EQ(rectangle.center.y, 0.0f);
  EXPECT_EQ(rectangle.size.x, 2.0f);
  // The height follows from the fixed width of 2: 2 * 480 / 640 = 1.5.
  EXPECT_EQ(rectangle.size.y, 1.5f);
}

}  // namespace
