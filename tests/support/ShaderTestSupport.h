#pragma once

// Shaders and rectangle images for the shader tests: retained values that
// release themselves.

#include <memory>

#include "tests/support/ImageTestSupport.h"
#include "type/ZemShader.h"

struct ShaderRelease {
  void operator()(_ZemShader *shader) const { ZemShader_release(shader); }
};
// Owns one reference.
using HeldShader = std::unique_ptr<_ZemShader, ShaderRelease>;

inline HeldShader holdShader(ZemShader shader) {
  ZemShader_retain(shader);
  return HeldShader(shader);
}

// An image on a new GL_TEXTURE_RECTANGLE_ARB texture of undefined pixels,
// deleted with the image.
inline HeldImage rectangleImage(uint16_t width, uint16_t height) {
  GLuint texture = 0;
  ZemGlContext_perform([&](CGLContextObj) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  });
  return hold(ZemImage_makeClientOwnedGlTextureRectangle(texture, GL_RGBA, width, height,
                                                          ZemImage_deleteImage, nullptr));
}
