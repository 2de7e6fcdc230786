/*
 * Checks what a shader's activation leaves in the GL state and what its deactivation takes back.
 * Most tests build a shader, set its uniforms, then activate it inside a perform block and ask GL
 * itself for program values, texture bindings and texels. A successful activation holds the
 * shader's lock until the deactivation, so uniforms are set before the activation or by another
 * thread that has to wait. The tests share one GL context state and the two global noise textures,
 * so they compare against a baseline or put bindings back where an earlier test could matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/heap/ZemHeap.h"
#include "tests/support/GlCallCounts.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QuadDrawing.h"
#include "tests/support/ShaderTestSupport.h"
#include "type/ZemShader.h"
#include "type/ZemShaderShaders.h"
#include "type/ZemTime.h"
#include "type/list/ZemList.h"

namespace {

// Goes in front of each body given to makeShader. GLSL wants #version before anything else, so a
// body carries neither a version line of its own nor a second declaration of this varying.
const char *const kVaryings = "#version 120\nvarying vec4 fragmentTextureCoordinate;\n";

// Adds a program for individual triangles alone, with null for the vertex and geometry sources.
// FailsWithoutAProgramAndKeepsNoLock relies on the other methods having none. The name goes last
// as a comment, so shaders with one body still differ in source text, as "buffers" and "resolve"
// do with kBufferBody; a line break in the name would turn its rest into code.
HeldShader makeShader(const std::string &name, const std::string &body) {
  HeldShader shader = holdShader(ZemShader_make(name.c_str()));
  const std::string source = kVaryings + body + "\n// " + name;
  ZemShader_addSource(shader.get(), ZemMesh_IndividualTriangles, nullptr, nullptr, source.c_str());
  return shader;
}

// A framebuffer object drawing into a texture of its own (colour and, when
// asked, a depth renderbuffer), bound with its viewport while it lives.
// Inside a perform block.
class Target {
 public:
  // Leaves the new framebuffer bound for both drawing and reading, which is how an activation
  // inside the block finds it as the source of its colour and depth copies.
  Target(GLsizei width, GLsizei height, bool withDepth = false) {
    texture = makeTexture(GL_TEXTURE_2D, width, height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (withDepth) {
      glGenRenderbuffers(1, &depth);
      glBindRenderbuffer(GL_RENDERBUFFER, depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    // Binding a framebuffer doesn't change the viewport, so it has to be set to the new size here.
    // The destructor doesn't put the earlier one back.
    glViewport(0, 0, width, height);
  }
  // Goes back to framebuffer 0, not to the one bound before, so two targets must not be nested. It
  // needs the context current, so a target has to end inside its perform block.
  ~Target() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &texture);
  }
  // The zeros matter: without a depth buffer, depth stays 0, and glDeleteRenderbuffers ignores
  // that name.
  GLuint texture = 0, framebuffer = 0, depth = 0;
};

// A binding query answers for the active unit only, so the unit is switched for the query and then
// put back. Without that, the check that an activation leaves GL_TEXTURE0 active would see this
// function's last unit instead.
GLint boundOn(GLenum unit, GLenum binding) {
  GLint active = 0, bound = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(unit);
  glGetIntegerv(binding, &bound);
  glActiveTexture(GLenum(active));
  return bound;
}

// GL writes as many floats as the uniform has, whatever count says, so the buffer has room for the
// largest this version has, a mat4 with 16. A name the program lacks has location -1: GL then
// writes nothing and raises an error, and the -99 shows up in the comparison. An element of an
// array is asked for by its index, as in "weights[2]".
std::vector<float> uniformFloats(GLuint program, const char *name, size_t count) {
  std::vector<float> values(16, -99);
  glGetUniformfv(program, glGetUniformLocation(program, name), values.data());
  values.resize(count);
  return values;
}

// Reads samplers and booleans too. The start value of -99 keeps a missing uniform from passing for
// unit 0 or false.
GLint uniformInteger(GLuint program, const char *name) {
  GLint value = -99;
  glGetUniformiv(program, glGetUniformLocation(program, name), &value);
  return value;
}

// Images take units in the order they were set, and the noise texture comes after them. A has no
// image but still uses up unit 0, so B gets 1, C gets 2 and perlinTexture 3.
TEST(ShaderActivation, GivesImagesUnitsInOrderWithTheirCompanions) {
  // The body adds up every uniform it declares because the linker may drop an unused one, whose
  // location would then be -1.
  HeldShader shader = makeShader(
      "units",
      "uniform sampler2D A; uniform sampler2DRect B; uniform sampler2D C; uniform sampler2D perlinTexture;\n"
      "uniform vec4 _B_imgRect; uniform vec2 _B_imgSize; uniform int _B_flip;\n"
      "uniform vec4 _C_imgRect; uniform vec2 _C_imgSize; uniform int _C_flip;\n"
      "void main() { vec2 t = fragmentTextureCoordinate.xy; gl_FragColor = texture2D(A, t) + texture2DRect(B, t) + "
      "texture2D(C, t) + texture2D(perlinTexture, t) + _B_imgRect + _C_imgRect + vec4(_B_imgSize + _C_imgSize, "
      "float(_B_flip + _C_flip), 0.0); }");
  HeldImage rectangle = rectangleImage(640, 480), flat = bgraImage(640, 480, nullptr);
  ZemShader_setUniform_ZemImage(shader.get(), "A", nullptr);
  ZemShader_setUniform_ZemImage(shader.get(), "B", rectangle.get());
  ZemShader_setUniform_ZemImage(shader.get(), "C", flat.get());
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemGlProgram program{};
    // ASSERT returns from the lambda only, so whatever follows the perform block still runs after
    // a failure.
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    const GLuint p = program.programName;
    EXPECT_EQ(uniformInteger(p, "A"), 0);
    EXPECT_EQ(uniformInteger(p, "B"), 1);
    EXPECT_EQ(uniformInteger(p, "C"), 2);
    EXPECT_EQ(uniformInteger(p, "perlinTexture"), 3);
    // Neither target of unit 0 has a texture, so an image set to null leaves nothing from earlier
    // work to be sampled.
    EXPECT_EQ(boundOn(GL_TEXTURE0, GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(boundOn(GL_TEXTURE0, GL_TEXTURE_BINDING_RECTANGLE_ARB), 0);
    EXPECT_EQ(boundOn(GL_TEXTURE1, GL_TEXTURE_BINDING_RECTANGLE_ARB), GLint(rectangle->glTextureName));
    EXPECT_EQ(boundOn(GL_TEXTURE2, GL_TEXTURE_BINDING_2D), GLint(flat->glTextureName));
    EXPECT_EQ(boundOn(GL_TEXTURE3, GL_TEXTURE_BINDING_2D), GLint(ZemShader_perlinTexture));
    // Rectangle textures are addressed in pixels, so the image rectangle is 640 by 480.
    EXPECT_EQ(uniformFloats(p, "_B_imgRect", 4), (std::vector<float>{0, 0, 640, 480}));
    EXPECT_EQ(uniformFloats(p, "_B_imgSize", 2), (std::vector<float>{640, 480}));
    // A 2D texture is addressed from 0 to 1, so the same image area is the unit square, while the
    // size uniform still counts pixels.
    EXPECT_EQ(uniformFloats(p, "_C_imgRect", 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(uniformFloats(p, "_C_imgSize", 2), (std::vector<float>{640, 480}));
    EXPECT_EQ(uniformInteger(p, "_B_flip"), 0);
    EXPECT_EQ(uniformInteger(p, "_C_flip"), 0);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Code that binds a texture without choosing a unit expects unit 0, so the activation has to
    // return there after filling units 1 to 3.
    EXPECT_EQ(active, GL_TEXTURE0);

    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    EXPECT_EQ(boundOn(GL_TEXTURE1, GL_TEXTURE_BINDING_RECTANGLE_ARB), 0);
    EXPECT_EQ(boundOn(GL_TEXTURE2, GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(boundOn(GL_TEXTURE3, GL_TEXTURE_BINDING_2D), 0);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), p);  // the program stays current
  });
}

// The frame index is the number of activations before this one: 0, then 1, with a frameCount of 2
// at the end.
TEST(ShaderActivation, CountsFramesAndTime) {
  HeldShader shader = makeShader("frames",
                                 "uniform float TIMEDELTA; uniform vec4 DATE; uniform int FRAMEINDEX;\n"
                                 "void main() { gl_FragColor = vec4(TIMEDELTA, float(FRAMEINDEX), 0.0, 1.0) + DATE; }");
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemGlProgram program{};
    // The clock is read on both sides of the activation, so the time it used must lie between the
    // two readings. The factors 0.999 and 1.001 leave room for rounding to float.
    const double before = ZemLogGetElapsedTime();
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    const double after = ZemLogGetElapsedTime();
    const GLuint p = program.programName;
    EXPECT_EQ(uniformInteger(p, "FRAMEINDEX"), 0);
    // The first delta is the whole elapsed time.
    EXPECT_GE(uniformFloats(p, "TIMEDELTA", 1)[0], float(before) * 0.999f);
    EXPECT_LE(uniformFloats(p, "TIMEDELTA", 1)[0], float(after) * 1.001f);
    const std::vector<float> date = uniformFloats(p, "DATE", 4);
    ZemInteger year = 0, month = 0;
    ZemTime_getComponents(ZemTime_getCurrent(), &year, nullptr, &month, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    // One year of tolerance covers a year that changes between the activation and the reading
    // above.
    EXPECT_NEAR(date[0], float(year), 1);
    // The month counts from 1, not from 0.
    EXPECT_GE(date[1], 1);
    EXPECT_LE(date[1], 12);
    EXPECT_GE(date[2], 1);
    EXPECT_LE(date[2], 31);
    EXPECT_GE(date[3], 0);
    // The fourth component is the second of the day. The bound lies above 86400 because a float
    // near there moves in steps of 1/128, so 86399.999 is rounded up to 86400.
    EXPECT_LT(date[3], 86401);
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);

    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    const double second = ZemLogGetElapsedTime();
    EXPECT_EQ(uniformInteger(p, "FRAMEINDEX"), 1);
    EXPECT_GE(uniformFloats(p, "TIMEDELTA", 1)[0], 0.0f);
    // The second delta runs from the first activation to the second. Both lie between before and
    // second, so that span is an upper limit however slow the machine is.
    EXPECT_LE(uniformFloats(p, "TIMEDELTA", 1)[0], float(second - before) + 0.001f);
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
  });
  EXPECT_EQ(shader->frameCount, 2u);
}

// An activation skips glUseProgram when its program is already current in the context, which works
// because the deactivation leaves the program in place. The reset has to clear both GL's current
// program and that knowledge, or the next activation would draw with program 0.
TEST(ShaderActivation, MakesItsProgramCurrentOncePerContext) {
  HeldShader shader = makeShader("current", "void main() { gl_FragColor = fragmentTextureCoordinate; }");
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemGlProgram program{};
    // The counter keeps running across tests, so only differences from this reading are compared.
    const long uses = glCallCounts().useProgram;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
      ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    }
    EXPECT_EQ(glCallCounts().useProgram - uses, 1);
    ZemShader_resetContext(context);
    // Starts at -1 so that a query that writes nothing can't pass for program 0.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    EXPECT_EQ(glCallCounts().useProgram - uses, 3);  // the reset's glUseProgram(0), then the activation's
  });
}

// Reads a 256 x 256 noise texture as BGRA bytes.
std::vector<Bgra> noiseTexels(GLuint texture) { return readTexture(GL_TEXTURE_2D, texture, 256, 256); }

// The texture names are globals shared by all shaders, so an earlier test may have made them
// already. What is checked is that a further activation keeps the names, and that the texels match
// the tables.
TEST(ShaderActivation, MakesTheNoiseTexturesOnceFromTheirTables) {
  HeldShader shader = makeShader("noise",
                                 "uniform sampler2D perlinTexture; uniform sampler2D gradTexture;\n"
                                 "void main() { vec2 t = fragmentTextureCoordinate.xy; gl_FragColor = "
                                 "texture2D(perlinTexture, t) + texture2D(gradTexture, t); }");
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemGlProgram program{};
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    const GLuint perlin = ZemShader_perlinTexture, grad = ZemShader_gradTexture;
    ASSERT_NE(perlin, 0u);
    ASSERT_NE(grad, 0u);
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    EXPECT_EQ(ZemShader_perlinTexture, perlin);
    EXPECT_EQ(ZemShader_gradTexture, grad);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, perlin, GL_TEXTURE_WIDTH), 256);
    // Alpha holds a permutation value that serves as an index. Blending two neighbours would give
    // an index that belongs to neither, so filtering has to be nearest.
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, perlin, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(GL_TEXTURE_2D, grad, GL_TEXTURE_MAG_FILTER), GL_NEAREST);

    const std::vector<Bgra> perlinTexels = noiseTexels(perlin), gradTexels = noiseTexels(grad);
    // Row 0 starts its permutation at P[0] = 151: column 105 reads P[0] and
    // column 106 P[1] = 160. G3[151 % 16] = (-1, 0, -1), G3[160 % 16] = (0, 1, 1);
    // G4[151 % 32] = (-1, -1, 0, -1), G4[160 % 32] = (0, 1, 1, 1).
    EXPECT_EQ(perlinTexels[105], (Bgra{0, 64, 0, 151}));
    // A gradient component c is stored as (c + 1) * 64, so -1, 0 and 1 become 0, 64 and 128. Bgra
    // lists blue first, so (0, 1, 1) reads 128, 128, 64, followed by the permutation value 160.
    // The column follows from the wrap at 256: 105 + 151 = 256 is index 0, and column 106 is index
    // 1.
    EXPECT_EQ(perlinTexels[106], (Bgra{128, 128, 64, 160}));
    // Here alpha holds the fourth gradient component and not the permutation value: (-1, -1, 0,
    // -1) becomes red 0, green 0, blue 64 and alpha 0.
    EXPECT_EQ(gradTexels[105], (Bgra{64, 0, 0, 0}));
    EXPECT_EQ(gradTexels[106], (Bgra{128, 128, 64, 128}));
    for (int row : {0, 1, 200, 255}) {
      // A new set for each row: 256 columns giving 256 different bytes means that each value from
      // 0 to 255 occurs exactly once.
      std::set<int> values;
      for (int column = 0; column < 256; ++column) {
        const Bgra perlinTexel = perlinTexels[size_t(row) * 256 + column];
        const Bgra gradTexel = gradTexels[size_t(row) * 256 + column];
        values.insert(perlinTexel.a);
        // Every gradient has exactly one zero component (64), the others ±1 (0 or 128).
        int perlinZeros = 0, gradZeros = 0;
        // Alpha is left out, since the permutation value there may be 64 itself.
        for (uint8_t byte : {perlinTexel.r, perlinTexel.g, perlinTexel.b}) perlinZeros += byte == 64;
        for (uint8_t byte : {gradTexel.r, gradTexel.g, gradTexel.b, gradTexel.a}) gradZeros += byte == 64;
        EXPECT_EQ(perlinZeros, 1);
        EXPECT_EQ(gradZeros, 1);
      }
      EXPECT_EQ(values.size(), 256u) << "row " << row << " holds a permutation";
    }
  });
}

// The activation fills these two samplers with copies of the bound framebuffer when no uniform of
// the same name has been set.
const char *const kBufferBody =
    "uniform sampler2D colorBuffer; uniform sampler2D depthBuffer;\n"
    "void main() { vec2 t = fragmentTextureCoordinate.xy; gl_FragColor = texture2D(colorBuffer, t) + "
    "texture2D(depthBuffer, t); }";

// The copies live only from the activation to the deactivation. The target is cleared to known
// values first, so both copies can be compared with them.
TEST(ShaderActivation, CopiesTheColourAndDepthOfTheFramebuffer) {
  HeldShader shader = makeShader("buffers", kBufferBody);
  ZemGlContext_perform([&](CGLContextObj context) {
    Target target(64, 48, true);
    glClearColor(1, 0.5f, 0, 1);
    glClearDepth(0.25);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Taken after the shader and the target exist, so that the equal count at the end means the
    // deactivation released all that the activation made.
    const size_t live = ZemHeap_getLiveCount();
    ZemGlProgram program{};
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    // These are plain pointers to images the shader gives up in its deactivation, so they must not
    // be used after it.
    ZemImage colour = shader->colorBufferImage, depth = shader->depthBufferImage;
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(colour->glInternalFormat, GLuint(GL_RGBA));
    EXPECT_EQ(depth->glInternalFormat, GLuint(GL_DEPTH_COMPONENT16));
    EXPECT_EQ(colour->pixelsWide, 64u);
    EXPECT_EQ(depth->pixelsHigh, 48u);
    EXPECT_EQ(uniformInteger(program.programName, "colorBuffer"), 0);
    EXPECT_EQ(uniformInteger(program.programName, "depthBuffer"), 1);
    EXPECT_EQ(boundOn(GL_TEXTURE0, GL_TEXTURE_BINDING_2D), GLint(colour->glTextureName));
    const std::vector<Bgra> pixels = readTexture(GL_TEXTURE_2D, colour->glTextureName, 64, 48);
    // The clear colour is red 1, green 0.5, blue 0. 0.5 * 255 = 127.5 is stored as 128, and blue
    // comes first. The first and the last pixel together show that the copy spans the whole 64 by
    // 48.
    EXPECT_EQ(pixels[0], (Bgra{0, 128, 255, 255}));
    EXPECT_EQ(pixels.back(), (Bgra{0, 128, 255, 255}));
    std::vector<float> depths(64 * 48);
    // This takes the place of the colour copy on unit 0, which is still the active unit. Nothing
    // is drawn afterwards, so the sampler no longer needs it.
    glBindTexture(GL_TEXTURE_2D, depth->glTextureName);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // A 16-bit depth moves in steps of 1/65535, about 0.000015, so 0.25 comes back well within the
    // tolerance.
    EXPECT_NEAR(depths[0], 0.25f, 0.001f);
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    EXPECT_EQ(shader->colorBufferImage, nullptr);
    EXPECT_EQ(shader->depthBufferImage, nullptr);
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
  });
}

// GL refuses to copy from a multisampled framebuffer into a texture, so the activation has to
// resolve the samples into a single-sampled buffer first.
TEST(ShaderActivation, ResolvesAMultisampledFramebuffer) {
  HeldShader shader = makeShader("resolve", kBufferBody);
  ZemGlContext_perform([&](CGLContextObj context) {
    GLuint framebuffer = 0, colour = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 32, 16);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint samples = 0;
    // Makes sure the framebuffer really is multisampled. With 0 here the plain copy would do, and
    // the test would say nothing about resolving.
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    ASSERT_EQ(samples, 1);
    glViewport(0, 0, 32, 16);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ZemGlProgram program{};
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    ASSERT_NE(shader->colorBufferImage, nullptr);
    const std::vector<Bgra> pixels = readTexture(GL_TEXTURE_2D, shader->colorBufferImage->glTextureName, 32, 16);
    EXPECT_EQ(pixels[0], (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(pixels.back(), (Bgra{255, 0, 0, 255}));
    GLint draw = 0, read = 0;
    // A resolve needs different framebuffers bound for drawing and for reading, so both bindings
    // are checked: each must be the caller's again, or the draw that follows would go elsewhere.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(GLuint(draw), framebuffer);
    EXPECT_EQ(GLuint(read), framebuffer);
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
  });
}

// A uniform set under the name "colorBuffer" wins over the automatic copy, even with a null image.
// It takes unit 0 as an ordinary image, and the depth copy, which is still made, follows on unit
// 1.
TEST(ShaderActivation, MakesNoColourCopyForAnImageCalledColorBuffer) {
  HeldShader shader = makeShader("own colour buffer", kBufferBody);
  ZemShader_setUniform_ZemImage(shader.get(), "colorBuffer", nullptr);
  ZemGlContext_perform([&](CGLContextObj context) {
    Target target(16, 16, true);
    ZemGlProgram program{};
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    EXPECT_EQ(shader->colorBufferImage, nullptr);
    EXPECT_NE(shader->depthBufferImage, nullptr);
    EXPECT_EQ(uniformInteger(program.programName, "colorBuffer"), 0);
    EXPECT_EQ(uniformInteger(program.programName, "depthBuffer"), 1);
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
  });
}

// Covers lists, single values and a matrix in one activation, including an empty list and a value
// with no matching uniform.
TEST(ShaderActivation, UploadsListsAndValues) {
  HeldShader shader = makeShader(
      "values",
      "uniform float weights[3]; uniform vec2 points[2]; uniform vec4 colors[1]; uniform int flags[2]; "
      "uniform float none[2]; uniform bool on; uniform float gain; uniform vec4 tint; uniform mat2 m;\n"
      "void main() { gl_FragColor = vec4(weights[0] + weights[2] + points[1].y + none[1] + float(flags[1]) + gain "
      "+ m[1][0], 0.0, float(on), 1.0) + colors[0] + tint; }");
  ZemList_ZemReal weights = ZemListCreate_ZemReal();
  for (double weight : {0.5, 0.25, 0.125}) ZemListAppendValue_ZemReal(weights, weight);
  ZemList_ZemPoint2d points = ZemListCreate_ZemPoint2d();
  ZemListAppendValue_ZemPoint2d(points, ZemPoint2d_make(1, 2));
  ZemListAppendValue_ZemPoint2d(points, ZemPoint2d_make(3, 4));
  ZemList_ZemColor colors = ZemListCreate_ZemColor();
  ZemListAppendValue_ZemColor(colors, ZemColor_makeWithRGBA(1, 1, 1, 0.5));
  ZemList_ZemBoolean flags = ZemListCreate_ZemBoolean();
  ZemListAppendValue_ZemBoolean(flags, 1);
  ZemListAppendValue_ZemBoolean(flags, 0x100000001ull);  // the low 32 bits count
  // Zeroed memory from the heap, because free is registered as its release function below.
  float *matrix = static_cast<float *>(calloc(4, sizeof(float)));
  // Matrices are stored by columns, so m[1][0], column 1 and row 0, is element 1 * 2 + 0 = 2.
  matrix[2] = 7;
  ZemRegister(matrix, free);
  ZemShader_setUniform_ZemList_ZemReal(shader.get(), "weights", weights);
  ZemShader_setUniform_ZemList_ZemPoint2d(shader.get(), "points", points);
  ZemShader_setUniform_ZemList_ZemColor(shader.get(), "colors", colors);
  ZemShader_setUniform_ZemList_ZemBoolean(shader.get(), "flags", flags);
  // The shader declares two elements but the list has none. The upload must manage that without a
  // GL error, which is checked below.
  ZemShader_setUniform_ZemList_ZemReal(shader.get(), "none", ZemListCreate_ZemReal());
  ZemShader_setUniform_ZemBoolean(shader.get(), "on", 1);
  ZemShader_setUniform_ZemReal(shader.get(), "gain", 2.5);
  ZemShader_setUniform_ZemColor(shader.get(), "tint", ZemColor_makeWithRGBA(1, 0.5, 0, 0.5));
  ZemShader_setUniform_mat2(shader.get(), "m", matrix);
  ZemShader_setUniform_ZemReal(shader.get(), "unused", 1);
  ZemGlContext_perform([&](CGLContextObj context) {
    LogCapture log;
    ZemGlProgram program{};
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    const GLuint p = program.programName;
    // Asked before the uniforms are read, because reading a name the program lacks raises an error
    // of its own.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The last element is read, since the first alone wouldn't show that the whole list was
    // uploaded.
    EXPECT_EQ(uniformFloats(p, "weights[2]", 1)[0], 0.125f);
    EXPECT_EQ(uniformFloats(p, "points[1]", 2), (std::vector<float>{3, 4}));
    // Colours go up with their alpha multiplied in: (1, 1, 1, 0.5) becomes 0.5 throughout, and the
    // tint (1, 0.5, 0, 0.5) below becomes (0.5, 0.25, 0, 0.5).
    EXPECT_EQ(uniformFloats(p, "colors[0]", 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(uniformInteger(p, "flags[1]"), 1);
    EXPECT_EQ(uniformInteger(p, "on"), 1);
    EXPECT_EQ(uniformFloats(p, "gain", 1)[0], 2.5f);
    EXPECT_EQ(uniformFloats(p, "tint", 4), (std::vector<float>{0.5f, 0.25f, 0, 0.5f}));
    EXPECT_EQ(uniformFloats(p, "m", 4), (std::vector<float>{0, 0, 7, 0}));
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    EXPECT_TRUE(log.lines().empty());  // a value the program lacks is told only when debugging
  });
}

TEST(ShaderActivation, FailsWithoutAProgramAndKeepsNoLock) {
  HeldShader shader = makeShader("no lines", "void main() { gl_FragColor = vec4(1.0); }");
  ZemGlContext_perform([&](CGLContextObj context) {
    LogCapture log;
    // The 7 is a marker: a failed activation must leave the caller's program untouched.
    ZemGlProgram program{7, nullptr};
    EXPECT_FALSE(ZemShader_activate(shader.get(), ZemMesh_LineStrip, context, &program));
    // A method without a name appears in the message as its number.
    EXPECT_FALSE(ZemShader_activate(shader.get(), ZemMesh_ElementAssemblyMethod(9), context, &program));
    EXPECT_FALSE(ZemShader_activate(nullptr, ZemMesh_IndividualTriangles, context, &program));
    EXPECT_EQ(program.programName, 7u);
    EXPECT_TRUE(log.contains("Error: 'no lines' doesn't have a program for inputPrimitiveMode 'lineStrip'."));
    EXPECT_TRUE(log.contains("Error: 'no lines' doesn't have a program for inputPrimitiveMode '9'."));
  });
  ZemShader_setUniform_ZemReal(shader.get(), "free", 1);  // would wait for ever on a kept lock
}

// A signal without a matching wait would raise the semaphore to 2 and let two threads in at once,
// so a stray deactivation may only report the mistake.
TEST(ShaderActivation, DeactivationWithoutActivationLeavesTheLockAlone) {
  HeldShader shader = makeShader("not active", "void main() { gl_FragColor = vec4(1.0); }");
  LogCapture log;
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
    ZemShader_deactivate(nullptr, ZemMesh_IndividualTriangles, context);
  });
  EXPECT_TRUE(log.contains("Error: 'not active' is deactivated without being active."));
  // With DISPATCH_TIME_NOW a wait doesn't block: it returns 0 if it took the lock and something
  // else if it timed out. One success followed by one failure shows that the count was exactly 1.
  EXPECT_EQ(dispatch_semaphore_wait(shader->lock, DISPATCH_TIME_NOW), 0);
  EXPECT_NE(dispatch_semaphore_wait(shader->lock, DISPATCH_TIME_NOW), 0);  // still a binary lock
  // Makes up for the one wait that succeeded, so the shader is released with its lock free.
  dispatch_semaphore_signal(shader->lock);
}

TEST(ShaderActivation, DeactivationUndoesWhatTheActivationDidWhateverItsMethod) {
  // The deactivation needs no program: told a method without one, it still
  // unbinds the activation's textures and gives the lock back.
  HeldShader shader = makeShader("any method", "uniform sampler2D image; void main() { gl_FragColor = "
                                               "texture2D(image, fragmentTextureCoordinate.xy); }");
  HeldImage image = bgraImage(4, 4, nullptr);
  ZemShader_setUniform_ZemImage(shader.get(), "image", image.get());
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemGlProgram program{};
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    EXPECT_EQ(boundOn(GL_TEXTURE0, GL_TEXTURE_BINDING_2D), GLint(image->glTextureName));
    ZemShader_deactivate(shader.get(), ZemMesh_LineStrip, context);
    EXPECT_EQ(boundOn(GL_TEXTURE0, GL_TEXTURE_BINDING_2D), 0);
  });
  ZemShader_setUniform_ZemReal(shader.get(), "free", 1);  // would wait for ever on a kept lock
}

TEST(ShaderActivation, HoldsTheShaderUntilItsDeactivation) {
  HeldShader shader = makeShader("held", "uniform float gain; void main() { gl_FragColor = vec4(gain); }");
  // The flag, the thread and the shader are declared outside the perform block because the thread
  // uses them by reference until the join.
  std::atomic<bool> set{false};
  std::thread setter;
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemGlProgram program{};
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_IndividualTriangles, context, &program));
    setter = std::thread([&] {
      ZemShader_setUniform_ZemReal(shader.get(), "gain", 2);
      set = true;
    });
    // Gives the setter time to reach the lock. It can't get past it before the deactivation, so a
    // thread that starts late doesn't make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(set.load());
    ZemShader_deactivate(shader.get(), ZemMesh_IndividualTriangles, context);
  });
  // The join has to come after the deactivation. Inside the activation it would wait for a setter
  // that is itself waiting for this thread's lock.
  setter.join();
  EXPECT_TRUE(set.load());
}

TEST(ShaderActivation, DrawsPointsThroughAGeometryStage) {
  // Each point becomes a square of two triangles, 0.5 on a side: the
  // geometry stage as this system writes one, GLSL 1.50 after "#version 120".
  HeldShader shader = holdShader(ZemShader_make("points"));
  // The sources go in as vertex, geometry and fragment stage. The vertex stage hands its position
  // on in a varying, which the geometry stage receives as an array with one entry per vertex of
  // the input primitive, so one for a point.
  ZemShader_addSource(shader.get(), ZemMesh_Points,
                      "#version 120\nattribute vec4 position; varying vec4 positionForGeometry; void main() { "
                      "positionForGeometry = position; gl_Position = position; }",
                      "#version 120\nin vec4 positionForGeometry[]; out vec4 fragmentTextureCoordinate;\n"
                      "void corner(vec2 offset) { gl_Position = positionForGeometry[0] + vec4(offset, 0.0, 0.0); "
                      "fragmentTextureCoordinate = vec4(offset + 0.5, 0.0, 1.0); EmitVertex(); }\n"
                      "void main() { corner(vec2(-0.25, -0.25)); corner(vec2(0.25, -0.25)); corner(vec2(-0.25, "
                      "0.25)); corner(vec2(0.25, 0.25)); EndPrimitive(); }",
                      "#version 120\nvarying vec4 fragmentTextureCoordinate; void main() { gl_FragColor = vec4(1.0); }");
  // A strip of n vertices makes n - 2 triangles, so the four corners make 2. The count is set
  // before the upload that builds the program.
  ZemShader_setExpectedOutputPrimitiveCount(shader.get(), ZemMesh_Points, 2);
  ZemGlContext_perform([&](CGLContextObj context) {
    ZemShaderIssues issues;
    // Uploading on its own first gives the list of issues, so a failed compilation shows its
    // message; the activation returns only a boolean.
    ASSERT_TRUE(ZemShader_upload(shader.get(), ZemMesh_Points, context, &issues))
        << (issues.getIssues().empty() ? "" : issues.getIssues()[0].message);
    Target target(16, 16);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ZemGlProgram program{};
    ASSERT_TRUE(ZemShader_activate(shader.get(), ZemMesh_Points, context, &program));
    const float point[] = {0, 0, 0, 1};
    GLuint vertexArray = 0, buffer = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(point), point, GL_STATIC_DRAW);
    // Attribute 0 feeds position, the one attribute of the vertex stage.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_POINTS, 0, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
    ZemShader_deactivate(shader.get(), ZemMesh_Points, context);
    // The square spans the middle quarter of each side: pixels 6 to 9.
    const std::vector<Bgra> pixels = readTexture(GL_TEXTURE_2D, target.texture, 16, 16);
    // Texels are indexed as row * 16 + column. An edge at -0.25 lands on (-0.25 + 1) / 2 * 16 = 6
    // and one at 0.25 on 10, so 6 is the first pixel covered and 9 the last.
    EXPECT_EQ(pixels[7 * 16 + 7], (Bgra{255, 255, 255, 255}));
    // Row 9, column 6 is a corner of the square. The two checks below take row 5 and column 10,
    // each one pixel outside.
    EXPECT_EQ(pixels[9 * 16 + 6], (Bgra{255, 255, 255, 255}));
    EXPECT_EQ(pixels[5 * 16 + 7], (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(pixels[7 * 16 + 10], (Bgra{0, 0, 0, 0}));
  });
}

// Three branches draw with shaders of their own and the shared default shader
// on the shared context while another thread keeps setting their uniforms:
// the frame road's use, with the perform taken before a shader's lock.
TEST(ShaderActivation, ServesThreadsThatDrawAndSetTogether) {
  std::vector<HeldShader> shaders;
  for (int i = 0; i < 3; ++i)
    shaders.push_back(makeShader("branch " + std::to_string(i),
                                 "uniform float gain; uniform sampler2D image; void main() { gl_FragColor = "
                                 "texture2D(image, fragmentTextureCoordinate.xy) * gain; }"));
  HeldImage image = bgraImage(8, 8, nullptr);
  // The images are set before any thread starts, so each draw already has one.
  for (HeldShader &shader : shaders) ZemShader_setUniform_ZemImage(shader.get(), "image", image.get());
  std::atomic<bool> drawing{true};
  std::atomic<int> draws{0};
  std::thread setter([&] {
    // Runs without a perform, so it competes for the shader locks alone. The gain goes round 0, 1
    // and 2 and has no effect on the count checked at the end.
    for (int i = 0; drawing; ++i)
      for (HeldShader &shader : shaders) ZemShader_setUniform_ZemReal(shader.get(), "gain", i % 3);
  });
  std::vector<std::thread> branches;
  for (int b = 0; b < 3; ++b) {
    // b is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them.
    branches.emplace_back([&, b] {
      for (int frame = 0; frame < 10; ++frame) {
        ZemGlContext_perform([&](CGLContextObj context) {
          Target target(8, 8);
          // The default shader is the one all three threads have in common, while the first is
          // drawn with by this branch only.
          for (ZemShader shader : {shaders[size_t(b)].get(), ZemShader_makeDefaultShader()}) {
            ZemGlProgram program{};
            // A failed activation holds no lock, so there is nothing to deactivate. It shows up as
            // a missing draw in the final count.
            if (!ZemShader_activate(shader, ZemMesh_IndividualTriangles, context, &program)) continue;
            drawQuad(program.programName, 8, 8);
            ZemShader_deactivate(shader, ZemMesh_IndividualTriangles, context);
            ++draws;
          }
        });
      }
    });
  }
  // The order matters: the setter keeps running until all branches are done, and only the cleared
  // flag lets it leave its loop. Joining it first would wait for ever.
  for (std::thread &branch : branches) branch.join();
  drawing = false;
  setter.join();
  // 3 branches * 10 frames * 2 shaders = 60, so every activation succeeded.
  EXPECT_EQ(draws.load(), 60);
}

}  // namespace
