/*
 * Checks contexts, their threads and their share groups. Drawing tests write the quadrant pattern
 * and read it back, where -1 means that no pixel differs. The thread tests hand one context
 * around, which works only if each holder lets go first. The group tests compare identifiers taken
 * while contexts lived with those seen later, and a process-wide end handler records finished
 * groups in a list under a lock.
 */
#include "platform/gl/ZemCgl.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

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
  // Destroying the second context must put back the one that was current before it, and the shared
  // texture must outlive it, since it is deleted through the first.
  EXPECT_EQ(CGLGetCurrentContext(), first.get());
  glDeleteTextures(1, &texture);
}

TEST(Cgl, AContextIsCurrentOnOneThreadAtATime) {
  TestGlContext context;
  std::thread other([&] {
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
    // The main thread still holds the context, so taking it is refused, and the failed attempt
    // must leave this thread with none.
    EXPECT_EQ(CGLSetCurrentContext(context.get()), kCGLBadAccess);
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);
  });
  other.join();
  // The holder has to let go before another thread can take the context.
  EXPECT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
  std::thread taker([&] {
    EXPECT_EQ(CGLSetCurrentContext(context.get()), kCGLNoError);
    // Without this release the context would still belong to the taker, and the main thread could
    // not be sure of getting it back below.
    EXPECT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
  });
  taker.join();
  EXPECT_EQ(CGLSetCurrentContext(context.get()), kCGLNoError);
}

TEST(Cgl, AScopeMakesItsContextCurrentAndPutsThePreviousOneBack) {
  TestGlContext outer;
  TestGlContext inner;  // current now
  // Makes the previous context differ from the scope's, so that a scope which restored nothing
  // would be noticed.
  ASSERT_EQ(CGLSetCurrentContext(outer.get()), kCGLNoError);
  try {
    ZemCglCurrentContext scope(inner.get());
    EXPECT_TRUE(scope.isSet());
    EXPECT_EQ(CGLGetCurrentContext(), inner.get());
    // Leaves by an exception to show that the destructor does the restoring, whichever way the
    // scope ends.
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(CGLGetCurrentContext(), outer.get());
  // Restores the state that followed inner's construction, because inner is destroyed first.
  ASSERT_EQ(CGLSetCurrentContext(inner.get()), kCGLNoError);
}

TEST(Cgl, ContextsMadeToShareAreOneGroupAndANewGroupIsNeverAnOldOne) {
  EXPECT_EQ(ZemCglContext_getShareGroup(nullptr), 0u);
  ZemCglShareGroup destroyed = 0;
  {
    TestGlContext gone;
    // Only the number is kept. It has to stay distinct after its context is gone, so that anything
    // filed under it cannot be mistaken for a new group's.
    destroyed = ZemCglContext_getShareGroup(gone.get());
  }
  TestGlContext first;
  TestGlContext mate(first.get());
  TestGlContext apart;
  const ZemCglShareGroup group = ZemCglContext_getShareGroup(first.get());
  EXPECT_NE(group, 0u);
  EXPECT_EQ(ZemCglContext_getShareGroup(mate.get()), group);
  EXPECT_NE(ZemCglContext_getShareGroup(apart.get()), group);
  // Whatever handle or record it gets, a new context is not the destroyed one.
  for (CGLContextObj context : {first.get(), apart.get()})
    EXPECT_NE(ZemCglContext_getShareGroup(context), destroyed);
}

// The groups that ended, with whether a context of each was current then.
std::mutex endedLock;
std::vector<std::pair<ZemCglShareGroup, bool>> ended;  // guarded by endedLock

// Returns a copy made under the lock, so callers can compare it without holding the mutex that the
// end handler also takes.
std::vector<std::pair<ZemCglShareGroup, bool>> endsOf(ZemCglShareGroup group) {
  std::lock_guard<std::mutex> guard(endedLock);
  std::vector<std::pair<ZemCglShareGroup, bool>> ends;
  for (const auto &end : ended)
    if (end.first == group) ends.push_back(end);
  return ends;
}

TEST(Cgl, AGroupEndsWithItsLastContextOnce) {
  // The handler is added once per process. If the test were repeated and registered it again, each
  // end would be recorded twice and the comparison with a single entry would fail. It uses globals
  // instead of captures because it outlives the test body.
  static std::once_flag registered;
  std::call_once(registered, [] {
    ZemCglShareGroup_addEndHandler([](ZemCglShareGroup group, bool current) {
      std::lock_guard<std::mutex> guard(endedLock);
      ended.emplace_back(group, current);
    });
  });
  ZemCglShareGroup group = 0;
  {
    TestGlContext first;
    group = ZemCglContext_getShareGroup(first.get());
    { TestGlContext mate(first.get()); }
    EXPECT_TRUE(endsOf(group).empty()) << "a context of the group is left";
  }
  // Its objects went with it: the handlers make no GL calls.
  EXPECT_EQ(endsOf(group), (std::vector<std::pair<ZemCglShareGroup, bool>>{{group, false}}));
  ZemCglContext_letGo(nullptr);
  TestGlContext own;
  ZemCglContext_letGo(own.get());  // made here: only destroying it ends its group
  // Letting go of a context made here must not end its group; an entry at this point would mean
  // that its objects were given up while the context still lives.
  EXPECT_TRUE(endsOf(ZemCglContext_getShareGroup(own.get())).empty());
}

TEST(Cgl, ErrorTextsNameEveryCode) {
  for (CGLError error : {kCGLNoError, kCGLBadContext, kCGLBadValue, kCGLBadMatch, kCGLBadAccess, kCGLBadDisplay,
                         kCGLBadAlloc})
    EXPECT_STRNE(CGLErrorString(error), "unknown error") << error;
  // A code outside the list gets the fallback text, which shows that the loop above compares with
  // the right string.
  EXPECT_STREQ(CGLErrorString(-1), "unknown error");
}

}  // namespace
