#pragma once

// The host's OpenGL: a context of its own, made with EGL the way a host on
// this platform makes one (headless, no window system), and the GL objects
// that carry frames to and from the plug-in.

#include <EGL/egl.h>
#include <stdint.h>

#include "host/ZemFfgl.h"
#include "host/ZemHostPng.h"

// A compatibility-profile OpenGL context on Mesa's surfaceless EGL platform,
// current on the constructing thread while it lives. It has no default
// framebuffer; frames are drawn into framebuffer objects.
class ZemHostGlContext {
 public:
  // A context that shares its objects with share's (none: a context of its
  // own), as a host that draws on several threads makes them. Throws
  // std::runtime_error "cannot make an OpenGL context: <why>".
  explicit ZemHostGlContext(const ZemHostGlContext *share = nullptr);
  ~ZemHostGlContext();
  ZemHostGlContext(const ZemHostGlContext &) = delete;
  ZemHostGlContext &operator=(const ZemHostGlContext &) = delete;

 private:
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

// The side of a texture that holds side pixels, as hosts make them: the next
// power of two, or side itself when that would exceed maxSide.
uint32_t ZemHostGl_hardwareSide(uint32_t side, uint32_t maxSide);

// The GL objects of one frame size, on the current context: the input texture
// (GL_TEXTURE_2D of a hardware size, the image in its lower-left corner, the
// rest transparent black) and the framebuffer that the plug-in draws into
// (a colour renderbuffer of the image's size).
class ZemHostFrameTargets {
 public:
  ZemHostFrameTargets();
  ~ZemHostFrameTargets();
  ZemHostFrameTargets(const ZemHostFrameTargets &) = delete;
  ZemHostFrameTargets &operator=(const ZemHostFrameTargets &) = delete;

  // The longest side of an image that frames can have here.
  uint32_t maxSide() const { return maxImageSide; }

  // Makes the objects anew for frames of width x height; nothing when the
  // size is the current one. Throws std::runtime_error when GL cannot.
  void setSize(uint32_t width, uint32_t height);

  // Uploads image (of the current size) into the input texture.
  void upload(const ZemHostImage &image);

  // Binds the framebuffer, sets the viewport to it and clears it to
  // transparent black: the state in which the plug-in is called.
  void prepareFramebuffer();

  // Reads the framebuffer into image.
  void read(ZemHostImage &image);

  // The input texture's record and the framebuffer's name, for code 17.
  const ZemFfglTexture &texture() const { return input; }
  uint32_t framebufferName() const { return framebuffer; }

 private:
  void release();

  uint32_t maxImageSide = 0;
  uint32_t maxTextureSide = 0;
  ZemFfglTexture input = {};
  uint32_t framebuffer = 0;
  uint32_t renderbuffer = 0;
};
