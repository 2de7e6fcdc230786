#include "type/ZemShaderMacros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/ShaderTestSupport.h"

namespace {

// A shader whose image uniforms are tex (2D), mask (rectangle), tex2 (2D) and
// empty (no image), with a real called notImage.
class ImageMacros : public ::testing::Test {
 protected:
  void SetUp() override {
    ZemShader_setUniform_ZemImage(shader.get(), "tex", flat.get());
    ZemShader_setUniform_ZemImage(shader.get(), "mask", rectangle.get());
    ZemShader_setUniform_ZemImage(shader.get(), "tex2", flat.get());
    ZemShader_setUniform_ZemImage(shader.get(), "empty", nullptr);
    ZemShader_setUniform_ZemReal(shader.get(), "notImage", 1);
  }

  std::string rewrite(const std::string &source, std::vector<std::string> *reports) {
    std::string text = source;
    ZemShaderIssues issues;
    ZemShader_replaceImageMacros(shader.get(), text, ZemShaderFile::Fragment, &issues);
    for (const ZemShaderIssues::Issue &issue : issues.getIssues()) {
      EXPECT_EQ(issue.stage, ZemShaderFile::Fragment);
      EXPECT_EQ(issue.line, ZemShaderIssues::NoLine);
      reports->push_back(issue.message);
    }
    return text;
  }

  HeldImage flat = bgraImage(4, 4, nullptr);
  HeldImage rectangle = rectangleImage(4, 4);
  HeldShader shader = holdShader(ZemShader_make("macros"));
};

const std::string kSyntax = "Syntax error in IMG_PIXEL: expected '('.";

TEST_F(ImageMacros, RewriteMacrosAndDeclarationsByTheBoundImages) {
  struct Case {
    std::string source, expected;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      // The worked example.
      {"//uniform ZemImage mask;\n//uniform ZemImage tex;\nvec4 a = IMG_PIXEL(tex, gl_FragCoord.xy);\n"
       "vec4 b = IMG_NORM_PIXEL(mask, isf_FragNormCoord);\nvec4 c = IMG_THIS_PIXEL(tex);\nvec2 s = IMG_SIZE(mask);\n",
       "uniform sampler2DRect mask;\nuniform sampler2D tex;\n"
       "vec4 a = VVSAMPLER_2DBYPIXEL(tex, _tex_imgRect, _tex_imgSize, _tex_flip, gl_FragCoord.xy);\n"
       "vec4 b = VVSAMPLER_2DRECTBYNORM(mask, _mask_imgRect, _mask_imgSize, _mask_flip, isf_FragNormCoord);\n"
       "vec4 c = texture2D(tex, isf_FragNormCoord);\nvec2 s = _mask_imgSize;\n",
       {}},
      {"void main() { gl_FragColor = vec4(1.0); }", "void main() { gl_FragColor = vec4(1.0); }", {}},
      // Not a call: reported and left.
      {"float IMG_PIXELS = 1.0;", "float IMG_PIXELS = 1.0;", {kSyntax}},
      {"x IMG_PIXEL", "x IMG_PIXEL", {kSyntax}},
      {"IMG_PIXEL(tex", "IMG_PIXEL(tex", {kSyntax}},
      {"IMG_THIS_PIXEL(tex", "IMG_THIS_PIXEL(tex", {"Syntax error in IMG_THIS_PIXEL: expected '('."}},
      // Whatever contains a macro is a call of it, in a comment too.
      {"//uniform ZemImage tex;\nMY_IMG_PIXEL(tex, uv) // IMG_THIS_PIXEL(tex)",
       "uniform sampler2D tex;\nMY_VVSAMPLER_2DBYPIXEL(tex, _tex_imgRect, _tex_imgSize, _tex_flip, uv) // "
       "texture2D(tex, isf_FragNormCoord)",
       {}},
      {"//uniform ZemImage tex;\nIMG_PIXEL (tex, uv)",
       "uniform sampler2D tex;\nVVSAMPLER_2DBYPIXEL (tex, _tex_imgRect, _tex_imgSize, _tex_flip, uv)", {}},
      // Blanks belong to the name.
      {"IMG_PIXEL( tex , uv)", "VVSAMPLER_2DBYPIXEL( tex , _ tex _imgRect, _ tex _imgSize, _ tex _flip, uv)",
       {"Unknown image \" tex \"."}},
      // No image bound, not an image, no uniform: the 2D forms.
      {"//uniform ZemImage empty;\n//uniform ZemImage notImage;\n//uniform ZemImage none;\n"
       "IMG_THIS_PIXEL(empty) IMG_THIS_NORM_PIXEL(notImage) IMG_NORM_PIXEL(none, uv)",
       "uniform sampler2D empty;\nuniform sampler2D notImage;\nuniform sampler2D none;\n"
       "texture2D(empty, isf_FragNormCoord) texture2D(notImage, isf_FragNormCoord) "
       "VVSAMPLER_2DBYNORM(none, _none_imgRect, _none_imgSize, _none_flip, uv)",
       {}},
      {"//uniform ZemImage mask;\nIMG_THIS_PIXEL(mask) + IMG_THIS_NORM_PIXEL(mask) + IMG_PIXEL(mask, p)",
       "uniform sampler2DRect mask;\ntexture2DRect(mask, isf_FragNormCoord) + texture2DRect(mask, isf_FragNormCoord) + "
       "VVSAMPLER_2DRECTBYPIXEL(mask, _mask_imgRect, _mask_imgSize, _mask_flip, p)",
       {}},
      {"//uniform ZemImage tex;\nIMG_PIXEL(tex, IMG_SIZE(tex) * 0.5)",
       "uniform sampler2D tex;\nVVSAMPLER_2DBYPIXEL(tex, _tex_imgRect, _tex_imgSize, _tex_flip, _tex_imgSize * 0.5)", {}},
      // Size calls: a blank before the parenthesis is no call; no closing one, neither.
      {"IMG_SIZE (tex) IMG_SIZE() IMG_SIZE(tex", "IMG_SIZE (tex) __imgSize IMG_SIZE(tex", {}},
      // Declared, but used by no macro (or by IMG_SIZE alone): stays a comment.
      {"//uniform ZemImage tex;\nvec2 s = IMG_SIZE(tex);", "//uniform ZemImage tex;\nvec2 s = _tex_imgSize;", {}},
      // Only the first of two declarations.
      {"//uniform ZemImage tex;\n//uniform ZemImage tex;\nIMG_THIS_PIXEL(tex)",
       "uniform sampler2D tex;\n//uniform ZemImage tex;\ntexture2D(tex, isf_FragNormCoord)", {}},
      // A name is not the start of a longer one: tex2's declaration is not tex's.
      {"//uniform ZemImage tex2;\n//uniform ZemImage tex;\nIMG_THIS_PIXEL(tex) IMG_THIS_PIXEL(tex2)",
       "uniform sampler2D tex2;\nuniform sampler2D tex;\ntexture2D(tex, isf_FragNormCoord) texture2D(tex2, "
       "isf_FragNormCoord)",
       {}},
      {"//uniform ZemImage texture;\nIMG_THIS_PIXEL(tex)", "//uniform ZemImage texture;\ntexture2D(tex, isf_FragNormCoord)",
       {"Unknown image \"tex\"."}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> reports;
    EXPECT_EQ(rewrite(c.source, &reports), c.expected) << c.source;
    EXPECT_EQ(reports, c.reports) << c.source;
  }
}

TEST_F(ImageMacros, LogProblemsWithoutAnIssueList) {
  LogCapture log;
  std::string text = "IMG_PIXELS IMG_THIS_PIXEL(nowhere)";
  ZemShader_replaceImageMacros(shader.get(), text, ZemShaderFile::Vertex, nullptr);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.contains("ZemShader_replaceImageMacro: Syntax error in IMG_PIXEL: expected '('."));
  EXPECT_TRUE(log.contains("ZemShader_replaceImageMacros: Unknown image \"nowhere\"."));
}

}  // namespace
