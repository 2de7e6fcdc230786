#include "plugin/ZemMacFFGLFrame.h"

#include <exception>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGl.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlState.h"
#include "platform/gl/ZemIoSurfacePool.h"
#include "plugin/ZemMacFFGLHostContexts.h"
#include "type/ZemImageInterprocess.h"
#include "type/ZemReal.h"

namespace {

// Surfaces and the pools measure sides in 16 bits.
constexpr uint32_t kMaxSide = 65535;

// The host's state that a frame's GL calls change, put back when the frame
// ends. While it lives no program is bound, no unit textures anything (only
// what the frame enables itself: unit 0, as the fixed-function copies and the
// drawing of the output need), the current colour is white and no face is
// culled: a host's program, colour or texture left enabled on any unit would
// otherwise take part in them, and the host cannot know which way the quads
// are wound (the copy's clockwise, a mirrored output's too).
class HostGlState {
 public:
  HostGlState() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // Not through the attribute stack: Mesa's pop gives way to the
    // coordinates of a glBegin/glEnd drawn after the push.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, textureCoordinates);
    // Every unit's enables, bindings and environment, and the active unit.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    if (program) glUseProgram(0);
    glDisable(GL_CULL_FACE);
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    for (GLint unit = units - 1; unit >= 0; --unit) {
      glActiveTexture(GLenum(GL_TEXTURE0 + unit));
      for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE_ARB})
        glDisable(target);
    }
    glColor4f(1, 1, 1, 1);
    // A sampler object on unit 0 would stand in for the filtering of the
    // copies and of the output (a mipmapping one leaves them incomplete).
    bindsSamplers = ZemGl_hasVersionOrExtension(3, 3, "GL_ARB_sampler_objects");
    if (bindsSamplers) {
      glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
      glBindSampler(0, 0);
    }
  }

  ~HostGlState() {
    glPopAttrib();
    if (bindsSamplers) glBindSampler(0, GLuint(sampler));
    if (program) glUseProgram(GLuint(program));
    glColor4fv(colour);
    glMultiTexCoord4fv(GL_TEXTURE0, textureCoordinates);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    restoreTarget();
  }

  HostGlState(const HostGlState &) = delete;
  HostGlState &operator=(const HostGlState &) = delete;

  // The host's framebuffers and viewport again, for the drawing of the output.
  void restoreTarget() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  }

 private:
  GLint drawFramebuffer = 0, readFramebuffer = 0;
  GLint viewport[4] = {};
  GLfloat clearColour[4] = {}, colour[4] = {}, textureCoordinates[4] = {};  // of unit 0
  GLint program = 0;
  bool bindsSamplers = false;
  GLint sampler = 0;  // of unit 0
};

// While it lives, the copies of the input textures are exact whatever the
// host left on for its own drawing: no tests, blending, masks, logic
// operation, lighting, fog, clip planes or coordinate generation, filled
// polygons, the texture replacing the colour, and no transformation. Made
// with the copies' framebuffer bound, so that the pop gives that framebuffer
// its own draw buffer back.
class CopyGlState {
 public:
  CopyGlState() {
    // The host's matrices are kept aside rather than pushed: a host may have
    // filled a stack (the projection and texture stacks hold only two).
    glGetIntegerv(GL_MATRIX_MODE, &hostMatrixMode);
    for (size_t i = 0; i < std::size(kMatrices); ++i) {
      glGetFloatv(kMatrices[i].query, hostMatrices[i]);
      glMatrixMode(kMatrices[i].mode);
      glLoadIdentity();
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_TEXTURE_BIT);
    for (GLenum capability : {GL_SCISSOR_TEST, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND,
                              GL_COLOR_LOGIC_OP, GL_LIGHTING, GL_FOG, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
                              GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q, GL_FRAMEBUFFER_SRGB})
      glDisable(capability);
    GLint clipPlanes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &clipPlanes);
    for (GLint plane = 0; plane < clipPlanes; ++plane) glDisable(GLenum(GL_CLIP_PLANE0 + plane));
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
  }
  ~CopyGlState() {
    glPopAttrib();
    for (size_t i = 0; i < std::size(kMatrices); ++i) {
      glMatrixMode(kMatrices[i].mode);
      glLoadMatrixf(hostMatrices[i]);
    }
    glMatrixMode(hostMatrixMode);
  }
  CopyGlState(const CopyGlState &) = delete;
  CopyGlState &operator=(const CopyGlState &) = delete;

 private:
  struct Matrix {
    GLenum mode, query;
  };
  // The texture matrix of the active unit, unit 0, which the copies sample.
  static constexpr Matrix kMatrices[] = {
      {GL_MODELVIEW, GL_MODELVIEW_MATRIX}, {GL_PROJECTION, GL_PROJECTION_MATRIX}, {GL_TEXTURE, GL_TEXTURE_MATRIX}};
  GLint hostMatrixMode = GL_MODELVIEW;
  GLfloat hostMatrices[std::size(kMatrices)][16] = {};
};

json_object *interprocessImageJson(IOSurfaceID surface, uint32_t width, uint32_t height) {
  json_object *json = json_object_new_object();
  json_object_object_add(json, "ioSurface", json_object_new_int(int32_t(surface)));
  json_object_object_add(json, "pixelsWide", json_object_new_int64(width));
  json_object_object_add(json, "pixelsHigh", json_object_new_int64(height));
  return json;
}

// Whether the host's texture holds 8-bit RGBA that is sampled as it is
// stored, so that a read of its level 0 gives what the copy by a draw would
// (sampling converts other formats: RGB comes out opaque, sRGB decoded; it
// also applies the texture's swizzle and starts at its base level).
bool samplesAsStored(GLuint texture) {
  GLint format = 0, baseLevel = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &baseLevel);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  return (format == GL_RGBA8 || format == GL_RGBA) && baseLevel == 0 && swizzle[0] == GL_RED &&
         swizzle[1] == GL_GREEN && swizzle[2] == GL_BLUE && swizzle[3] == GL_ALPHA;
}

// Whether the host's GL reads parts of textures (glGetTextureSubImage).
bool readsTextureCorners() { return ZemGl_hasVersionOrExtension(4, 5, "GL_ARB_get_texture_sub_image"); }

// The framebuffer through which host textures are drawn into surfaces: made
// at the first draw (reads need none, and binding one would make the GL
// carry out the host's pending work first), deleted by finish.
class DrawFramebuffer {
 public:
  DrawFramebuffer() = default;
  DrawFramebuffer(const DrawFramebuffer &) = delete;
  DrawFramebuffer &operator=(const DrawFramebuffer &) = delete;
  ~DrawFramebuffer() { finish(0); }

  void bind() {
    if (!name) glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
  }

  // Binds hostFramebuffer again and lets the draws go to the GL.
  void finish(GLuint hostFramebuffer) {
    if (!name) return;
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    glDeleteFramebuffers(1, &name);
    name = 0;
    glFlushRenderAPPLE();
  }

 private:
  GLuint name = 0;
};

// Draws the host's texture into the surface's texture and fills the surface
// from it; true when it was.
bool drawIntoSurface(DrawFramebuffer &framebuffer, IOSurfaceRef surface, GLuint rectangle,
                     const ZemFfglTexture &texture, bool flipVertical) {
  framebuffer.bind();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, rectangle, 0);
  // The surface, not the host's viewport, is the target of the copy.
  glViewport(0, 0, GLsizei(texture.width), GLsizei(texture.height));
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, texture.handle);
  // The image fills the lower-left width x height of the hardware texture.
  const float s = float(double(texture.width) / texture.hardwareWidth);
  const float t = float(double(texture.height) / texture.hardwareHeight);
  const float bottom = flipVertical ? 1 : -1, top = -bottom;
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, bottom);
  glTexCoord2f(0, t);
  glVertex2f(-1, top);
  glTexCoord2f(s, t);
  glVertex2f(1, top);
  glTexCoord2f(s, 0);
  glVertex2f(1, bottom);
  glEnd();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, 0, 0);
  return ZemIoSurfacePool_disuse(surface);
}

// Step 2, in two halves: the frame's input textures, each in a pooled surface
// that is promised to the composition at once (its interprocess image JSON
// kept as the port's value) and filled while the values travel there. What is
// not filled by the end (the values never went out) goes back to the pool
// unsent.
class InputSurfaces {
 public:
  InputSurfaces(ZemMacFFGLInstance *instance, CGLContextObj context, const ZemFfglProcessOpenGl &frame,
                const std::vector<std::string> &imagePorts) {
    for (size_t i = 0; frame.inputTextures && i < frame.numInputTextures && i < imagePorts.size(); ++i) {
      json_object *image = frame.inputTextures[i] ? promise(context, *frame.inputTextures[i]) : nullptr;
      if (image)
        ZemMacFFGLInstance_keep(instance, imagePorts[i], image);
      else
        ZemMacFFGLInstance_forget(instance, imagePorts[i]);
    }
  }
  ~InputSurfaces() {
    for (const Input &input : unfilled) ZemIoSurfacePool_keepUnsent(input.surface);
  }
  InputSurfaces(const InputSurfaces &) = delete;
  InputSurfaces &operator=(const InputSurfaces &) = delete;

  // Copies each texture into its surface, with the GL state the copies need,
  // and binds hostFramebuffer again; false when there was nothing to copy. A
  // texture that is sampled as stored is read straight into the surface's
  // memory (when the GL reads parts of textures); others are drawn, which
  // converts them as sampling does and on a software GL costs several times
  // the read. A copy that fails tells the composition that no pixels come.
  bool fill(GLuint hostFramebuffer, bool flipVertical) {
    if (unfilled.empty()) return false;
    DrawFramebuffer framebuffer;
    const bool readsCorners = readsTextureCorners();
    {
      const CopyGlState copying;
      for (const Input &input : std::exchange(unfilled, {}))
        if (readsCorners && samplesAsStored(input.texture->handle))
          ZemIoSurfacePool_disuseWithTextureCorner(input.surface, input.texture->handle, flipVertical);
        else
          drawIntoSurface(framebuffer, input.surface, input.rectangle, *input.texture, flipVertical);
    }
    framebuffer.finish(hostFramebuffer);
    return true;
  }

 private:
  struct Input {
    const ZemFfglTexture *texture;
    IOSurfaceRef surface;
    GLuint rectangle;  // the surface's own texture, for a copy by a draw
  };

  // A surface for the texture, promised: its interprocess image JSON, or null
  // when no surface could be had.
  json_object *promise(CGLContextObj context, const ZemFfglTexture &texture) {
    if (texture.width == 0 || texture.height == 0 || texture.width > kMaxSide || texture.height > kMaxSide ||
        texture.hardwareWidth < texture.width || texture.hardwareHeight < texture.height)
      return nullptr;
    GLuint rectangle = 0;
    const IOSurfaceRef surface =
        ZemIoSurfacePool_use(context, uint16_t(texture.width), uint16_t(texture.height), &rectangle);
    if (!surface) return nullptr;
    const IOSurfaceID identifier = ZemIoSurfacePool_getId(surface);
    if (!ZemIoSurfacePool_promise(surface)) {
      ZemIoSurfacePool_keepUnsent(surface);
      return nullptr;
    }
    unfilled.push_back({&texture, surface, rectangle});
    return interprocessImageJson(identifier, texture.width, texture.height);
  }

  std::vector<Input> unfilled;
};

ZemRunner::Port *requirePort(ZemRunner::Port *port, const char *direction, const char *name) {
  if (!port)
    throw std::runtime_error(std::string("The composition has no published ") + direction + " port '" + name + "'");
  return port;
}

// Steps 4 to 7: the kept values to the composition, an event on "time", and
// the composition's output image, handed to the caller. whileCarriedOut runs
// once the values and the event are on their way.
json_object *runComposition(ZemMacFFGLInstance *instance, const std::function<void()> &whileCarriedOut) {
  ZemMacFFGLRunner &runner = *instance->runner;
  std::map<ZemRunner::Port *, json_object *> values;
  for (const auto &[name, value] : instance->portValues)
    if (ZemRunner::Port *port = runner.getPublishedInputPortWithName(name)) values[port] = value;
  runner.setPublishedInputPortValuesAndFirePublishedInputPortEvent(
      values, requirePort(runner.getPublishedInputPortWithName("time"), "input", "time"), whileCarriedOut);
  runner.waitForAnyPublishedOutputPortEvent();
  return runner.getPublishedOutputPortValue(
      requirePort(runner.getPublishedOutputPortWithName("outputImage"), "output", "outputImage"));
}

// Step 8: the output image onto the host's framebuffer, through the texture of
// a pooled surface of its size (used only for its texture, never sent): the
// pool keeps it on the host's context from frame to frame and lets it go with
// the context, which spares the GL a texture allocation per frame.
void drawOutput(CGLContextObj context, json_object *output, bool flipVertical) {
  uint32_t width = 0, height = 0;
  if (!ZemImageInterprocess_readSize(output, &width, &height)) return;
  GLuint texture = 0;
  const IOSurfaceRef keeper = ZemIoSurfacePool_use(context, uint16_t(width), uint16_t(height), &texture);
  if (!keeper) return;
  ZemImage_resolveInterprocessJsonOntoFramebufferThroughTexture(output, context, texture, -1, 1,
                                                                flipVertical ? -1 : 1, flipVertical ? 1 : -1);
  ZemIoSurfacePool_disuse(keeper);
}

}  // namespace

bool ZemMacFFGLInstance_processOpenGl(ZemMacFFGLInstance *instance, const ZemFfglProcessOpenGl &frame,
                                      const std::vector<std::string> &imagePorts, bool flipVertical) {
  std::lock_guard<std::mutex> guard(instance->lock);
  if (ZemIsDebugEnabled())
    ZEM_LOG("FF_PROCESSOPENGL    id=%p  inputTextures=%d", static_cast<void *>(instance), frame.numInputTextures);
  if (!instance->runner) return false;
  const CGLContextObj context = CGLGetCurrentContext();
  if (!context) {
    ZEM_LOG("Error: FF_PROCESSOPENGL was called without a current OpenGL context");
    return false;
  }
  ZemMacFFGLHostContexts_use(instance->hostContexts, context);

  const HostGlState host;
  InputSurfaces inputs(instance, context, frame, imagePorts);
  if (!instance->hostSetTime) ZemMacFFGLInstance_keep(instance, "time", ZemReal_getJson(ZemLogGetElapsedTime()));

  json_object *output = nullptr;
  bool processed = true;
  try {
    // The inputs are copied into their surfaces while the values travel: the
    // composition waits for the pixels if it gets there first.
    output = runComposition(instance, [&] {
      if (inputs.fill(frame.hostFbo, flipVertical)) host.restoreTarget();
    });
  } catch (const std::exception &failure) {
    ZEM_LOG("Error: %s", failure.what());
    // Ended here, so that later frames fail at once rather than wait on it again.
    instance->runner.reset();
    processed = false;
  }
  // Their surfaces have been handed over: the composition may have read them
  // and the pool may hand them out again.
  for (const std::string &port : imagePorts) ZemMacFFGLInstance_forget(instance, port);
  if (!processed) return false;

  drawOutput(context, output, flipVertical);
  json_object_put(output);
  if (ZemIsDebugEnabled()) VGL(context);
  return true;
}
