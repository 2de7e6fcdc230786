/*
 * Each scope here reads the old GL value in its constructor and writes it back in its destructor,
 * so scopes nested on one target must end in reverse order, with the same context current
 * throughout. ZemGl_resetSampling works inside such a scope. ZemGl_hasVersionOrExtension falls
 * back on ZemGl_hasExtension, which also clears the errors that the version queries of both raise
 * on an old GL.
 */
#include "platform/gl/ZemGlState.h"

#include <string.h>

namespace {

GLint getInteger(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Anything but the two named targets counts as GL_TEXTURE_2D; a further target needs its own case,
// or the scope would restore the wrong binding.
GLenum textureBindingOf(GLenum target) {
  if (target == GL_TEXTURE_BUFFER) return GL_TEXTURE_BINDING_BUFFER;
  return target == GL_TEXTURE_RECTANGLE_ARB ? GL_TEXTURE_BINDING_RECTANGLE_ARB : GL_TEXTURE_BINDING_2D;
}

GLenum bufferBindingOf(GLenum target) {
  return target == GL_ELEMENT_ARRAY_BUFFER ? GL_ELEMENT_ARRAY_BUFFER_BINDING : GL_ARRAY_BUFFER_BINDING;
}

}  // namespace

// The initialisers run before the body, so previous holds the old binding and not texture.
ZemGlTextureBinding::ZemGlTextureBinding(GLenum target, GLuint texture)
    : target(target), previous(getInteger(textureBindingOf(target))) {
  glBindTexture(target, texture);
}

ZemGlTextureBinding::~ZemGlTextureBinding() { glBindTexture(target, previous); }

ZemGlBufferBinding::ZemGlBufferBinding(GLenum target, GLuint buffer)
    : target(target), previous(getInteger(bufferBindingOf(target))) {
  glBindBuffer(target, buffer);
}

ZemGlBufferBinding::~ZemGlBufferBinding() { glBindBuffer(target, previous); }

ZemGlPixelLayout::ZemGlPixelLayout(Direction direction, GLint rowLength, GLint alignment) : direction(direction) {
  const bool pack = direction == Pack;
  const Setting wanted[] = {
      {GLenum(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH), rowLength},
      {GLenum(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT), alignment},
      {GLenum(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS), 0},
      {GLenum(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS), 0},
  };
  // Each value is read before it is overwritten; the four entries of wanted fill saved exactly.
  for (int i = 0; i < 4; ++i) {
    saved[i] = {wanted[i].name, getInteger(wanted[i].name)};
    glPixelStorei(wanted[i].name, wanted[i].value);
  }
  savedBuffer = getInteger(pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING);
  glBindBuffer(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, 0);
}

ZemGlPixelLayout::~ZemGlPixelLayout() {
  for (const Setting &setting : saved) glPixelStorei(setting.name, setting.value);
  glBindBuffer(direction == Pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, savedBuffer);
}

GLenum ZemGl_takeErrors(void) {
  const GLenum first = glGetError();
  // Each flag is reported once; the bound guards against a driver that keeps reporting one.
  for (int discarded = 0; first != GL_NO_ERROR && discarded < 32 && glGetError() != GL_NO_ERROR; ++discarded) {
  }
  return first;
}

void ZemGl_resetSampling(GLenum target, GLuint texture) {
  ZemGlTextureBinding binding(target, texture);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Asked for 3.1, a 3.3 context passes on its minor version and a 4.0 context on its major version
// alone.
bool ZemGl_hasVersionOrExtension(GLint major, GLint minor, const char *extension) {
  GLint hasMajor = 0, hasMinor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &hasMajor);
  glGetIntegerv(GL_MINOR_VERSION, &hasMinor);
  if (hasMajor > major || (hasMajor == major && hasMinor >= minor)) return true;
  return ZemGl_hasExtension(extension);
}

bool ZemGl_hasExtension(const char *extension) {
  GLint hasMajor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &hasMajor);
  // The major version is still 0 when the GL does not know the query. Errors pending by then are
  // discarded, the caller's earlier ones included.
  if (hasMajor < 3) {
    ZemGl_takeErrors();
    return false;
  }
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto *name = reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    // Whole names are compared, because one extension's name can be the beginning of another's.
    if (name && strcmp(name, extension) == 0) return true;
  }
  return false;
}
