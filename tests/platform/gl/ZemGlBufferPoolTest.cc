/*
 * Checks a pool of GL buffers that are keyed by kind and exact byte size. A buffer is taken with
 * use, counted by retain and release, and handed out again once its last user has released it.
 * Calls that need GL run inside a perform, which supplies the context, while misuse is checked
 * through the captured log.
 */
#include "platform/gl/ZemGlBufferPool.h"

#include <gtest/gtest.h>

#include "platform/gl/ZemGlContext.h"
#include "tests/support/LogCapture.h"

namespace {

// Leaves the target bound to 0 instead of what was bound before. For the element target that would
// change the bound vertex array, so callers unbind theirs first.
GLint bufferSize(GLenum target, GLuint buffer) {
  GLint size = 0;
  glBindBuffer(target, buffer);
  glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
  glBindBuffer(target, 0);
  return size;
}

TEST(GlBufferPool, HandsOutBuffersOfTheSizeAskedForAndLeavesBindingsAlone) {
  ZemGlContext_perform([](CGLContextObj context) {
    GLuint vertexArray = 0, elements = 0;
    glGenVertexArrays(1, &vertexArray);
    // The element buffer binding belongs to the vertex array, so a pool that bound its new buffer
    // carelessly would change the caller's array.
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &elements);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);

    const GLuint array = ZemGlPool_use(context, ZemGlPool_ArrayBuffer, 128);
    const GLuint element = ZemGlPool_use(context, ZemGlPool_ElementArrayBuffer, 24);
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), elements) << "the vertex array keeps its element buffer";
    glBindVertexArray(0);
    EXPECT_EQ(bufferSize(GL_ARRAY_BUFFER, array), 128);
    EXPECT_EQ(bufferSize(GL_ELEMENT_ARRAY_BUFFER, element), 24);

    // Taking a buffer does not count as using it. Each release therefore needs its own retain, and
    // this pair takes the count from 0 to 1 and back, which returns the buffer.
    ZemGlPool_retain(array);
    ZemGlPool_release(ZemGlPool_ArrayBuffer, 128, array);
    ZemGlPool_retain(element);
    ZemGlPool_release(ZemGlPool_ElementArrayBuffer, 24, element);
    glDeleteBuffers(1, &elements);
    glDeleteVertexArrays(1, &vertexArray);
  });
}

TEST(GlBufferPool, ABufferReturnsForItsKindAndSizeAfterItsLastUser) {
  ZemGlContext_perform([](CGLContextObj context) {
    const GLuint buffer = ZemGlPool_use(context, ZemGlPool_ArrayBuffer, 64);
    // Two users: the first release leaves a count of 1, so the next request must get another
    // buffer. The second brings it to 0 and makes the buffer available.
    ZemGlPool_retain(buffer);
    ZemGlPool_retain(buffer);
    ZemGlPool_release(ZemGlPool_ArrayBuffer, 64, buffer);
    const GLuint whileUsed = ZemGlPool_use(context, ZemGlPool_ArrayBuffer, 64);
    EXPECT_NE(whileUsed, buffer);
    ZemGlPool_release(ZemGlPool_ArrayBuffer, 64, buffer);
    // Sizes must match exactly: the free 64-byte buffer serves neither a request for 65 bytes nor
    // one of the other kind.
    const GLuint otherSize = ZemGlPool_use(context, ZemGlPool_ArrayBuffer, 65);
    const GLuint otherKind = ZemGlPool_use(context, ZemGlPool_ElementArrayBuffer, 64);
    EXPECT_NE(otherSize, buffer);
    EXPECT_NE(otherKind, buffer);
    // Asked last, because a successful request takes the buffer out of the pool and the mismatches
    // above would then prove nothing.
    EXPECT_EQ(ZemGlPool_use(context, ZemGlPool_ArrayBuffer, 64), buffer);
  });
}

TEST(GlBufferPool, NameZeroIsIgnoredAndAnUnretainedReleaseIsLoggedWithItsPlace) {
  {
    LogCapture log;
    ZemGlPool_retain(0);
    ZemGlPool_release(ZemGlPool_ElementArrayBuffer, 12, 0);
    EXPECT_TRUE(log.lines().empty());
  }
  LogCapture log;
  // The name was never retained, so this release has no count to take down. The log must give this
  // call's file, not the pool's.
  ZemGlPool_release(ZemGlPool_ArrayBuffer, 12, 424242);
  EXPECT_TRUE(log.contains("ZemGlBufferPoolTest.cc"));
  EXPECT_TRUE(log.contains("GL buffer 424242 is released more often than it was retained"));
}

TEST(GlBufferPool, RefusesUnknownKindsAndEmptySizes) {
  ZemGlContext_perform([](CGLContextObj context) {
    const struct {
      int type;
      size_t size;
      const char *message;
    } cases[] = {
        {2, 16, "unknown GL buffer type 2"},
        {-1, 16, "unknown GL buffer type -1"},
        {ZemGlPool_ArrayBuffer, 0, "cannot make a GL buffer of 0 bytes"},
    };
    for (const auto &c : cases) {
      // A new capture for each case, so a message from an earlier one cannot satisfy the check.
      LogCapture log;
      EXPECT_EQ(ZemGlPool_use(context, c.type, c.size), 0u);
      EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
  });
}

}  // namespace
