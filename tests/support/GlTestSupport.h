#pragma once

// Small GL helpers for tests: a context of the test's own, and drawing into and
// reading back textures through a framebuffer object (the contexts have no
// default framebuffer).

#include <stdint.h>

#include <vector>

#include "platform/gl/ZemCgl.h"

// A context of its own, current on the constructing thread while it lives.
class TestGlContext {
 public:
  explicit TestGlContext(CGLContextObj share = nullptr) : context(ZemCglContext_make(share)) {
    previous = CGLGetCurrentContext();
    if (context) CGLSetCurrentContext(context);
  }
  ~TestGlContext() {
    CGLSetCurrentContext(previous);
    ZemCglContext_destroy(context);
  }
  TestGlContext(const TestGlContext &) = delete;
  TestGlContext &operator=(const TestGlContext &) = delete;

  CGLContextObj get() const { return context; }

 private:
  CGLContextObj context;
  CGLContextObj previous;
};

struct Bgra {
  uint8_t b, g, r, a;
  bool operator==(const Bgra &) const = default;
};

// A new RGBA texture of width x height with undefined content, on the current context.
inline GLuint makeTexture(GLenum target, GLsizei width, GLsizei height) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(target, texture);
  glTexImage2D(target, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(target, 0);
  return texture;
}

// A parameter of texture (glGetTexParameteriv), and one of its level 0
// (glGetTexLevelParameteriv), on the current context.
inline GLint textureParameter(GLenum target, GLuint texture, GLenum name) {
  GLint value = 0;
  glBindTexture(target, texture);
  glGetTexParameteriv(target, name, &value);
  glBindTexture(target, 0);
  return value;
}

inline GLint levelParameter(GLenum target, GLuint texture, GLenum name) {
  GLint value = 0;
  glBindTexture(target, texture);
  glGetTexLevelParameteriv(target, 0, name, &value);
  glBindTexture(target, 0);
  return value;
}

// Fills the rectangle (x, y, width, height) of level 0 of texture with colour,
// on the current context. Row 0 is the texture's first row.
inline void fillTexture(GLenum target, GLuint texture, Bgra colour, GLint x, GLint y, GLsizei width, GLsizei height) {
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, width, height);
  glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glFlush();
}

// Level 0 of texture as BGRA pixels, rows from row 0, on the current context.
inline std::vector<Bgra> readTexture(GLenum target, GLuint texture, GLsizei width, GLsizei height) {
  std::vector<Bgra> pixels(size_t(width) * size_t(height));
  glBindTexture(target, texture);
  glGetTexImage(target, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(target, 0);
  return pixels;
}

// Four quadrants of distinct colours (bottom-left, bottom-right, top-left,
// top-right), so that a copy that flips or mirrors is caught.
inline const Bgra kQuadrantColours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 40}};

inline void fillQuadrants(GLenum target, GLuint texture, GLsizei width, GLsizei height) {
  const GLsizei halfWidth = width / 2, halfHeight = height / 2;
  fillTexture(target, texture, kQuadrantColours[0], 0, 0, halfWidth, halfHeight);
  fillTexture(target, texture, kQuadrantColours[1], halfWidth, 0, width - halfWidth, halfHeight);
  fillTexture(target, texture, kQuadrantColours[2], 0, halfHeight, halfWidth, height - halfHeight);
  fillTexture(target, texture, kQuadrantColours[3], halfWidth, halfHeight, width - halfWidth, height - halfHeight);
}

inline Bgra quadrantColourAt(GLsizei x, GLsizei y, GLsizei width, GLsizei height) {
  return kQuadrantColours[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)];
}

// The index of the first pixel that differs from the quadrant pattern, -1 when none does.
inline long firstPixelOffQuadrants(const std::vector<Bgra> &pixels, GLsizei width, GLsizei height) {
  for (GLsizei y = 0; y < height; ++y)
    for (GLsizei x = 0; x < width; ++x)
      if (!(pixels[size_t(y) * width + x] == quadrantColourAt(x, y, width, height))) return long(y) * width + x;
  return -1;
}
