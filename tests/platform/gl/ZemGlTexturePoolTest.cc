/*
 * Checks the texture pool and the counting of users that decides when a texture goes back to it. A
 * texture is asked for by internal format and size, retained by each user and released with the
 * same format and size; the last release returns it to the pool, or calls the client's callback if
 * it was retained with one. The pool lives on between tests, so they work with differing sizes and
 * give back what they took. Captured log lines show that a request was refused for the expected
 * reason.
 */
#include "platform/gl/ZemGlTexturePool.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gl/ZemGlContext.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

// Hands a texture from the pool straight back, as an image that wrapped it would.
void giveBack(GLuint internalFormat, uint16_t width, uint16_t height, GLuint texture) {
  // A texture fresh from the pool has no users yet, so it needs one retain before the release that
  // brings the count back to 0. Format and size must be those it was asked for with, since they
  // are the key it will be found under; the null callback marks it as the pool's own.
  ZemGlTexture_retain(texture, nullptr, nullptr);
  ZemGlTexture_release(internalFormat, width, height, texture, GL_TEXTURE_2D);
}

TEST(GlTexturePool, HandsOutStorageOfTheFormatAndSizeAskedFor) {
  const struct {
    GLuint internalFormat;
    GLuint format;
    uint16_t width, height;
  } cases[] = {
      {GL_RGBA, GL_BGRA, 3, 5},
      {GL_RGBA16F_ARB, GL_BGRA, 2, 1},
      {GL_RGBA32F_ARB, GL_BGRA, 1, 2},
      {GL_LUMINANCE8, GL_LUMINANCE, 7, 3},
      {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, 4, 4},
  };
  ZemGlContext_perform([&](CGLContextObj context) {
    for (const auto &c : cases) {
      const GLuint texture = ZemGlTexturePool_use(context, c.internalFormat, c.width, c.height, c.format);
      ASSERT_NE(texture, 0u) << std::hex << c.internalFormat;
      // The GL is asked for the size and format of the storage, so a texture that was merely named
      // but not allocated would fail.
      EXPECT_EQ(levelParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_WIDTH), c.width);
      EXPECT_EQ(levelParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_HEIGHT), c.height);
      EXPECT_EQ(levelParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_INTERNAL_FORMAT), GLint(c.internalFormat));
      giveBack(c.internalFormat, c.width, c.height, texture);
    }
    // The GL keeps an error until it is read, so one check after the loop covers all the cases.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  });
}

TEST(GlTexturePool, AGivenBackTextureReturnsForItsKeyOnlyWithItsSamplingReset) {
  ZemGlContext_perform([](CGLContextObj context) {
    const GLuint first = ZemGlTexturePool_use(context, GL_RGBA, 9, 9, GL_BGRA);
    // Sets wrapping and filters to values other than those expected later, so that the checks fail
    // if the pool hands the texture out without resetting them.
    glBindTexture(GL_TEXTURE_2D, first);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    giveBack(GL_RGBA, 9, 9, first);

    // These two requests come while the first texture lies free in the pool, and each differs from
    // its key in one part, the height or the format. Asked for after it was taken again, they
    // could not show a wrong match.
    const GLuint otherSize = ZemGlTexturePool_use(context, GL_RGBA, 9, 8, GL_BGRA);
    const GLuint otherFormat = ZemGlTexturePool_use(context, GL_RGBA16F_ARB, 9, 9, GL_BGRA);
    const GLuint again = ZemGlTexturePool_use(context, GL_RGBA, 9, 9, GL_BGRA);
    EXPECT_NE(otherSize, first);
    EXPECT_NE(otherFormat, first);
    EXPECT_EQ(again, first);
    for (GLenum name : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
      EXPECT_EQ(textureParameter(GL_TEXTURE_2D, again, name), GL_CLAMP_TO_EDGE) << std::hex << name;
    for (GLenum name : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
      EXPECT_EQ(textureParameter(GL_TEXTURE_2D, again, name), GL_LINEAR) << std::hex << name;
    // Each goes back under its own key; a wrong one would let a later request receive storage of
    // another size or format.
    giveBack(GL_RGBA, 9, 8, otherSize);
    giveBack(GL_RGBA16F_ARB, 9, 9, otherFormat);
    giveBack(GL_RGBA, 9, 9, again);
  });
}

TEST(GlTexturePool, ATextureReturnsOnlyAfterItsLastUserReleasesIt) {
  ZemGlContext_perform([](CGLContextObj context) {
    // The count goes to 2 with the retains and to 1 with the first release, so a request at that
    // point must get another texture. The second release brings it to 0 and frees the texture for
    // the request after it.
    const GLuint shared = ZemGlTexturePool_use(context, GL_RGBA, 11, 2, GL_BGRA);
    ZemGlTexture_retain(shared, nullptr, nullptr);
    ZemGlTexture_retain(shared, nullptr, nullptr);
    ZemGlTexture_release(GL_RGBA, 11, 2, shared, GL_TEXTURE_2D);
    const GLuint whileUsed = ZemGlTexturePool_use(context, GL_RGBA, 11, 2, GL_BGRA);
    EXPECT_NE(whileUsed, shared);
    ZemGlTexture_release(GL_RGBA, 11, 2, shared, GL_TEXTURE_2D);
    // The other texture of this key is still out, so only the one just released can come back.
    EXPECT_EQ(ZemGlTexturePool_use(context, GL_RGBA, 11, 2, GL_BGRA), shared);
    giveBack(GL_RGBA, 11, 2, shared);
    giveBack(GL_RGBA, 11, 2, whileUsed);
  });
}

struct FreedTexture {
  GLuint texture;
  void *context;
};
// Stands outside the test because the callback is a plain function and can capture nothing. The
// test clears it before use.
std::vector<FreedTexture> freedTextures;

// The name is read through a GLuint pointer and the context through the record type, which holds
// callers to a layout with the texture name as the first member. A callback that needs just the
// name can rely on that.
void recordFreedTexture(void *record) {
  freedTextures.push_back({*static_cast<GLuint *>(record), static_cast<ZemGlTextureFreeRecord *>(record)->context});
}

TEST(GlTexturePool, AClientsTextureGoesToItsCallbackOnceAtItsLastRelease) {
  freedTextures.clear();
  int clientContext = 0;
  ZemGlContext_perform([&](CGLContextObj) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);  // a name is a texture once bound
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    // Two users with the same callback and context: the callback may run only when the second has
    // released, and only once.
    ZemGlTexture_retain(texture, recordFreedTexture, &clientContext);
    ZemGlTexture_retain(texture, recordFreedTexture, &clientContext);
    ZemGlTexture_release(GL_RGBA, 1, 1, texture, GL_TEXTURE_RECTANGLE_ARB);
    EXPECT_TRUE(freedTextures.empty());
    ZemGlTexture_release(GL_RGBA, 1, 1, texture, GL_TEXTURE_RECTANGLE_ARB);
    ASSERT_EQ(freedTextures.size(), 1u);
    EXPECT_EQ(freedTextures[0].texture, texture);
    EXPECT_EQ(freedTextures[0].context, &clientContext);
    EXPECT_TRUE(glIsTexture(texture)) << "the client's texture is the client's to delete";
    // The last release leaves the texture alive, so the test has to delete what it generated.
    glDeleteTextures(1, &texture);
  });
}

TEST(GlTexturePool, ReleasingATextureWithoutUsersIsLoggedAndChangesNothing) {
  LogCapture log;
  // Called without ZemGlContext_perform: releasing needs no context. The name was not retained by
  // anyone, so there is no count to lower.
  ZemGlTexture_release(GL_RGBA, 1, 1, 987654, GL_TEXTURE_2D);
  EXPECT_TRUE(log.contains("texture 987654 is released more often than it was retained"));
}

TEST(GlTexturePool, TexturesNoLongerKeptAreDeletedAtTheNextUse) {
  ZemGlContext_perform([](CGLContextObj context) {
    std::vector<GLuint> textures;
    // Every width is a key of its own, so the requests cannot share a texture and 65 different
    // ones are out at once.
    for (uint16_t width = 1; width <= 65; ++width) textures.push_back(ZemGlTexturePool_use(context, GL_RGBA, width, 3, GL_BGRA));
    // Given back in order of width, which makes textures[0] the oldest. With 64 kept, it alone is
    // one too many.
    for (uint16_t width = 1; width <= 65; ++width) giveBack(GL_RGBA, width, 3, textures[width - 1]);
    // A release may come without a context, in which nothing can be deleted. The surplus name
    // therefore waits for a request like this one, which brings a context.
    const GLuint next = ZemGlTexturePool_use(context, GL_RGBA, 100, 3, GL_BGRA);
    EXPECT_FALSE(glIsTexture(textures[0])) << "the oldest of 65 is beyond the kept number";
    EXPECT_TRUE(glIsTexture(textures[1]));
    giveBack(GL_RGBA, 100, 3, next);
  });
}

TEST(GlTexturePool, RefusesSidesOutsideTheLimitsAndContextsNotCurrent) {
  ZemGlContext_perform([](CGLContextObj context) {
    const unsigned int maximum = ZemGlTexturePool_getMaximumSide(context);
    ASSERT_GT(maximum, 0u);
    // Also keeps maximum + 1 within 16 bits. At 65535 the cast below would turn 65536 into 0, and
    // the test would meet the check for empty sides instead.
    ASSERT_LT(maximum, 65535u) << "Mesa's maximum is below the 16-bit limit: the GL check is the one tested";
    const struct {
      unsigned int width, height;
    } cases[] = {{0, 4}, {4, 0}, {maximum + 1, 4}, {4, maximum + 1}};
    for (const auto &c : cases) {
      LogCapture log;
      EXPECT_EQ(ZemGlTexturePool_use(context, GL_RGBA, uint16_t(c.width), uint16_t(c.height), GL_BGRA), 0u);
      EXPECT_TRUE(log.contains("each side must be 1 to")) << c.width << "x" << c.height;
    }
  });
  LogCapture log;
  // Refused for the context and not the size: 4 x 4 is valid, and the expected message is another
  // one.
  EXPECT_EQ(ZemGlTexturePool_use(nullptr, GL_RGBA, 4, 4, GL_BGRA), 0u);
  EXPECT_TRUE(log.contains("needs context"));
}

TEST(GlTexturePool, CountsTheChannelsOfPixelAndInternalFormats) {
  const struct {
    // A value that is no pixel format, such as the texture target in the last case, has 0
    // channels.
    GLuint format;
    uint8_t channels;
  } cases[] = {
      {GL_BGRA, 4},      {GL_RGBA, 4},          {GL_RGBA8, 4},           {GL_RGBA16F_ARB, 4},
      {GL_RGBA32F_ARB, 4}, {GL_RGB, 3},         {GL_RGB16F_ARB, 3},      {GL_LUMINANCE_ALPHA, 2},
      {GL_LUMINANCE8_ALPHA8, 2}, {GL_LUMINANCE, 1}, {GL_LUMINANCE8, 1},  {GL_LUMINANCE32F_ARB, 1},
      {GL_RED, 1},       {GL_R16, 1},           {GL_DEPTH_COMPONENT, 1}, {GL_DEPTH_COMPONENT16, 1},
      {GL_TEXTURE_2D, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(ZemGlTexture_getChannelCount(c.format), c.channels) << std::hex << c.format;
  // The type goes by the pixel format, and depth is treated like the colour formats here.
  for (GLuint format : {GL_BGRA, GL_LUMINANCE, GL_DEPTH_COMPONENT})
    EXPECT_EQ(ZemGlTexture_getType(format), GLuint(GL_UNSIGNED_BYTE));
}

}  // namespace
