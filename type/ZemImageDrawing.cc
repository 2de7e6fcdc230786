// Images made by drawing a built-in shader with the image renderer.

#include <stdlib.h>

#include "library/ZemImageRenderer.h"
#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlConstantNames.h"
#include "type/ZemImageInternal.h"
#include "type/ZemShaderShaders.h"

namespace {

// Renders a new shader (null: no image), holding it for the draw.
ZemImage renderWith(ZemShader shader, uint64_t pixelsWide, uint64_t pixelsHigh, ZemImageColorDepth colorDepth) {
  // Lets callers pass a maker's result straight in, including the null that
  // ZemImage_makePassthruShader gives for an unknown target.
  if (!shader) return nullptr;
  // The shader arrives unretained; this reference keeps it alive through the draw, and the release
  // below drops it.
  ZemShader_retain(shader);
  ZemImage image = ZemImageRenderer_render(shader, uint32_t(pixelsWide), uint32_t(pixelsHigh), colorDepth);
  ZemShader_release(shader);
  return image;
}

}  // namespace

// Reads the image at once, so callers check for null first. The target matters because rectangle
// textures are addressed in pixels and 2D ones from 0 to 1, which takes different shaders.
ZemShader ZemImage_makePassthruShader(ZemImage image, bool flip) {
  switch (image->glTextureTarget) {
    case GL_TEXTURE_2D: return ZemShader_makeUnlitAlphaPassthruImageShader(image, flip);
    case GL_TEXTURE_RECTANGLE_ARB: return ZemShader_makeGlTextureRectangleAlphaPassthruShader(image, flip);
    default: {
      char *name = ZemGl_stringForConstant(GLenum(image->glTextureTarget));
      ZEM_LOG("Error: Unknown glTextureTarget %s", name);
      free(name);
      return nullptr;
    }
  }
}

ZemImage ZemImage_makeColorImage(ZemColor color, uint32_t pixelsWide, uint32_t pixelsHigh) {
  if (pixelsWide == 0 || pixelsHigh == 0) return nullptr;
  return renderWith(ZemShader_makeUnlitColorShader(color), pixelsWide, pixelsHigh, ZemImageColorDepth_8);
}

ZemImage ZemImage_makeCopy(ZemImage image, bool flip) {
  if (!image) return nullptr;
  return renderWith(ZemImage_makePassthruShader(image, flip), image->pixelsWide, image->pixelsHigh,
                    ZemImage_getColorDepth(image));
}

ZemImage ZemImage_makeGlTextureRectangleCopy(ZemImage image) {
  if (!image) return nullptr;
  ZemShader shader = ZemShader_makeUnlitImageShader(image, 1.0);
  ZemShader_retain(shader);
  // Gives a bare texture name instead of an image, 0 on failure, so until an image wraps it this
  // function is responsible for deleting it.
  const GLuint texture = ZemImageRenderer_draw_internal(
      shader, uint32_t(image->pixelsWide), uint32_t(image->pixelsHigh), ZemImage_getColorDepth(image), false, true, 0);
  ZemShader_release(shader);
  if (!texture) return nullptr;
  // From here the copy owns the texture: ZemImage_deleteImage runs when no image wraps it any
  // more, and needs no context of its own.
  ZemImage copy = ZemImage_makeClientOwnedGlTextureRectangle(texture, image->glInternalFormat, image->pixelsWide,
                                                             image->pixelsHigh, ZemImage_deleteImage, nullptr);
  // No image took the texture, so its callback will not run for it. The record puts the name in
  // its first 32-bit word, where ZemImage_deleteImage reads it.
  if (!copy) {
    ZemGlTextureFreeRecord record = {texture, nullptr};
    ZemImage_deleteImage(&record);
  }
  return copy;
}
