/*
 * Hands out 2D textures from one process-wide pool and counts their users. ZemGlTexturePool_use
 * checks context and size, takes a kept texture of the same key or makes one, and resets its
 * sampling; the caller then counts itself with ZemGlTexture_retain. The last ZemGlTexture_release
 * passes the texture to its owner's callback, back to the pool, or to the list of names to delete.
 * That deletion waits for the next ZemGlTexturePool_use, since a release may run without a
 * context.
 */
#include "platform/gl/ZemGlTexturePool.h"

#include <algorithm>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlObjectPool.h"
#include "platform/gl/ZemGlState.h"

namespace {

// The pixel format is not part of the key: a kept texture answers a request whatever format it was
// first made with.
struct TextureKey {
  GLuint internalFormat;
  uint16_t width;
  uint16_t height;
  bool operator==(const TextureKey &) const = default;
};

struct TextureOwner {
  ZemGlTextureFreeCallback callback = nullptr;
  void *context = nullptr;
};

using TexturePool = ZemGlNamePool<TextureKey, TextureOwner>;

// Textures given back wait in the pool; beyond this many (sizes that stopped
// being used) the oldest are deleted.
constexpr size_t kKeptTextures = 64;

// Never destroyed: images may release textures during static destruction.
TexturePool &pool() {
  // The language initialises a local static once, even when several threads get here together.
  static TexturePool *const instance = new TexturePool(kKeptTextures);
  return *instance;
}

GLuint makeTexture(const TextureKey &key, GLuint format) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  ZemGlTextureBinding binding(GL_TEXTURE_2D, texture);
  // Clears older errors, so that the one read after glTexImage2D belongs to that call.
  ZemGl_takeErrors();
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(key.internalFormat), key.width, key.height, 0, format,
               ZemGlTexture_getType(format), nullptr);
  const GLenum error = ZemGl_takeErrors();
  if (error == GL_NO_ERROR) return texture;
  ZEM_LOG("Error: cannot make a %ux%u texture of internal format 0x%04X from format 0x%04X: OpenGL Error: %d",
          key.width, key.height, key.internalFormat, format, error);
  // Deleting the bound texture sets the binding to 0; the scope, still open here, then restores
  // the caller's.
  glDeleteTextures(1, &texture);
  return 0;
}

}  // namespace

unsigned int ZemGlTexturePool_getMaximumSide(CGLContextObj context) {
  if (!ZemCglContext_isCurrent(context, __func__)) return 0;
  GLint maximum = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
  // A limit of 16384 passes unchanged, while 131072 becomes 65535, the largest side that 16 bits
  // hold.
  return unsigned(std::clamp<GLint>(maximum, 0, 65535));
}

GLuint ZemGlTexturePool_use(CGLContextObj context, GLuint internalFormat, uint16_t width, uint16_t height,
                            GLuint format) {
  if (!ZemCglContext_isCurrent(context, __func__)) return 0;
  const unsigned int maximum = ZemGlTexturePool_getMaximumSide(context);
  if (width == 0 || height == 0 || width > maximum || height > maximum) {
    ZEM_LOG("Error: cannot make a %ux%u texture: each side must be 1 to %u pixels", width, height, maximum);
    return 0;
  }
  // Texture names mean something only within their share group, so this comes before any name is
  // taken from the pool.
  if (!pool().admits(context, __func__)) return 0;
  const TextureKey key{internalFormat, width, height};
  std::vector<GLuint> disposed;
  GLuint texture = pool().take(key, &disposed);
  // The context was found current above, which these deletions need.
  if (!disposed.empty()) glDeleteTextures(GLsizei(disposed.size()), disposed.data());
  if (!texture) texture = makeTexture(key, format);
  if (texture) ZemGl_resetSampling(GL_TEXTURE_2D, texture);
  return texture;
}

void ZemGlTexture_retain(GLuint texture, ZemGlTextureFreeCallback freeCallback, void *freeCallbackContext) {
  if (!texture) {
    ZEM_LOG("Error: texture 0 cannot be retained");
    return;
  }
  pool().retain(texture, TextureOwner{freeCallback, freeCallbackContext});
}

void ZemGlTexture_release(GLuint internalFormat, uint16_t width, uint16_t height, GLuint texture, GLuint target) {
  TextureOwner owner;
  switch (pool().release(texture, &owner)) {
    case TexturePool::Release::stillUsed:
      return;
    case TexturePool::Release::notRetained:
      ZEM_LOG("Error: texture %u is released more often than it was retained", texture);
      return;
    case TexturePool::Release::lastUser:
      break;
  }
  // The callback comes first: a client's own texture never enters the pool, even if it is a
  // GL_TEXTURE_2D one.
  if (owner.callback) {
    ZemGlTextureFreeRecord record{texture, owner.context};
    owner.callback(&record);
  } else if (target == GL_TEXTURE_2D && width && height) {
    pool().keep(TextureKey{internalFormat, width, height}, texture);
  } else {
    pool().dispose(texture);
  }
}

// Formats count only if listed: GL_RGBA16F_ARB gives 4, and a new format gives 0 until it has a
// case here.
uint8_t ZemGlTexture_getChannelCount(GLuint format) {
  switch (format) {
    case GL_RGBA:
    case GL_BGRA:
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_RGBA16F_ARB:
    case GL_RGBA32F_ARB:
    case GL_RGBA16I_EXT:
    case GL_RGBA16UI:
    case GL_SRGB8_ALPHA8:
      return 4;
    case GL_RGB:
    case GL_BGR:
    case GL_RGB8:
    case GL_RGB16:
    case GL_RGB16F_ARB:
    case GL_RGB32F_ARB:
      return 3;
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE8_ALPHA8:
    case GL_LUMINANCE16_ALPHA16:
    case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB:
    case GL_RG:
    case GL_RG8:
    case GL_RG16F:
    case GL_RG32F:
      return 2;
    case GL_LUMINANCE:
    case GL_LUMINANCE8:
    case GL_LUMINANCE16:
    case GL_LUMINANCE16F_ARB:
    case GL_LUMINANCE32F_ARB:
    case GL_RED:
    case GL_R8:
    case GL_R16:
    case GL_R16F:
    case GL_R32F:
    case GL_ALPHA:
    case GL_ALPHA8:
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
      return 1;
    default:
      return 0;
  }
}

GLuint ZemGlTexture_getType(GLuint) { return GL_UNSIGNED_BYTE; }
