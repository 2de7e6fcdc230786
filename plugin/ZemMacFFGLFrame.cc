#include "plugin/ZemMacFFGLFrame.h"

#include <exception>
#include <stdexcept>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGl.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemIoSurfacePool.h"
#include "plugin/ZemMacFFGLHostContexts.h"
#include "type/ZemImageInterprocess.h"
#include "type/ZemReal.h"

namespace {

// Surfaces and the pools measure sides in 16 bits.
constexpr uint32_t kMaxSide = 65535;

// The host's state that a frame's GL calls change, put back when the frame
// ends. While it lives no program is bound, unit 0 is active with its
// rectangle target disabled, and the current colour is white, as the
// fixed-function copies and the drawing of the output need (a host's program,
// colour or enabled rectangle target would otherwise take part in them).
class HostGlState {
 public:
  HostGlState() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2d);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &textureRectangle);
    texture2dEnabled = glIsEnabled(GL_TEXTURE_2D);
    textureRectangleEnabled = glIsEnabled(GL_TEXTURE_RECTANGLE_ARB);
    if (program) glUseProgram(0);
    if (textureRectangleEnabled) glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glColor4f(1, 1, 1, 1);
  }

  ~HostGlState() {
    setEnabled(GL_TEXTURE_2D, texture2dEnabled);
    setEnabled(GL_TEXTURE_RECTANGLE_ARB, textureRectangleEnabled);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture2d));
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, GLuint(textureRectangle));
    glActiveTexture(GLenum(activeTexture));
    if (program) glUseProgram(GLuint(program));
    glColor4fv(colour);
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
  static void setEnabled(GLenum capability, GLboolean enabled) {
    if (enabled)
      glEnable(capability);
    else
      glDisable(capability);
  }

  GLint drawFramebuffer = 0, readFramebuffer = 0;
  GLint viewport[4] = {};
  GLfloat clearColour[4] = {};
  GLfloat colour[4] = {};
  GLint program = 0;
  GLint activeTexture = GL_TEXTURE0;
  GLint texture2d = 0, textureRectangle = 0;
  GLboolean texture2dEnabled = GL_FALSE, textureRectangleEnabled = GL_FALSE;
};

json_object *interprocessImageJson(IOSurfaceID surface, uint32_t width, uint32_t height) {
  json_object *json = json_object_new_object();
  json_object_object_add(json, "ioSurface", json_object_new_int(int32_t(surface)));
  json_object_object_add(json, "pixelsWide", json_object_new_int64(width));
  json_object_object_add(json, "pixelsHigh", json_object_new_int64(height));
  return json;
}

// Copies one host texture into a pooled surface through framebuffer (bound)
// and hands the surface over: its interprocess image JSON, or null when no
// surface could be had or filled.
json_object *copyIntoSurface(CGLContextObj context, const ZemFfglTexture &texture, bool flipVertical) {
  if (texture.width == 0 || texture.height == 0 || texture.width > kMaxSide || texture.height > kMaxSide ||
      texture.hardwareWidth < texture.width || texture.hardwareHeight < texture.height)
    return nullptr;
  GLuint rectangle = 0;
  const IOSurfaceRef surface =
      ZemIoSurfacePool_use(context, uint16_t(texture.width), uint16_t(texture.height), &rectangle);
  if (!surface) return nullptr;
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
  const IOSurfaceID identifier = ZemIoSurfacePool_getId(surface);
  // Handed over only when its pixels reached the shared memory.
  if (!ZemIoSurfacePool_disuse(surface)) return nullptr;
  return interprocessImageJson(identifier, texture.width, texture.height);
}

// Step 2: the frame's input textures into the values of the image ports.
void copyInputs(ZemMacFFGLInstance *instance, CGLContextObj context, const ZemFfglProcessOpenGl &frame,
                const std::vector<std::string> &imagePorts, bool flipVertical) {
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glEnable(GL_TEXTURE_2D);
  for (size_t i = 0; i < frame.numInputTextures && i < imagePorts.size(); ++i) {
    const ZemFfglTexture *texture = frame.inputTextures[i];
    json_object *image = texture ? copyIntoSurface(context, *texture, flipVertical) : nullptr;
    if (image)
      ZemMacFFGLInstance_keep(instance, imagePorts[i], image);
    else
      ZemMacFFGLInstance_forget(instance, imagePorts[i]);
  }
  glDisable(GL_TEXTURE_2D);
  glBindFramebuffer(GL_FRAMEBUFFER, frame.hostFbo);
  glDeleteFramebuffers(1, &framebuffer);
  glFlushRenderAPPLE();
}

ZemRunner::Port *requirePort(ZemRunner::Port *port, const char *direction, const char *name) {
  if (!port)
    throw std::runtime_error(std::string("The composition has no published ") + direction + " port '" + name + "'");
  return port;
}

// Steps 4 to 7: the kept values to the composition, an event on "time", and
// the composition's output image, handed to the caller.
json_object *runComposition(ZemMacFFGLInstance *instance) {
  ZemMacFFGLRunner &runner = *instance->runner;
  std::map<ZemRunner::Port *, json_object *> values;
  for (const auto &[name, value] : instance->portValues)
    if (ZemRunner::Port *port = runner.getPublishedInputPortWithName(name)) values[port] = value;
  runner.setPublishedInputPortValues(values);
  runner.firePublishedInputPortEvent(requirePort(runner.getPublishedInputPortWithName("time"), "input", "time"));
  runner.waitForAnyPublishedOutputPortEvent();
  return runner.getPublishedOutputPortValue(
      requirePort(runner.getPublishedOutputPortWithName("outputImage"), "output", "outputImage"));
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
  if (frame.numInputTextures > 0 && frame.inputTextures) {
    copyInputs(instance, context, frame, imagePorts, flipVertical);
    host.restoreTarget();
  }
  if (!instance->hostSetTime) ZemMacFFGLInstance_keep(instance, "time", ZemReal_getJson(ZemLogGetElapsedTime()));

  json_object *output = nullptr;
  bool processed = true;
  try {
    output = runComposition(instance);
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

  ZemImage_resolveInterprocessJsonOntoFramebuffer(output, context, -1, 1, flipVertical ? -1 : 1,
                                                  flipVertical ? 1 : -1);
  json_object_put(output);
  if (ZemIsDebugEnabled()) VGL(context);
  return true;
}
