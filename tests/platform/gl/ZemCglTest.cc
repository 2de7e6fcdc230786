#include "platform/gl/ZemCgl.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/support/GlTestSupport.h"

namespace {

TEST(Cgl, RendersIntoATextureAndReadsItBack) {
  TestGlContext context;
  ASSERT_NE(context.get(), nullptr);
  EXPECT_EQ(CGLGetCurrentContext(), context.get());
  const GLuint texture = makeTexture(GL_TEXTURE_2D, 5, 3);
  fillQuadrants(GL_TEXTURE_2D, texture, 5, 3);
  EXPECT_EQ(firstPixelOffQuadrants(readTexture(GL_TEXTURE_2D, texture, 5, 3), 5, 3), -1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDeleteTextures(1, &texture);
}

TEST(Cgl, AContextMadeWithAShareContextSeesItsTextures) {
  TestGlContext first;
  const GLuint texture = makeTexture(GL_TEXTURE_2D, 4, 4);
  fillQuadrants(GL_TEXTURE_2D, texture, 4, 4);
  {
    TestGlContext second(first.get());
    ASSERT_NE(second.get(), nullptr);
    EXPECT_EQ(CGLGetCurrentContext(), second.get());
    EXPECT_EQ(firstPixelOffQuadrants(readTexture(GL_TEXTURE_2D, texture, 4, 4), 4, 4), -1);
  }
  EXPECT_EQ(CGLGetCurrentContext(), first.get());
  glDeleteTextures(1, &texture);
}

TEST(Cgl, AContextIsCurrentOnOneThreadAtATime) {
  TestGlContext context;
  std::thread other([&] {
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
    EXPECT_EQ(CGLSetCurrentContext(context.get()), kCGLBadAccess);
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
  });
  other.join();
  EXPECT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
  std::thread taker([&] {
    EXPECT_EQ(CGLSetCurrentContext(context.get()), kCGLNoError);
    EXPECT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
  });
  taker.join();
  EXPECT_EQ(CGLSetCurrentContext(context.get()), kCGLNoError);
}

TEST(Cgl, AScopeMakesItsContextCurrentAndPutsThePreviousOneBack) {
  TestGlContext outer;
  TestGlContext inner;  // current now
  ASSERT_EQ(CGLSetCurrentContext(outer.get()), kCGLNoError);
  try {
    ZemCglCurrentContext scope(inner.get());
    EXPECT_TRUE(scope.isSet());
    EXPECT_EQ(CGLGetCurrentContext(), inner.get());
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(CGLGetCurrentContext(), outer.get());
  ASSERT_EQ(CGLSetCurrentContext(inner.get()), kCGLNoError);
}

TEST(Cgl, ErrorTextsNameEveryCode) {
  for (CGLError error : {kCGLNoError, kCGLBadContext, kCGLBadValue, kCGLBadMatch, kCGLBadAccess, kCGLBadDisplay,
                         kCGLBadAlloc})
    EXPECT_STRNE(CGLErrorString(error), "unknown error") << error;
  EXPECT_STREQ(CGLErrorString(-1), "unknown error");
}

}  // namespace
