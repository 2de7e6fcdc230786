/*
 * Hands out GL buffers by kind and byte size, taking a name given back earlier before generating a
 * new one. Users are counted per name, and the release by the last user returns the name to the
 * pool under the type and size passed with it. Names pushed out of the pool are deleted at the
 * next use, since releasing makes no GL call and needs no context.
 */
#include "platform/gl/ZemGlBufferPool.h"

#include <stdint.h>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlObjectPool.h"
#include "platform/gl/ZemGlState.h"

namespace {

struct BufferKey {
  int type;
  size_t size;
  bool operator==(const BufferKey &) const = default;
};

struct NoOwner {};

using BufferPool = ZemGlNamePool<BufferKey, NoOwner>;

// Buffers given back wait in the pool; beyond this many the oldest are deleted.
constexpr size_t kKeptBuffers = 64;

// Never destroyed: meshes may release buffers during static destruction.
BufferPool &pool() {
  static BufferPool *const instance = new BufferPool(kKeptBuffers);
  return *instance;
}

bool isBufferType(int type) { return type == ZemGlPool_ArrayBuffer || type == ZemGlPool_ElementArrayBuffer; }

GLenum targetOf(int type) { return type == ZemGlPool_ElementArrayBuffer ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER; }

GLuint makeBuffer(const BufferKey &key) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  ZemGlBufferBinding binding(targetOf(key.type), buffer);
  // Reading the errors first keeps one left by earlier calls from being taken for a refusal of
  // this storage.
  ZemGl_takeErrors();
  glBufferData(targetOf(key.type), GLsizeiptr(key.size), nullptr, GL_DYNAMIC_DRAW);
  const GLenum error = ZemGl_takeErrors();
  if (error == GL_NO_ERROR) return buffer;
  ZEM_LOG("Error: cannot make a GL buffer of %zu bytes: OpenGL Error: %d", key.size, error);
  glDeleteBuffers(1, &buffer);
  return 0;
}

}  // namespace

GLuint ZemGlPool_use(CGLContextObj context, int type, size_t size) {
  if (!ZemCglContext_isCurrent(context, __func__)) return 0;
  if (!isBufferType(type)) {
    ZEM_LOG("Error: unknown GL buffer type %d", type);
    return 0;
  }
  // GLsizeiptr is signed, so a size above PTRDIFF_MAX would turn negative in the cast for
  // glBufferData.
  if (size == 0 || size > size_t(PTRDIFF_MAX)) {
    ZEM_LOG("Error: cannot make a GL buffer of %zu bytes", size);
    return 0;
  }
  if (!pool().admits(context, __func__)) return 0;
  const BufferKey key{type, size};
  std::vector<GLuint> disposed;
  const GLuint kept = pool().take(key, &disposed);
  if (!disposed.empty()) glDeleteBuffers(GLsizei(disposed.size()), disposed.data());
  return kept ? kept : makeBuffer(key);
}

void ZemGlPool_retainF(GLuint buffer, const char *, unsigned int, const char *) {
  if (buffer) pool().retain(buffer, NoOwner{});
}

void ZemGlPool_releaseF(int type, size_t size, GLuint buffer, const char *file, unsigned int line,
                        const char *function) {
  if (!buffer) return;
  NoOwner owner;
  switch (pool().release(buffer, &owner)) {
    case BufferPool::Release::stillUsed:
      return;
    case BufferPool::Release::notRetained:
      ZemLog(file, line, function, "Error: GL buffer %u is released more often than it was retained", buffer);
      return;
    case BufferPool::Release::lastUser:
      break;
  }
  // Type and size must be those the buffer was made with, because a later use relies on this key
  // for the storage size. A pair that ZemGlPool_use refuses could not be asked for again, so such
  // a buffer goes to deletion.
  if (isBufferType(type) && size > 0)
    pool().keep(BufferKey{type, size}, buffer);
  else
    pool().dispose(buffer);
}
