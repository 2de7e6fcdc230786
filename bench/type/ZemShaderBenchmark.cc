/*
 * Times two costs of a shader without drawing anything: activating and deactivating it, and
 * rewriting the image macros in a stage's source. Both benchmarks first build the same fixture,
 * which takes a texture from the pool, wraps it in an image and gives the shader its source and a
 * value for each uniform. That set-up runs before the timed loops.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlTexturePool.h"
#include "type/ZemShader.h"
#include "type/ZemShaderMacros.h"

namespace {

// A blur-like shader: one image, a few numbers, on the default vertex stage.
const char *const kFragment =
    "#version 120\ninclude(ZemGlslAlpha)\nuniform sampler2D texture; uniform float width; uniform vec2 direction; "
    "uniform float quality; varying vec4 fragmentTextureCoordinate;\nvoid main() { vec2 t = "
    "fragmentTextureCoordinate.xy; gl_FragColor = ZemGlsl_sample(texture, t + direction * width * quality); }";

struct Fixture {
  Fixture() {
    ZemGlContext_perform([&](CGLContextObj context) {
      texture = ZemGlTexturePool_use(context, GL_RGBA, 1280, 720, GL_BGRA);
    });
    // Format and size repeat those the texture was requested with; change them together.
    image = ZemImage_make(texture, GL_RGBA, 1280, 720);
    ZemImage_retain(image);
    shader = ZemShader_make("benchmark");
    ZemShader_retain(shader);
    ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr, kFragment);
    ZemShader_setUniform_ZemImage(shader, "texture", image);
    ZemShader_setUniform_ZemReal(shader, "width", 2);
    ZemShader_setUniform_ZemPoint2d(shader, "direction", ZemPoint2d_make(0.7f, 0.7f));
    ZemShader_setUniform_ZemReal(shader, "quality", 1);
  }
  // Balances the two retains of the constructor.
  ~Fixture() {
    ZemShader_release(shader);
    ZemImage_release(image);
  }
  GLuint texture = 0;
  ZemImage image = nullptr;
  ZemShader shader = nullptr;
};

// One draw's activation and deactivation, without the draw: what every render
// pays for its shader once the program is built.
void BM_ActivateAndDeactivate(benchmark::State &state) {
  Fixture fixture;
  // The whole loop runs inside one perform call, so entering the context is not timed per pass.
  ZemGlContext_perform([&](CGLContextObj context) {
    for (auto _ : state) {
      ZemGlProgram program{};
      if (!ZemShader_activate(fixture.shader, ZemMesh_IndividualTriangles, context, &program)) {
        state.SkipWithError("activation failed");
        // SkipWithError does not leave the loop by itself; the break also skips deactivating a
        // shader that was not activated.
        break;
      }
      ZemShader_deactivate(fixture.shader, ZemMesh_IndividualTriangles, context);
    }
  });
}
BENCHMARK(BM_ActivateAndDeactivate);

// The rewriting of a stage with image macros, which a rebuild runs.
void BM_ReplaceImageMacros(benchmark::State &state) {
  Fixture fixture;
  const std::string source =
      "//uniform ZemImage texture;\nvoid main() { vec4 a = IMG_PIXEL(texture, gl_FragCoord.xy); vec4 b = "
      "IMG_THIS_NORM_PIXEL(texture); vec2 s = IMG_SIZE(texture); gl_FragColor = a + b + vec4(s, 0.0, 0.0); }";
  for (auto _ : state) {
    // The call rewrites the string it is given, so each pass needs a fresh copy, whose cost is
    // timed too.
    std::string text = source;
    ZemShader_replaceImageMacros(fixture.shader, text, ZemShaderFile::Fragment, nullptr);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ReplaceImageMacros);

}  // namespace
BENCHMARK_MAIN();
