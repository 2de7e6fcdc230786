#include "platform/gl/ZemIoSurfacePool.h"

#include <gtest/gtest.h>

#include "platform/gl/ZemGlContext.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

// Draws a surface's quadrants and hands it over: what a sender does.
IOSurfaceID drawAndHandOver(CGLContextObj context, uint16_t width, uint16_t height, IOSurfaceRef *surface) {
  GLuint texture = 0;
  *surface = ZemIoSurfacePool_use(context, width, height, &texture);
  if (!*surface) return 0;
  fillQuadrants(GL_TEXTURE_RECTANGLE_ARB, texture, width, height);
  const IOSurfaceID identifier = ZemIoSurfacePool_getId(*surface);
  ZemIoSurfacePool_disuse(*surface);
  return identifier;
}

TEST(IoSurfacePool, HandsOutASurfaceWithARectangleTextureOfItsSize) {
  ZemGlContext_perform([](CGLContextObj context) {
    GLuint texture = 0;
    IOSurfaceRef surface = ZemIoSurfacePool_use(context, 6, 4, &texture);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(IOSurfaceGetWidth(surface), 6u);
    EXPECT_EQ(IOSurfaceGetHeight(surface), 4u);
    EXPECT_EQ(levelParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_WIDTH), 6);
    EXPECT_EQ(levelParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_HEIGHT), 4);
    EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    ZemIoSurfacePool_disuse(surface);
  });
}

TEST(IoSurfacePool, AHandedOverSurfaceHoldsItsTexturesPixelsAndReturnsOnlyAfterTheSignal) {
  ZemGlContext_perform([](CGLContextObj context) {
    IOSurfaceRef sent = nullptr;
    const IOSurfaceID identifier = drawAndHandOver(context, 8, 6, &sent);
    ASSERT_NE(identifier, 0u);

    IOSurfaceRef received = IOSurfaceLookup(identifier);
    ASSERT_NE(received, nullptr);
    const Bgra *pixels = static_cast<const Bgra *>(IOSurfaceGetBaseAddress(received));
    EXPECT_EQ(firstPixelOffQuadrants(std::vector<Bgra>(pixels, pixels + 8 * 6), 8, 6), -1);

    IOSurfaceRef whileUnread = nullptr;
    drawAndHandOver(context, 8, 6, &whileUnread);
    EXPECT_NE(whileUnread, sent) << "handed out again before its receiver signalled";

    ZemIoSurfacePool_signal(received);
    CFRelease(received);
    GLuint texture = 0;
    IOSurfaceRef afterSignal = ZemIoSurfacePool_use(context, 8, 6, &texture);
    EXPECT_EQ(afterSignal, sent);
    ZemIoSurfacePool_disuse(afterSignal);

    IOSurfaceRef second = IOSurfaceLookup(ZemIoSurfacePool_getId(whileUnread));
    ZemIoSurfacePool_signal(second);
    CFRelease(second);
  });
}

TEST(IoSurfacePool, ASurfaceWhoseIdentifierWasNeverTakenReturnsAtOnce) {
  ZemGlContext_perform([](CGLContextObj context) {
    GLuint texture = 0;
    IOSurfaceRef first = ZemIoSurfacePool_use(context, 3, 3, &texture);
    ZemIoSurfacePool_disuse(first);  // as a render that failed
    IOSurfaceRef again = ZemIoSurfacePool_use(context, 3, 3, &texture);
    EXPECT_EQ(again, first);
    ZemIoSurfacePool_disuse(again);
  });
}

TEST(IoSurfacePool, MisuseIsLoggedAndChangesNothing) {
  ZemGlContext_perform([](CGLContextObj context) {
    const unsigned int rectangleMaximum = [] {
      GLint maximum = 0;
      glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &maximum);
      return unsigned(maximum);
    }();
    for (auto [width, height] : {std::pair{0u, 2u}, {2u, 0u}, {rectangleMaximum + 1, 2u}}) {
      LogCapture log;
      GLuint texture = 99;
      EXPECT_EQ(ZemIoSurfacePool_use(context, uint16_t(width), uint16_t(height), &texture), nullptr);
      EXPECT_EQ(texture, 0u);
      EXPECT_TRUE(log.contains("each side must be 1 to")) << width << "x" << height;
    }
    LogCapture log;
    EXPECT_EQ(ZemIoSurfacePool_use(context, 2, 2, nullptr), nullptr);

    IOSurfaceRef stranger = ZemIoSurface_make(2, 2);
    ZemIoSurfacePool_disuse(stranger);
    EXPECT_TRUE(log.contains("was not handed out by the pool"));
    IOSurfaceRef unsent = IOSurfaceLookup(IOSurfaceGetID(stranger));
    ZemIoSurfacePool_signal(unsent);
    EXPECT_TRUE(log.contains("is not waiting for its receiver's signal"));
    CFRelease(unsent);
    CFRelease(stranger);
  });
}

}  // namespace
