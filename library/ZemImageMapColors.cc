/*
 * Recolours an image by luminance: the colour list is packed into a strip of texels one row high,
 * and a fragment shader looks each pixel's luminance up in that strip and mixes the colour found
 * with the pixel's own. The strip and the shader are made afresh in each call, and the drawing
 * itself is left to the image renderer. Inputs are checked first, so an empty list or an oversized
 * one costs no allocation.
 */
#include "library/ZemImageMapColors.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "library/ZemImageRenderer.h"
#include "platform/app/ZemLog.h"
#include "type/ZemShader.h"
#include "type/list/ZemList.h"

namespace {

// The gradient strip is sampled between the centres of its first and last
// texels. Transparent pixels have no colour to take a luminance of: they
// stay transparent.
constexpr const char *kMapColorsFragment = R"(#version 120
uniform sampler2D image;
uniform sampler2D gradientStrip;
uniform float gradientCount;
uniform float amount;
varying vec4 fragmentTextureCoordinate;
void main()
{
	vec4 orig = texture2D(image, fragmentTextureCoordinate.xy);
	vec3 straight = orig.a > 0.0 ? orig.rgb / orig.a : vec3(0.0);
	float lum = 0.299 * straight.r + 0.587 * straight.g + 0.114 * straight.b;
	float gw = (1.0 / gradientCount) / 2.0;
	lum = lum * (1.0 - 2.0 * gw) + gw;
	vec4 colour = texture2D(gradientStrip, vec2(clamp(lum, gw, 1.0 - gw), 0.5));
	gl_FragColor = mix(orig, colour, amount) * orig.a;
}
)";

// The low 8 bits of value truncated toward zero, for any value: a conversion
// to an integer type would be undefined beyond its range.
uint8_t lowByte(float value) {
  if (!isfinite(value)) return 0;
  // fmod keeps the sign of its first argument, so a negative remainder is moved up by 256: -3.7
  // truncates to -3 and gives 253, while 300 gives 44.
  const double wrapped = fmod(trunc(double(value)), 256.0);
  return uint8_t(wrapped < 0 ? wrapped + 256 : wrapped);
}

}  // namespace

std::vector<uint8_t> ZemImage_mapColorsStrip(ZemList_ZemColor colors) {
  const uint64_t count = ZemListGetCount_ZemColor(colors);
  std::vector<uint8_t> bytes;
  bytes.reserve(4 * count);
  // List positions count from 1, so the last colour is at count itself.
  for (uint64_t i = 1; i <= count; ++i) {
    const ZemColor c = ZemListGetValue_ZemColor(colors, i);
    for (float component : {c.a * c.b * 255, c.a * c.g * 255, c.a * c.r * 255, c.a * 255})
      bytes.push_back(lowByte(component));
  }
  return bytes;
}

ZemImage ZemImage_mapColors(ZemImage image, ZemList_ZemColor colors, ZemReal amount) {
  if (!image) return nullptr;
  // Without colours there is no gradient to map to.
  const uint64_t count = ZemListGetCount_ZemColor(colors);
  if (count == 0) return image;
  if (count > ZemImage_getMaximumSide()) {
    ZEM_LOG("Error: %llu colours are more than a gradient strip holds", (unsigned long long)count);
    return nullptr;
  }
  const std::vector<uint8_t> bytes = ZemImage_mapColorsStrip(colors);
  // The image may need its pixels after the vector is gone, so it gets a malloc copy, which its
  // callback frees.
  void *pixels = malloc(bytes.size());
  if (!pixels) return nullptr;
  memcpy(pixels, bytes.data(), bytes.size());
  ZemImage strip = ZemImage_makeFromBuffer(pixels, GL_BGRA, uint32_t(count), 1, ZemImageColorDepth_8,
                                           [](void *buffer) { free(buffer); });
  if (!strip) {
    free(pixels);
    return nullptr;
  }

  ZemShader shader = ZemShader_make("Map Image Colors Shader");
  if (!shader) {
    // The strip comes unretained, so a retain must precede the release that disposes of it.
    ZemImage_retain(strip);
    ZemImage_release(strip);
    return nullptr;
  }
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr, kMapColorsFragment);
  ZemShader_retain(shader);
  ZemShader_setUniform_ZemImage(shader, "gradientStrip", strip);
  ZemShader_setUniform_ZemImage(shader, "image", image);
  // The shader derives half a texel from this: with 4 colours, luminance 0 samples at 0.125 and
  // luminance 1 at 0.875, the centres of the end texels.
  ZemShader_setUniform_ZemReal(shader, "gradientCount", ZemReal(count));
  ZemShader_setUniform_ZemReal(shader, "amount", amount);
  ZemImage result = ZemImageRenderer_render(shader, uint32_t(image->pixelsWide), uint32_t(image->pixelsHigh),
                                            ZemImage_getColorDepth(image));
  ZemShader_release(shader);
  return result;
}
