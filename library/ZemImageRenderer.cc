#include "library/ZemImageRenderer.h"

#include "platform/app/ZemCompositionFiniCallback.h"
#include "platform/app/ZemLog.h"
#include "platform/dispatch/dispatch.h"
#include "platform/gl/ZemGlBufferPool.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlState.h"
#include "platform/gl/ZemGlTexturePool.h"
#include "platform/gl/ZemIoSurfacePool.h"
#include "type/ZemImageInternal.h"

namespace {

// The renderer's GL objects on the shared context. Touched only inside
// perform blocks, which run one at a time: the perform is their lock.
struct ZemImageRendererGlobal {
  bool initialized;
  GLuint framebuffer;
  GLuint vertexArray;
  GLuint quadDataBuffer;
} global;

// A triangle strip over the whole viewport: four positions, then the four
// texture coordinates, (0, 0) at the bottom-left.
constexpr GLfloat quadData[32] = {
    -1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1,  // positions
    0,  0,  0, 0, 1, 0,  0, 0, 0,  1, 0, 0, 1, 1, 0, 0,  // texture coordinates
};
constexpr size_t kQuadDataSize = sizeof quadData;  // 128
constexpr GLintptr kTextureCoordinateOffset = kQuadDataSize / 2;
constexpr GLfloat unityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void ZemImageRenderer_fini() {
  ZemGlContext_perform([](CGLContextObj) {
    if (!global.initialized) return;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ZemGlPool_release(ZemGlPool_ArrayBuffer, kQuadDataSize, global.quadDataBuffer);
    glDeleteVertexArraysAPPLE(1, &global.vertexArray);
    glDeleteFramebuffers(1, &global.framebuffer);
    global = {};
  });
}

// Makes the renderer's objects on context, once (again after a finalisation);
// false when the quad buffer cannot be had.
bool ZemImageRenderer_init(CGLContextObj context) {
  if (global.initialized) return true;
  const GLuint buffer = ZemGlPool_use(context, ZemGlPool_ArrayBuffer, kQuadDataSize);
  if (!buffer) return false;
  ZemGlPool_retain(buffer);
  glGenVertexArraysAPPLE(1, &global.vertexArray);
  glBindVertexArrayAPPLE(global.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferSubData(GL_ARRAY_BUFFER, 0, kQuadDataSize, quadData);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArrayAPPLE(0);
  glFlushRenderAPPLE();
  glGenFramebuffers(1, &global.framebuffer);
  global.quadDataBuffer = buffer;
  global.initialized = true;
  // From another thread: the runtime runs its finalisation callbacks, which
  // perform, under the lock that adding one takes, so adding one from inside
  // a perform could deadlock with a stop.
  dispatch_async_f(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), nullptr,
                   [](void *) { ZemAddCompositionFiniCallback(ZemImageRenderer_fini); });
  return true;
}

// Where one draw puts its pixels.
enum class Destination { Surface, GivenTexture, NewRectangle, PoolTexture };

struct Output {
  Destination destination;
  GLenum target;          // GL_TEXTURE_RECTANGLE_ARB or GL_TEXTURE_2D
  GLenum internalFormat;  // of a new texture
  GLuint texture;         // 0: none could be had
  IOSurfaceRef surface;   // for Destination::Surface
};

Output takeOutput(CGLContextObj context, uint16_t width, uint16_t height, ZemImageColorDepth colorDepth, bool toSurface,
                  bool toRectangle, GLuint givenTexture) {
  const GLenum target = toSurface || toRectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
  Output output = {Destination::PoolTexture, target, ZemImageColorDepth_getGlInternalFormat(GL_BGRA, colorDepth), 0,
                   nullptr};
  if (toSurface) {
    output.destination = Destination::Surface;
    output.surface = ZemIoSurfacePool_use(context, width, height, &output.texture);
  } else if (givenTexture) {
    output.destination = Destination::GivenTexture;
    output.texture = givenTexture;
  } else if (toRectangle) {
    output.destination = Destination::NewRectangle;
    glGenTextures(1, &output.texture);
    glBindTexture(target, output.texture);
    glTexImage2D(target, 0, GLint(output.internalFormat), width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 nullptr);
    glBindTexture(target, 0);
    ZemGl_resetSampling(target, output.texture);
  } else {
    output.texture = ZemGlTexturePool_use(context, output.internalFormat, width, height, GL_BGRA);
  }
  return output;
}

// What a failed draw took goes back where it came from.
void giveBack(const Output &output, uint16_t width, uint16_t height) {
  switch (output.destination) {
    // Its identifier was never taken: the pool hands it out again at once
    // rather than waiting for a receiver that will never see it.
    case Destination::Surface: ZemIoSurfacePool_disuse(output.surface); break;
    case Destination::GivenTexture: break;
    case Destination::NewRectangle: glDeleteTextures(1, &output.texture); break;
    case Destination::PoolTexture:
      ZemImage_returnPoolTexture(output.internalFormat, width, height, output.texture);
      break;
  }
}

void setUniforms(ZemGlProgram program, uint32_t width, uint32_t height) {
  // The GL ignores location -1: these four go whether the program has them or not.
  glUniformMatrix4fv(ZemGlProgram_getUniformLocation(program, "projectionMatrix"), 1, GL_FALSE, unityMatrix);
  glUniformMatrix4fv(ZemGlProgram_getUniformLocation(program, "cameraMatrixInverse"), 1, GL_FALSE, unityMatrix);
  glUniform1i(ZemGlProgram_getUniformLocation(program, "useFisheyeProjection"), 0);
  glUniformMatrix4fv(ZemGlProgram_getUniformLocation(program, "modelviewMatrix"), 1, GL_FALSE, unityMatrix);
  const GLint aspectRatio = ZemGlProgram_getUniformLocation(program, "aspectRatio");
  if (aspectRatio != -1) glUniform1f(aspectRatio, float(double(width) / double(height)));
  const GLint viewportSize = ZemGlProgram_getUniformLocation(program, "viewportSize");
  if (viewportSize != -1) glUniform2f(viewportSize, float(width), float(height));
}

// Runs shader's triangle program over the quad into the bound framebuffer;
// false (logged) when the program cannot be had or activated.
bool drawQuad(CGLContextObj context, ZemShader shader, uint32_t width, uint32_t height) {
  GLint position = -1, textureCoordinate = -1;
  if (!ZemShader_getAttributeLocations(shader, ZemMesh_IndividualTriangles, context, &position, nullptr, nullptr,
                                       nullptr, &textureCoordinate)) {
    ZEM_LOG("Error: Failed to get attribute locations.");
    return false;
  }
  ZemGlProgram program = {};
  if (!ZemShader_activate(shader, ZemMesh_IndividualTriangles, context, &program)) {
    ZEM_LOG("Shader activation failed.");
    return false;
  }
  glBindVertexArrayAPPLE(global.vertexArray);
  setUniforms(program, width, height);
  glBindBuffer(GL_ARRAY_BUFFER, global.quadDataBuffer);
  // Attributes a program does not use have location -1 and stay off.
  for (const auto &[location, offset] :
       {std::pair{position, GLintptr(0)}, {textureCoordinate, kTextureCoordinateOffset}})
    if (location != -1) {
      glEnableVertexAttribArray(GLuint(location));
      glVertexAttribPointer(GLuint(location), 4, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(offset));
    }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  for (const GLint location : {textureCoordinate, position})
    if (location != -1) glDisableVertexAttribArray(GLuint(location));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArrayAPPLE(0);
  ZemShader_deactivate(shader, ZemMesh_IndividualTriangles, context);
  return true;
}

// The internal draw on the shared context, current on the calling thread.
uint32_t drawOnContext(CGLContextObj context, ZemShader shader, uint32_t width, uint32_t height,
                       ZemImageColorDepth colorDepth, bool toSurface, bool toRectangle, GLuint givenTexture) {
  const unsigned int maximum = ZemGlTexturePool_getMaximumSide(context);
  if (width > maximum || height > maximum) {
    ZEM_LOG("Error: cannot render %ux%u pixels: each side must be 1 to %u pixels", width, height, maximum);
    return 0;
  }
  if (!ZemImageRenderer_init(context)) return 0;
  const uint16_t wide = uint16_t(width), high = uint16_t(height);
  glViewport(0, 0, GLsizei(width), GLsizei(height));
  const Output output = takeOutput(context, wide, high, colorDepth, toSurface, toRectangle, givenTexture);
  if (!output.texture) return 0;

  glBindFramebuffer(GL_FRAMEBUFFER, global.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, output.target, output.texture, 0);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const bool drawn = drawQuad(context, shader, width, height);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, output.target, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!drawn) {
    giveBack(output, wide, high);
    return 0;
  }

  uint32_t result = output.texture;
  if (output.destination == Destination::Surface) {
    // Back to the pool before the identifier leaves: the pool copies the
    // pixels into the shared memory and keeps the surface for its receiver.
    const IOSurfaceID identifier = ZemIoSurfacePool_getId(output.surface);
    result = ZemIoSurfacePool_disuse(output.surface) ? identifier : 0;
  }
  glFlushRenderAPPLE();
  return result;
}

}  // namespace

ZemImageRenderer ZemImageRenderer_make(void) { return nullptr; }

ZemImage ZemImageRenderer_draw(ZemImageRenderer, ZemShader shader, uint32_t pixelsWide, uint32_t pixelsHigh,
                               ZemImageColorDepth colorDepth) {
  return ZemImageRenderer_render(shader, pixelsWide, pixelsHigh, colorDepth);
}

ZemImage ZemImageRenderer_render(ZemShader shader, uint32_t pixelsWide, uint32_t pixelsHigh,
                                 ZemImageColorDepth colorDepth) {
  if (pixelsWide == 0 || pixelsHigh == 0) return nullptr;
  const GLuint texture = ZemImageRenderer_draw_internal(shader, pixelsWide, pixelsHigh, colorDepth, false, false, 0);
  if (!texture) return nullptr;
  const GLenum internalFormat = ZemImageColorDepth_getGlInternalFormat(GL_BGRA, colorDepth);
  ZemImage image = ZemImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
  if (!image) ZemImage_returnPoolTexture(internalFormat, pixelsWide, pixelsHigh, texture);
  return image;
}

uint32_t ZemImageRenderer_draw_internal(ZemShader shader, uint32_t pixelsWide, uint32_t pixelsHigh,
                                        ZemImageColorDepth colorDepth, bool outputToIOSurface,
                                        bool outputToGlTextureRectangle, uint32_t outputToSpecificTexture) {
  if (pixelsWide == 0 || pixelsHigh == 0) return 0;
  uint32_t result = 0;
  ZemGlContext_perform([&](CGLContextObj context) {
    result = drawOnContext(context, shader, pixelsWide, pixelsHigh, colorDepth, outputToIOSurface,
                           outputToGlTextureRectangle, outputToSpecificTexture);
  });
  return result;
}
