#include "library/ZemImageResize.h"

#include <stdio.h>
#include <stdlib.h>

#include <new>
#include <string>

#include "library/ZemImageRenderer.h"
#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlConstantNames.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemShader.h"

namespace {

// Variants: RECTANGLE (the input is a rectangle texture, whose coordinates
// count texels) and PLACED (the image does not cover the output exactly:
// outside it the output is transparent). Without PLACED the input is sampled
// where it lies, which llvmpipe draws as a plain copy, at a fraction of the
// cost of any arithmetic on the coordinates.
constexpr const char *kResizeFragment = R"(
include(ZemGlslAlpha)
#if RECTANGLE
uniform sampler2DRect texture;
uniform vec2 textureSize;
#else
uniform sampler2D texture;
#endif
#if PLACED
uniform vec2 scale;
uniform vec2 offset;
#endif
varying vec4 fragmentTextureCoordinate;

vec4 sampleAt(vec2 uv)
{
#if RECTANGLE
	return ZemGlsl_sampleRect(texture, uv * textureSize);
#else
	return ZemGlsl_sample(texture, uv);
#endif
}

void main()
{
#if PLACED
	vec2 uv = (fragmentTextureCoordinate.xy - offset) * scale;
	if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
		gl_FragColor = vec4(0.0);
	else
		gl_FragColor = sampleAt(uv);
#else
	gl_FragColor = sampleAt(fragmentTextureCoordinate.xy);
#endif
}
)";

ZemShader makeShader(bool rectangle, bool placed) {
  ZemShader shader = ZemShader_make(rectangle ? "Resize Image Shader (Rect)" : "Resize Image Shader");
  if (!shader) return nullptr;
  char defines[64];
  snprintf(defines, sizeof(defines), "#version 120\n#define RECTANGLE %d\n#define PLACED %d\n", rectangle, placed);
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr,
                      (std::string(defines) + kResizeFragment).c_str());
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
  // "Resize Image Shader" for GL_TEXTURE_2D inputs and "Resize Image Shader
  // (Rect)" for GL_TEXTURE_RECTANGLE_ARB inputs, each as [placed]; retained.
  ZemShader resizeShader[2];
  ZemShader resizeShaderRect[2];
};

namespace {

void ZemImageResize_free(void *record) {
  ZemImageResize resize = static_cast<ZemImageResize>(record);
  for (int placed = 0; placed < 2; ++placed) {
    ZemShader_release(resize->resizeShader[placed]);
    ZemShader_release(resize->resizeShaderRect[placed]);
  }
  delete resize;
}

}  // namespace

ZemImageResize ZemImageResize_make(void) {
  ZemImageResize resize = new (std::nothrow) _ZemImageResize();
  if (!resize) return nullptr;
  for (int placed = 0; placed < 2; ++placed) {
    resize->resizeShader[placed] = makeShader(false, placed);
    resize->resizeShaderRect[placed] = makeShader(true, placed);
  }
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
  const ZemImageResizePlacement placement = ZemImageResize_place(sizingMode, float(width), float(height), w, h);
  // Where the image covers the output exactly, (t - 0) x 1 is t.
  const bool placed = placement.scale.x != 1 || placement.scale.y != 1 || placement.offset.x != 0 ||
                      placement.offset.y != 0;
  ZemShader shader = (isRectangle ? resize->resizeShaderRect : resize->resizeShader)[placed];
  if (!shader) return nullptr;
  if (isRectangle) ZemShader_setUniform_ZemPoint2d(shader, "textureSize", ZemPoint2d_make(w, h));
  ZemShader_setUniform_ZemImage(shader, "texture", image);
  if (placed) {
    ZemShader_setUniform_ZemPoint2d(shader, "scale", placement.scale);
    ZemShader_setUniform_ZemPoint2d(shader, "offset", placement.offset);
  }
  return ZemImageRenderer_render(shader, uint32_t(width), uint32_t(height), ZemImage_getColorDepth(image));
}
