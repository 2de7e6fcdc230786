/*
 * Builds the built-in shaders by joining pieces of GLSL into vertex and fragment stages. A maker
 * assembles its sources once, in a function-local static, then makes a new shader from them on
 * each call, adds one program for triangles and, where a geometry vertex stage is given, one each
 * for points and lines, and sets the uniforms it has values for. The default shader is the
 * exception: one shared instance. The gradient and frosted-glass makers set no uniforms, so their
 * value setters must run before the result is drawn. Uniform names are plain strings that must
 * match between GLSL and setter.
 */
#include "type/ZemShaderShaders.h"

#include <optional>
#include <string>

#include "type/ZemShaderInternal.h"

namespace {

// Opens the vertex stages built here, since GLSL wants #version ahead of other code. The
// include(...) lines are not GLSL and have to be expanded before compiling.
constexpr const char *kVertexStageStart = R"(#version 120
include(ZemGlslProjection)
uniform mat4 modelviewMatrix;
attribute vec4 position;
)";

// A vertex stage for a geometry stage: the attributes besides the position
// and the texture coordinate, and where positionForGeometry lies.
std::string vertexStageForGeometry(const char *attributes, const char *positionForGeometry) {
  // The position goes out twice: projected in gl_Position, and unprojected in the space the
  // caller's expression gives, so that the geometry stage can build its triangles there.
  return std::string(kVertexStageStart) + attributes + R"(attribute vec4 textureCoordinate;
varying vec4 positionForGeometry;
varying vec4 textureCoordinateForGeometry;
void main()
{
	positionForGeometry = )" +
         positionForGeometry + R"(;
	textureCoordinateForGeometry = textureCoordinate;
	gl_Position = ZemGlsl_projectPosition(modelviewMatrix * position);
}
)";
}

constexpr const char *kSurfaceAttributes =
    "attribute vec4 normal;\nattribute vec4 tangent;\nattribute vec4 bitangent;\n";

// The lit triangle programs' vertex stage, with or without the texture coordinate.
std::string lightingVertexStage(bool writesTextureCoordinate) {
  // The matrix columns are tangent, reversed bitangent and normal, so the plane's own (0, 0, 1)
  // comes out as the surface normal. The w of 0 keeps the translation of modelviewMatrix out of
  // these directions. The texture coordinate's varying is declared even when it is not written.
  return std::string(kVertexStageStart) + kSurfaceAttributes + R"(attribute vec4 textureCoordinate;
varying vec4 fragmentTextureCoordinate;
varying vec4 vertexPosition;
varying mat3 vertexPlaneToWorld;
void main()
{
	vertexPosition = modelviewMatrix * position;
)" + (writesTextureCoordinate ? "\tfragmentTextureCoordinate = textureCoordinate;\n" : "") +
         R"(	vertexPlaneToWorld = mat3(normalize((modelviewMatrix * vec4(tangent.xyz, 0.0)).xyz),
	                          normalize((modelviewMatrix * -vec4(bitangent.xyz, 0.0)).xyz),
	                          normalize((modelviewMatrix * vec4(normal.xyz, 0.0)).xyz));
	gl_Position = ZemGlsl_projectPosition(vertexPosition);
}
)";
}

// These strings own the text behind the exported pointers below. Within one source file,
// initialisation follows the order of definition, so they must stay above those pointers.
const std::string kDefaultVertexStageForGeometry =
    vertexStageForGeometry("", "cameraMatrixInverse * modelviewMatrix * position");
const std::string kLightingVertexStageForGeometry =
    vertexStageForGeometry(kSurfaceAttributes, "modelviewMatrix * position");
const std::string kLightingVertexStage = lightingVertexStage(true);

}  // namespace

// Points into a constant string that lives as long as the program, so nobody frees it. It is
// filled during static initialisation, so a static initialiser in another source file cannot rely
// on it being set.
const char *const defaultVertexShaderSourceForGeometryShader = kDefaultVertexStageForGeometry.c_str();
const char *const lightingVertexShaderSourceForGeometry = kLightingVertexStageForGeometry.c_str();
const char *const lightingVertexShaderSource = kLightingVertexStage.c_str();

namespace {

// The unlit colour's triangle program only projects.
const std::string kProjectingVertexStage = std::string(kVertexStageStart) + R"(void main()
{
	gl_Position = ZemGlsl_projectPosition(modelviewMatrix * position);
}
)";

// The frosted glass's vertex stage for geometry: the lit one without tangents.
const std::string kFrostedGlassVertexStageForGeometry =
    vertexStageForGeometry("attribute vec4 normal;\n", "modelviewMatrix * position");

// Points and lines differ only in this stage; addSources gives both the same vertex and fragment
// text.
constexpr const char *kPointGeometryStage = "#version 120\ninclude(trianglePoint)";
constexpr const char *kLineGeometryStage = "#version 120\ninclude(triangleLine)";

// What a fragment stage reads besides its own uniforms.
enum Inputs : unsigned {
  // Bit flags: the lit image shaders combine two of them with |.
  kNoInputs = 0,
  kTextureCoordinate = 1,  // fragmentTextureCoordinate, as t
  kLighting = 2,           // vertexPosition and vertexPlaneToWorld, for the lighting helper
};

// A fragment stage: GLSL 1.20, the varyings, the declarations (uniforms,
// includes, functions), then main with body. The stage of a point or line
// program receives every varying its geometry stage writes and names the
// ones it does not use.
std::string fragmentStage(unsigned inputs, bool forGeometry, const std::string &declarations, const std::string &body) {
  // The order is fixed by GLSL: version, then varyings, then declarations, then main. The body
  // must not declare t itself when kTextureCoordinate is set, and cannot use t when it is not.
  std::string text = "#version 120\n";
  if (inputs & kTextureCoordinate || forGeometry) text += "varying vec4 fragmentTextureCoordinate;\n";
  if (inputs & kLighting || forGeometry) text += "varying vec4 vertexPosition;\nvarying mat3 vertexPlaneToWorld;\n";
  text += declarations + "void main()\n{\n";
  // A bare name as a statement computes nothing; it only makes the stage refer to the varying.
  if (forGeometry) text += "\tvertexPosition;\n\tvertexPlaneToWorld;\n";
  if (inputs & kTextureCoordinate) text += "\tvec2 t = fragmentTextureCoordinate.xy;\n";
  return text + body + "}\n";
}

// The sources of one built-in shader. The point and line programs exist
// when geometryVertex is set; the triangle program's vertex stage is the
// default one when triangleVertex is null.
struct Sources {
  // Both vertex pointers are borrowed: their text must outlive this record, which the makers keep
  // in statics. The fragment texts are owned.
  const char *triangleVertex;
  std::string triangleFragment;
  const char *geometryVertex;
  std::string geometryFragment;
};

// Sources whose fragment stage is the same for every kind.
Sources sourcesOf(unsigned inputs, const std::string &declarations, const std::string &body,
                  const char *geometryVertex = nullptr, const char *triangleVertex = nullptr) {
  // The parameters take the geometry stage before the triangle stage, the reverse of the fields'
  // order. Both are const char *, so the compiler would not notice a swap.
  return {triangleVertex, fragmentStage(inputs, false, declarations, body), geometryVertex,
          geometryVertex ? fragmentStage(inputs, true, declarations, body) : std::string()};
}

ZemShader addSources(ZemShader shader, const Sources &sources) {
  // Passing null through lets the makers test for failure once, after makeShader.
  if (!shader) return nullptr;
  // Triangles need no geometry stage, hence the null third source.
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, sources.triangleVertex, nullptr,
                      sources.triangleFragment.c_str());
  if (sources.geometryVertex) {
    const struct {
      ZemMesh_ElementAssemblyMethod method;
      const char *geometry;
    } kinds[] = {{ZemMesh_Points, kPointGeometryStage}, {ZemMesh_IndividualLines, kLineGeometryStage}};
    for (const auto &kind : kinds) {
      ZemShader_addSource(shader, kind.method, sources.geometryVertex, kind.geometry, sources.geometryFragment.c_str());
      // Each point or line becomes two triangles.
      ZemShader_setExpectedOutputPrimitiveCount(shader, kind.method, 2);
    }
  }
  return shader;
}

ZemShader makeShader(const char *name, const Sources &sources) { return addSources(ZemShader_make(name), sources); }

// --- Fragment stages.

// The checkerboard: two colour ramps in 8 x 8 squares, filtered across the
// squares' edges by the coordinate's screen-space change. The placeholder
// colour is written first and then overwritten. The point and line stages
// nudge the second edge's position.
std::string checkerboardBody(bool forGeometry) {
  // Within one period of t * 8, p is 0 in the first half and 1 in the second, with ramps
  // filterWidth wide at the changes. The mix factor is 1 where p.x equals p.y and 0 where they
  // differ. Up close, t = (0.03, 0.03) gives checkPos 0.24 twice, p = (0, 0), factor 1 and
  // colour1; t = (0.1, 0.03) gives p = (1, 0), factor 0 and colour0.
  return std::string(R"(	gl_FragColor = blah;
	vec3 colour0 = vec3(1.0 - t.x, t.y, 1.0);
	vec3 colour1 = vec3(0.75 - t.x, t.y - 0.25, 0.75);
	float frequency = 8.0;
	vec2 filterWidth = fwidth(t) * frequency;
	vec2 checkPos = fract(t * frequency);
	vec2 p = smoothstep(vec2(0.5), filterWidth + 0.5, checkPos) + 1.0 - smoothstep(vec2(0.0), filterWidth, checkPos)") +
         (forGeometry ? " + 0.00001" : "") + R"();
	gl_FragColor = vec4(mix(colour0, colour1, p.x * p.y + (1.0 - p.x) * (1.0 - p.y)), 1.0);
)";
}

const Sources &checkerboardSources() {
  // Written out rather than made by sourcesOf, because the two fragment bodies differ.
  static const Sources sources = {
      nullptr, fragmentStage(kTextureCoordinate, false, "uniform vec4 blah;\n", checkerboardBody(false)),
      defaultVertexShaderSourceForGeometryShader,
      fragmentStage(kTextureCoordinate, true, "uniform vec4 blah;\n", checkerboardBody(true))};
  return sources;
}

// Image sampling: sampler type and sample function of a 2D or a rectangle
// image, the coordinate upside down or not, with or without alpha.
std::string imageDeclarations(bool rectangle, bool withAlpha) {
  // These are the names imageShader sets. The textureSize uniform exists only for rectangle
  // images, whose samplers are addressed in texels instead of 0 to 1.
  return std::string("include(ZemGlslAlpha)\n") +
         (rectangle ? "uniform sampler2DRect texture;\nuniform vec2 textureSize;\n" : "uniform sampler2D texture;\n") +
         (withAlpha ? "uniform float alpha;\n" : "");
}

std::string imageSample(bool rectangle, bool flip) {
  // The flip happens before the scaling to texels: for a 640 x 480 rectangle image, t = (0.25,
  // 0.25) becomes (0.25, 0.75) and then (160, 360).
  const std::string coordinate = flip ? "vec2(t.x, 1.0 - t.y)" : "t";
  return rectangle ? "ZemGlsl_sampleRect(texture, " + coordinate + " * textureSize)"
                   : "ZemGlsl_sample(texture, " + coordinate + ")";
}

// The unlit image shaders: the image (times alpha), nothing where invisible.
Sources imageSources(bool rectangle, bool withAlpha, bool flip, bool allKinds) {
  // The factor alpha scales all four channels, not just the last, and the visibility test sees the
  // scaled value, so an image faded to 0 counts as invisible throughout.
  const std::string body = "\tvec4 c = " + imageSample(rectangle, flip) + (withAlpha ? " * alpha" : "") +
                           ";\n\tZemGlsl_discardInvisible(c.a);\n\tgl_FragColor = c;\n";
  // The unlit image shader also writes the placeholder colour first.
  if (allKinds)
    return sourcesOf(kTextureCoordinate, imageDeclarations(rectangle, withAlpha) + "uniform vec4 blah;\n",
                     "\tgl_FragColor = blah;\n" + body, defaultVertexShaderSourceForGeometryShader);
  // Without a geometry vertex stage only the triangle program exists.
  return sourcesOf(kTextureCoordinate, imageDeclarations(rectangle, withAlpha), body);
}

// The distance of t to the edge of a rounded rectangle over the middle half
// of the texture square, in units of the rounded corners' diameter: 0.5 on
// the edge, less inside.
constexpr const char *kRoundedRectangleDistance = R"(uniform float sharpness;
uniform float roundness;
uniform float aspect;
float roundedRectangleDistance(vec2 t, out float diameter)
{
	float roundness2 = min(aspect, max(1.0 - sharpness, roundness));
	diameter = max(roundness2 / 2.0, 0.001);
	float radius = diameter / 2.0;
	vec2 r = vec2(radius / aspect, radius);
	bool inCorner = true;
	vec2 cc = vec2(0.0);
	if (t.x > 0.75 - r.x)
	{
		if (t.y > 0.75 - r.y)
			cc = vec2(0.75 - r.x, 0.75 - r.y);
		else if (t.y < 0.25 + r.y)
			cc = vec2(0.75 - r.x, 0.25 + r.y);
		else
			inCorner = false;
	}
	else if (t.x < 0.25 + r.x)
	{
		if (t.y > 0.75 - r.y)
			cc = vec2(0.25 + r.x, 0.75 - r.y);
		else if (t.y < 0.25 + r.y)
			cc = vec2(0.25 + r.x, 0.25 + r.y);
		else
			inCorner = false;
	}
	else
		inCorner = false;
	if (inCorner)
		return distance((t - cc) * vec2(aspect, 1.0) + cc, cc) / diameter;
	// Between the corners: the distance to the nearest side, the sides parted
	// by diagonals through the centre.
	float f = 1.0 - (1.0 - sharpness) * (1.0 - sharpness);
	if (aspect < 1.0)
		f = 1.0 / f;
	float n = (t.x - 0.5) * f;
	float dist;
	if (t.y < 0.5 + n && t.y > 0.5 - n)
		dist = (t.x - (0.75 - r.x)) * aspect;
	else if (t.y < 0.5 + n)
		dist = (0.25 + r.y) - t.y;
	else if (t.y > 0.5 - n)
		dist = t.y - (0.75 - r.y);
	else
		dist = ((0.25 + r.x) - t.x) * aspect;
	return dist / diameter;
}
)";

// The checkmark: a fixed polygon, filled where an odd number of its edges
// cross the way from (0, 0.5) to t, with a thin black outline.
constexpr const char *kCheckmarkDeclarations = R"(uniform vec4 color;
const int checkmarkCornerCount = 6;
const vec2 checkmarkCorners[6] = vec2[6](vec2(0.0, 0.47), vec2(0.175, 0.66), vec2(0.37, 0.46), vec2(0.82, 0.9),
                                         vec2(1.0, 0.72), vec2(0.37, 0.1));
float cross2(vec2 a, vec2 b)
{
	return a.x * b.y - a.y * b.x;
}
// Whether the segments a0-a1 and b0-b1 cross.
bool segmentsCross(vec2 a0, vec2 a1, vec2 b0, vec2 b1)
{
	float d = cross2(a1 - a0, b1 - b0);
	if (d == 0.0)
		return false;
	float s = cross2(b0 - a0, b1 - b0) / d;
	float u = cross2(b0 - a0, a1 - a0) / d;
	return s >= 0.0 && s <= 1.0 && u >= 0.0 && u <= 1.0;
}
)";

// The even-odd rule works because its starting point (0, 0.5) lies outside the polygon: the way to
// (0.37, 0.3) crosses one edge, so that point is inside. The outline is solid up to a height of
// 0.0025 from an edge and gone at 0.0075. The max with 0 keeps rounding from handing sqrt a
// negative number when t lies almost on the edge. Changing the corners means changing
// checkmarkCornerCount and the array size too.
constexpr const char *kCheckmarkBody = R"(	float line = 0.0;
	bool inside = false;
	for (int i = 0; i < checkmarkCornerCount; ++i)
	{
		vec2 p1 = checkmarkCorners[i];
		vec2 p2 = i == checkmarkCornerCount - 1 ? checkmarkCorners[0] : checkmarkCorners[i + 1];
		float a = length(p1 - t);
		float b = length(p2 - t);
		float c = length(p1 - p2);
		if (a < c && b < c)
		{
			// The height of the triangle t, p1, p2 over the edge (Heron's formula).
			float p = (a + b + c) / 2.0;
			float h = (2.0 / c) * sqrt(max(p * (p - a) * (p - b) * (p - c), 0.0));
			line = max(line, 1.0 - smoothstep(0.5 * 0.005, 1.5 * 0.005, h));
		}
		if (segmentsCross(vec2(0.0, 0.5), t, p1, p2))
			inside = !inside;
	}
	gl_FragColor = mix(inside ? color : vec4(0.0), vec4(0.0, 0.0, 0.0, 1.0), line);
)";

// The lit shaders: lighting of the surface's plane, highlights by power.
constexpr const char *kLitColorDeclarations = R"(uniform vec4 diffuseColor;
uniform vec4 specularColor;
uniform float specularPower;
include(lighting)
)";

// The normal is given in the surface's own plane, where (0, 0, 1) is straight up; the lighting
// helper needs vertexPlaneToWorld to turn it. The highlight is weighted by its colour's alpha and
// added on top, while the result's alpha comes from the diffuse colour alone.
constexpr const char *kLitColorBody = R"(	vec3 ambient, diffuse, specular;
	calculateLighting(specularPower, vec3(0.0, 0.0, 1.0), ambient, diffuse, specular);
	gl_FragColor = vec4((ambient + diffuse) * diffuseColor.rgb + specular * specularColor.rgb * specularColor.a,
	                    diffuseColor.a);
)";

// Uses the 2D sampler only, so a rectangle image needs other declarations.
constexpr const char *kLitImageDeclarations = R"(include(ZemGlslAlpha)
uniform sampler2D texture;
uniform float alpha;
uniform vec4 specularColor;
uniform float specularPower;
include(lighting)
)";

// Invisible pixels are discarded before the lighting is computed for them.
constexpr const char *kLitImageBody = R"(	vec4 c = ZemGlsl_sample(texture, t) * alpha;
	ZemGlsl_discardInvisible(c.a);
	vec3 ambient, diffuse, specular;
	calculateLighting(specularPower, vec3(0.0, 0.0, 1.0), ambient, diffuse, specular);
	gl_FragColor = vec4((ambient + diffuse) * c.rgb + specular * specularColor.rgb * specularColor.a, c.a);
)";

// There is no specularPower here: the highlight's strength and colour are read per pixel from
// specularImage.
constexpr const char *kLitImageDetailsDeclarations = R"(include(ZemGlslAlpha)
uniform sampler2D texture;
uniform float alpha;
uniform sampler2D specularImage;
uniform sampler2D normalImage;
uniform vec4 blah;
include(lighting)
)";

// The highlight's alpha plays the part of shininess, by the same formula as specularPowerOf. In
// the normal image red and green are stretched from 0 to 1 onto -1 to 1 and blue is used as it is,
// so (0.5, 0.5, 1) gives (0, 0, 1), a flat surface.
constexpr const char *kLitImageDetailsBody = R"(	gl_FragColor = blah;
	vec4 c = ZemGlsl_sample(texture, t) * alpha;
	ZemGlsl_discardInvisible(c.a);
	vec4 highlight = texture2D(specularImage, t);
	vec4 n = texture2D(normalImage, t);
	vec3 ambient, diffuse, specular;
	calculateLighting(1.0 / (1.0001 - highlight.a), normalize(vec3(2.0 * n.r - 1.0, 2.0 * n.g - 1.0, n.b)), ambient,
	                  diffuse, specular);
	gl_FragColor = vec4((ambient + diffuse) * c.rgb + specular * highlight.rgb * highlight.a, c.a);
)";

// Both gradients end in the same look-up of the strip of colours
// (type/ZemShaderGradient.cc makes it), with x from 0 (the first colour) to
// 1 (the last).
constexpr const char *kGradientDeclarations = R"(include(ZemGlslAlpha)
include(ZemGlslRandom)
uniform sampler2D gradientStrip;
uniform float inputColorCount;
uniform float stripColorCount;
uniform float noiseAmount;
vec4 gradientColor(float x, vec2 t)
{
	// Eased from each colour to the next; one colour is that colour everywhere.
	float steps = inputColorCount - 1.0;
	if (steps > 0.0)
	{
		x = clamp(x, 0.0, 1.0) * steps;
		x = (floor(x) + smoothstep(0.0, 1.0, fract(x))) / steps;
	}
	else
		x = 0.0;
	// From the middle of the first texel to the middle of the last.
	float gw = (1.0 / stripColorCount) / 2.0;
	x = x * (1.0 - 2.0 * gw) + gw;
	vec4 c = ZemGlsl_sample(gradientStrip, vec2(clamp(x, gw, 1.0 - gw), 0.5));
	ZemGlsl_discardInvisible(c.a);
	c.rgb += (ZemGlsl_random2D3D(t) - 0.5) * noiseAmount;
	return c;
}
)";

// Added after kGradientDeclarations. The value setter stores the reciprocal of its aspect argument
// in this uniform, so the body multiplies where one might expect a division.
constexpr const char *kLinearGradientDeclarations = R"(uniform vec2 start;
uniform vec2 end;
uniform float aspect;
)";

// With aspect 1, start (0, 0.5) and end (1, 0.5), the point (0.25, 0.9) projects to q = (0.25,
// 0.5), so x = 0.25. A point behind start gives 0; one past end gives more than 1, which
// gradientColor clamps. When start equals end, direction is zero, the test for x fails and the
// division by a zero distance is never reached: the first colour fills everything.
constexpr const char *kLinearGradientBody = R"(	vec2 p = vec2(t.x, (t.y - 0.5) * aspect + 0.5);
	vec2 direction = end - start;
	float lengthSquared = dot(direction, direction);
	// The point's projection onto the line through start and end.
	vec2 q = lengthSquared > 0.0 ? start + direction * (dot(p - start, direction) / lengthSquared) : p;
	float x = dot(q - start, direction) > 0.0 ? distance(start, q) / distance(start, end) : 0.0;
	gl_FragColor = gradientColor(x, t);
)";

// The setter passes (1, height / width) as scale, which measures both axes in units of the width
// and so keeps the gradient circular on an oblong surface.
constexpr const char *kRadialGradientDeclarations = R"(uniform vec2 center;
uniform float radius;
uniform vec2 scale;
)";

// A radius of 0 puts everything beyond it.
constexpr const char *kRadialGradientBody =
    R"(	float x = radius > 0.0 ? distance(center * scale, t * scale) / radius : 1.0;
	gl_FragColor = gradientColor(x, t);
)";

// Neither the maker nor ZemShader_setFrostedGlassShaderValues sets colorBuffer, viewportSize and
// aspectRatio; they must be supplied when the shader is drawn. The body divides by the last two,
// so they must not be 0.
constexpr const char *kFrostedGlassDeclarations = R"(include(ZemGlslAlpha)
include(noise3D)
uniform sampler2D colorBuffer;
uniform vec2 viewportSize;
uniform vec4 color;
uniform float aspectRatio;
uniform vec2 noisePosition;
uniform float noiseTime;
uniform float noiseAmount;
uniform float noiseScale;
uniform float chromaticAberration;
uniform int iterations;
uniform int levels;
uniform float roughness;
uniform float spacing;
)";

// Red, green and blue each through the noise, spread by the aberration.
constexpr const char *kFrostedGlassBody = R"(	vec2 v = gl_FragCoord.xy / viewportSize;
	vec4 sum = vec4(0.0);
	for (int i = 0; i < iterations; ++i)
	{
		vec3 coordinate = vec3((t.x - 0.5 + noisePosition.x + float(i)) * noiseScale,
		                       ((t.y - 0.5 + noisePosition.y) / aspectRatio) * noiseScale, noiseTime);
		vec2 o = snoise3D2DFractal(coordinate, levels, roughness, spacing);
		sum += ZemGlsl_sample(colorBuffer, v + o * noiseAmount * (1.0 - chromaticAberration / 3.0)) *
		       vec4(1.0, 0.0, 0.0, 1.0 / 3.0);
		sum += ZemGlsl_sample(colorBuffer, v + o * noiseAmount) * vec4(0.0, 1.0, 0.0, 1.0 / 3.0);
		sum += ZemGlsl_sample(colorBuffer, v + o * noiseAmount * (1.0 + chromaticAberration / 3.0)) *
		       vec4(0.0, 0.0, 1.0, 1.0 / 3.0);
	}
	vec4 c = sum / float(iterations);
	// Where nothing is behind the glass there is no colour to straighten.
	if (c.a > 0.0)
		c.rgb /= c.a;
	c *= color;
	c.rgb = clamp(c.rgb, 0.0, 1.0);
	c.rgb *= c.a;
	gl_FragColor = c;
)";

// An image shader with its uniforms: texture, alpha when given, and for a
// rectangle image textureSize.
ZemShader imageShader(const char *name, const Sources &sources, ZemImage image, bool rectangle,
                      std::optional<ZemReal> alpha) {
  // The sources must have been built with the same rectangle and alpha choices as the arguments
  // here, or uniforms are set that the GLSL does not declare, or declared ones stay unset.
  ZemShader shader = makeShader(name, sources);
  if (!shader) return nullptr;
  ZemShader_setUniform_ZemImage(shader, "texture", image);
  if (alpha) ZemShader_setUniform_ZemReal(shader, "alpha", *alpha);
  // Reads the image itself, so a rectangle image must not be null; its makers check first. The
  // size is taken once: putting an image of another size into the shader later means setting
  // textureSize again.
  if (rectangle)
    ZemShader_setUniform_ZemPoint2d(shader, "textureSize",
                                    ZemPoint2d_make(float(image->pixelsWide), float(image->pixelsHigh)));
  return shader;
}

// Maps shininess 0 to about 1, 0.9 to about 10 and 1 to 10000. The extra 0.0001 keeps the divisor
// above 0 for values up to 1.
ZemReal specularPowerOf(ZemReal shininess) { return 1 / (1.0001 - shininess); }

const ZemColor kOpaqueWhite = {1, 1, 1, 1};

}  // namespace

ZemShader ZemShader_makeDefaultShader(void) {
  // The first call builds the shader, concurrent callers wait for it, and later calls return the
  // same pointer. Uniforms changed on it therefore show wherever the default shader is used. If
  // the first attempt gives null, it is not repeated.
  static dispatch_once_t once = 0;
  static ZemShader shader = nullptr;
  dispatch_once(&once, [] {
    shader = addSources(ZemShader_makeSingleton("Default Shader (Checkerboard)"), checkerboardSources());
    if (shader) ZemShader_setUniform_ZemColor(shader, "blah", ZemColor_makeWithRGBA(42, 42, 42, 42));
  });
  return shader;
}

ZemShader ZemShader_makeUnlitImageShader(ZemImage image, ZemReal alpha) {
  // The flags are, in order: rectangle, alpha, flip, all kinds. This is the one image shader
  // without lighting that also draws points and lines.
  static const Sources sources = imageSources(false, true, false, true);
  ZemShader shader = imageShader("Image Shader (Unlit)", sources, image, false, alpha);
  if (shader) ZemShader_setUniform_ZemColor(shader, "blah", ZemColor_makeWithRGBA(42, 42, 42, 42));
  return shader;
}

ZemShader ZemShader_makeUnlitAlphaPassthruImageShader(ZemImage image, bool flip) {
  // Indexed by flip, so the upright sources must come first. Having no alpha uniform, they are
  // paired with nullopt below.
  static const Sources sources[2] = {imageSources(false, false, false, false), imageSources(false, false, true, false)};
  return imageShader("Image Shader (Unlit, AlphaPassthru)", sources[flip], image, false, std::nullopt);
}

ZemShader ZemShader_makeGlTextureRectangleShader(ZemImage image, ZemReal alpha) {
  // Must come before imageShader, which reads the image's size.
  if (!image) return nullptr;
  static const Sources sources = imageSources(true, true, false, false);
  return imageShader("Image Shader (GL_TEXTURE_RECTANGLE)", sources, image, true, alpha);
}

ZemShader ZemShader_makeGlTextureRectangleAlphaPassthruShader(ZemImage image, bool flip) {
  if (!image) return nullptr;
  // The same order as in the 2D version: upright at index 0, flipped at 1.
  static const Sources sources[2] = {imageSources(true, false, false, false), imageSources(true, false, true, false)};
  return imageShader("Image Shader (GL_TEXTURE_RECTANGLE, AlphaPassthru)", sources[flip], image, true, std::nullopt);
}

ZemShader ZemShader_makeUnlitColorShader(ZemColor color) {
  // The triangle vertex stage writes no varyings, so its fragment stage must not read any: hence
  // kNoInputs. The point and line version still declares those of its geometry stage.
  static const Sources sources = {kProjectingVertexStage.c_str(),
                                  fragmentStage(kNoInputs, false, "uniform vec4 color;\n", "\tgl_FragColor = color;\n"),
                                  defaultVertexShaderSourceForGeometryShader,
                                  fragmentStage(kNoInputs, true, "uniform vec4 color;\n", "\tgl_FragColor = color;\n")};
  ZemShader shader = makeShader("Color Shader (Unlit)", sources);
  if (shader) ZemShader_setUniform_ZemColor(shader, "color", color);
  return shader;
}

ZemShader ZemShader_makeUnlitCircleShader(ZemColor color, ZemReal sharpness) {
  // The fade runs from sharpness / 2 to 1 - sharpness / 2 in dist * 2, so its middle stays at dist
  // 0.25 for any sharpness. At 1 it is an edge about one pixel wide there; at 0 it runs from the
  // centre to the sides of the texture square. The fwidth term widens it slightly on both ends
  // against jagged edges.
  static const Sources sources = sourcesOf(kTextureCoordinate, "uniform vec4 color;\nuniform float sharpness;\n",
                                           R"(	float dist = distance(t, vec2(0.5, 0.5));
	float delta = fwidth(dist);
	gl_FragColor = mix(color, vec4(0.0), smoothstep(sharpness / 2.0 - delta, 1.0 - sharpness / 2.0 + delta, dist * 2.0));
)",
                                           defaultVertexShaderSourceForGeometryShader);
  ZemShader shader = makeShader("Circle Shader", sources);
  if (!shader) return nullptr;
  ZemShader_setUniform_ZemColor(shader, "color", color);
  ZemShader_setUniform_ZemReal(shader, "sharpness", ZemReal_clamp(sharpness, 0, 1));
  // The nominal circle, radius 0.25, spans half the texture square; the rest is room for the soft
  // edge.
  shader->shapeScale = 0.5f;
  return shader;
}

// The second colour and the number are accepted but have no effect: the outline is black and its
// width fixed in the GLSL.
ZemShader ZemShader_makeUnlitCheckmarkShader(ZemColor color, ZemColor, float) {
  static const Sources sources = sourcesOf(kTextureCoordinate, kCheckmarkDeclarations, kCheckmarkBody);
  ZemShader shader = makeShader("Checkmark Shader", sources);
  if (!shader) return nullptr;
  ZemShader_setUniform_ZemColor(shader, "color", color);
  // The corners reach from 0 to 1 across the texture square, so unlike the circle this shape fills
  // it.
  shader->shapeScale = 1;
  return shader;
}

namespace {

// Shared by both rounded-rectangle makers, whose GLSL declares these three uniforms through
// kRoundedRectangleDistance. The GLSL divides by aspect, which is passed on unclamped, so it must
// be above 0.
void setRoundedRectangleShape(ZemShader shader, ZemReal sharpness, ZemReal roundness, ZemReal aspect) {
  ZemShader_setUniform_ZemReal(shader, "sharpness", ZemReal_clamp(sharpness, 0, 1));
  ZemShader_setUniform_ZemReal(shader, "roundness", ZemReal_clamp(roundness, 0, 1));
  ZemShader_setUniform_ZemReal(shader, "aspect", aspect);
  shader->shapeScale = 0.5f;
}

}  // namespace

ZemShader ZemShader_makeUnlitRoundedRectangleShader(ZemColor color, ZemReal sharpness, ZemReal roundness,
                                                    ZemReal aspect) {
  // With sharpness 1, roundness 0.5 and aspect 1, diameter is 0.25 and r is 0.125 on both axes.
  // The side point (0.75, 0.5) gives (0.75 - 0.625) / 0.25 = 0.5, the middle of the fade and so
  // half colour; the centre gives -0.5 and full colour. Since dist is in units of diameter, the
  // pixel width delta is divided by it as well.
  static const Sources sources =
      sourcesOf(kTextureCoordinate, std::string("uniform vec4 color;\n") + kRoundedRectangleDistance,
                R"(	float diameter;
	float dist = roundedRectangleDistance(t, diameter);
	float delta = min(fwidth(t.x), fwidth(t.y)) / diameter / 2.0;
	gl_FragColor = mix(color, vec4(0.0), smoothstep(sharpness / 2.0 - delta, 1.0 - sharpness / 2.0 + delta, dist));
)");
  ZemShader shader = makeShader("Rounded Rectangle Shader", sources);
  if (!shader) return nullptr;
  ZemShader_setUniform_ZemColor(shader, "color", color);
  setRoundedRectangleShape(shader, sharpness, roundness, aspect);
  return shader;
}

ZemShader ZemShader_makeUnlitRoundedRectangleTrackShader(ZemColor backgroundColor, ZemColor activeColor,
                                                         ZemReal sharpness, ZemReal roundness, ZemReal aspect,
                                                         bool horizontal, ZemReal progress) {
  // Progress is measured along the shape, not the whole texture square: t.x = 0.4 gives v = (0.4 -
  // 0.25) / 0.5 = 0.3, which is active at progress 0.5. The comparison is strict, so progress 0
  // shows no active colour at all. The distance function changes formula between its regions,
  // where fwidth can jump; a delta above 0.1 is dropped rather than used as an edge width.
  static const Sources sources =
      sourcesOf(kTextureCoordinate,
                std::string("uniform vec4 backgroundColor;\nuniform vec4 activeColor;\nuniform bool isHorizontal;\n"
                            "uniform float progress;\n") +
                    kRoundedRectangleDistance,
                R"(	float diameter;
	float dist = roundedRectangleDistance(t, diameter);
	float delta = fwidth(dist) / 2.0;
	if (delta > 0.1)
		delta = 0.0;
	float v = isHorizontal ? t.x : t.y;
	v = (clamp(v, 0.25, 0.75) - 0.25) / 0.5;
	vec4 shapeColor = v < progress ? activeColor : backgroundColor;
	gl_FragColor = mix(shapeColor, vec4(0.0), smoothstep(sharpness / 2.0 - delta, 1.0 - sharpness / 2.0 + delta, dist));
)");
  ZemShader shader = makeShader("Rounded Rectangle Track Shader", sources);
  if (!shader) return nullptr;
  ZemShader_setUniform_ZemColor(shader, "backgroundColor", backgroundColor);
  ZemShader_setUniform_ZemColor(shader, "activeColor", activeColor);
  setRoundedRectangleShape(shader, sharpness, roundness, aspect);
  ZemShader_setUniform_ZemBoolean(shader, "isHorizontal", horizontal);
  ZemShader_setUniform_ZemReal(shader, "progress", progress);
  return shader;
}

ZemShader ZemShader_makeLitColorShader(ZemColor diffuseColor, ZemColor highlightColor, ZemReal shininess) {
  // Its own triangle vertex stage declares the texture coordinate but leaves it unwritten.
  static const std::string triangleVertex = lightingVertexStage(false);
  static const Sources sources = {
      triangleVertex.c_str(), fragmentStage(kLighting, false, kLitColorDeclarations, kLitColorBody),
      defaultVertexShaderSourceForGeometryShader, fragmentStage(kLighting, true, kLitColorDeclarations, kLitColorBody)};
  ZemShader shader = makeShader("Color Shader (Lit)", sources);
  if (!shader) return nullptr;
  ZemShader_setUniform_ZemColor(shader, "diffuseColor", diffuseColor);
  ZemShader_setUniform_ZemColor(shader, "specularColor", highlightColor);
  // Stored as an exponent, not as the shininess passed in, so later changes to this uniform need
  // the same conversion.
  ZemShader_setUniform_ZemReal(shader, "specularPower", specularPowerOf(shininess));
  return shader;
}

ZemShader ZemShader_makeLitImageShader(ZemImage image, ZemReal alpha, ZemColor highlightColor, ZemReal shininess) {
  if (!image) return nullptr;
  // The geometry vertex stage comes first, then the triangle one. The triangle stage has to be the
  // variant that writes the texture coordinate, since the body samples with t.
  static const Sources sources = sourcesOf(kTextureCoordinate | kLighting, kLitImageDeclarations, kLitImageBody,
                                           lightingVertexShaderSourceForGeometry, lightingVertexShaderSource);
  ZemShader shader = imageShader("Image Shader (Lit)", sources, image, false, alpha);
  if (!shader) return nullptr;
  ZemShader_setUniform_ZemColor(shader, "specularColor", highlightColor);
  ZemShader_setUniform_ZemReal(shader, "specularPower", specularPowerOf(shininess));
  return shader;
}

ZemShader ZemShader_makeLitImageDetailsShader(ZemImage image, ZemReal alpha, ZemImage specularImage,
                                              ZemImage normalImage) {
  // All three images are required; there is no fallback to a flat normal or a plain highlight.
  if (!image || !specularImage || !normalImage) return nullptr;
  static const Sources sources =
      sourcesOf(kTextureCoordinate | kLighting, kLitImageDetailsDeclarations, kLitImageDetailsBody,
                lightingVertexShaderSourceForGeometry, lightingVertexShaderSource);
  // Sets only texture and alpha; the other two images follow below.
  ZemShader shader = imageShader("Image Details Shader (Lit)", sources, image, false, alpha);
  if (!shader) return nullptr;
  ZemShader_setUniform_ZemImage(shader, "specularImage", specularImage);
  ZemShader_setUniform_ZemImage(shader, "normalImage", normalImage);
  ZemShader_setUniform_ZemColor(shader, "blah", ZemColor_makeWithRGBA(42, 42, 42, 42));
  return shader;
}

ZemShader ZemShader_makeLinearGradientShader(void) {
  // The shared declarations define gradientColor, which the body calls. For two colours the strip
  // is 17 texels wide; x = 0.25 is eased to 0.15625 and lands 2.5 texels past the middle of the
  // first. Staying between the middles of the end texels keeps the look-up from reaching beyond
  // the strip.
  static const Sources sources = sourcesOf(
      kTextureCoordinate, std::string(kGradientDeclarations) + kLinearGradientDeclarations, kLinearGradientBody);
  return makeShader("Linear Gradient Shader", sources);
}

ZemShader ZemShader_makeRadialGradientShader(void) {
  // Differs from the linear shader only in how x is found: the distance from center over radius.
  // The setter halves the radius because texture coordinates span 1 where scene coordinates span
  // 2.
  static const Sources sources = sourcesOf(
      kTextureCoordinate, std::string(kGradientDeclarations) + kRadialGradientDeclarations, kRadialGradientBody);
  return makeShader("Radial Gradient Shader", sources);
}

ZemShader ZemShader_makeFrostedGlassShader(void) {
  // An iteration adds red, green and blue once each and a third of the alpha three times, so
  // dividing by iterations gives a plain average; the value setter keeps iterations at 1 or more.
  // The aberration spreads the three samples along the noise offset: at 0 they coincide, at its
  // upper limit of 2 red moves by 1/3 of the offset, green by all of it and blue by 5/3.
  static const Sources sources = sourcesOf(kTextureCoordinate, kFrostedGlassDeclarations, kFrostedGlassBody,
                                           kFrostedGlassVertexStageForGeometry.c_str());
  ZemShader shader = makeShader("Frosted Glass Shader", sources);
  if (shader) shader->backgroundFlag = true;
  return shader;
}

// A shininess of 0.9 gives a specular power of about 10.
ZemShader ZemShader_make_ZemColor(ZemColor color) { return ZemShader_makeLitColorShader(color, kOpaqueWhite, 0.9); }

// A null image gives a null shader, not the default one.
ZemShader ZemShader_make_ZemImage(ZemImage image) { return ZemShader_makeLitImageShader(image, 1, kOpaqueWhite, 0.9); }

// Hands back the argument itself, not a copy; null is replaced by the shared default shader.
ZemShader ZemShader_make_ZemShader(ZemShader shader) { return shader ? shader : ZemShader_makeDefaultShader(); }
