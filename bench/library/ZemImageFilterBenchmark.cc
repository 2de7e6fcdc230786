// The filters of one frame of the effect at 1280x720 on this machine's Mesa:
// one directional Gaussian blur (radius 5, quality 0.5, both sides, as the
// composition runs three of them) and one fit resize, each up to the end of
// its GPU work.
//
// Beside them, for the same run's load: fullscreen passes of 1 and of 11
// texture samples (the budgets of the resize and of the blur), a pass of two
// reads at the texel centres with and without filtering, the blur with a
// new kernel for every call, and the blur as one program whose branches
// choose the path and whose weights come from a strip made for the call (every
// fragment then takes the taps of both sides, both bounds tests and a weight
// read per tap).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "library/ZemImageBlur.h"
#include "library/ZemImageRenderer.h"
#include "library/ZemImageResize.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemShader.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

// A retained 8-bit image of noise.
ZemImage frame() {
  auto *pixels = static_cast<uint8_t *>(malloc(size_t(kWidth) * kHeight * 4));
  uint32_t state = 1;
  for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; ++i) pixels[i] = uint8_t((state = state * 1664525 + 1013904223) >> 24);
  ZemImage image = ZemImage_makeFromBuffer(pixels, GL_BGRA, kWidth, kHeight, ZemImageColorDepth_8,
                                           [](void *buffer) { free(buffer); });
  ZemImage_retain(image);
  return image;
}

// Waits for the GPU to finish what was asked of it.
void finish() {
  ZemGlContext_perform([](CGLContextObj) { glFinish(); });
}

// Times one call that makes an image, up to the end of its drawing.
template <typename Call>
void timeImages(benchmark::State &state, Call call) {
  finish();
  for (auto _ : state) {
    ZemImage result = call();
    finish();
    if (!result) {
      state.SkipWithError("no image");
      break;
    }
    ZemImage_retain(result);
    ZemImage_release(result);
  }
}

void BlurDirectionally720p(benchmark::State &state) {
  ZemImage image = frame();
  ZemImageBlur blur = ZemImageBlur_make();
  ZemRetain(blur);
  timeImages(state, [&] {
    return ZemImageBlur_blurDirectionally(blur, image, nullptr, ZemBlurShape_Gaussian, 5, 0.5, 40, true, false);
  });
  ZemRelease(blur);
  ZemImage_release(image);
}
BENCHMARK(BlurDirectionally720p)->UseRealTime()->Unit(benchmark::kMillisecond);

// The radius changes a little at every call: weights and taps are made anew.
void BlurDirectionallyNewKernel720p(benchmark::State &state) {
  ZemImage image = frame();
  ZemImageBlur blur = ZemImageBlur_make();
  ZemRetain(blur);
  int call = 0;
  timeImages(state, [&] {
    const double radius = 5 + 0.001 * (++call % 2);
    return ZemImageBlur_blurDirectionally(blur, image, nullptr, ZemBlurShape_Gaussian, radius, 0.5, 40, true, false);
  });
  ZemRelease(blur);
  ZemImage_release(image);
}
BENCHMARK(BlurDirectionallyNewKernel720p)->UseRealTime()->Unit(benchmark::kMillisecond);

void ResizeFit720p(benchmark::State &state) {
  ZemImage image = frame();
  ZemImageResize resize = ZemImageResize_make();
  ZemRetain(resize);
  timeImages(state, [&] { return ZemImageResize_resize(image, resize, ZemSizingMode_Fit, kWidth, kHeight); });
  ZemRelease(resize);
  ZemImage_release(image);
}
BENCHMARK(ResizeFit720p)->UseRealTime()->Unit(benchmark::kMillisecond);

// A shader of fragment, retained.
ZemShader shaderOf(const char *name, const std::string &fragment) {
  ZemShader shader = ZemShader_make(name);
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr, fragment.c_str());
  ZemShader_retain(shader);
  return shader;
}

// The mean of state.range(0) samples along a line through each pixel.
void ReferencePass720p(benchmark::State &state) {
  const std::string fragment = "#version 120\nuniform sampler2D texture;\nuniform vec2 direction;\n"
                               "varying vec4 fragmentTextureCoordinate;\nvoid main()\n{\n"
                               "\tvec4 sum = vec4(0.0);\n\tfor (int i = 0; i < " +
                               std::to_string(state.range(0)) +
                               "; ++i)\n\t\tsum += texture2D(texture, fragmentTextureCoordinate.xy + direction * "
                               "float(2 * i));\n\tgl_FragColor = sum / " +
                               std::to_string(state.range(0)) + ".0;\n}\n";
  ZemImage image = frame();
  ZemShader shader = shaderOf("Reference Pass", fragment);
  ZemShader_setUniform_ZemImage(shader, "texture", image);
  ZemShader_setUniform_ZemPoint2d(shader, "direction", ZemPoint2d_make(0.6f / kWidth, 0.5f / kHeight));
  timeImages(state, [&] { return ZemImageRenderer_render(shader, kWidth, kHeight, ZemImageColorDepth_8); });
  ZemShader_release(shader);
  ZemImage_release(image);
}
BENCHMARK(ReferencePass720p)->Arg(1)->Arg(11)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two reads of the frame at each pixel's own place, as the blend makes them:
// filtered (each read four texels) and marked as read at the texel centres
// (unfiltered: one texel), which gives the same pixels.
void CentredReads720p(benchmark::State &state) {
  ZemImage image = frame();
  ZemShader shader = shaderOf("Centred Reads",
                              "#version 120\nuniform sampler2D first;\nuniform sampler2D second;\n"
                              "varying vec4 fragmentTextureCoordinate;\nvoid main()\n{\n"
                              "\tvec2 t = fragmentTextureCoordinate.xy;\n"
                              "\tgl_FragColor = 0.5 * texture2D(first, t) + 0.5 * texture2D(second, t);\n}\n");
  for (const char *name : {"first", "second"})
    (state.range(0) ? ZemShader_setUniform_ZemImageReadAtTexelCentres : ZemShader_setUniform_ZemImage)(shader, name,
                                                                                                      image);
  timeImages(state, [&] { return ZemImageRenderer_render(shader, kWidth, kHeight, ZemImageColorDepth_8); });
  ZemShader_release(shader);
  ZemImage_release(image);
}
BENCHMARK(CentredReads720p)->ArgName("atCentres")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The line blur as one program for every case, as it reads.
constexpr const char *kBranchingBlurFragment = R"(#version 120
include(ZemGlslAlpha)
include(ZemGlslRandom)
include(hsl)
uniform sampler2D texture;
uniform sampler2D mask;
uniform sampler2D gaussianWeights;
uniform bool hasMask;
uniform bool radial;
uniform bool zoom;
uniform int gaussianWeightCount;
uniform int symmetry;
uniform float quality;
uniform float inset;
uniform float width;
uniform float height;
uniform vec2 direction;
uniform vec2 center;
varying vec4 fragmentTextureCoordinate;
float weight(int k) { return texture2D(gaussianWeights, vec2((float(k) + 0.5) / float(gaussianWeightCount), 0.5)).r; }
vec4 sampleAt(vec2 p)
{
	if (inset > 0.0 && (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0))
		return vec4(0.0);
	return ZemGlsl_sample(texture, p);
}
void main()
{
	vec2 uv = fragmentTextureCoordinate.xy;
	uv.x = (uv.x - inset / width) * width / (width - 2.0 * inset);
	uv.y = (uv.y - inset / height) * height / (height - 2.0 * inset);
	vec2 dir = direction;
	if (zoom)
		dir *= uv - center;
	float scale = 1.0;
	if (hasMask)
	{
		scale = rgbToHsl(ZemGlsl_sample(mask, uv).rgb).z;
		dir *= scale;
	}
	int iterations = int(ceil(float(gaussianWeightCount) * quality));
	vec2 fuzz = vec2(0.0);
	if (quality < 0.75)
	{
		fuzz = ZemGlsl_random2D2D(uv);
		if (symmetry == 0)
			fuzz *= 0.5;
		else if (symmetry == 1)
			fuzz *= -0.5;
		else if (symmetry == 2)
			fuzz -= vec2(0.5);
		fuzz *= dir * float(gaussianWeightCount) * 2.0 / (1.0 + float(iterations));
	}
	float mixSum = weight(0);
	vec4 colorSum = sampleAt(uv + fuzz) * mixSum;
	for (int i = 1; i < iterations; ++i)
	{
		int s = int(float(i) / quality);
		float gw = weight(s);
		if (symmetry == 0 || symmetry == 2)
		{
			colorSum += sampleAt(uv + dir * float(s) + fuzz) * gw;
			mixSum += gw;
		}
		if (symmetry == 1 || symmetry == 2)
		{
			colorSum += sampleAt(uv - dir * float(s) + fuzz) * gw;
			mixSum += gw;
		}
	}
	gl_FragColor = colorSum / mixSum;
}
)";

void BlurBranchingProgram720p(benchmark::State &state) {
  ZemImage image = frame();
  ZemShader shader = shaderOf("Branching Blur", kBranchingBlurFragment);
  const double a = 40 * M_PI / 180;
  timeImages(state, [&] {
    ZemImage strip = ZemImageBlur_calculateWeights(ZemBlurShape_Gaussian, 5);
    ZemImage_retain(strip);
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemImage(shader, "mask", nullptr);
    ZemShader_setUniform_ZemBoolean(shader, "hasMask", false);
    ZemShader_setUniform_ZemImage(shader, "gaussianWeights", strip);
    ZemShader_setUniform_ZemInteger(shader, "gaussianWeightCount", ZemInteger(strip->pixelsWide));
    ZemShader_setUniform_ZemReal(shader, "quality", 0.5);
    ZemShader_setUniform_ZemReal(shader, "inset", 0);
    ZemShader_setUniform_ZemReal(shader, "width", kWidth);
    ZemShader_setUniform_ZemReal(shader, "height", kHeight);
    ZemShader_setUniform_ZemBoolean(shader, "radial", false);
    ZemShader_setUniform_ZemInteger(shader, "symmetry", 2);
    ZemShader_setUniform_ZemBoolean(shader, "zoom", false);
    ZemShader_setUniform_ZemPoint2d(shader, "direction", ZemPoint2d_make(float(cos(a) / kWidth), float(sin(a) / kHeight)));
    ZemImage result = ZemImageRenderer_render(shader, kWidth, kHeight, ZemImageColorDepth_8);
    if (result) ZemImage_setWrapMode(result, ZemImage_getWrapMode(image));
    ZemImage_release(strip);
    return result;
  });
  ZemShader_release(shader);
  ZemImage_release(image);
}
BENCHMARK(BlurBranchingProgram720p)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
