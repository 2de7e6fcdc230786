/*
 * Checks the caches that compile shaders and link programs, and the GLSL helpers that include
 * lines bring into a source. Each test works on a real context inside ZemGlContext_perform and
 * tells a cached answer from new work by the growth of the GL call counts or of the captured log.
 * Shaders come first, since a program is asked for by the names of its compiled stages. The helper
 * tests go through runHsl, which builds a fragment stage around one expression, draws a row of
 * eight pixels and returns them to be compared with values worked out by hand.
 */
#include "platform/gl/ZemGlShaderPool.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemShaderFile.h"
#include "tests/support/GlCallCounts.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QuadDrawing.h"

namespace {

// Each test compiles sources of its own (a comment with the test's name), so
// that the process-wide caches hold nothing of another test's.
std::string tagged(const char *tag, const std::string &source) {
  // Added at the end, the tag changes the text without moving any line of the source, so line
  // numbers in messages stay those of the source itself.
  return source + "\n// " + tag + "\n";
}

// The position is passed on unchanged as the varying, so across a quad that fills clip space the
// fragment stage sees x run from -1 to 1. runHsl derives its array index from that range.
const std::string kVertex =
    "#version 120\ninclude(ZemGlslProjection) attribute vec4 position; varying vec4 fragmentTextureCoordinate; "
    "void main() { fragmentTextureCoordinate = position; gl_Position = position; }";
// Both gain and two elements of offsets take part in the colour. A uniform that does not
// contribute may be dropped by the linker and then has no location, which would defeat the
// location checks below.
const std::string kFragment =
    "#version 120\nvarying vec4 fragmentTextureCoordinate; uniform float gain; uniform vec2 offsets[3]; "
    "void main() { gl_FragColor = fragmentTextureCoordinate * gain + vec4(offsets[0], offsets[2]); }";

// Zero is not a shader name in GL, so a member left at 0 means there is no such stage.
struct Shaders {
  GLuint vertex = 0, fragment = 0;
};

// Both stages get the same tag, so a second call with that tag repeats the two texts exactly and
// should be answered from the cache. Errors go to the log, as no issue list is passed.
Shaders compileBoth(CGLContextObj context, const char *tag) {
  return {ZemGlShader_use(context, GL_VERTEX_SHADER, tagged(tag, kVertex).c_str(), nullptr),
          ZemGlShader_use(context, GL_FRAGMENT_SHADER, tagged(tag, kFragment).c_str(), nullptr)};
}

TEST(GlShaderPool, CompilesASourceAndLinksAProgramOnce) {
  ZemGlContext_perform([](CGLContextObj context) {
    // The counts go on rising from test to test, so only differences are compared: the four shader
    // requests below may add 2 compilations and the two program requests 1 link.
    const long compiles = glCallCounts().compileShader, links = glCallCounts().linkProgram;
    const Shaders first = compileBoth(context, "once");
    const Shaders second = compileBoth(context, "once");
    EXPECT_NE(first.vertex, 0u);
    EXPECT_NE(first.fragment, 0u);
    EXPECT_EQ(second.vertex, first.vertex);
    EXPECT_EQ(second.fragment, first.fragment);
    EXPECT_EQ(glCallCounts().compileShader - compiles, 2);

    const ZemGlProgram program = ZemGlProgram_use(context, "once", first.vertex, 0, first.fragment, 0, 1, nullptr);
    // Without a geometry stage (0) the method and count have no layout to choose. So 4 and 9 in
    // place of 0 and 1, like the other name, must still find the program linked above.
    const ZemGlProgram again = ZemGlProgram_use(context, "other name", first.vertex, 0, first.fragment, 4, 9, nullptr);
    EXPECT_NE(program.programName, 0u);
    EXPECT_EQ(again.programName, program.programName);
    EXPECT_EQ(again.data, program.data);
    EXPECT_EQ(glCallCounts().linkProgram - links, 1);
    // The same text as another stage is another shader.
    const std::string empty = tagged("once", "#version 120\nvoid main() {}");
    EXPECT_NE(ZemGlShader_use(context, GL_VERTEX_SHADER, empty.c_str(), nullptr),
              ZemGlShader_use(context, GL_FRAGMENT_SHADER, empty.c_str(), nullptr));
  });
}

TEST(GlShaderPool, AnswersUniformLocationsFromItsTable) {
  ZemGlContext_perform([](CGLContextObj context) {
    const Shaders shaders = compileBoth(context, "uniforms");
    const ZemGlProgram program = ZemGlProgram_use(context, "uniforms", shaders.vertex, 0, shaders.fragment, 0, 1, nullptr);
    // An ASSERT inside the lambda leaves only the lambda; statements of the test after
    // ZemGlContext_perform would still run.
    ASSERT_NE(program.programName, 0u);
    // The GL's own answer is the reference here: the table must give the same location, not just a
    // valid one.
    EXPECT_EQ(ZemGlProgram_getUniformLocation(program, "gain"), glGetUniformLocation(program.programName, "gain"));
    EXPECT_NE(ZemGlProgram_getUniformLocation(program, "offsets[0]"), -1);
    // The bare name of an array means its first element, as in glGetUniformLocation. runHsl relies
    // on this when it sets the whole array by the name "colours".
    EXPECT_EQ(ZemGlProgram_getUniformLocation(program, "offsets"), ZemGlProgram_getUniformLocation(program, "offsets[0]"));
    EXPECT_EQ(glGetAttribLocation(program.programName, "position"), 0);
    // Declared but unused, and unknown.
    EXPECT_EQ(ZemGlProgram_getUniformLocation(program, "projectionMatrix"), -1);
    // The GL ignores a glUniform call for location -1, so a caller can set a uniform that the
    // program lacks without testing for it first.
    EXPECT_EQ(ZemGlProgram_getUniformLocation(program, "nothing"), -1);
    // Built-in names that begin with gl_ have no location, even where a program uses them.
    EXPECT_EQ(ZemGlProgram_getUniformLocation(program, "gl_ModelViewMatrix"), -1);
    // This is the value that a failed link gives: no program and no table. The lookup has to cope
    // with the null data.
    EXPECT_EQ(ZemGlProgram_getUniformLocation(ZemGlProgram{0, nullptr}, "gain"), -1);
  });
}

TEST(GlShaderPool, GivesTheFirstCompilationsMessagesEachTime) {
  // The error is on line 4 of the source, after an include that adds many lines.
  const std::string source = "#version 120\ninclude(hsl)\nvoid main() {\n  gl_FragColor = vec4(undeclared);\n}\n";
  ZemGlContext_perform([&](CGLContextObj context) {
    const long compiles = glCallCounts().compileShader;
    // The second pass starts with an empty list and must be given the same stage, line and
    // message, while the compile count rises by only 1 over both passes. A failure is therefore
    // cached together with its messages.
    for (int pass = 0; pass < 2; ++pass) {
      ZemShaderIssues issues;
      EXPECT_EQ(ZemGlShader_use(context, GL_FRAGMENT_SHADER, source.c_str(), &issues), 0u);
      // Stops here if no issue came, because the checks below read element 0.
      ASSERT_FALSE(issues.getIssues().empty());
      EXPECT_EQ(issues.getIssues()[0].stage, ZemShaderFile::Fragment);
      EXPECT_EQ(issues.getIssues()[0].line, 4);
      EXPECT_NE(issues.getIssues()[0].message.find("undeclared"), std::string::npos);
    }
    EXPECT_EQ(glCallCounts().compileShader - compiles, 1);
  });
}

TEST(GlShaderPool, LogsWithoutAnIssueListOnlyAtTheFirstCompilation) {
  const std::string source = tagged("logs", "#version 120\nvoid main() { gl_FragColor = missing; }");
  ZemGlContext_perform([&](CGLContextObj context) {
    LogCapture log;
    EXPECT_EQ(ZemGlShader_use(context, GL_FRAGMENT_SHADER, source.c_str(), nullptr), 0u);
    EXPECT_TRUE(log.contains("missing"));
    // The number is taken after the first failure instead of being fixed, since how many lines a
    // compiler's message fills is up to the driver. Only growth at the second request would be
    // wrong.
    const size_t lines = log.lines().size();
    EXPECT_EQ(ZemGlShader_use(context, GL_FRAGMENT_SHADER, source.c_str(), nullptr), 0u);
    EXPECT_EQ(log.lines().size(), lines);
  });
}

TEST(GlShaderPool, ReportsALinkFailure) {
  // The fragment stage reads a varying that the vertex stage does not write.
  const std::string fragment = "#version 120\nvarying vec4 notWritten; void main() { gl_FragColor = notWritten; }";
  ZemGlContext_perform([&](CGLContextObj context) {
    // Each stage is valid alone and compiles. The mismatch shows only when the two are linked, so
    // both names have to be nonzero for the link to be what fails.
    const GLuint vertex = ZemGlShader_use(context, GL_VERTEX_SHADER, tagged("link", kVertex).c_str(), nullptr);
    const GLuint shader = ZemGlShader_use(context, GL_FRAGMENT_SHADER, fragment.c_str(), nullptr);
    ASSERT_NE(shader, 0u);
    ZemShaderIssues issues;
    const ZemGlProgram program = ZemGlProgram_use(context, "broken", vertex, 0, shader, 0, 1, &issues);
    EXPECT_EQ(program.programName, 0u);
    EXPECT_EQ(program.data, nullptr);
    ASSERT_FALSE(issues.getIssues().empty());
    EXPECT_EQ(issues.getIssues()[0].stage, ZemShaderFile::Link);
    // Capturing starts after the first failure, so the log holds only what the repeated request
    // writes. That request must neither link again nor log, even though it passes no issue list to
    // take the messages.
    LogCapture log;
    const long links = glCallCounts().linkProgram;
    EXPECT_EQ(ZemGlProgram_use(context, "broken", vertex, 0, shader, 0, 1, nullptr).programName, 0u);
    EXPECT_EQ(glCallCounts().linkProgram, links);
    EXPECT_TRUE(log.lines().empty());
  });
}

TEST(GlShaderPool, RefusesWhatItCannotCompile) {
  LogCapture log;
  EXPECT_EQ(ZemGlShader_use(nullptr, GL_VERTEX_SHADER, "void main() {}", nullptr), 0u);
  ZemGlContext_perform([](CGLContextObj context) {
    EXPECT_EQ(ZemGlShader_use(context, GL_TESS_CONTROL_SHADER, "void main() {}", nullptr), 0u);
    EXPECT_EQ(ZemGlShader_use(context, GL_VERTEX_SHADER, nullptr, nullptr), 0u);
  });
  // One line for each refusal: the null context, the stage that is not supported and the null
  // source.
  EXPECT_EQ(log.lines().size(), 3u);
}

// A geometry stage as this system writes one: GLSL 1.50 after its "#version
// 120" line, its input arrays indexed by constants (their size comes from the
// layout, which another compilation unit declares).
const std::string kGeometry =
    "#version 120\nin vec4 fragmentTextureCoordinate[]; out vec4 geometryColour; void main() { for (int i = 0; i < "
    "3; ++i) { gl_Position = gl_in[0].gl_Position + vec4(float(i)); geometryColour = fragmentTextureCoordinate[0]; "
    "EmitVertex(); } EndPrimitive(); }";
// Reads the varying that the geometry stage writes, not the one from the vertex stage, so the link
// works only with the geometry stage in between.
const std::string kGeometryFragment =
    "#version 120\nvarying vec4 geometryColour; void main() { gl_FragColor = geometryColour; }";

// One compiled geometry shader is linked once for each pair of method and count, and the GL is
// then asked which layout the program really has.
TEST(GlShaderPool, LinksAGeometryStageWithItsLayoutByMethodAndCount) {
  struct Case {
    uint32_t method, count;
    GLint input, vertices;
  };
  // Methods 0 and 2 expect triangles as input, 3 and 4 lines, 5 and 9 points. The output is three
  // vertices for each count: 4 gives 12, and 0 is taken as 1 and gives 3. Three times 0xFFFFFFFF
  // does not fit into 32 bits and must end at the GL's limit, for which -1 stands here.
  const Case cases[] = {
      {0, 1, GL_TRIANGLES, 3}, {2, 2, GL_TRIANGLES, 6}, {3, 2, GL_LINES, 6}, {4, 0, GL_LINES, 3},
      {5, 2, GL_POINTS, 6},    {9, 4, GL_POINTS, 12},   {5, 0xFFFFFFFFu, GL_POINTS, -1},
  };
  ZemGlContext_perform([&](CGLContextObj context) {
    const GLuint vertex = ZemGlShader_use(context, GL_VERTEX_SHADER, tagged("geometry", kVertex).c_str(), nullptr);
    ZemShaderIssues issues;
    const GLuint geometry = ZemGlShader_use(context, GL_GEOMETRY_SHADER_EXT, kGeometry.c_str(), &issues);
    const GLuint fragment = ZemGlShader_use(context, GL_FRAGMENT_SHADER, kGeometryFragment.c_str(), nullptr);
    ASSERT_NE(geometry, 0u) << (issues.getIssues().empty() ? "" : issues.getIssues()[0].message);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_GEOMETRY_OUTPUT_VERTICES, &limit);
    // Neighbouring cases differ in input type or count, so each must get a program other than the
    // one before it. The first is compared with 0, which no linked program has.
    GLuint previous = 0;
    for (const Case &c : cases) {
      ZemShaderIssues linkIssues;
      const ZemGlProgram program =
          ZemGlProgram_use(context, "geometry", vertex, geometry, fragment, c.method, c.count, &linkIssues);
      ASSERT_NE(program.programName, 0u) << c.method;
      EXPECT_NE(program.programName, previous);
      previous = program.programName;
      GLint input = 0, output = 0, vertices = 0;
      glGetProgramiv(program.programName, GL_GEOMETRY_INPUT_TYPE, &input);
      glGetProgramiv(program.programName, GL_GEOMETRY_OUTPUT_TYPE, &output);
      glGetProgramiv(program.programName, GL_GEOMETRY_VERTICES_OUT, &vertices);
      EXPECT_EQ(input, c.input) << c.method;
      EXPECT_EQ(output, GL_TRIANGLE_STRIP);
      EXPECT_EQ(vertices, c.vertices < 0 ? limit : c.vertices) << c.method << " " << c.count;
    }
    // The same method class and count give the same program.
    EXPECT_EQ(ZemGlProgram_use(context, "geometry", vertex, geometry, fragment, 1, 1, nullptr).programName,
              ZemGlProgram_use(context, "geometry", vertex, geometry, fragment, 0, 1, nullptr).programName);
  });
}

// Runs a fragment stage that includes hsl and writes one expression of `colour`.
std::vector<Rgba> runHsl(CGLContextObj context, const char *expression, const std::vector<Rgba> &colours) {
  // The index picks one colour per pixel. On a row of 8 pixels the centres lie at x = -0.875,
  // -0.625 and so on to 0.875; times 4 plus 4 gives 0.5, 1.5 up to 7.5, which int() cuts to 0 to
  // 7. Pixel i therefore shows the expression for colours[i].
  std::string fragment = "#version 120\ninclude(hsl)\ninclude(ZemGlslRandom)\ninclude(ZemGlslAlpha)\n"
                         "uniform vec4 colours[8]; varying vec4 fragmentTextureCoordinate;\n"
                         "void main() { vec4 colour = colours[int(fragmentTextureCoordinate.x * 4.0 + 4.0)]; "
                         "gl_FragColor = ";
  // The text is put in as it is, so an expression may also carry a semicolon and a further
  // statement, as the discard test does.
  fragment += std::string(expression) + "; }";
  const GLuint vertex = ZemGlShader_use(context, GL_VERTEX_SHADER, tagged("hsl", kVertex).c_str(), nullptr);
  ZemShaderIssues issues;
  const GLuint shader = ZemGlShader_use(context, GL_FRAGMENT_SHADER, fragment.c_str(), &issues);
  // An EXPECT, because ASSERT needs a function that returns void.
  EXPECT_NE(shader, 0u) << (issues.getIssues().empty() ? "" : issues.getIssues()[0].message);
  const ZemGlProgram program = ZemGlProgram_use(context, "hsl", vertex, 0, shader, 0, 1, nullptr);
  // glUniform4fv acts on the program in use, so this has to come before it.
  glUseProgram(program.programName);
  // Passes the vector as one run of floats. It must hold at least one colour, as element 0 is
  // addressed, and at most the 8 that the shader declares.
  glUniform4fv(ZemGlProgram_getUniformLocation(program, "colours"), GLsizei(colours.size()), &colours[0].r);
  std::vector<Rgba> pixels = drawQuad(program.programName, 8, 1);
  glUseProgram(0);
  return pixels;
}

TEST(GlslHelpers, ConvertBetweenRgbAndHsl) {
  struct Case {
    Rgba rgb, hsl;
  };
  // Hue is a fraction of the full circle, and greys have hue and saturation 0. For {0.75, 0.5,
  // 0.25} the extremes 0.75 and 0.25 give lightness 0.5 and saturation 0.5; the hue is (0.5 -
  // 0.25) / 0.5 / 6 = 1/12. The eight cases fill the eight pixels of runHsl.
  const Case cases[] = {
      {{1, 0, 0, 1}, {0, 1, 0.5f, 1}},         {{0, 1, 0, 1}, {1 / 3.0f, 1, 0.5f, 1}},
      {{0, 0, 1, 1}, {2 / 3.0f, 1, 0.5f, 1}},  {{1, 0, 1, 1}, {5 / 6.0f, 1, 0.5f, 1}},
      {{0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f, 1}}, {{1, 1, 1, 1}, {0, 0, 1, 1}},
      {{0.75f, 0.5f, 0.25f, 1}, {1 / 12.0f, 0.5f, 0.5f, 1}}, {{0.2f, 0.1f, 0.1f, 1}, {0, 1 / 3.0f, 0.15f, 1}},
  };
  std::vector<Rgba> rgb, hsl;
  for (const Case &c : cases) {
    rgb.push_back(c.rgb);
    hsl.push_back(c.hsl);
  }
  ZemGlContext_perform([&](CGLContextObj context) {
    const std::vector<Rgba> toHsl = runHsl(context, "vec4(rgbToHsl(colour.rgb), 1.0)", rgb);
    // Here colour.rgb holds hue, saturation and lightness, since the hsl column is what is
    // uploaded.
    const std::vector<Rgba> toRgb = runHsl(context, "vec4(hslToRgb(colour.rgb), 1.0)", hsl);
    for (size_t i = 0; i < rgb.size(); ++i) {
      // The tolerance is far finer than the 1/255 steps of 8-bit pixels, so it needs float pixels
      // from drawQuad.
      EXPECT_NEAR(toHsl[i].r, hsl[i].r, 1e-5) << i;
      EXPECT_NEAR(toHsl[i].g, hsl[i].g, 1e-5) << i;
      EXPECT_NEAR(toHsl[i].b, hsl[i].b, 1e-5) << i;
      EXPECT_NEAR(toRgb[i].r, rgb[i].r, 1e-5) << i;
      EXPECT_NEAR(toRgb[i].g, rgb[i].g, 1e-5) << i;
      EXPECT_NEAR(toRgb[i].b, rgb[i].b, 1e-5) << i;
    }
  });
}

TEST(GlslHelpers, RandomNumbersLieInTheUnitIntervalAndRepeatForASeed) {
  // Seeds 4 and 5 repeat 0 and 1 at other pixels, and seed 2 differs from seed 1 by only 0.01 in
  // x. The others try larger and negative values.
  const std::vector<Rgba> seeds = {{0, 0, 0, 0}, {0.5f, 0.25f, 0, 0}, {0.51f, 0.25f, 0, 0}, {100, -3, 0, 0},
                                   {0, 0, 0, 0}, {0.5f, 0.25f, 0, 0}, {7, 7, 0, 0},        {-0.1f, 0.9f, 0, 0}};
  ZemGlContext_perform([&](CGLContextObj context) {
    const std::vector<Rgba> two = runHsl(context, "vec4(ZemGlsl_random2D2D(colour.xy), 0.0, 1.0)", seeds);
    const std::vector<Rgba> three = runHsl(context, "vec4(ZemGlsl_random2D3D(colour.xy), 1.0)", seeds);
    for (size_t i = 0; i < seeds.size(); ++i) {
      for (float value : {two[i].r, two[i].g, three[i].r, three[i].g, three[i].b}) {
        EXPECT_GE(value, 0.0f) << i;
        EXPECT_LT(value, 1.0f) << i;
      }
    }
    EXPECT_EQ(two[0].r, two[4].r);
    EXPECT_EQ(three[1].b, three[5].b);
    EXPECT_NE(two[1].r, two[2].r);
    EXPECT_EQ(three[0].r, two[0].r);  // the first two components are random2D2D's
  });
}

TEST(GlslHelpers, DiscardInvisibleEndsOnlyFragmentsWithoutVisibleAlpha) {
  const std::vector<Rgba> colours = {{1, 1, 1, 0},      {1, 1, 1, 0.001f}, {1, 1, 1, 0.0019f}, {1, 1, 1, 0.0020f},
                                     {1, 1, 1, 0.5f},   {1, 1, 1, 1},      {1, 1, 1, -1},      {1, 1, 1, 0.01f}};
  // The expression ends its own assignment and adds a call, so white is written first and the
  // helper then decides whether the fragment survives. A kept pixel has red 1, a discarded one 0.
  ZemGlContext_perform([&](CGLContextObj context) {
    // A discarded fragment leaves the cleared (0, 0, 0, 0).
    const std::vector<Rgba> drawn =
        runHsl(context, "vec4(1.0, 1.0, 1.0, 1.0); ZemGlsl_discardInvisible(colour.a)", colours);
    // The limit lies above 0.0019 and no higher than 0.0020, which is kept; a negative alpha
    // counts as invisible.
    const bool kept[] = {false, false, false, true, true, true, false, true};
    for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(drawn[i].r, kept[i] ? 1.0f : 0.0f) << i;
  });
}

}  // namespace
