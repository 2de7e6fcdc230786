#include "type/ZemImageInterprocess.h"

#include <cmath>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlState.h"
#include "platform/gl/ZemIoSurfaceDraw.h"
#include "platform/gl/ZemIoSurfacePool.h"

namespace {

constexpr int64_t kMaximumSide = 65535;

// The integer under key; false when json has no such number.
bool readInteger(json_object *json, const char *key, int64_t *value) {
  json_object *member = nullptr;
  if (!json_object_object_get_ex(json, key, &member)) return false;
  if (!json_object_is_type(member, json_type_int) && !json_object_is_type(member, json_type_double)) return false;
  *value = json_object_get_int64(member);
  return true;
}

}  // namespace

bool ZemImageInterprocess_readSize(json_object *json, uint32_t *pixelsWide, uint32_t *pixelsHigh) {
  int64_t wide = 0, high = 0;
  if (!readInteger(json, "pixelsWide", &wide) || !readInteger(json, "pixelsHigh", &high)) return false;
  if (wide == 0 || high == 0) return false;
  if (wide < 0 || high < 0 || wide > kMaximumSide || high > kMaximumSide) {
    ZEM_LOG("Error: an image of %lldx%lld pixels was refused: each side must be 1 to %lld pixels", (long long)wide,
            (long long)high, (long long)kMaximumSide);
    return false;
  }
  *pixelsWide = uint32_t(wide);
  *pixelsHigh = uint32_t(high);
  return true;
}

bool ZemImageInterprocess_read(json_object *json, ZemImageInterprocessDescription *description) {
  uint32_t wide = 0, high = 0;
  int64_t surface = 0;
  if (!ZemImageInterprocess_readSize(json, &wide, &high) || !readInteger(json, "ioSurface", &surface)) return false;
  // Written as a 32-bit int, signed or not: both read as the same identifier.
  if (surface < INT32_MIN || surface > int64_t(UINT32_MAX)) {
    ZEM_LOG("Error: IOSurfaceLookup(%lld) failed.", (long long)surface);
    return false;
  }
  json_object *scale = nullptr;
  const bool scaled = json_object_object_get_ex(json, "scaleFactor", &scale);
  *description = {IOSurfaceID(surface), wide, high, scaled ? float(json_object_get_double(scale)) : 1.0f};
  return true;
}

IOSurfaceRef ZemImageInterprocess_lookUp(const ZemImageInterprocessDescription &description) {
  IOSurfaceRef surface = IOSurfaceLookup(description.surface);
  if (!surface) {
    ZEM_LOG("Error: IOSurfaceLookup(%d) failed.", int(description.surface));
    return nullptr;
  }
  if (ZemIoSurface_waitForPixels(surface)) return surface;
  ZEM_LOG("Error: the pixels of surface %u never came", description.surface);
  CFRelease(surface);
  return nullptr;
}

namespace {

// Copies the surface into the storage of the GL_TEXTURE_2D texture bound on
// the current context, as CGLTexImageIOSurface2D does into a rectangle one.
CGLError copyIntoTexture2D(const ZemImageInterprocessDescription &description, IOSurfaceRef surface) {
  if (description.pixelsWide != IOSurfaceGetWidth(surface) || description.pixelsHigh != IOSurfaceGetHeight(surface))
    return kCGLBadMatch;
  ZemGlPixelLayout layout(ZemGlPixelLayout::Unpack, GLint(IOSurfaceGetBytesPerRow(surface) / 4), 4);
  ZemGl_takeErrors();
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(description.pixelsWide), GLsizei(description.pixelsHigh), GL_BGRA,
                  GL_UNSIGNED_INT_8_8_8_8_REV, IOSurfaceGetBaseAddress(surface));
  return ZemGl_takeErrors() == GL_NO_ERROR ? kCGLNoError : kCGLBadMatch;
}

}  // namespace

bool ZemImageInterprocess_copy(CGLContextObj context, const ZemImageInterprocessDescription &description,
                               IOSurfaceRef surface, GLenum target) {
  const CGLError error =
      target == GL_TEXTURE_2D
          ? copyIntoTexture2D(description, surface)
          : CGLTexImageIOSurface2D(context, target, GL_RGBA, GLsizei(description.pixelsWide),
                                   GLsizei(description.pixelsHigh), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, surface, 0);
  if (error == kCGLNoError) return true;
  ZEM_LOG("Error in CGLTexImageIOSurface2D(): %s", CGLErrorString(error));
  return false;
}

GLuint ZemImage_resolveInterprocessJsonUsingTextureProvider(json_object *json, const ZemImageTextureProvider &provider,
                                                            uint32_t *pixelsWide, uint32_t *pixelsHigh,
                                                            IOSurfaceRef *surface) {
  *surface = nullptr;
  ZemImageInterprocessDescription description;
  if (!ZemImageInterprocess_read(json, &description)) return 0;
  *pixelsWide = description.pixelsWide;
  *pixelsHigh = description.pixelsHigh;
  const GLuint texture = provider(description.pixelsWide, description.pixelsHigh);
  if (!texture) return 0;
  *surface = ZemImageInterprocess_lookUp(description);
  if (!*surface) return texture;
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemGlTextureBinding binding(GL_TEXTURE_RECTANGLE_ARB, texture);
    if (ZemImageInterprocess_copy(context, description, *surface, GL_TEXTURE_RECTANGLE_ARB)) glFlushRenderAPPLE();
  });
  return texture;
}

namespace {

bool isIdentity(GLenum matrix) {
  GLfloat values[16];
  glGetFloatv(matrix, values);
  for (int i = 0; i < 16; ++i)
    if (values[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
  return true;
}

// Whether a quad from (left, bottom) to (right, top) puts each texel of a
// width x height image onto one pixel: the quad fills a viewport of the
// image's size, upright or flipped, through identity matrices (unit 0's
// texture matrix among them, unit 0 active). Each pixel then samples its
// texel at the centre, where nearest sampling gives what linear does with one
// fetch instead of four, which on a software GL is most of the draw.
bool mapsTexelsOntoPixels(uint32_t width, uint32_t height, double left, double right, double top, double bottom) {
  if (left != -1 || right != 1 || std::abs(top) != 1 || bottom != -top) return false;
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  return uint32_t(viewport[2]) == width && uint32_t(viewport[3]) == height && isIdentity(GL_MODELVIEW_MATRIX) &&
         isIdentity(GL_PROJECTION_MATRIX) && isIdentity(GL_TEXTURE_MATRIX);
}

// Whether fixed-function texturing on unit 0 (active) gives each fragment
// its texel as it is, as a draw from shared memory does: no program bound,
// nothing added after texturing (fog, the secondary colour), and an
// environment mode of GL_REPLACE, or of GL_MODULATE with a white primary
// colour (no lighting).
bool texturingGivesTexels() {
  GLint program = 0, mode = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  if (program || glIsEnabled(GL_FOG) || glIsEnabled(GL_COLOR_SUM)) return false;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  if (mode == GL_REPLACE) return true;
  GLfloat colour[4] = {};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  return mode == GL_MODULATE && !glIsEnabled(GL_LIGHTING) && colour[0] == 1 && colour[1] == 1 && colour[2] == 1 &&
         colour[3] == 1;
}

// Draws the surface onto the bound framebuffer (of context, current), as
// ZemImage_resolveInterprocessJsonOntoFramebuffer says: where each texel
// falls on one pixel, straight from the surface's memory, which spares the
// copy; otherwise copied into texture (a rectangle texture) first.
void drawThroughTexture(CGLContextObj context, const ZemImageInterprocessDescription &description,
                        IOSurfaceRef surface, GLuint texture, double left, double right, double top, double bottom) {
  glActiveTexture(GL_TEXTURE0);
  const bool texelsOntoPixels =
      mapsTexelsOntoPixels(description.pixelsWide, description.pixelsHigh, left, right, top, bottom);
  if (texelsOntoPixels && description.pixelsWide == IOSurfaceGetWidth(surface) &&
      description.pixelsHigh == IOSurfaceGetHeight(surface) && texturingGivesTexels() &&
      ZemIoSurface_drawFromMemory(context, surface, top < 0))
    return;
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  const GLint filter = texelsOntoPixels ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, filter);
  if (ZemImageInterprocess_copy(context, description, surface, GL_TEXTURE_RECTANGLE_ARB)) {
    // Texture coordinates of a rectangle texture count pixels.
    const float width = float(description.pixelsWide), height = float(description.pixelsHigh);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(float(left), float(bottom));
    glTexCoord2f(width, 0);
    glVertex2f(float(right), float(bottom));
    glTexCoord2f(width, height);
    glVertex2f(float(right), float(top));
    glTexCoord2f(0, height);
    glVertex2f(float(left), float(top));
    glEnd();
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
  } else {
    VGL(context);
  }
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
}

// Looks up the surface that the JSON describes and hands it to draw
// (description, surface) on context, current; then, read or not, signals it
// (this receiver is done with it: its sender may reuse it) and releases it.
template <typename Draw>
void drawReceivedSurface(json_object *json, CGLContextObj context, const char *caller, Draw draw) {
  ZemImageInterprocessDescription description;
  if (!ZemImageInterprocess_read(json, &description)) return;
  if (!ZemCglContext_isCurrent(context, caller)) return;
  IOSurfaceRef surface = ZemImageInterprocess_lookUp(description);
  if (!surface) return;
  draw(description, surface);
  ZemIoSurfacePool_signal(surface);
  CFRelease(surface);
}

}  // namespace

void ZemImage_resolveInterprocessJsonOntoFramebuffer(json_object *json, CGLContextObj context, double left,
                                                     double right, double top, double bottom) {
  drawReceivedSurface(json, context, __func__, [&](const ZemImageInterprocessDescription &description,
                                                   IOSurfaceRef surface) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (!texture) {
      ZEM_LOG("Error: Couldn't allocate texture.");
      VGL(context);
      return;
    }
    drawThroughTexture(context, description, surface, texture, left, right, top, bottom);
    glDeleteTextures(1, &texture);
  });
}

void ZemImage_resolveInterprocessJsonOntoFramebufferThroughTexture(json_object *json, CGLContextObj context,
                                                                   GLuint texture, double left, double right,
                                                                   double top, double bottom) {
  drawReceivedSurface(json, context, __func__,
                      [&](const ZemImageInterprocessDescription &description, IOSurfaceRef surface) {
                        drawThroughTexture(context, description, surface, texture, left, right, top, bottom);
                      });
}
