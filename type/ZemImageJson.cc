#include "type/ZemImageJson.h"

#include <stdlib.h>
#include <string.h>

#include "library/ZemImageRenderer.h"
#include "platform/gl/ZemGlConstantNames.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlState.h"
#include "platform/gl/ZemIoSurfacePool.h"
#include "type/ZemColor.h"
#include "type/ZemImageInternal.h"
#include "type/ZemImageInterprocess.h"
#include "type/ZemText.h"
#include "type/ZemValueType.h"

namespace {

// Copies the surface straight into a pool texture of the 8-bit image that a
// draw of it would give: no draw, which on a software GL would cost several
// times the copy.
ZemImage readSurface(const ZemImageInterprocessDescription &description) {
  IOSurfaceRef surface = ZemImageInterprocess_lookUp(description);
  if (!surface) return nullptr;
  const uint32_t width = description.pixelsWide, height = description.pixelsHigh;
  GLuint texture = 0;
  ZemGlContext_perform([&](CGLContextObj context) {
    texture = ZemGlTexturePool_use(context, GL_RGBA, uint16_t(width), uint16_t(height), GL_BGRA);
    if (!texture) return;
    bool copied = false;
    {
      ZemGlTextureBinding binding(GL_TEXTURE_2D, texture);
      copied = ZemImageInterprocess_copy(context, description, surface, GL_TEXTURE_2D);
    }
    if (copied) {
      glFlushRenderAPPLE();
    } else {
      ZemImage_returnPoolTexture(GL_RGBA, width, height, texture);
      texture = 0;
    }
  });
  // The texture holds the pixels now: the sender may draw into the surface again.
  ZemIoSurfacePool_signal(surface);
  CFRelease(surface);
  if (!texture) return nullptr;
  ZemImage image = ZemImage_make(texture, GL_RGBA, width, height);
  if (!image) {
    ZemImage_returnPoolTexture(GL_RGBA, width, height, texture);
    return nullptr;
  }
  image->scaleFactor = description.scaleFactor;
  return image;
}

// Whether the GL reads the image back as BGRA with the very channels a draw
// of it gives (1- and 2-channel and depth textures come back otherwise).
bool readsBackAsDrawn(ZemImage image) {
  const GLenum target = GLenum(image->glTextureTarget);
  return (target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE_ARB) &&
         ZemGlTexture_getChannelCount(image->glInternalFormat) >= 3;
}

// Hands the image's own texture over in a surface of the pool, without a draw.
IOSurfaceID handOverTexture(ZemImage image) {
  IOSurfaceID identifier = 0;
  ZemGlContext_perform([&](CGLContextObj context) {
    GLuint unused = 0;
    IOSurfaceRef surface =
        ZemIoSurfacePool_use(context, uint16_t(image->pixelsWide), uint16_t(image->pixelsHigh), &unused);
    if (!surface) return;
    const IOSurfaceID taken = ZemIoSurfacePool_getId(surface);
    if (ZemIoSurfacePool_disuseWithTexture(surface, GLenum(image->glTextureTarget), image->glTextureName))
      identifier = taken;
  });
  return identifier;
}

// Draws the image into a surface of the pool and hands that over.
IOSurfaceID handOverDrawing(ZemImage image) {
  ZemShader shader = ZemImage_makePassthruShader(image, false);
  if (!shader) return 0;
  ZemShader_retain(shader);
  const IOSurfaceID identifier = ZemImageRenderer_draw_internal(
      shader, uint32_t(image->pixelsWide), uint32_t(image->pixelsHigh), ZemImage_getColorDepth(image), true, true, 0);
  ZemShader_release(shader);
  return identifier;
}

// What the summary says an internal format holds.
struct TypeText {
  GLenum internalFormat;
  const char *text;
};
constexpr TypeText typeTexts[] = {
    {GL_DEPTH_COMPONENT, "intensity, stored as 16-bit signed float (GL_DEPTH_COMPONENT)"},
    {GL_RGB, "RGB, each channel stored as 8-bit unsigned integer (GL_RGB)"},
    {GL_RGBA, "RGBA, each channel stored as 8-bit unsigned integer (GL_RGBA)"},
    {GL_LUMINANCE8, "intensity, stored as 8-bit unsigned integer (GL_LUMINANCE8)"},
    {GL_LUMINANCE8_ALPHA8, "intensity+alpha, each channel stored as 8-bit unsigned integer (GL_LUMINANCE8_ALPHA8)"},
    {GL_RGBA32F_ARB, "RGBA, each channel stored as 32-bit signed float (GL_RGBA32F_ARB)"},
    {GL_RGB32F_ARB, "RGB, each channel stored as 32-bit signed float (GL_RGB32F_ARB)"},
    {GL_LUMINANCE32F_ARB, "intensity, stored as 32-bit signed float (GL_LUMINANCE32F_ARB)"},
    {GL_LUMINANCE_ALPHA32F_ARB,
     "intensity+alpha, each channel stored as 32-bit signed float (GL_LUMINANCE_ALPHA32F_ARB)"},
    {GL_RGBA16F_ARB, "RGBA, each channel stored as 16-bit signed float (GL_RGBA16F_ARB)"},
    {GL_RGB16F_ARB, "RGB, each channel stored as 16-bit signed float (GL_RGB16F_ARB)"},
    {GL_LUMINANCE16F_ARB, "intensity, stored as 16-bit signed float (GL_LUMINANCE16F_ARB)"},
    {GL_LUMINANCE_ALPHA16F_ARB,
     "intensity+alpha, each channel stored as 16-bit signed float (GL_LUMINANCE_ALPHA16F_ARB)"},
};

// The type text of internalFormat, malloc'd: the table's, or the constant's name.
char *typeTextOf(GLenum internalFormat) {
  for (const TypeText &row : typeTexts)
    if (row.internalFormat == internalFormat) return strdup(row.text);
  return ZemGl_stringForConstant(internalFormat);
}

}  // namespace

ZemImage ZemImage_makeFromJson(json_object *json) {
  json_object *pointer = nullptr;
  if (!json_object_object_get_ex(json, "pointer", &pointer)) return ZemImage_makeFromOutsideJson(json);
  // An address is taken only where this process has a live image.
  void *address = reinterpret_cast<void *>(uintptr_t(json_object_get_int64(pointer)));
  return ZemImage_isLive(address) ? static_cast<ZemImage>(address) : nullptr;
}

ZemImage ZemImage_makeFromOutsideJson(json_object *json) {
  uint32_t pixelsWide = 0, pixelsHigh = 0;
  if (!ZemImageInterprocess_readSize(json, &pixelsWide, &pixelsHigh)) return nullptr;
  json_object *color = nullptr;
  if (json_object_object_get_ex(json, "color", &color))
    return ZemImage_makeColorImage(ZemColor_makeFromJson(color), pixelsWide, pixelsHigh);
  ZemImageInterprocessDescription description;
  if (!ZemImageInterprocess_read(json, &description)) return nullptr;
  return readSurface(description);
}

json_object *ZemImage_getJson(ZemImage image) {
  if (!image) return nullptr;
  json_object *json = json_object_new_object();
  json_object_object_add(json, "pointer", json_object_new_int64(int64_t(reinterpret_cast<uintptr_t>(image))));
  return json;
}

json_object *ZemImage_getInterprocessJson(ZemImage image) {
  if (!image) return nullptr;
  const IOSurfaceID surface = readsBackAsDrawn(image) ? handOverTexture(image) : handOverDrawing(image);
  if (!surface) return nullptr;
  json_object *json = json_object_new_object();
  // A 32-bit int: identifiers above INT32_MAX are written negative and read back as the same bits.
  json_object_object_add(json, "ioSurface", json_object_new_int(int32_t(surface)));
  json_object_object_add(json, "pixelsWide", json_object_new_int64(int64_t(image->pixelsWide)));
  json_object_object_add(json, "pixelsHigh", json_object_new_int64(int64_t(image->pixelsHigh)));
  json_object_object_add(json, "scaleFactor", json_object_new_double(double(image->scaleFactor)));
  return json;
}

ZemImage ZemImage_makeFromString(const char *json) { return ZemValue_makeFromString(json, ZemImage_makeFromJson); }

ZemImage ZemImage_makeFromOutsideString(const char *json) {
  return ZemValue_makeFromString(json, ZemImage_makeFromOutsideJson);
}

char *ZemImage_getString(ZemImage image) { return ZemValue_printAndRelease(ZemImage_getJson(image)); }

char *ZemImage_getInterprocessString(ZemImage image) {
  return ZemValue_printAndRelease(ZemImage_getInterprocessJson(image));
}

char *ZemImage_getSummary(ZemImage image) {
  if (!image) return strdup("(no image)");
  char *type = typeTextOf(image->glInternalFormat);
  char *summary = ZemText_format(
      "<div>GL Texture (ID %u)</div><div>Size: %lux%lu pixels</div><div>Scale Factor: %gx</div><div>Type: %s</div>",
      image->glTextureName, (unsigned long)image->pixelsWide, (unsigned long)image->pixelsHigh,
      double(image->scaleFactor), type ? type : "");
  free(type);
  return summary;
}
