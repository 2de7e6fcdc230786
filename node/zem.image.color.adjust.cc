/*
 * Adjusts an image in one render with a single shader, built when the instance is made and reused
 * by each event. The event turns the port values into the ranges the shader works in, sets them as
 * uniforms and renders at the image's own size and depth. The shader's steps run in a fixed order,
 * each on the result of the one before: exposure, hue and saturation, vibrance, tint, temperature,
 * contrast with brightness, then gamma. Alpha passes through unchanged.
 */
#include "node/zem.image.color.adjust.h"

#include <stdlib.h>

#include "library/ZemImageRenderer.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemShader.h"
#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_image_color_adjust,
                   "{ \"title\" : \"Adjust Image Colors\", \"version\" : \"1.3.0\", \"exampleCompositions\" : [ "
                   "\"EnhanceBlue.zem\" ], \"keywords\" : [ \"saturation\", \"desaturate\", \"grayscale\", "
                   "\"greyscale\", \"tone\", \"chroma\", \"white balance\", \"filter\" ] }");

namespace {

// The uniforms as the event sets them: at 0 (gamma and contrast at 1,
// saturation at 1) each step leaves the colour as it is.
constexpr const char *fragmentShaderSource = R"(#version 120
include(ZemGlslAlpha)
include(hsl)

uniform sampler2D image;
uniform float saturation;
uniform float vibrance;
uniform float hueShift;
uniform float temperature;
uniform float tint;
uniform float contrast;
uniform float brightness;
uniform float exposure;
uniform float gamma;
varying vec4 fragmentTextureCoordinate;

const vec3 warmFilter = vec3(0.93, 0.54, 0.0);
const mat3 rgbToYiq = mat3(vec3(0.299, 0.587, 0.114), vec3(0.596, -0.274, -0.322), vec3(0.212, -0.523, 0.311));
const mat3 yiqToRgb = mat3(vec3(1.0, 0.956, 0.621), vec3(1.0, -0.272, -0.647), vec3(1.0, -1.105, 1.702));

void main()
{
	vec4 p = ZemGlsl_sample(image, fragmentTextureCoordinate.xy);
	vec3 rgb = p.rgb;

	if (exposure > 0.0)
		rgb += 0.001;
	rgb = clamp(rgb * exp2(exposure), 0.0, 1.0);

	vec3 hsl = rgbToHsl(rgb);
	hsl.x = mod(hsl.x + hueShift, 1.0);
	hsl.y *= saturation;
	rgb = hslToRgb(hsl);

	float average = (rgb.r + rgb.g + rgb.b) / 3.0;
	float highest = max(max(rgb.r, rgb.g), rgb.b);
	rgb = mix(rgb, vec3(highest), (highest - average) * (-vibrance * 3.0));

	vec3 yiq = rgbToYiq * rgb;
	yiq.z = clamp(yiq.z + tint * 0.5226 * 0.1, -0.5226, 0.5226);
	rgb = yiqToRgb * yiq;

	vec3 warmed = mix(2.0 * rgb * warmFilter, 1.0 - 2.0 * (1.0 - rgb) * (1.0 - warmFilter), step(0.5, rgb));
	rgb = mix(rgb, warmed, temperature);

	rgb = clamp((rgb - 0.5) * max(contrast, 0.0) + 0.5 + brightness, 0.0, 1.0);
	gl_FragColor = vec4(pow(rgb, vec3(gamma)), p.a);
}
)";

// The instance: the shader, made once.
struct ColorAdjustInstance {
  // Null after finalisation; the event then gives no image.
  ZemShader shader;  // retained
};

}  // namespace

void *zem_image_color_adjust__nodeInstanceInit(void) {
  auto *adjust = static_cast<ColorAdjustInstance *>(malloc(sizeof(ColorAdjustInstance)));
  if (!adjust) return nullptr;
  adjust->shader = ZemShader_make("Adjust Image Colors");
  ZemShader_addSource(adjust->shader, ZemMesh_IndividualTriangles, nullptr, nullptr, fragmentShaderSource);
  ZemShader_retain(adjust->shader);
  // Freeing the record does not release the shader; the finalisation has to do that first.
  ZemRegister(adjust, free);
  return adjust;
}

void zem_image_color_adjust__nodeInstanceEvent(void **instance, ZemImage image, ZemReal saturation, ZemReal vibrance,
                                               ZemReal hueShift, ZemReal temperature, ZemReal tint, ZemReal contrast,
                                               ZemReal brightness, ZemReal exposure, ZemReal gamma,
                                               ZemImage *adjustedImage) {
  auto *adjust = static_cast<ColorAdjustInstance *>(*instance);
  if (!image || !adjust || !adjust->shader) {
    *adjustedImage = nullptr;
    return;
  }
  ZemShader shader = adjust->shader;
  // Read where the output's pixels lie, and the output has its size.
  ZemShader_setUniform_ZemImageReadAtTexelCentres(shader, "image", image);
  // Moves the neutral point from 0 to 1, as the shader multiplies by it: -1 gives 0, which is
  // grey, and -1.5 is held at 0 too.
  ZemShader_setUniform_ZemReal(shader, "saturation", saturation + 1 < 0 ? 0 : saturation + 1);
  // The shader multiplies this by -3, so a vibrance of 1 weighs by -1.5. For (1, 0.5, 0) the
  // highest channel exceeds the average by 0.5, the weight is -0.75 and green falls to 0.125, away
  // from the highest.
  ZemShader_setUniform_ZemReal(shader, "vibrance", vibrance / 2);
  // Degrees become turns, and the shader wraps them: 90 and 450 both shift by a quarter turn, and
  // -90 by three quarters.
  ZemShader_setUniform_ZemReal(shader, "hueShift", hueShift / 360);
  ZemShader_setUniform_ZemReal(shader, "temperature", temperature);
  ZemShader_setUniform_ZemReal(shader, "tint", tint);
  ZemShader_setUniform_ZemReal(shader, "brightness", brightness);
  // The factor scales the distance from 0.5: a contrast of 0.5 takes 0.7 to 0.8, and -1 or less
  // flattens the channels to 0.5 before brightness is added.
  ZemShader_setUniform_ZemReal(shader, "contrast", contrast + 1);
  // Used directly as the exponent, so 2 turns 0.5 into 0.25 and values below 1 brighten.
  ZemShader_setUniform_ZemReal(shader, "gamma", gamma);
  // The shader raises 2 to this, so 0.1 doubles the colour and -0.1 halves it. For positive values
  // it first adds 0.001, so that black rises too.
  ZemShader_setUniform_ZemReal(shader, "exposure", exposure * 10);
  *adjustedImage = ZemImageRenderer_render(shader, uint32_t(image->pixelsWide), uint32_t(image->pixelsHigh),
                                           ZemImage_getColorDepth(image));
}

void zem_image_color_adjust__nodeInstanceFini(void **instance) {
  auto *adjust = static_cast<ColorAdjustInstance *>(*instance);
  if (!adjust) return;
  ZemShader_release(adjust->shader);
  adjust->shader = nullptr;
}
