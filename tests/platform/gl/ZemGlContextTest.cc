/*
 * Checks the one shared context on which blocks are performed. An environment names the root
 * before the tests, and the shared context is then made to share that root's objects. A perform
 * locks, makes the shared context current, runs the block at once and puts the caller's context
 * back, even after an exception. The remaining tests cover nesting, competing threads, a root
 * named too late and error logging.
 */
#include "platform/gl/ZemGlContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/GlTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

// The host's context in the plug-in's process: named root before any perform.
CGLContextObj rootContext = nullptr;

class RootContextEnvironment : public testing::Environment {
 public:
  // Runs before the first test, hence before any perform: once the shared context exists, a root
  // is refused.
  void SetUp() override {
    rootContext = ZemCglContext_make(nullptr);
    ASSERT_NE(rootContext, nullptr);
    ZemGlContext_setGlobalRootContext(rootContext);
  }
};
// The variable exists for its initialiser, which registers the environment before main runs.
// googletest takes ownership of the object and deletes it.
const testing::Environment *const rootEnvironment = testing::AddGlobalTestEnvironment(new RootContextEnvironment);

TEST(GlContext, ThePerformedBlockSeesTheRootContextsObjects) {
  ASSERT_EQ(CGLSetCurrentContext(rootContext), kCGLNoError);
  const GLuint texture = makeTexture(GL_TEXTURE_2D, 6, 4);
  fillQuadrants(GL_TEXTURE_2D, texture, 6, 4);
  bool ran = false;
  ZemGlContext_perform([&](CGLContextObj context) {
    ran = true;
    // The block gets a context of its own that shares objects with the root, so the texture drawn
    // on the root is readable here.
    EXPECT_NE(context, rootContext);
    EXPECT_EQ(firstPixelOffQuadrants(readTexture(GL_TEXTURE_2D, texture, 6, 4), 6, 4), -1);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(CGLGetCurrentContext(), rootContext);
  glDeleteTextures(1, &texture);
  ASSERT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
}

TEST(GlContext, TheCallersCurrentContextIsRestored) {
  TestGlContext own;
  // The three starting points are no context, an unrelated one and the root itself, whose objects
  // the shared context uses.
  const CGLContextObj callerContexts[] = {nullptr, own.get(), rootContext};
  for (CGLContextObj caller : callerContexts) {
    ASSERT_EQ(CGLSetCurrentContext(caller), kCGLNoError);
    ZemGlContext_perform([&](CGLContextObj context) {
      EXPECT_EQ(CGLGetCurrentContext(), context);
      EXPECT_NE(context, caller);
    });
    EXPECT_EQ(CGLGetCurrentContext(), caller);
  }
  ASSERT_EQ(CGLSetCurrentContext(own.get()), kCGLNoError);
}

TEST(GlContext, ANestedPerformRunsAtOnceOnTheSameContext) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> order;
  ZemGlContext_perform([&](CGLContextObj outer) {
    order.push_back(1);
    // Runs within the outer block on the same thread, so the lock has to admit its holder again.
    // Queuing the inner block would give the order 1, 3, 2.
    ZemGlContext_perform([&](CGLContextObj inner) {
      order.push_back(2);
      EXPECT_EQ(inner, outer);
      EXPECT_EQ(std::this_thread::get_id(), caller);
    });
    order.push_back(3);
    EXPECT_EQ(CGLGetCurrentContext(), outer);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GlContext, AThrowingBlockLeavesTheContextAndTheLockAsTheyWere) {
  ASSERT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
  EXPECT_THROW(ZemGlContext_perform([](CGLContextObj) { throw std::runtime_error("block failed"); }),
               std::runtime_error);
  EXPECT_EQ(CGLGetCurrentContext(), nullptr);
  // Another thread is needed to test the lock: this one could enter again even if the exception
  // had left it held.
  std::thread other([] {
    bool ran = false;
    ZemGlContext_perform([&](CGLContextObj) { ran = true; });
    EXPECT_TRUE(ran);
  });
  other.join();
}

TEST(GlContext, BlocksOfEightThreadsRunOneAtATime) {
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> wrongPixels{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&, thread] {
      // Each thread has its own colour, for example 210, 248, 7, 255 for thread 7, so pixels drawn
      // by another thread count as wrong.
      const Bgra colour{uint8_t(thread * 30), uint8_t(255 - thread), 7, 255};
      for (int round = 0; round < 20; ++round) {
        ZemGlContext_perform([&](CGLContextObj) {
          // The old value is 0 unless another block is between this line and the matching
          // subtraction.
          if (running.fetch_add(1) != 0) ++overlaps;
          const GLuint texture = makeTexture(GL_TEXTURE_2D, 8, 8);
          fillTexture(GL_TEXTURE_2D, texture, colour, 0, 0, 8, 8);
          for (const Bgra &pixel : readTexture(GL_TEXTURE_2D, texture, 8, 8))
            if (!(pixel == colour)) ++wrongPixels;
          glDeleteTextures(1, &texture);
          running.fetch_sub(1);
        });
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(wrongPixels.load(), 0);
}

TEST(GlContext, ARootNamedAfterTheSharedContextExistsIsRefused) {
  // Makes sure that the shared context exists, so the test does not depend on others having run
  // before it.
  ZemGlContext_perform([](CGLContextObj) {});
  TestGlContext late;
  LogCapture log;
  ZemGlContext_setGlobalRootContext(late.get());
  EXPECT_TRUE(log.contains("is not used as root"));
}

TEST(GlContext, ErrorChecksLogEachPendingErrorWithTheCallersPlace) {
  LogCapture log;
  ZemGlContext_perform([](CGLContextObj context) {
    glEnable(0xFFFF);  // GL_INVALID_ENUM
    VGL(context);
    // The check must also consume the error, or it would be reported again at a later, unrelated
    // place.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  });
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("ZemGlContextTest.cc"), std::string::npos);
  // The code is logged in decimal: 1280 is 0x0500, GL_INVALID_ENUM.
  EXPECT_NE(log.lines()[0].find("OpenGL Error: 1280"), std::string::npos);
}

}  // namespace
