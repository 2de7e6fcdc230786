#include "type/ZemShaderShaders.h"

#include "type/ZemShaderInternal.h"

namespace {

// The checkerboard: two colour ramps in 8 x 8 squares, filtered across the
// squares' edges by the coordinate's screen-space change. The placeholder
// colour is written first and then overwritten.
constexpr const char *kCheckerboardFragment = R"(#version 120
uniform vec4 blah;
varying vec4 fragmentTextureCoordinate;
void main()
{
	gl_FragColor = blah;
	vec2 t = fragmentTextureCoordinate.xy;
	vec3 colour0 = vec3(1.0 - t.x, t.y, 1.0);
	vec3 colour1 = vec3(0.75 - t.x, t.y - 0.25, 0.75);
	float frequency = 8.0;
	vec2 filterWidth = fwidth(t) * frequency;
	vec2 checkPos = fract(t * frequency);
	vec2 p = smoothstep(vec2(0.5), filterWidth + 0.5, checkPos) + 1.0 - smoothstep(vec2(0.0), filterWidth, checkPos);
	gl_FragColor = vec4(mix(colour0, colour1, p.x * p.y + (1.0 - p.x) * (1.0 - p.y)), 1.0);
}
)";

}  // namespace

ZemShader ZemShader_makeDefaultShader(void) {
  static dispatch_once_t once = 0;
  static ZemShader shader = nullptr;
  dispatch_once(&once, [] {
    shader = ZemShader_makeSingleton("Default Shader (Checkerboard)");
    if (!shader) return;
    ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr, kCheckerboardFragment);
    ZemShader_setUniform_ZemColor(shader, "blah", ZemColor_makeWithRGBA(42, 42, 42, 42));
  });
  return shader;
}
