#pragma once

// The buffer pool of the GL pool library: GL buffers kept by (kind, size) and
// handed out again, with a count of users per buffer.
//
// Buffers are given back by name alone, so the pool serves one share group, as
// the texture pool does (platform/gl/ZemGlTexturePool.h): the shared
// context's. All functions are thread-safe; ZemGlPool_use needs its context
// current on the calling thread, the others make no GL call.

#include <stddef.h>

#include "platform/gl/ZemCgl.h"

enum ZemGlPool_BufferType : int {
  ZemGlPool_ArrayBuffer = 0,
  ZemGlPool_ElementArrayBuffer = 1,
};

// A buffer of type with storage of size bytes (content undefined), taken from
// the pool or made. No user is counted yet (see ZemGlPool_retainF). Returns 0,
// logged, for an unknown type, a size of 0, a context that is not current or
// not of the pool's share group, or storage that the GL refuses. Bindings are
// left as they were. Deletes the buffers the pool no longer keeps.
GLuint ZemGlPool_use(CGLContextObj context, int type, size_t size);

// One user more of buffer; 0 is ignored. The place serves diagnostics.
void ZemGlPool_retainF(GLuint buffer, const char *file, unsigned int line, const char *function);

// One user less; at zero the buffer goes back to the pool for (type, size).
// 0 is ignored (a buffer never made); a buffer without users is logged with
// the place and left alone.
void ZemGlPool_releaseF(int type, size_t size, GLuint buffer, const char *file, unsigned int line,
                        const char *function);

#define ZemGlPool_retain(buffer) ZemGlPool_retainF((buffer), __FILE_NAME__, __LINE__, __func__)
#define ZemGlPool_release(type, size, buffer) \
  ZemGlPool_releaseF((type), (size), (buffer), __FILE_NAME__, __LINE__, __func__)
