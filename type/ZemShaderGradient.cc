// The value setters of the built-in gradient and frosted-glass shaders, and
// the strip of colours the gradients read.

#include <math.h>
#include <stdlib.h>

#include "type/ZemShaderShaders.h"
#include "type/list/ZemList.h"

namespace {

// Texels from one colour of a strip to the next.
constexpr uint64_t kTexelsPerColor = 16;

// A channel in 0 to 1 as a byte: truncated toward zero, clamped (NaN gives 0).
uint8_t byteOf(double channel) {
  const double scaled = channel * 255;
  if (!(scaled > 0)) return 0;
  return scaled >= 255 ? 255 : uint8_t(scaled);
}

// The colours of a gradient in a strip one texel high, premultiplied BGRA:
// each given colour, then 15 steps toward the next. An empty list gives one
// transparent texel, which draws nothing.
void setGradientStrip(ZemShader shader, ZemList_ZemColor colors) {
  const uint64_t count = ZemListGetCount_ZemColor(colors);
  const uint64_t width = count ? (count - 1) * kTexelsPerColor + 1 : 1;
  auto *texels = static_cast<uint8_t *>(calloc(width, 4));
  if (!texels) return;
  for (uint64_t k = 0; count && k < width; ++k) {
    // Reads past the last colour give the last colour.
    const uint64_t color = 1 + k / kTexelsPerColor;
    const ZemColor c =
        ZemColor_lerp(ZemListGetValue_ZemColor(colors, color), ZemListGetValue_ZemColor(colors, color + 1),
                      double(k % kTexelsPerColor) / kTexelsPerColor);
    uint8_t *texel = texels + 4 * k;
    texel[0] = byteOf(double(c.a) * c.b);
    texel[1] = byteOf(double(c.a) * c.g);
    texel[2] = byteOf(double(c.a) * c.r);
    texel[3] = byteOf(c.a);
  }
  ZemImage strip = ZemImage_makeFromBuffer(texels, GL_BGRA, uint32_t(width), 1, ZemImageColorDepth_8,
                                           [](void *buffer) { free(buffer); });
  if (!strip) {
    free(texels);
    return;
  }
  ZemShader_setUniform_ZemImage(shader, "gradientStrip", strip);
  ZemShader_setUniform_ZemReal(shader, "inputColorCount", ZemReal(count ? count : 1));
  ZemShader_setUniform_ZemReal(shader, "stripColorCount", ZemReal(width));
}

// Scene coordinates (-1 to 1) to texture coordinates (0 to 1).
ZemPoint2d textureCoordinatesOf(ZemPoint2d point) { return ZemPoint2d_make((point.x + 1) / 2, (point.y + 1) / 2); }

ZemReal noiseAmountOf(ZemReal noiseAmount) { return noiseAmount < 0 ? 0 : noiseAmount / 10; }

}  // namespace

ZemReal ZemReal_makeNonzero(ZemReal x) {
  if (fabs(x) >= 0.000001) return x;
  return signbit(x) ? -0.000001 : 0.000001;
}

ZemColor ZemColor_lerp(ZemColor a, ZemColor b, ZemReal t) {
  const ZemColor from = ZemColor_premultiply(a), to = ZemColor_premultiply(b);
  const auto mix = [t](float x, float y) { return float(x * (1 - t) + y * t); };
  const float alpha = mix(from.a, to.a);
  const float divisor = float(ZemReal_makeNonzero(alpha));
  return ZemColor{mix(from.r, to.r) / divisor, mix(from.g, to.g) / divisor, mix(from.b, to.b) / divisor, alpha};
}

void ZemShader_setLinearGradientShaderValues(ZemShader shader, ZemList_ZemColor colors, ZemPoint2d start,
                                             ZemPoint2d end, ZemReal aspect, ZemReal noiseAmount) {
  setGradientStrip(shader, colors);
  ZemShader_setUniform_ZemPoint2d(shader, "start", textureCoordinatesOf(start));
  ZemShader_setUniform_ZemPoint2d(shader, "end", textureCoordinatesOf(end));
  ZemShader_setUniform_ZemReal(shader, "aspect", 1 / aspect);
  ZemShader_setUniform_ZemReal(shader, "noiseAmount", noiseAmountOf(noiseAmount));
}

void ZemShader_setRadialGradientShaderValues(ZemShader shader, ZemList_ZemColor colors, ZemPoint2d center,
                                             ZemReal radius, ZemReal width, ZemReal height, ZemReal noiseAmount) {
  setGradientStrip(shader, colors);
  ZemShader_setUniform_ZemPoint2d(shader, "center", textureCoordinatesOf(center));
  ZemShader_setUniform_ZemReal(shader, "radius", radius > 0 ? radius / 2 : 0);
  ZemShader_setUniform_ZemPoint2d(shader, "scale", ZemPoint2d_make(1, float(height / float(width))));
  ZemShader_setUniform_ZemReal(shader, "noiseAmount", noiseAmountOf(noiseAmount));
}

void ZemShader_setFrostedGlassShaderValues(ZemShader shader, ZemColor color, ZemReal brightness,
                                           ZemPoint2d noisePosition, ZemReal noiseTime, ZemReal noiseAmount,
                                           ZemReal noiseScale, ZemReal chromaticAberration, ZemInteger levels,
                                           ZemReal roughness, ZemReal spacing, ZemInteger iterations) {
  // Straight, not premultiplied: the shader multiplies straight colours.
  ZemShader_setUniform_ZemPoint4d(
      shader, "color",
      ZemPoint4d_make(float(color.r * brightness), float(color.g * brightness), float(color.b * brightness), color.a));
  ZemShader_setUniform_ZemPoint2d(shader, "noisePosition", textureCoordinatesOf(noisePosition));
  ZemShader_setUniform_ZemReal(shader, "noiseTime", noiseTime);
  ZemShader_setUniform_ZemReal(shader, "noiseAmount", noiseAmountOf(noiseAmount));
  ZemShader_setUniform_ZemReal(shader, "noiseScale", 1 / ZemReal_makeNonzero(noiseScale));
  ZemShader_setUniform_ZemReal(shader, "chromaticAberration", ZemReal_clamp(chromaticAberration, 0, 2));
  ZemShader_setUniform_ZemInteger(shader, "iterations", iterations < 1 ? 1 : iterations);
  ZemShader_setUniform_ZemInteger(shader, "levels", levels < 1 ? 1 : levels);
  ZemShader_setUniform_ZemReal(shader, "roughness", roughness);
  ZemShader_setUniform_ZemReal(shader, "spacing", spacing);
}
