/*
 * Makes an OpenGL context without a window and owns the GL objects a frame passes through: an
 * input texture, and a framebuffer backed by a renderbuffer. With a context current, setSize comes
 * first, since the size it records drives the clearing and the reading back. A frame then goes
 * through upload, prepareFramebuffer, the drawing, and read.
 */
#include "host/ZemHostGl.h"

// Has to precede glext.h, which declares the prototypes of the newer GL functions only when this
// is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Image sides travel to plug-ins as 16-bit numbers.
constexpr uint32_t kMaxImageSide = 65535;

bool hasExtension(const char *extensions, const char *name) {
  if (!extensions) return false;
  const size_t length = strlen(name);
  // Matches whole names: looking for "EGL_KHR_image" in "EGL_KHR_image_base EGL_KHR_image" rejects
  // the first hit, which "_" follows, and accepts the second. The character before a hit is read
  // only when the hit is not at the start.
  for (const char *found = strstr(extensions, name); found; found = strstr(found + length, name))
    if ((found == extensions || found[-1] == ' ') && (found[length] == ' ' || found[length] == '\0')) return true;
  return false;
}

std::runtime_error contextError(const std::string &why) {
  return std::runtime_error("cannot make an OpenGL context: " + why);
}

std::string eglError() {
  char code[32];
  // eglGetError also resets the error, so this is called once, straight after the call that
  // failed.
  snprintf(code, sizeof code, "EGL error 0x%04X", eglGetError());
  return code;
}

uint32_t glInteger(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  // A failed query leaves 0, and a negative answer becomes 0 rather than a huge unsigned number.
  return value > 0 ? uint32_t(value) : 0;
}

}  // namespace

ZemHostGlContext::ZemHostGlContext(const ZemHostGlContext *share) {
  // EGL hands out entry points even for what the driver lacks: decide by the extension strings.
  if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
    throw contextError("EGL has no surfaceless platform (is Mesa's EGL, libegl-mesa0, installed?)");
  display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
    throw contextError("the surfaceless EGL display cannot be initialised (" + eglError() + ")");
  const char *extensions = eglQueryString(display, EGL_EXTENSIONS);
  for (const char *required : {"EGL_KHR_surfaceless_context", "EGL_KHR_no_config_context"})
    if (!hasExtension(extensions, required)) throw contextError(std::string("EGL lacks ") + required);
  // EGL creates OpenGL ES contexts unless another API is bound first on the same thread.
  if (!eglBindAPI(EGL_OPENGL_API)) throw contextError("EGL has no desktop OpenGL (" + eglError() + ")");
  const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
  // With share, both contexts see the same textures and renderbuffers, but framebuffer objects
  // stay private to each.
  context = eglCreateContext(display, EGL_NO_CONFIG_KHR, share ? share->context : EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) throw contextError(eglError());
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    // The error text is taken before eglDestroyContext, which sets an error state of its own. The
    // context is destroyed by hand because a constructor that throws never gets its destructor
    // run.
    const std::string why = eglError();
    eglDestroyContext(display, context);
    throw contextError(why);
  }
}

// The display is not terminated: a plug-in that stays loaded may keep
// contexts of its own on it (EGL gives every caller the same display).
ZemHostGlContext::~ZemHostGlContext() {
  // A context that is still current would not be destroyed until it stopped being so.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
}

uint32_t ZemHostGl_hardwareSide(uint32_t side, uint32_t maxSide) {
  uint32_t power = 1;
  while (power < side && power <= maxSide / 2) power *= 2;
  // The smallest power of two that holds side, or side itself when that power would exceed
  // maxSide. With a limit of 16384, 1000 gives 1024; with a limit of 10000, 10000 stops at 8192
  // and comes back unchanged. Comparing with maxSide / 2 keeps the doubling from overflowing.
  return power >= side ? power : side;
}

ZemHostFrameTargets::ZemHostFrameTargets() {
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  maxTextureSide = glInteger(GL_MAX_TEXTURE_SIZE);
  // An image has to fit the texture, the renderbuffer, the viewport in both directions and the
  // 16-bit sides, so the smallest limit counts.
  maxImageSide = std::min({maxTextureSide, glInteger(GL_MAX_RENDERBUFFER_SIZE), uint32_t(std::max(viewport[0], 0)),
                           uint32_t(std::max(viewport[1], 0)), kMaxImageSide});
}

ZemHostFrameTargets::~ZemHostFrameTargets() { release(); }

void ZemHostFrameTargets::release() {
  // GL ignores the name 0 when deleting, so this also works on empty or half-made targets.
  // Clearing the names afterwards keeps a second release from deleting objects that have since
  // been given the same names.
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteTextures(1, &input.handle);
  framebuffer = renderbuffer = 0;
  input = {};
}

void ZemHostFrameTargets::setSize(uint32_t width, uint32_t height) {
  // Unchanged sizes keep their objects. The handle is tested too, since emptied targets have a
  // size of 0 x 0 without a texture.
  if (width == input.width && height == input.height && input.handle) return;
  release();
  // Drains errors left by earlier calls, so that the check at the end reports on this set-up
  // alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  input.width = width;
  input.height = height;
  // Only the texture is enlarged: with a limit of 16384, a 1920 x 1080 image gets a 2048 x 2048
  // texture, while the renderbuffer stays 1920 x 1080.
  input.hardwareWidth = ZemHostGl_hardwareSide(width, maxTextureSide);
  input.hardwareHeight = ZemHostGl_hardwareSide(height, maxTextureSide);

  glGenTextures(1, &input.handle);
  glBindTexture(GL_TEXTURE_2D, input.handle);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, input.hardwareWidth, input.hardwareHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               nullptr);
  // No mipmaps: the default minification filter would sample an incomplete texture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);

  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);

  // The margin of the texture beyond the image is cleared through the
  // framebuffer, before the renderbuffer takes the texture's place there.
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.handle, 0);
  // Taken while the texture is still attached; the later check covers the renderbuffer that
  // replaces it.
  const GLenum textureStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  const GLenum error = glGetError();
  if (textureStatus != GL_FRAMEBUFFER_COMPLETE || status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR) {
    // Also resets the recorded size, so another call with the same size tries again instead of
    // returning early.
    release();
    throw std::runtime_error("cannot make OpenGL frames of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");
  }
}

// The plug-in may leave pixel-store state and buffer bindings changed: each
// transfer sets what it relies on.
void ZemHostFrameTargets::upload(const ZemHostImage &image) {
  // With an unpack buffer bound, GL would take the pixel pointer as an offset into it.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glBindTexture(GL_TEXTURE_2D, input.handle);
  // Fills the lower-left corner and leaves the cleared margin alone. The image must have the size
  // last given to setSize and hold width x height x 4 bytes.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ZemHostFrameTargets::prepareFramebuffer() {
  // glClear obeys the scissor test, so a rectangle left enabled would keep part of the previous
  // frame.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, input.width, input.height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

void ZemHostFrameTargets::read(ZemHostImage &image) {
  image.width = input.width;
  image.height = input.height;
  // The cast makes the product 64 bits wide: 40000 x 40000 x 4 is 6,400,000,000, beyond 32 bits.
  image.pixels.resize(size_t(input.width) * input.height * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  // The read buffer is state of the bound framebuffer, so the binding above must come first. Rows
  // arrive bottom first, the same order in which upload sends them.
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, input.width, input.height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
}
