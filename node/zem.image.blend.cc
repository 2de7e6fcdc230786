/*
 * Blends two images in a single render with a fragment program assembled from text: a frame shared
 * by all modes, completed by the table row of the chosen one. The instance keeps the shader of the
 * last mode used, so a run of events in one mode builds it once and a change of mode replaces it.
 * An event first settles the shader, then sets both images, the opacity and the alpha rule as
 * uniforms on it, and renders last. Finalisation releases the shader and puts the instance back in
 * its initial state.
 */
#include "node/zem.image.blend.h"

#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "library/ZemImageRenderer.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemShader.h"
#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_image_blend,
                   "{ \"title\" : \"Blend Images\", \"version\" : \"1.2.1\", \"dependencies\" : [ "
                   "\"ZemImageRenderer\" ], \"exampleCompositions\" : [ \"BlendImages.zem\", "
                   "\"SimulateFilmProjector.zem\" ], \"keywords\" : [ \"combine\", \"mix\", \"fade\", \"merge\", "
                   "\"layer\", \"composite\", \"channel\", \"normal\", \"add\", \"additive\", \"alpha\", \"opacity\", "
                   "\"transparent\", \"transparency\", \"multiply\", \"darker\", \"linear burn\", \"color burn\", "
                   "\"burn\", \"screen\", \"lighter\", \"linear dodge\", \"color dodge\", \"dodge\", \"overlay\", "
                   "\"soft light\", \"hard light\", \"vivid light\", \"linear light\", \"pin light\", \"light\", "
                   "\"hard mix\", \"difference\", \"exclusion\", \"subtract\", \"divide\", \"power\", \"hue\", "
                   "\"saturation\", \"desaturate\", \"grayscale\", \"greyscale\", \"color\", \"luminosity\", "
                   "\"filter\" ] }");

namespace {

// The fragment program of every mode: the modes differ only in blendColors,
// which gets both colours with straight alpha (b the background, f the
// foreground) and returns the blended colour, clamped afterwards.
constexpr const char *kFrameStart = R"(#version 120
include(ZemGlslAlpha)

float BlendLinearDodgef(float b, float f) { return min(b + f, 1.0); }
float BlendLinearBurnf(float b, float f) { return max(b + f - 1.0, 0.0); }
float BlendDividef(float b, float f) { return f == 0.0 ? 0.0 : b / f; }
float BlendLightenf(float b, float f) { return max(f, b); }
float BlendDarkenf(float b, float f) { return min(f, b); }
float BlendLinearLightf(float b, float f) { return f < 0.5 ? BlendLinearBurnf(b, 2.0 * f) : BlendLinearDodgef(b, 2.0 * (f - 0.5)); }
float BlendScreenf(float b, float f) { return 1.0 - (1.0 - b) * (1.0 - f); }
float BlendOverlayf(float b, float f) { return b < 0.5 ? 2.0 * b * f : 1.0 - 2.0 * (1.0 - b) * (1.0 - f); }
float BlendSoftLightf(float b, float f) { return f < 0.5 ? 2.0 * b * f + b * b * (1.0 - 2.0 * f) : sqrt(b) * (2.0 * f - 1.0) + 2.0 * b * (1.0 - f); }
float BlendHardLightf(float b, float f) { return BlendOverlayf(f, b); }
float BlendColorDodgef(float b, float f) { return f == 1.0 ? 1.0 : min(b / (1.0 - f), 1.0); }
float BlendColorBurnf(float b, float f) { return f == 0.0 ? 0.0 : max(1.0 - (1.0 - b) / f, 0.0); }
float BlendVividLightf(float b, float f) { return f < 0.5 ? BlendColorBurnf(b, 2.0 * f) : BlendColorDodgef(b, 2.0 * (f - 0.5)); }
float BlendPinLightf(float b, float f) { return f < 0.5 ? BlendDarkenf(b, 2.0 * f) : BlendLightenf(b, 2.0 * (f - 0.5)); }
float BlendHardMixf(float b, float f) { return BlendVividLightf(b, f) < 0.5 ? 0.0 : 1.0; }

include(hsl)
vec3 blendColors(vec4 b, vec4 f);

uniform sampler2D background;
uniform sampler2D foreground;
uniform float foregroundOpacity;
uniform bool replaceOpacity;
varying vec4 fragmentTextureCoordinate;

vec4 unpremultiplied(vec4 p)
{
	return vec4(p.rgb / (p.a > 0.0 ? p.a : 1.0), p.a);
}

void main()
{
	vec2 t = fragmentTextureCoordinate.xy;
	vec4 b = unpremultiplied(ZemGlsl_sample(background, t));
	vec4 f = unpremultiplied(ZemGlsl_sample(foreground, t));
	f.a *= foregroundOpacity;
	vec3 c = clamp(blendColors(b, f), 0.0, 1.0);
	if (replaceOpacity)
	{
		c = mix(f.rgb, c, b.a);
		gl_FragColor = vec4(c * f.a + b.rgb * b.a * (1.0 - f.a), f.a + b.a * (1.0 - f.a));
	}
	else
		gl_FragColor = vec4(c * f.a * b.a + b.rgb * b.a * (1.0 - f.a), b.a);
}

vec3 blendColors(vec4 b, vec4 f)
{
	return )";

// How a mode blends: a per-channel function of the frame, or an expression
// of b and f.
struct BlendColors {
  // Name of a GLSL function in the frame taking one channel of b and of f, in that order. Null
  // when the row has an expression; a row sets one of the two fields.
  const char *channelFunction;
  // GLSL text giving a vec3. It may leave 0 to 1, since the frame clamps it: linear burn of 0.2
  // and 0.3 gives -0.5, which becomes 0.
  const char *expression;
};

constexpr BlendColors perChannel(const char *function) { return {function, nullptr}; }
constexpr BlendColors whole(const char *expression) { return {nullptr, expression}; }

// By ZemBlendMode value.
constexpr BlendColors kBlendColors[] = {
    whole("f.rgb"),                                                              // normal
    whole("b.rgb * f.rgb"),                                                      // multiply
    whole("min(b.rgb, f.rgb)"),                                                  // darker components
    whole("rgbToHsl(b.rgb).z < rgbToHsl(f.rgb).z ? b.rgb : f.rgb"),              // darker colour
    whole("b.rgb + f.rgb - 1.0"),                                                // linear burn
    perChannel("BlendColorBurnf"),                                               // colour burn
    perChannel("BlendScreenf"),                                                  // screen
    whole("max(b.rgb, f.rgb)"),                                                  // lighter components
    whole("rgbToHsl(b.rgb).z > rgbToHsl(f.rgb).z ? b.rgb : f.rgb"),              // lighter colour
    whole("b.rgb + f.rgb"),                                                      // linear dodge
    whole("b.rgb / (1.0 - f.rgb * f.a)"),                                       // colour dodge
    perChannel("BlendOverlayf"),                                                 // overlay
    perChannel("BlendSoftLightf"),                                               // soft light
    perChannel("BlendHardLightf"),                                               // hard light
    perChannel("BlendVividLightf"),                                              // vivid light
    perChannel("BlendLinearLightf"),                                             // linear light
    perChannel("BlendPinLightf"),                                                // pin light
    perChannel("BlendHardMixf"),                                                 // hard mix
    whole("abs(b.rgb - f.rgb)"),                                                 // difference
    whole("b.rgb + f.rgb - 2.0 * b.rgb * f.rgb"),                                // exclusion
    whole("b.rgb - f.rgb"),                                                      // subtract
    perChannel("BlendDividef"),                                                  // divide
    whole("hslToRgb(vec3(rgbToHsl(f.rgb).x, rgbToHsl(b.rgb).yz))"),              // hue
    whole("hslToRgb(vec3(rgbToHsl(b.rgb).x, rgbToHsl(f.rgb).y, rgbToHsl(b.rgb).z))"),  // saturation
    whole("hslToRgb(vec3(rgbToHsl(f.rgb).xy, rgbToHsl(b.rgb).z))"),              // colour
    whole("hslToRgb(vec3(rgbToHsl(b.rgb).xy, rgbToHsl(f.rgb).z))"),              // luminosity
    // pow(0, 0) is undefined in GLSL (NaN on llvmpipe): any power 0 is 1.
    whole("pow(mix(b.rgb, vec3(1.0), vec3(equal(f.rgb, vec3(0.0)))), f.rgb)"),  // power
};
// Rows are found by position alone, and this checks only their number: two swapped rows would
// still compile. A new mode needs its row at the index equal to its enum value, and this line must
// name the last mode.
static_assert(std::size(kBlendColors) == ZemBlendMode_Power + 1, "one row per mode");

// The fragment program of mode; a mode above the table takes the normal one.
std::string fragmentShaderSource(ZemBlendMode mode) {
  // The bound keeps an unknown mode from reading past the table. The instance still records the
  // number it was given, so repeated events with that mode reuse the shader.
  const BlendColors &blend = kBlendColors[mode < std::size(kBlendColors) ? mode : ZemBlendMode_Normal];
  // The frame ends in an open "return " inside blendColors, so what is appended next must be
  // exactly one vec3 expression.
  std::string source = kFrameStart;
  if (blend.channelFunction) {
    const std::string f = blend.channelFunction;
    // The function is applied to red, green and blue separately; for screen the text becomes
    // vec3(BlendScreenf(b.r, f.r), BlendScreenf(b.g, f.g), BlendScreenf(b.b, f.b)).
    source += "vec3(" + f + "(b.r, f.r), " + f + "(b.g, f.g), " + f + "(b.b, f.b))";
  } else {
    source += blend.expression;
  }
  // Ends the return statement and closes the body of blendColors, which the frame left open.
  return source + ";\n}\n";
}

// Makes the shader of mode the instance's; false (no shader, mode -1) when it
// cannot be made.
bool useMode(ZemImageBlendInstance *blend, ZemBlendMode mode) {
  // A 32-bit mode never equals the -1 of an instance without a shader.
  if (uint64_t(mode) == uint64_t(blend->currentBlendMode)) return true;
  // A mode of 0 or more means that the instance holds a retained shader. It is let go before the
  // pointer is overwritten, or its reference would be lost.
  if (blend->currentBlendMode >= 0) ZemShader_release(blend->shader);
  // The summary string belongs to this function and is freed once the shader has been made with
  // it.
  char *name = ZemBlendMode_getSummary(mode);
  ZemShader shader = ZemShader_make(name);
  free(name);
  blend->shader = shader;
  // Shader and mode change together. On failure the -1 keeps the next change and the finalisation
  // from releasing a null shader, and makes the next event try again.
  blend->currentBlendMode = shader ? int64_t(mode) : -1;
  if (!shader) return false;
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr, fragmentShaderSource(mode).c_str());
  // This is the instance's own reference, which keeps the shader alive between events; it is given
  // up on a mode change or at finalisation.
  ZemShader_retain(shader);
  return true;
}

// What stands in for a missing image: one transparent pixel.
ZemImage orTransparentPixel(ZemImage image) {
  // The pixel's alpha of 0 decides the result. Without a foreground, f.a is 0 and the background's
  // colour and alpha remain. Without a background, b.a is 0: with replaceOpacity the output is the
  // foreground at its opacity, and without it the output is fully transparent, as it takes the
  // background's alpha.
  return image ? image : ZemImage_makeColorImage(ZemColor_makeWithRGBA(0, 0, 0, 0), 1, 1);
}

}  // namespace

void *zem_image_blend__nodeInstanceInit(void) {
  auto *blend = static_cast<ZemImageBlendInstance *>(malloc(sizeof(ZemImageBlendInstance)));
  if (!blend) return nullptr;
  *blend = {nullptr, -1};
  // The registered destructor frees the record only, so the shader must have been released by the
  // finalisation before the record goes.
  ZemRegister(blend, free);
  return blend;
}

void zem_image_blend__nodeInstanceEvent(void **instance, ZemImage background, ZemImage foreground,
                                        ZemBlendMode blendMode, ZemReal foregroundOpacity, ZemBoolean replaceOpacity,
                                        ZemImage *blended) {
  auto *blend = static_cast<ZemImageBlendInstance *>(*instance);
  // The order matters: the images are tested first so that an event without any builds no shader,
  // and the instance is tested before useMode reads it.
  if ((!background && !foreground) || !blend || !useMode(blend, blendMode)) {
    *blended = nullptr;
    return;
  }
  // The background decides the output size whenever there is one, even if the foreground is
  // larger.
  const ZemImage sized = background ? background : foreground;
  // The comparison is on enum values, so it relies on deeper formats having greater values.
  const ZemImageColorDepth depth = std::max(ZemImage_getColorDepth(background), ZemImage_getColorDepth(foreground));
  // The frame reads both images where the output's pixels lie: at their texel
  // centres when they have its size.
  for (const auto &[name, image] : {std::pair{"background", background}, {"foreground", foreground}}) {
    ZemImage given = orTransparentPixel(image);
    // With a 640 x 480 background and a 320 x 240 foreground, the background is read at texel
    // centres, while the foreground takes the ordinary path and is stretched by the shared 0 to 1
    // coordinates.
    if (given->pixelsWide == sized->pixelsWide && given->pixelsHigh == sized->pixelsHigh)
      ZemShader_setUniform_ZemImageReadAtTexelCentres(blend->shader, name, given);
    else
      ZemShader_setUniform_ZemImage(blend->shader, name, given);
  }
  // Multiplies the foreground's own alpha. In normal mode at 0.5, an opaque foreground over an
  // opaque background gives half of each colour.
  ZemShader_setUniform_ZemReal(blend->shader, "foregroundOpacity", foregroundOpacity);
  // Chooses the output alpha. With both alphas at 0.5, true gives 0.5 + 0.5 x 0.5 = 0.75, so the
  // foreground adds coverage; false keeps the background's 0.5, so the foreground shows only where
  // the background does. In both cases the colour written is premultiplied.
  ZemShader_setUniform_ZemBoolean(blend->shader, "replaceOpacity", replaceOpacity);
  *blended = ZemImageRenderer_render(blend->shader, uint32_t(sized->pixelsWide), uint32_t(sized->pixelsHigh), depth);
}

void zem_image_blend__nodeInstanceFini(void **instance) {
  auto *blend = static_cast<ZemImageBlendInstance *>(*instance);
  // A mode below 0 means that no shader is held, which also makes a second finalisation do
  // nothing. After the reset below, a later event would build its shader anew.
  if (!blend || blend->currentBlendMode < 0) return;
  ZemShader_release(blend->shader);
  *blend = {nullptr, -1};
}
