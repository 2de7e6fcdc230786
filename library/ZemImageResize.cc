#include "library/ZemImageResize.h"

#include <stdlib.h>

#include <new>

#include "library/ZemImageRenderer.h"
#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlConstantNames.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemShader.h"

namespace {

// Outside the placed image the output is transparent.
constexpr const char *kResizeFragment = R"(#version 120
include(ZemGlslAlpha)
uniform sampler2D texture;
uniform vec2 scale;
uniform vec2 offset;
varying vec4 fragmentTextureCoordinate;
void main()
{
	vec2 uv = (fragmentTextureCoordinate.xy - offset) * scale;
	if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
		gl_FragColor = vec4(0.0);
	else
		gl_FragColor = ZemGlsl_sample(texture, uv);
}
)";

// The same for a rectangle texture, whose coordinates count texels.
constexpr const char *kResizeRectFragment = R"(#version 120
include(ZemGlslAlpha)
uniform sampler2DRect texture;
uniform vec2 textureSize;
uniform vec2 scale;
uniform vec2 offset;
varying vec4 fragmentTextureCoordinate;
void main()
{
	vec2 uv = (fragmentTextureCoordinate.xy - offset) * scale;
	if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
		gl_FragColor = vec4(0.0);
	else
		gl_FragColor = ZemGlsl_sampleRect(texture, uv * textureSize);
}
)";

ZemShader makeShader(const char *name, const char *fragment) {
  ZemShader shader = ZemShader_make(name);
  if (!shader) return nullptr;
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr, fragment);
  ZemShader_retain(shader);
  return shader;
}

// Whether an output side is one an image can have; logs when not.
bool sidesFit(ZemInteger width, ZemInteger height) {
  const ZemInteger maximum = ZemImage_getMaximumSide();
  if (width >= 1 && width <= maximum && height >= 1 && height <= maximum) return true;
  ZEM_LOG("Error: cannot resize to %lldx%lld pixels: each side must be 1 to %lld pixels", (long long)width,
          (long long)height, (long long)maximum);
  return false;
}

// (1, extent / fitted) and the offset that centres the fitted extent.
void placeAlong(float extent, float fitted, float *scale, float *offset) {
  *scale = extent / fitted;
  *offset = (extent - fitted) * 0.5f / extent;
}

}  // namespace

struct _ZemImageResize {
  ZemShader resizeShader;      // "Resize Image Shader", for GL_TEXTURE_2D inputs; retained
  ZemShader resizeShaderRect;  // "Resize Image Shader (Rect)", for GL_TEXTURE_RECTANGLE_ARB inputs; retained
};

namespace {

void ZemImageResize_free(void *record) {
  ZemImageResize resize = static_cast<ZemImageResize>(record);
  ZemShader_release(resize->resizeShader);
  ZemShader_release(resize->resizeShaderRect);
  delete resize;
}

}  // namespace

ZemImageResize ZemImageResize_make(void) {
  ZemImageResize resize = new (std::nothrow) _ZemImageResize();
  if (!resize) return nullptr;
  resize->resizeShader = makeShader("Resize Image Shader", kResizeFragment);
  resize->resizeShaderRect = makeShader("Resize Image Shader (Rect)", kResizeRectFragment);
  ZemRegister(resize, ZemImageResize_free);
  return resize;
}

ZemImageResizePlacement ZemImageResize_place(ZemSizingMode sizingMode, float width, float height, float imageWidth,
                                             float imageHeight) {
  ZemImageResizePlacement placement{{1, 1}, {0, 0}};
  const float wr = width / imageWidth;
  const float hr = height / imageHeight;
  // Fit leaves bands where the scaled image stops short of the output's edges;
  // fill scales it past them.
  bool alongHeight;
  if (sizingMode == ZemSizingMode_Fit)
    alongHeight = hr > wr && height > wr * imageHeight;
  else if (sizingMode == ZemSizingMode_Fill)
    alongHeight = wr > hr;
  else
    return placement;
  if (alongHeight)
    placeAlong(height, wr * imageHeight, &placement.scale.y, &placement.offset.y);
  else
    placeAlong(width, hr * imageWidth, &placement.scale.x, &placement.offset.x);
  return placement;
}

ZemImage ZemImageResize_resize(ZemImage image, ZemImageResize resize, ZemSizingMode sizingMode, ZemInteger width,
                               ZemInteger height) {
  if (!image) return nullptr;
  if (!sidesFit(width, height)) return nullptr;
  const float w = float(image->pixelsWide), h = float(image->pixelsHigh);
  const bool isRectangle = image->glTextureTarget == GL_TEXTURE_RECTANGLE_ARB;
  if (!isRectangle && image->glTextureTarget != GL_TEXTURE_2D) {
    char *name = ZemGl_stringForConstant(GLenum(image->glTextureTarget));
    ZEM_LOG("Error: Unknown texture target %s.", name);
    free(name);
    return nullptr;
  }
  ZemShader shader = isRectangle ? resize->resizeShaderRect : resize->resizeShader;
  if (!shader) return nullptr;
  if (isRectangle) ZemShader_setUniform_ZemPoint2d(shader, "textureSize", ZemPoint2d_make(w, h));
  const ZemImageResizePlacement placement = ZemImageResize_place(sizingMode, float(width), float(height), w, h);
  ZemShader_setUniform_ZemImage(shader, "texture", image);
  ZemShader_setUniform_ZemPoint2d(shader, "scale", placement.scale);
  ZemShader_setUniform_ZemPoint2d(shader, "offset", placement.offset);
  return ZemImageRenderer_render(shader, uint32_t(width), uint32_t(height), ZemImage_getColorDepth(image));
}
