#include "library/ZemImageBlur.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>

#include "library/ZemImageRenderer.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemShader.h"
#include "type/list/ZemList.h"

// How the blur runs on llvmpipe, which executes both sides of every branch and
// takes as long for a texture tap as for a few dozen arithmetic steps:
// - The fragment programs are compiled in variants, one shader each, made on
//   first use: the sides sampled (symmetry), the mask, the bounds test of an
//   expanded output, the zoom, the rotational form, the per-pixel shift and
//   where the weights come from are chosen by the preprocessor, so that no
//   fragment pays for the taps and tests of the paths it does not take. Short kernels get a variant per tap
//   count, whose loop the compiler unrolls: llvmpipe runs a loop's bookkeeping
//   for every pixel, at about a third of the cost of a tap per turn.
// - Every fragment reads the same weights at the same taps, so the blur object
//   computes the taps once per kernel and quality, (distance, weight) pairs
//   handed to the program as a uniform array; only kernels of more taps than
//   the array holds read the weights from the weight strip, per tap.
// - The kernel (weights, strip, taps) is kept for the next call with the same
//   shape, radius and quality.

namespace {

constexpr double kMinimumRadius = 0.0001;
// Taps that the uniform array holds: every Gaussian kernel (at most 619
// weights) at any quality, and the other shapes up to that reach.
constexpr int kTapCapacity = 1024;
// Tap counts up to this many have unrolled variants of their own.
constexpr int kUnrolledIterations = 16;

// What both blurs begin with: the helpers, the input and its placement in
// the output, and sampleAt, which reads the input (transparent outside it,
// where the output is EXPANDED), and the mask where HAS_MASK.
constexpr const char *kSampling = R"(
include(ZemGlslAlpha)
include(ZemGlslRandom)
include(hsl)

uniform sampler2D texture;
uniform float inset;
uniform float width;
uniform float height;
uniform float quality;
#if HAS_MASK
uniform sampler2D mask;
#endif
varying vec4 fragmentTextureCoordinate;

vec4 sampleAt(vec2 p)
{
#if EXPANDED
	if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0)
		return vec4(0.0);
#endif
	return ZemGlsl_sample(texture, p);
}

// From the output to the input, which lies inset pixels in when EXPANDED.
vec2 inputCoordinate(vec2 uv)
{
#if EXPANDED
	uv.x = (uv.x - inset / width) * width / (width - 2.0 * inset);
	uv.y = (uv.y - inset / height) * height / (height - 2.0 * inset);
#endif
	return uv;
}
)";

// The line blur. Variants: SYMMETRY (0 the side of +direction, 1 the side of
// -direction, 2 both, 3 the centre only), HAS_MASK, EXPANDED (the output is
// larger than the input, which is transparent outside), ZOOM (the direction
// grows with the distance from center), ROTATIONAL (around center rather than
// along the direction), FUZZ (the taps shifted per pixel, below quality
// 0.75), WEIGHTS_FROM_STRIP (per-tap weights from gaussianWeights, when the
// taps do not fit into taps[]) and UNROLLED_ITERATIONS (the tap count, or 0
// for the uniform's).
constexpr const char *kLineFragment = R"(
#if UNROLLED_ITERATIONS > 0
#define ITERATIONS UNROLLED_ITERATIONS
#else
#define ITERATIONS iterations
#endif
uniform int gaussianWeightCount;
uniform int iterations;
uniform vec2 direction;
uniform vec2 center;
#if WEIGHTS_FROM_STRIP
uniform sampler2D gaussianWeights;
#else
// (distance in steps of the direction, weight) of taps 0 to iterations - 1.
uniform vec2 taps[TAP_CAPACITY];
#endif
#if ROTATIONAL
uniform float aspectRatio;
#endif

#if WEIGHTS_FROM_STRIP
float weight(float s)
{
	return texture2D(gaussianWeights, vec2((s + 0.5) / float(gaussianWeightCount), 0.5)).r;
}

// Tap i > 0, spread over the kernel when the quality is below 1.
vec2 tap(int i)
{
	float s = float(int(float(i) / quality));
	return vec2(s, weight(s));
}
#else
vec2 tap(int i)
{
	return taps[i];
}
#endif

#if ROTATIONAL
// offset turned by angle, back in the texture's proportions.
vec2 turned(vec2 offset, float angle)
{
	float c = cos(angle);
	float s = sin(angle);
	return vec2(offset.x * c - offset.y * s, (offset.x * s + offset.y * c) * aspectRatio);
}
#endif

void main()
{
	vec2 uv = inputCoordinate(fragmentTextureCoordinate.xy);
	vec2 dir = direction;
#if ZOOM
	dir *= uv - center;
#endif
	float scale = 1.0;
#if HAS_MASK
	scale = rgbToHsl(ZemGlsl_sample(mask, uv).rgb).z;
	dir *= scale;
#endif

	// The taps shifted by up to their spacing.
#if FUZZ
	vec2 fuzz = ZemGlsl_random2D2D(uv);
#if SYMMETRY == 0
	fuzz *= 0.5;
#elif SYMMETRY == 1
	fuzz *= -0.5;
#elif SYMMETRY == 2
	fuzz -= vec2(0.5);
#endif
	fuzz *= dir * float(gaussianWeightCount) * 2.0 / (1.0 + float(ITERATIONS));
#else
	vec2 fuzz = vec2(0.0);
#endif

#if WEIGHTS_FROM_STRIP
	float mixSum = weight(0.0);
#else
	float mixSum = taps[0].y;
#endif
	vec4 colorSum = sampleAt(uv + fuzz) * mixSum;
#if ROTATIONAL
	vec2 n = uv - center;
	n.y /= aspectRatio;
	float dist = distance(uv, center) * direction.x * scale;
#endif
	for (int i = 1; i < ITERATIONS; ++i)
	{
		vec2 t = tap(i);
#if SYMMETRY == 0 || SYMMETRY == 2
#if ROTATIONAL
		colorSum += sampleAt(turned(n, t.x * dist) + center + fuzz) * t.y;
#else
		colorSum += sampleAt(uv + dir * t.x + fuzz) * t.y;
#endif
		mixSum += t.y;
#endif
#if SYMMETRY == 1 || SYMMETRY == 2
#if ROTATIONAL
		colorSum += sampleAt(turned(n, -t.x * dist) + center + fuzz) * t.y;
#else
		colorSum += sampleAt(uv - dir * t.x + fuzz) * t.y;
#endif
		mixSum += t.y;
#endif
	}
	gl_FragColor = colorSum / mixSum;
}
)";

// The disc blur: every texel within the (masked) radius. Variants: HAS_MASK,
// EXPANDED.
constexpr const char *kDiscFragment = R"(
uniform float radius;

void main()
{
	// The edge is smoothed over one output pixel.
	float delta = fwidth(fragmentTextureCoordinate.x) * width / 2.0;
	vec2 uv = inputCoordinate(fragmentTextureCoordinate.xy);

	float maskedRadius = radius;
#if HAS_MASK
	maskedRadius *= rgbToHsl(ZemGlsl_sample(mask, uv).rgb).z;
#endif
	vec2 fuzz = vec2(0.0);
	if (quality < 0.75)
		fuzz = (ZemGlsl_random2D2D(uv) - vec2(0.5)) * (0.75 - quality) * maskedRadius / vec2(width, height) / 0.75;

	int pixelRadius = int(ceil(maskedRadius * quality));
	float mixSum = 0.0;
	vec4 colorSum = vec4(0.0);
	for (int y = -pixelRadius; y <= pixelRadius; ++y)
		for (int x = -pixelRadius; x <= pixelRadius; ++x)
		{
			vec2 steps = vec2(float(x), float(y)) / quality;
			float f = 1.0 - smoothstep(maskedRadius - delta, maskedRadius + delta, length(steps));
			colorSum += sampleAt(uv + steps / vec2(width, height) + fuzz) * f;
			mixSum += f;
		}
	gl_FragColor = colorSum / mixSum;
}
)";

// What a variant's program is compiled for; key() tells variants apart.
struct LineVariant {
  int symmetry;  // 0 to 3
  bool hasMask, expanded, zoom, rotational, fuzz, weightsFromStrip;
  int unrolledIterations;  // 0 to kUnrolledIterations

  uint32_t key() const {
    uint32_t key = uint32_t(unrolledIterations) * 4 + uint32_t(symmetry);
    for (bool bit : {hasMask, expanded, zoom, rotational, fuzz, weightsFromStrip}) key = key * 2 + bit;
    return key;
  }
};

struct DiscVariant {
  bool hasMask, expanded;

  int index() const { return hasMask * 2 + expanded; }
  static constexpr int count = 4;
};

// The weights of one (shape, radius), and the taps of one quality.
struct Kernel {
  bool known = false;
  ZemBlurShape shape = ZemBlurShape_Gaussian;
  double radius = 0;
  std::vector<float> weights;
  ZemImage strip = nullptr;  // retained; made when a pass first needs it

  bool tapsKnown = false;
  float quality = 0;  // as the program has it
  int iterations = 0;
  // (distance, weight) of each tap, for kernels of at most kTapCapacity
  // iterations; retained.
  ZemList_ZemPoint2d taps = nullptr;

  void dropTaps() {
    ZemList_ZemPoint2d_release(taps);
    taps = nullptr;
    tapsKnown = false;
  }
  void drop() {
    dropTaps();
    ZemImage_release(strip);
    strip = nullptr;
    weights.clear();
    known = false;
  }
};

}  // namespace

struct _ZemImageBlur {
  // Variants of the line blur ("Blur Shader", by their key) and of the disc
  // blur ("Disc Blur Shader", by their index), made on first use; retained.
  std::map<uint32_t, ZemShader> blurShaders;
  ZemShader discBlurShaders[DiscVariant::count] = {};
  // The shader whose uniforms hold the images of the last pass; its images are
  // let go when another shader draws, so that no more than one keeps any.
  ZemShader imageHolder = nullptr;
  Kernel kernel;
};

namespace {

void ZemImageBlur_free(void *record) {
  ZemImageBlur blur = static_cast<ZemImageBlur>(record);
  for (const auto &variant : blur->blurShaders) ZemShader_release(variant.second);
  for (ZemShader shader : blur->discBlurShaders) ZemShader_release(shader);
  blur->kernel.drop();
  delete blur;
}

ZemShader makeVariant(const char *name, const char *defines, const char *body) {
  const std::string source = std::string("#version 120\n") + defines + kSampling + body;
  ZemShader shader = ZemShader_make(name);
  if (!shader) return nullptr;
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr, source.c_str());
  ZemShader_retain(shader);
  return shader;
}

ZemShader lineShader(ZemImageBlur blur, LineVariant variant) {
  ZemShader &shader = blur->blurShaders[variant.key()];
  if (!shader) {
    char defines[256];
    snprintf(defines, sizeof(defines),
             "#define SYMMETRY %d\n#define HAS_MASK %d\n#define EXPANDED %d\n#define ZOOM %d\n#define ROTATIONAL %d\n"
             "#define FUZZ %d\n#define WEIGHTS_FROM_STRIP %d\n#define UNROLLED_ITERATIONS %d\n#define TAP_CAPACITY %d\n",
             variant.symmetry, variant.hasMask, variant.expanded, variant.zoom, variant.rotational, variant.fuzz,
             variant.weightsFromStrip, variant.unrolledIterations, kTapCapacity);
    shader = makeVariant("Blur Shader", defines, kLineFragment);
  }
  return shader;
}

ZemShader discShader(ZemImageBlur blur, DiscVariant variant) {
  ZemShader &shader = blur->discBlurShaders[variant.index()];
  if (!shader) {
    char defines[64];
    snprintf(defines, sizeof(defines), "#define HAS_MASK %d\n#define EXPANDED %d\n", variant.hasMask,
             variant.expanded);
    shader = makeVariant("Disc Blur Shader", defines, kDiscFragment);
  }
  return shader;
}

// Makes shader the one that holds the pass's images: the previous holder lets
// its images go.
void holdImagesIn(ZemImageBlur blur, ZemShader shader) {
  ZemShader previous = blur->imageHolder;
  if (previous == shader) return;
  blur->imageHolder = shader;
  if (!previous) return;
  for (const char *name : {"texture", "mask", "gaussianWeights"})
    if (ZemShader_getUniform_ZemImage(previous, name)) ZemShader_setUniform_ZemImage(previous, name, nullptr);
}

// The kernel of (shape, radius), computed when either changed.
Kernel &kernelFor(ZemImageBlur blur, ZemBlurShape shape, double radius) {
  Kernel &kernel = blur->kernel;
  if (!kernel.known || kernel.shape != shape || kernel.radius != radius) {
    kernel.drop();
    kernel.weights = ZemImageBlur_calculateWeightValues(shape, radius);
    kernel.shape = shape;
    kernel.radius = radius;
    kernel.known = true;
  }
  return kernel;
}

// Quality as the line program has it: clamped to 0 ... 1, NaN as 0.
float lineQuality(double quality) { return float(fmin(fmax(quality, 0.0), 1.0)); }

// The kernel's taps at quality: iterations = ceil(n x quality) in the
// program's single precision; tap i lies int(i / quality) steps out and
// weighs the weight there (the last one beyond the kernel's end, as a strip
// clamped to its edge reads).
void setQuality(Kernel &kernel, float quality) {
  if (kernel.tapsKnown && kernel.quality == quality) return;
  kernel.dropTaps();
  const int count = int(kernel.weights.size());
  kernel.quality = quality;
  kernel.iterations = int(ceilf(float(count) * quality));
  kernel.tapsKnown = true;
  if (kernel.iterations > kTapCapacity || count == 0) return;
  kernel.taps = ZemListCreate_ZemPoint2d();
  ZemList_ZemPoint2d_retain(kernel.taps);
  for (int i = 0; i < std::max(kernel.iterations, 1); ++i) {
    const int step = i == 0 ? 0 : int(float(i) / quality);
    ZemListAppendValue_ZemPoint2d(kernel.taps, ZemPoint2d_make(float(step), kernel.weights[std::min(step, count - 1)]));
  }
}

// A strip of the weights: one 32-bit float luminance texel each.
ZemImage stripOf(const std::vector<float> &weights) {
  if (weights.empty()) return nullptr;
  const size_t bytes = weights.size() * sizeof(float);
  void *buffer = malloc(bytes);
  if (!buffer) return nullptr;
  memcpy(buffer, weights.data(), bytes);
  ZemImage strip = ZemImage_makeFromBuffer(buffer, GL_LUMINANCE, uint32_t(weights.size()), 1, ZemImageColorDepth_32,
                                           [](void *pixels) { free(pixels); });
  if (!strip) free(buffer);
  return strip;
}

// The kernel's strip, made on first need.
ZemImage stripOf(Kernel &kernel) {
  if (!kernel.strip) {
    kernel.strip = stripOf(kernel.weights);
    ZemImage_retain(kernel.strip);
  }
  return kernel.strip;
}

// One pass of the line program.
struct LinePass {
  ZemImage texture = nullptr;
  ZemImage mask = nullptr;
  uint32_t inset = 0, width = 0, height = 0;
  ZemPoint2d direction{0, 0};
  int symmetry = 2;  // 0 to 3
  bool zoom = false;
  bool rotational = false;
  ZemPoint2d center{0, 0};
};

// The pass drawn, with wrapMode; null when the render fails.
ZemImage renderLine(ZemImageBlur blur, Kernel &kernel, const LinePass &pass, ZemImageColorDepth depth,
                    ZemImageWrapMode wrapMode) {
  const bool fromStrip = !kernel.taps;
  ZemImage strip = fromStrip ? stripOf(kernel) : nullptr;
  if (fromStrip && !strip) return nullptr;
  const int unrolled = !fromStrip && kernel.iterations <= kUnrolledIterations ? kernel.iterations : 0;
  // Only the centre tap is not shifted.
  const bool fuzz = kernel.quality < 0.75f && kernel.iterations > 0;
  const LineVariant variant{pass.symmetry, pass.mask != nullptr, pass.inset > 0, pass.zoom,
                            pass.rotational, fuzz, fromStrip, unrolled};
  ZemShader shader = lineShader(blur, variant);
  if (!shader) return nullptr;
  holdImagesIn(blur, shader);
  ZemShader_setUniform_ZemImage(shader, "texture", pass.texture);
  if (pass.mask) ZemShader_setUniform_ZemImage(shader, "mask", pass.mask);
  if (fromStrip)
    ZemShader_setUniform_ZemImage(shader, "gaussianWeights", strip);
  else
    ZemShader_setUniform_ZemList_ZemPoint2d(shader, "taps", kernel.taps);
  // Each variant is given the uniforms it declares.
  if (variant.expanded) {
    ZemShader_setUniform_ZemReal(shader, "inset", pass.inset);
    ZemShader_setUniform_ZemReal(shader, "width", pass.width);
    ZemShader_setUniform_ZemReal(shader, "height", pass.height);
  }
  if (fuzz || fromStrip)
    ZemShader_setUniform_ZemInteger(shader, "gaussianWeightCount", ZemInteger(kernel.weights.size()));
  if (!unrolled) ZemShader_setUniform_ZemInteger(shader, "iterations", kernel.iterations);
  if (fromStrip) ZemShader_setUniform_ZemReal(shader, "quality", kernel.quality);
  ZemShader_setUniform_ZemPoint2d(shader, "direction", pass.direction);
  if (pass.zoom || pass.rotational) ZemShader_setUniform_ZemPoint2d(shader, "center", pass.center);
  ZemImage result = ZemImageRenderer_render(shader, pass.width, pass.height, depth);
  if (result) ZemImage_setWrapMode(result, wrapMode);
  return result;
}

bool nothingToBlur(ZemReal radius) { return !isfinite(radius) || radius < kMinimumRadius; }

// The output is larger by the kernel's reach on every side when expanded.
uint32_t insetOf(const Kernel &kernel, bool expandBounds) {
  return expandBounds ? uint32_t(kernel.weights.size() - 1) : 0;
}

// A line blur of one pass over the image, of shape at radius (the disc takes
// the box weights).
ZemImage blurOnePass(ZemImageBlur blur, ZemImage image, ZemBlurShape shape, ZemReal radius, ZemReal quality,
                     bool expandBounds, LinePass &pass) {
  Kernel &kernel = kernelFor(blur, shape == ZemBlurShape_Disc ? ZemBlurShape_Box : shape, radius);
  setQuality(kernel, lineQuality(quality));
  pass.texture = image;
  pass.inset = insetOf(kernel, expandBounds);
  pass.width = uint32_t(image->pixelsWide) + 2 * pass.inset;
  pass.height = uint32_t(image->pixelsHigh) + 2 * pass.inset;
  return renderLine(blur, kernel, pass, ZemImage_getColorDepth(image), ZemImage_getWrapMode(image));
}

ZemImage blurDisc(ZemImageBlur blur, ZemImage image, ZemImage mask, ZemReal radius, ZemReal quality,
                  bool expandBounds) {
  const Kernel &kernel = kernelFor(blur, ZemBlurShape_Disc, radius);
  const uint32_t inset = insetOf(kernel, expandBounds);
  const uint32_t width = uint32_t(image->pixelsWide) + 2 * inset;
  const uint32_t height = uint32_t(image->pixelsHigh) + 2 * inset;
  ZemShader shader = discShader(blur, DiscVariant{mask != nullptr, inset > 0});
  if (!shader) return nullptr;
  holdImagesIn(blur, shader);
  ZemShader_setUniform_ZemImage(shader, "texture", image);
  if (mask) ZemShader_setUniform_ZemImage(shader, "mask", mask);
  if (inset) ZemShader_setUniform_ZemReal(shader, "inset", inset);
  ZemShader_setUniform_ZemReal(shader, "width", width);
  ZemShader_setUniform_ZemReal(shader, "height", height);
  ZemShader_setUniform_ZemReal(shader, "radius", radius);
  ZemShader_setUniform_ZemReal(shader, "quality", fmin(fmax(quality, 0.01), 1.0));
  ZemImage result = ZemImageRenderer_render(shader, width, height, ZemImage_getColorDepth(image));
  if (result) ZemImage_setWrapMode(result, ZemImage_getWrapMode(image));
  return result;
}

}  // namespace

std::vector<float> ZemImageBlur_calculateWeightValues(ZemBlurShape shape, ZemReal radius) {
  std::vector<float> weights;
  if (!(radius >= 0)) return weights;
  const double maximum = ZemImageBlur_maximumWeightCount;
  if (shape == ZemBlurShape_Gaussian) {
    const double sigma = 0.6 * radius;
    const double k = 1 / (sigma * sqrt(2.0));
    // Until the first weight at or below 1/2550, which is kept. For radii so
    // large that the one weight left is below single precision's normal
    // range, the smallest normal number stands in: the GPU would read 0 and
    // divide by it.
    double last = 1;
    for (int i = 0; last > 1.0 / 2550.0 && i < ZemImageBlur_maximumWeightCount; ++i) {
      last = (erf(k * (i + 0.5)) - erf(k * (i - 0.5))) / 2;
      weights.push_back(std::max(float(last), FLT_MIN));
    }
  } else if (shape == ZemBlurShape_Linear) {
    const double r = 1.4 * radius + 1;
    const int count = int(fmin(ceil(r), maximum));
    for (int i = 0; i < count; ++i) weights.push_back(float(1 - i / r));
  } else {
    const int count = int(fmin(ceil(radius + 1), maximum));
    const double fraction = radius - floor(radius);
    weights.assign(count, 1.0f);
    if (fraction > 0) weights.back() = float(fraction);
  }
  return weights;
}

ZemImage ZemImageBlur_calculateWeights(ZemBlurShape shape, ZemReal radius) {
  return stripOf(ZemImageBlur_calculateWeightValues(shape, radius));
}

ZemImageBlur ZemImageBlur_make(void) {
  ZemImageBlur blur = new (std::nothrow) _ZemImageBlur();
  if (blur) ZemRegister(blur, ZemImageBlur_free);
  return blur;
}

ZemImage ZemImageBlur_blur(ZemImageBlur blur, ZemImage image, ZemImage mask, ZemBlurShape shape, ZemReal radius,
                           ZemReal quality, bool expandBounds) {
  if (!image) return nullptr;
  if (nothingToBlur(radius)) return image;
  if (shape == ZemBlurShape_Disc) return blurDisc(blur, image, mask, radius, quality, expandBounds);

  // Across, over the input; then up, over the first pass's output, which has
  // the output's size.
  LinePass pass;
  pass.mask = mask;
  pass.direction = ZemPoint2d_make(float(1.0 / double(image->pixelsWide)), 0);
  ZemImage across = blurOnePass(blur, image, shape, radius, quality, expandBounds, pass);
  if (!across) return nullptr;
  ZemImage_retain(across);
  pass.texture = across;
  pass.inset = 0;
  pass.direction = ZemPoint2d_make(0, float(1.0 / double(pass.height)));
  ZemImage result =
      renderLine(blur, blur->kernel, pass, ZemImage_getColorDepth(image), ZemImage_getWrapMode(image));
  ZemImage_release(across);
  return result;
}

ZemImage ZemImageBlur_blurDirectionally(ZemImageBlur blur, ZemImage image, ZemImage mask, ZemBlurShape shape,
                                        ZemReal radius, ZemReal quality, ZemReal angle, bool symmetric,
                                        bool expandBounds) {
  if (!image) return nullptr;
  if (nothingToBlur(radius)) return image;
  const double a = angle * M_PI / 180;
  LinePass pass;
  pass.mask = mask;
  pass.symmetry = symmetric ? 2 : 1;
  pass.direction =
      ZemPoint2d_make(float(cos(a) / double(image->pixelsWide)), float(sin(a) / double(image->pixelsHigh)));
  return blurOnePass(blur, image, shape, radius, quality, expandBounds, pass);
}

ZemImage ZemImageBlur_blurRadially(ZemImageBlur blur, ZemImage image, ZemImage mask, ZemBlurShape shape,
                                   ZemPoint2d center, ZemReal radius, ZemReal quality, ZemReal dispersion,
                                   int32_t symmetry, bool expandBounds) {
  if (!image) return nullptr;
  if (nothingToBlur(radius)) return image;
  LinePass pass;
  pass.mask = mask;
  pass.rotational = dispersion == 1;
  pass.symmetry = symmetry >= 0 && symmetry <= 2 ? symmetry : 3;
  pass.zoom = true;
  const float step = float(1.0 / double(image->pixelsWide));
  pass.direction = ZemPoint2d_make(step, step);
  pass.center = ZemShader_samplerCoordinatesFromZemCoordinates(center, image);
  return blurOnePass(blur, image, shape, pass.rotational ? radius * 2 : radius, quality, expandBounds, pass);
}

ZemImage ZemImage_blur(ZemImage image, ZemReal radius) {
  ZemImageBlur blur = ZemImageBlur_make();
  if (!blur) return nullptr;
  ZemRetain(blur);
  // The result is held by none of the blur's shaders: it outlives the blur.
  ZemImage result = ZemImageBlur_blur(blur, image, nullptr, ZemBlurShape_Gaussian, radius, 1, false);
  ZemRelease(blur);
  return result;
}
