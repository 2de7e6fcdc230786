#pragma once

// Images for tests: textures of known pixels on the shared context, wrapped in
// retained images that release themselves.

#include <memory>

#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlTexturePool.h"
#include "type/ZemImage.h"

struct ImageRelease {
  void operator()(_ZemImage *image) const { ZemImage_release(image); }
};
// Owns one reference.
using HeldImage = std::unique_ptr<_ZemImage, ImageRelease>;

inline HeldImage hold(ZemImage image) {
  ZemImage_retain(image);
  return HeldImage(image);
}

// An image on a pool texture of internalFormat holding data, tightly packed
// rows of format and type (null data: undefined pixels).
inline HeldImage textureImage(GLenum internalFormat, GLenum format, GLenum type, uint16_t width, uint16_t height,
                              const void *data) {
  GLuint texture = 0;
  ZemGlContext_perform([&](CGLContextObj context) {
    texture = ZemGlTexturePool_use(context, internalFormat, width, height, format);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, type, data);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
  });
  return hold(ZemImage_make(texture, internalFormat, width, height));
}

inline HeldImage bgraImage(uint16_t width, uint16_t height, const void *pixels) {
  return textureImage(GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, width, height, pixels);
}

// A GL state value of the shared context.
inline GLint sharedContextInteger(GLenum name) {
  GLint value = 0;
  ZemGlContext_perform([&](CGLContextObj) { glGetIntegerv(name, &value); });
  return value;
}
