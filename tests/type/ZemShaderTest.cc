/*
 * Checks the life of a shader: sources are stored into one of three programs (points, lines,
 * triangles), an upload builds the chosen program on demand, and later uploads reuse it. Programs
 * come from a pool keyed by the source text, so shaders with equal text share a GL program, and
 * the GL call counters show when nothing was compiled. Uploads run inside ZemGlContext_perform. An
 * image set as a uniform can change the text that is compiled, and so the program, while the
 * stored source stays as it was.
 */
#include "type/ZemShader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/heap/ZemHeap.h"
#include "tests/support/GlCallCounts.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShaderTestSupport.h"

namespace {

// The exact text a program gets when no vertex source is given, compared byte for byte below. A
// change to the library's default must be repeated here, line break included.
const char *const kDefaultVertex =
    "#version 120\n"
    "include(ZemGlslProjection) uniform mat4 modelviewMatrix; attribute vec4 position; attribute vec4 "
    "textureCoordinate; varying vec4 fragmentTextureCoordinate; void main() { fragmentTextureCoordinate = "
    "textureCoordinate; gl_Position = ZemGlsl_projectPosition(modelviewMatrix * position); }";

// A fragment stage of its own per tag, so that the pool's caches hold nothing
// of another test's.
std::string fragment(const std::string &tag) {
  // The tag ends up in a trailing GLSL comment: it changes the text, and so the key in the pool,
  // but not what the shader draws. Equal tags give equal text, which the twin shader below relies
  // on.
  return "#version 120\nvarying vec4 fragmentTextureCoordinate; void main() { gl_FragColor = "
         "fragmentTextureCoordinate; } // " +
         tag;
}

// Returns what the upload returned. Leaving out issues passes null, for tests that need only
// success or failure.
bool upload(ZemShader shader, ZemMesh_ElementAssemblyMethod method, ZemShaderIssues *issues = nullptr) {
  bool uploaded = false;
  ZemGlContext_perform([&](CGLContextObj context) { uploaded = ZemShader_upload(shader, method, context, issues); });
  return uploaded;
}

// Each draw method is served by the triangle, line or point program. Storing sources, uploading
// and the output counts go through the same folding, so any method of a group reaches the same
// program.
TEST(Shader, FoldsTheSixMethodsOntoThreePrograms) {
  struct Case {
    uint32_t method, expanded;
  };
  // Methods 0 to 2 fold onto triangles and 3 and 4 onto lines. Everything from 5 up, unknown
  // numbers included, lands on points, so no value is left without a program kind.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 3}, {4, 3}, {5, 5}, {6, 5}, {0xFFFFFFFFu, 5}};
  for (const Case &c : cases)
    EXPECT_EQ(ZemMesh_getExpandedPrimitiveMode(ZemMesh_ElementAssemblyMethod(c.method)), c.expanded) << c.method;

  HeldShader shader = holdShader(ZemShader_make("methods"));
  // Stored through the fan method on purpose: the three triangle methods must all find it
  // afterwards.
  ZemShader_addSource(shader.get(), ZemMesh_TriangleFan, nullptr, nullptr, fragment("methods").c_str());
  // Indexed by method number. Lines and points have no sources yet, so 3 to 6 must fail instead of
  // borrowing the triangle program.
  const bool withTriangles[] = {true, true, true, false, false, false, false};
  for (uint32_t method = 0; method <= 6; ++method)
    EXPECT_EQ(upload(shader.get(), ZemMesh_ElementAssemblyMethod(method)), withTriangles[method]) << method;
  ZemShader_addSource(shader.get(), ZemMesh_Points, nullptr, nullptr, fragment("methods").c_str());
  EXPECT_TRUE(upload(shader.get(), ZemMesh_Points));
  // 77 is no named method but folds onto points, so it succeeds now that the point program has
  // sources.
  EXPECT_TRUE(upload(shader.get(), ZemMesh_ElementAssemblyMethod(77)));
  EXPECT_FALSE(upload(shader.get(), ZemMesh_LineStrip));
  // Two slots of one shader with the same sources get the same GL name, because the pool goes by
  // text and not by slot.
  EXPECT_EQ(shader->pointProgram.program.programName, shader->triangleProgram.program.programName);
}

TEST(Shader, IsMadeEmptyAndNamed) {
  HeldShader unnamed = holdShader(ZemShader_make(nullptr));
  // A null name becomes an empty string, so the name can be read without a null check.
  EXPECT_STREQ(unnamed->name, "");
  HeldShader shader = holdShader(ZemShader_make("a name"));
  EXPECT_STREQ(shader->name, "a name");
  for (const ZemShaderProgram *program : {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram}) {
    EXPECT_EQ(program->vertexSource, nullptr);
    // One output primitive for each input is the starting value, which holds for a shader without
    // a geometry stage that adds any.
    EXPECT_EQ(program->expectedOutputPrimitiveCount, 1u);
    EXPECT_EQ(program->program.programName, 0u);
  }
  EXPECT_EQ(shader->uniformCount, 0u);
  EXPECT_EQ(shader->shapeScale, 1.0f);
  // Having no built fragment stage is what counts as transform feedback, so a new, empty shader
  // already answers true. A null shader answers false.
  EXPECT_TRUE(ZemShader_isTransformFeedback(shader.get()));
  EXPECT_FALSE(ZemShader_isTransformFeedback(nullptr));
}

TEST(Shader, StoresTheDefaultVertexSourceAndOnlyGivenStages) {
  HeldShader shader = holdShader(ZemShader_make("sources"));
  // Empty strings count as not given: the vertex source falls back to the default and the geometry
  // source stays null.
  ZemShader_addSource(shader.get(), ZemMesh_IndividualTriangles, "", "", fragment("sources").c_str());
  EXPECT_STREQ(shader->triangleProgram.vertexSource, kDefaultVertex);
  EXPECT_EQ(shader->triangleProgram.geometrySource, nullptr);
  // Even with nothing given, the vertex default is stored, and that alone makes the line program
  // buildable further down.
  ZemShader_addSource(shader.get(), ZemMesh_IndividualLines, nullptr, nullptr, nullptr);
  EXPECT_STREQ(shader->lineProgram.vertexSource, kDefaultVertex);
  EXPECT_EQ(shader->lineProgram.fragmentSource, nullptr);
  // A later call replaces what it is given and keeps the rest.
  ZemShader_addSource(shader.get(), ZemMesh_IndividualTriangles, "#version 120\nvoid main() {}", nullptr, nullptr);
  EXPECT_STREQ(shader->triangleProgram.vertexSource, "#version 120\nvoid main() {}");
  EXPECT_STREQ(shader->triangleProgram.fragmentSource, fragment("sources").c_str());

  // Built without a fragment stage: a transform-feedback program.
  EXPECT_TRUE(upload(shader.get(), ZemMesh_IndividualLines));
  EXPECT_TRUE(ZemShader_isTransformFeedback(shader.get()));
  // Adding a source to a null shader must do nothing; the test passes by getting through the call.
  ZemShader_addSource(nullptr, ZemMesh_Points, nullptr, nullptr, nullptr);
}

TEST(Shader, BuildsAProgramOnce) {
  HeldShader shader = holdShader(ZemShader_make("once"));
  ZemShader_addSource(shader.get(), ZemMesh_IndividualTriangles, nullptr, nullptr, fragment("once").c_str());
  // The counters run on across tests, so each check uses the difference from a value noted just
  // before.
  const long compiles = glCallCounts().compileShader, links = glCallCounts().linkProgram;
  EXPECT_TRUE(upload(shader.get(), ZemMesh_IndividualTriangles));
  const GLuint program = shader->triangleProgram.program.programName;
  EXPECT_NE(program, 0u);
  // The strip folds onto the triangle program that was just built, so this upload must succeed
  // without a second link.
  EXPECT_TRUE(upload(shader.get(), ZemMesh_TriangleStrip));
  EXPECT_FALSE(ZemShader_isTransformFeedback(shader.get()));
  EXPECT_EQ(shader->triangleProgram.program.programName, program);
  // The default vertex stage may have been compiled by another test already.
  EXPECT_LE(glCallCounts().compileShader - compiles, 2);
  // The fragment text carries this test's own tag, so at least that stage has to be compiled.
  EXPECT_GE(glCallCounts().compileShader - compiles, 1);
  EXPECT_EQ(glCallCounts().linkProgram - links, 1);

  // A second shader of the same sources compiles and links nothing.
  HeldShader twin = holdShader(ZemShader_make("twin"));
  ZemShader_addSource(twin.get(), ZemMesh_IndividualTriangles, nullptr, nullptr, fragment("once").c_str());
  const long compilesBefore = glCallCounts().compileShader, linksBefore = glCallCounts().linkProgram;
  EXPECT_TRUE(upload(twin.get(), ZemMesh_IndividualTriangles));
  // The same GL name in both shaders shows that the program is shared, so neither shader may treat
  // it as its own to alter or delete.
  EXPECT_EQ(twin->triangleProgram.program.programName, program);
  EXPECT_EQ(glCallCounts().compileShader, compilesBefore);
  EXPECT_EQ(glCallCounts().linkProgram, linksBefore);
}

TEST(Shader, GivesItsAttributeLocations) {
  HeldShader shader = holdShader(ZemShader_make("attributes"));
  ZemShader_addSource(shader.get(), ZemMesh_IndividualTriangles, nullptr, nullptr, fragment("attributes").c_str());
  ZemGlContext_perform([&](CGLContextObj context) {
    // 7 is a marker: a location that was written differs from it, and one left alone still reads
    // 7.
    GLint position = 7, normal = 7, tangent = 7, bitangent = 7, coordinate = 7;
    // Nothing was uploaded before this call, so asking for the locations has to build the program
    // first.
    EXPECT_TRUE(ZemShader_getAttributeLocations(shader.get(), ZemMesh_IndividualTriangles, context, &position,
                                                &normal, &tangent, &bitangent, &coordinate));
    // Position has to be at location 0, while the texture coordinate may be at any other. The
    // default vertex stage declares no normal, tangent or bitangent, so these come back as -1,
    // GL's answer for an attribute that is not active.
    EXPECT_EQ(position, 0);
    EXPECT_GT(coordinate, 0);
    EXPECT_EQ(normal, -1);
    EXPECT_EQ(tangent, -1);
    EXPECT_EQ(bitangent, -1);
    // Each output pointer may be null when the caller has no use for that location.
    EXPECT_TRUE(ZemShader_getAttributeLocations(shader.get(), ZemMesh_TriangleFan, context, nullptr, nullptr,
                                                nullptr, nullptr, nullptr));
    // No line program: nothing stored.
    position = 7;
    EXPECT_FALSE(ZemShader_getAttributeLocations(shader.get(), ZemMesh_LineStrip, context, &position, nullptr,
                                                 nullptr, nullptr, nullptr));
    EXPECT_EQ(position, 7);
    EXPECT_FALSE(ZemShader_getAttributeLocations(nullptr, ZemMesh_IndividualTriangles, context, &position, nullptr,
                                                 nullptr, nullptr, nullptr));
  });
}

TEST(Shader, ReportsSourcesThatDoNotCompile) {
  HeldShader shader = holdShader(ZemShader_make("broken"));
  ZemShader_addSource(shader.get(), ZemMesh_IndividualTriangles, nullptr, nullptr,
                      "#version 120\nvoid main() { gl_FragColor = IMG_PIXELS; }");
  ZemShaderIssues issues;
  EXPECT_FALSE(upload(shader.get(), ZemMesh_IndividualTriangles, &issues));
  // Two sources of issues in order: the macro expansion comes first, then the GLSL compiler. A
  // failed expansion therefore does not stop the text from being compiled.
  ASSERT_GE(issues.getIssues().size(), 2u);
  EXPECT_EQ(issues.getIssues()[0].message, "Syntax error in IMG_PIXEL: expected '('.");
  EXPECT_EQ(issues.getIssues()[1].stage, ZemShaderFile::Fragment);
  EXPECT_EQ(issues.getIssues()[1].line, 2);
  EXPECT_EQ(shader->triangleProgram.program.programName, 0u);
}

// The sampler type of uniform name in the shader's triangle program.
GLenum samplerType(ZemShader shader, const char *name) {
  // Stays 0 if the program has no active uniform of that name, which matches neither sampler type
  // tested below. The shader must have been uploaded before, since the name of its built program
  // is used.
  GLenum type = 0;
  ZemGlContext_perform([&](CGLContextObj) {
    const GLuint program = shader->triangleProgram.program.programName;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
      char found[64];
      GLint size = 0;
      GLenum foundType = 0;
      glGetActiveUniform(program, GLuint(i), sizeof(found), nullptr, &size, &foundType, found);
      if (std::string(found) == name) type = foundType;
    }
  });
  return type;
}

TEST(Shader, BuildsAgainForAnImageOfAnotherTarget) {
  // The image is declared inside a GLSL comment, which plain GLSL would ignore. The library turns
  // it into a real sampler declaration and expands IMG_THIS_PIXEL to suit, picking the sampler by
  // the target of the image that is set.
  const char *source =
      "#version 120\n#define isf_FragNormCoord fragmentTextureCoordinate.xy\n"
      "varying vec4 fragmentTextureCoordinate; //uniform ZemImage tex;\n"
      "void main() { gl_FragColor = IMG_THIS_PIXEL(tex); } // rebuild";
  HeldShader shader = holdShader(ZemShader_make("rebuild"));
  ZemShader_addSource(shader.get(), ZemMesh_IndividualTriangles, nullptr, nullptr, source);
  EXPECT_TRUE(upload(shader.get(), ZemMesh_IndividualTriangles));
  // With no image set, the declaration is built as a 2D sampler.
  EXPECT_EQ(samplerType(shader.get(), "tex"), GLenum(GL_SAMPLER_2D));
  const GLuint unbound = shader->triangleProgram.program.programName;

  // A 2D image: the same text, so the same program.
  HeldImage flat = bgraImage(2, 2, nullptr);
  ZemShader_setUniform_ZemImage(shader.get(), "tex", flat.get());
  EXPECT_TRUE(upload(shader.get(), ZemMesh_IndividualTriangles));
  EXPECT_EQ(shader->triangleProgram.program.programName, unbound);

  HeldImage rectangle = rectangleImage(2, 2);
  ZemShader_setUniform_ZemImage(shader.get(), "tex", rectangle.get());
  EXPECT_TRUE(upload(shader.get(), ZemMesh_IndividualTriangles));
  // The change of target alone must trigger the rebuild, since the stored source is untouched.
  // Sampling a rectangle texture through a 2D sampler would not work.
  EXPECT_EQ(samplerType(shader.get(), "tex"), GLenum(GL_SAMPLER_2D_RECT));
  EXPECT_STREQ(shader->triangleProgram.fragmentSource, source);  // the stored text stays

  // Built for the rectangle now: another upload finds nothing to rebuild.
  const long compiles = glCallCounts().compileShader;
  EXPECT_TRUE(upload(shader.get(), ZemMesh_IndividualTriangles));
  // Going back to the 2D image changes the target again, but the pool still has the first program:
  // the old name returns and the compile counter stands still.
  ZemShader_setUniform_ZemImage(shader.get(), "tex", flat.get());
  EXPECT_TRUE(upload(shader.get(), ZemMesh_IndividualTriangles));
  EXPECT_EQ(shader->triangleProgram.program.programName, unbound);
  EXPECT_EQ(glCallCounts().compileShader, compiles);
}

TEST(Shader, KeepsOutputPrimitiveCountsPerProgram) {
  HeldShader shader = holdShader(ZemShader_make("counts"));
  // Set through the strip method and read through the individual one: the count belongs to the
  // line program, not to a method. Triangles keep their 1.
  ZemShader_setExpectedOutputPrimitiveCount(shader.get(), ZemMesh_LineStrip, 2);
  ZemShader_setMayChangeOutputPrimitiveCount(shader.get(), ZemMesh_Points, true);
  EXPECT_EQ(ZemShader_getExpectedOutputPrimitiveCount(shader.get(), ZemMesh_IndividualLines), 2u);
  EXPECT_EQ(ZemShader_getExpectedOutputPrimitiveCount(shader.get(), ZemMesh_IndividualTriangles), 1u);
  // Method 9 folds onto points, where the flag was set.
  EXPECT_TRUE(ZemShader_getMayChangeOutputPrimitiveCount(shader.get(), ZemMesh_ElementAssemblyMethod(9)));
  EXPECT_FALSE(ZemShader_getMayChangeOutputPrimitiveCount(shader.get(), ZemMesh_TriangleFan));
  // A null shader expects 0 primitives, unlike the 1 of a new shader.
  EXPECT_EQ(ZemShader_getExpectedOutputPrimitiveCount(nullptr, ZemMesh_Points), 0u);
  EXPECT_FALSE(ZemShader_getMayChangeOutputPrimitiveCount(nullptr, ZemMesh_Points));
  ZemShader_setExpectedOutputPrimitiveCount(nullptr, ZemMesh_Points, 3);
}

TEST(Shader, IsMadeFromAShaderFile) {
  // Name, vertex, geometry and fragment text. The two empty stages are handled as in
  // ZemShader_addSource: default vertex source, no geometry source.
  ZemShaderFile file("from a file", "", "", fragment("file"));
  HeldShader shader = holdShader(ZemShader_makeFromFile(&file));
  EXPECT_STREQ(shader->name, "from a file");
  EXPECT_STREQ(shader->triangleProgram.vertexSource, kDefaultVertex);
  EXPECT_EQ(shader->triangleProgram.geometrySource, nullptr);
  EXPECT_TRUE(upload(shader.get(), ZemMesh_IndividualTriangles));
}

TEST(Shader, IsDestroyedWithWhatItHolds) {
  const size_t live = ZemHeap_getLiveCount();
  {
    HeldShader shader = holdShader(ZemShader_make("destroyed"));
    ZemShader_addSource(shader.get(), ZemMesh_IndividualTriangles, nullptr, nullptr, fragment("destroyed").c_str());
    // Declared after the shader, so it goes out of scope first. The shader then holds the last
    // reference to the image, and its own destruction has to free it for the counts to match.
    HeldImage image = bgraImage(2, 2, nullptr);
    ZemShader_setUniform_ZemImage(shader.get(), "tex", image.get());
    ZemShader_setUniform_ZemReal(shader.get(), "alpha", 0.5);
  }
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

}  // namespace
