#pragma once

// Scopes that change a piece of GL state of the current context and put it back
// as it was, so that the GL layers never disturb their caller's bindings.

#include "platform/gl/ZemGl.h"

// Binds a texture to target (GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE_ARB or
// GL_TEXTURE_BUFFER) on the active unit for the life of the scope.
class ZemGlTextureBinding {
 public:
  ZemGlTextureBinding(GLenum target, GLuint texture);
  ~ZemGlTextureBinding();
  ZemGlTextureBinding(const ZemGlTextureBinding &) = delete;
  ZemGlTextureBinding &operator=(const ZemGlTextureBinding &) = delete;

 private:
  GLenum target;
  GLint previous = 0;
};

// Binds a buffer to target (GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER) for the
// life of the scope. The element binding belongs to the bound vertex array,
// which therefore gets its own back too.
class ZemGlBufferBinding {
 public:
  ZemGlBufferBinding(GLenum target, GLuint buffer);
  ~ZemGlBufferBinding();
  ZemGlBufferBinding(const ZemGlBufferBinding &) = delete;
  ZemGlBufferBinding &operator=(const ZemGlBufferBinding &) = delete;

 private:
  GLenum target;
  GLint previous = 0;
};

// The row layout of client memory for reads from the GL (Pack) or uploads to it
// (Unpack): rows of rowLength pixels (0 = as wide as the image), each starting
// at a multiple of alignment bytes, no skipped rows or pixels, and no pixel
// buffer bound, so that pointers address client memory.
class ZemGlPixelLayout {
 public:
  enum Direction { Pack, Unpack };
  ZemGlPixelLayout(Direction direction, GLint rowLength, GLint alignment);
  ~ZemGlPixelLayout();
  ZemGlPixelLayout(const ZemGlPixelLayout &) = delete;
  ZemGlPixelLayout &operator=(const ZemGlPixelLayout &) = delete;

 private:
  struct Setting {
    GLenum name;
    GLint value;
  };
  Direction direction;
  Setting saved[4];
  GLint savedBuffer = 0;
};

// Discards the pending errors of the current context and returns the first of
// them, GL_NO_ERROR when there was none: called before a call whose own error
// must be told apart, and after it.
GLenum ZemGl_takeErrors(void);

// Gives a texture GL_LINEAR filters and clamp-to-edge wraps, as every texture
// that the pools hand out has: Mesa's default minification filter samples
// mipmaps, which these textures lack (it reads black), and a previous user
// may have left any wrap. Leaves the texture bindings as they were.
void ZemGl_resetSampling(GLenum target, GLuint texture);

// Whether the current context's GL is of version major.minor or later, or has
// extension. A GL before 3.0, which knows neither query, raises no error that
// would be left to the caller.
bool ZemGl_hasVersionOrExtension(GLint major, GLint minor, const char *extension);

// Whether the current context's GL has extension (one that no version of the
// core includes); false before 3.0, as above.
bool ZemGl_hasExtension(const char *extension);
