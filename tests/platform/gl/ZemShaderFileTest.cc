/*
 * Checks how include lines in shader sources are replaced by embedded GLSL helpers, first through
 * ZemGlsl_expandIncludes and then through a whole ZemShaderFile. The expected texts are built from
 * the same ZemGlslHelpers table, so rewording a helper does not break the expansion cases. Source
 * string 0 in a #line stands for the shader itself, and helpers count from 1.
 */
#include "platform/gl/ZemShaderFile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gl/ZemGlslHelpers.h"
#include "tests/support/LogCapture.h"

namespace {

std::string helperText(const char *name) {
  for (size_t i = 0; i < ZemGlslHelperCount; ++i)
    if (std::string(ZemGlslHelpers[i].name) == name) return ZemGlslHelpers[i].text;
  // An unknown name gives the same result as an empty helper, so one comparison with "" detects
  // both.
  return "";
}

// The source string number that #line gives a helper: its row + 1.
int helperString(const char *name) {
  for (size_t i = 0; i < ZemGlslHelperCount; ++i)
    if (std::string(ZemGlslHelpers[i].name) == name) return int(i) + 1;
  return -1;
}

std::string expanded(const char *helper) {
  std::string text = helperText(helper);
  // The #line that follows a helper must begin on a line of its own.
  if (text.back() != '\n') text += '\n';
  return "#line 0 " + std::to_string(helperString(helper)) + "\n" + text;
}

TEST(ShaderFile, HelpersAreEmbeddedUnderTheirNames) {
  for (const char *name : {"ZemGlslAlpha", "ZemGlslProjection", "ZemGlslRandom", "hsl"})
    EXPECT_NE(helperText(name), "") << name;
  EXPECT_NE(helperText("ZemGlslAlpha").find("ZemGlsl_discardInvisible"), std::string::npos);
  EXPECT_NE(helperText("ZemGlslProjection").find("uniform mat4 cameraMatrixInverse;"), std::string::npos);
}

TEST(ShaderFile, ExpandsIncludeLinesKeepingTheSourcesLineNumbers) {
  struct Case {
    const char *source;
    std::string expected;
  };
  const std::string projection = expanded("ZemGlslProjection");
  const std::string alpha = expanded("ZemGlslAlpha");
  const Case cases[] = {
      {"#version 120\nvoid main() {}\n", "#version 120\nvoid main() {}\n"},
      {"", ""},
      // The rest of the line stays, numbered as the include's line (before
      // GLSL 3.30, #line N numbers the next line N + 1).
      {"#version 120\ninclude(ZemGlslProjection) uniform mat4 m;",
       "#version 120\n" + projection + "#line 1 0\n uniform mat4 m;"},
      {"#version 120\n  \tinclude(ZemGlslAlpha)\nvoid main() {}\n",
       "#version 120\n" + alpha + "#line 1 0\n\nvoid main() {}\n"},
      // A helper is expanded once; a later include of it leaves its line empty.
      {"include(ZemGlslAlpha)\ninclude(ZemGlslAlpha)\nx",
       alpha + "#line 0 0\n\n\nx"},
      // From GLSL 3.30 on, #line N numbers the next line N.
      {"#version 330\ninclude(ZemGlslAlpha)\n", "#version 330\n" + expanded("ZemGlslAlpha").replace(6, 1, "1") +
                                                    "#line 2 0\n\n"},
      // Not at the start of a line: left alone.
      {"// include(ZemGlslAlpha)\nx = include(hsl);\n", "// include(ZemGlslAlpha)\nx = include(hsl);\n"},
  };
  for (const Case &c : cases) {
    ZemShaderIssues issues;
    EXPECT_EQ(ZemGlsl_expandIncludes(c.source, ZemShaderFile::Fragment, &issues), c.expected) << c.source;
    // A repeated include and one in mid-line are not issues either.
    EXPECT_TRUE(issues.getIssues().empty()) << c.source;
  }
}

TEST(ShaderFile, ReportsAnUnknownIncludeAndLeavesItsLine) {
  const char *source = "#version 120\ninclude(noSuchHelper) float x;\n";
  ZemShaderIssues issues;
  EXPECT_EQ(ZemGlsl_expandIncludes(source, ZemShaderFile::Geometry, &issues), source);
  // Stops the test here on a mismatch, since the next lines index the first issue.
  ASSERT_EQ(issues.getIssues().size(), 1u);
  EXPECT_EQ(issues.getIssues()[0].stage, ZemShaderFile::Geometry);
  EXPECT_EQ(issues.getIssues()[0].line, ZemShaderIssues::NoLine);
  EXPECT_EQ(issues.getIssues()[0].message, "Unknown include 'noSuchHelper'.");

  // Without an issue list, the message goes to the log instead.
  LogCapture log;
  ZemGlsl_expandIncludes(source, ZemShaderFile::Vertex, nullptr);
  EXPECT_TRUE(log.contains("Unknown include 'noSuchHelper'."));
}

TEST(ShaderFile, ExpandsEachStage) {
  // The empty geometry source must stay empty, with no #line added.
  ZemShaderFile file("name", "#version 120\ninclude(ZemGlslProjection)\n", "", "include(hsl)\n");
  EXPECT_EQ(file.name(), "name");
  EXPECT_NE(file.expandedVertexSource().find("ZemGlsl_projectPosition"), std::string::npos);
  EXPECT_EQ(file.expandedGeometrySource(), "");
  EXPECT_NE(file.expandedFragmentSource().find("vec3 rgbToHsl"), std::string::npos);
}

}  // namespace
