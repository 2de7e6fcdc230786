#include "platform/gl/ZemIoSurfaceDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/GlTestSupport.h"

namespace {

constexpr GLsizei kWidth = 6, kHeight = 4;
constexpr GLint kViewportX = 3, kViewportY = 2;
constexpr GLsizei kFramebufferWidth = 10, kFramebufferHeight = 8;
constexpr Bgra kBackground = {40, 50, 60, 70};

// A pixel of its own at each place, so that a row or column out of place shows.
Bgra surfacePixel(GLsizei x, GLsizei y) { return {uint8_t(10 * x), uint8_t(20 + 30 * y), uint8_t(200 - x - y), 100}; }

// What additive blending gives.
uint8_t sum(uint8_t a, uint8_t b) { return uint8_t(std::min(a + b, 255)); }
Bgra plus(Bgra a, Bgra b) { return {sum(a.b, b.b), sum(a.g, b.g), sum(a.r, b.r), sum(a.a, b.a)}; }

// The caller's state that a case draws with.
enum class State { none, additiveBlending, backFacesCulled, clipPlaneKeepingTheRightHalf };

void setState(State state, bool enable) {
  if (state == State::none) return;
  const GLenum capability = state == State::additiveBlending  ? GL_BLEND
                            : state == State::backFacesCulled ? GL_CULL_FACE
                                                              : GL_CLIP_PLANE0;
  if (enable)
    glEnable(capability);
  else
    glDisable(capability);
}

// The surface is drawn onto a viewport inside a larger framebuffer, texel for
// pixel, upright or flipped; the quad goes through the caller's clip planes
// and culling as the fixed-function quad from the surface's first row to its
// last would (which winds the other way when flipped), and its fragments
// through the blending. The caller's program, active unit and unit 0's buffer
// texture are left as they were.
TEST(IoSurfaceDraw, EachPixelFallsOnOnePixelOfTheViewportAsATexturedQuadWouldPutIt) {
  TestGlContext context;
  ASSERT_TRUE(context.get());
  IOSurfaceRef surface = ZemIoSurface_make(kWidth, kHeight);
  ASSERT_NE(surface, nullptr);
  auto *pixels = static_cast<Bgra *>(IOSurfaceGetBaseAddress(surface));
  for (GLsizei y = 0; y < kHeight; ++y)
    for (GLsizei x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = surfacePixel(x, y);

  const GLuint target = makeTexture(GL_TEXTURE_2D, kFramebufferWidth, kFramebufferHeight);
  GLuint framebuffer = 0, callersBufferTexture = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenTextures(1, &callersBufferTexture);
  glBindTexture(GL_TEXTURE_BUFFER, callersBufferTexture);
  glActiveTexture(GL_TEXTURE3);
  glBlendFunc(GL_ONE, GL_ONE);
  const GLdouble keepsRightHalf[] = {1, 0, 0, 0};
  glClipPlane(GL_CLIP_PLANE0, keepsRightHalf);
  const struct {
    const char *name;
    bool flipped;
    State state;
  } cases[] = {
      {"upright", false, State::none},
      {"flipped", true, State::none},
      {"upright, blended", false, State::additiveBlending},
      {"flipped, blended", true, State::additiveBlending},
      {"upright, back faces culled", false, State::backFacesCulled},
      {"flipped, back faces culled", true, State::backFacesCulled},
      {"upright, a clip plane", false, State::clipPlaneKeepingTheRightHalf},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.name);
    fillTexture(GL_TEXTURE_2D, target, kBackground, 0, 0, kFramebufferWidth, kFramebufferHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(kViewportX, kViewportY, kWidth, kHeight);
    setState(test.state, true);
    ASSERT_TRUE(ZemIoSurface_drawFromMemory(context.get(), surface, test.flipped));
    setState(test.state, false);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    GLint program = -1, unit = 0, bufferTexture = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &bufferTexture);
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(unit, GL_TEXTURE3);
    EXPECT_EQ(GLuint(bufferTexture), callersBufferTexture);

    const std::vector<Bgra> drawn = readTexture(GL_TEXTURE_2D, target, kFramebufferWidth, kFramebufferHeight);
    for (GLsizei y = 0; y < kFramebufferHeight; ++y)
      for (GLsizei x = 0; x < kFramebufferWidth; ++x) {
        const GLsizei u = x - kViewportX, v = y - kViewportY;
        const bool covered = u >= 0 && u < kWidth && v >= 0 && v < kHeight &&
                             !(test.state == State::backFacesCulled && test.flipped) &&
                             !(test.state == State::clipPlaneKeepingTheRightHalf && u < kWidth / 2);
        const Bgra source = covered ? surfacePixel(u, test.flipped ? kHeight - 1 - v : v) : Bgra{};
        const Bgra expected = !covered                                   ? kBackground
                              : test.state == State::additiveBlending ? plus(source, kBackground)
                                                                         : source;
        ASSERT_EQ(drawn[size_t(y) * kFramebufferWidth + x], expected) << x << "," << y;
      }
  }
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(1, &callersBufferTexture);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  CFRelease(surface);
}

}  // namespace
