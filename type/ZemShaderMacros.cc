/*
 * Turns image macros into GLSL by editing the source text in place, without parsing it. Four
 * passes, one per sampling macro, pick a 2D or rectangle form from the image bound in the shader
 * and note the image name in a table that lives for one run. The size pass adds nothing to that
 * table. Declarations come last because they are written from what the four passes noted, so an
 * image used only through IMG_SIZE keeps its declaration commented out.
 */
#include "type/ZemShaderMacros.h"

#include <string.h>

#include "platform/app/ZemLog.h"

namespace {

// The parenthesis is part of the match, so "IMG_SIZE (" with a blank is not recognised, unlike the
// other macros.
constexpr std::string_view kSize = "IMG_SIZE(";
constexpr std::string_view kDeclaration = "//uniform ZemImage ";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isIdentifierCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The target of the first image uniform called name that has an image, or 0.
uint32_t boundTarget(ZemShader shader, const std::string &name) {
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    // An entry without an image is passed over, so a later entry of the same name can still decide
    // the target.
    const ZemShaderUniform &uniform = shader->uniforms[i];
    if (strcmp(uniform.type, "ZemImage") == 0 && name == uniform.name && uniform.value.reference)
      return uint32_t(static_cast<ZemImage>(uniform.value.reference)->glTextureTarget);
  }
  return 0;
}

void reportSyntaxError(const char *macro, ZemShaderFile::Stage stage, ZemShaderIssues *issues) {
  if (issues)
    issues->addIssue(stage, ZemShaderIssues::NoLine, std::string("Syntax error in ") + macro + ": expected '('.");
  else
    ZemLog(__FILE_NAME__, __LINE__, "ZemShader_replaceImageMacro", "Syntax error in %s: expected '('.", macro);
}

void replaceSizes(std::string &source) {
  size_t p = 0;
  while ((p = source.find(kSize, p)) != std::string::npos) {
    const size_t e = source.find(')', p + kSize.size());
    if (e == std::string::npos) {
      p += kSize.size();  // no closing parenthesis: left as it is
      continue;
    }
    // The name is taken exactly as written, blanks included: IMG_SIZE(photo) becomes
    // _photo_imgSize.
    const std::string name = source.substr(p + kSize.size(), e - p - kSize.size());
    source.replace(p, e + 1 - p, "_" + name + "_imgSize");
  }
}

// The first "//uniform ZemImage N" whose N is not the start of a longer name.
size_t findDeclaration(const std::string &source, const std::string &declaration) {
  // Looking for "tex" passes over "//uniform ZemImage tex2", because the character after the match
  // would continue the name.
  for (size_t at = source.find(declaration); at != std::string::npos; at = source.find(declaration, at + 1)) {
    const size_t after = at + declaration.size();
    if (after == source.size() || !isIdentifierCharacter(source[after])) return at;
  }
  return std::string::npos;
}

void declareImages(std::string &source, const ZemShaderImageTable &images, ZemShaderFile::Stage stage,
                   ZemShaderIssues *issues) {
  for (const auto &[name, target] : images) {
    const std::string declaration = std::string(kDeclaration) + name;
    const size_t at = findDeclaration(source, declaration);
    if (at == std::string::npos) {
      if (issues)
        issues->addIssue(stage, ZemShaderIssues::NoLine, "Unknown image \"" + name + "\".");
      else
        ZemLog(__FILE_NAME__, __LINE__, "ZemShader_replaceImageMacros", "Unknown image \"%s\".", name.c_str());
      continue;
    }
    const char *sampler = target == GL_TEXTURE_RECTANGLE_ARB ? "sampler2DRect" : "sampler2D";
    // The match includes the slashes, so this also uncomments the line: "//uniform ZemImage
    // photo;" becomes "uniform sampler2D photo;".
    source.replace(at, declaration.size(), std::string("uniform ") + sampler + " " + name);
  }
}

}  // namespace

void ZemShader_replaceImageMacro(ZemShader shader, std::string &source, ZemShaderImageTable &images,
                                 const char *macro, bool takesThisCoordinate, const char *replacement2d,
                                 const char *replacementRect, ZemShaderFile::Stage stage, ZemShaderIssues *issues) {
  const size_t length = strlen(macro);
  size_t p = 0;
  // After a rewrite p stays put, and the search goes on from the replacement. This also reaches
  // calls nested in the coordinate, but it ends only if the replacement does not contain the
  // macro's own name.
  while ((p = source.find(macro, p)) != std::string::npos) {
    size_t i = p + length;
    while (i < source.size() && isBlank(source[i])) ++i;
    // The argument ends at the first comma, or the first ")" of a macro that
    // takes this fragment's coordinate; a call cut short by the end of the
    // text is a syntax error too.
    const size_t e = i < source.size() && source[i] == '(' ? source.find(takesThisCoordinate ? ')' : ',', i + 1)
                                                            : std::string::npos;
    if (e == std::string::npos) {
      reportSyntaxError(macro, stage, issues);
      // Stepping over the macro is what keeps the loop from finding the same faulty call again.
      p += length;
      continue;
    }
    const std::string name = source.substr(i + 1, e - i - 1);
    // The insertion at e comes before the replacement at p, which would shift e. IMG_PIXEL(photo,
    // c) on a 2D image ends as VVSAMPLER_2DBYPIXEL(photo, _photo_imgRect, _photo_imgSize,
    // _photo_flip, c).
    source.insert(e, takesThisCoordinate ? ", isf_FragNormCoord"
                                         : ", _" + name + "_imgRect, _" + name + "_imgSize, _" + name + "_flip");
    const uint32_t target = boundTarget(shader, name);
    source.replace(p, length, target == GL_TEXTURE_RECTANGLE_ARB ? replacementRect : replacement2d);
    // An image that is not bound counts as 2D, here and in the choice of replacement above, so
    // call and declaration agree.
    images.try_emplace(name, target ? target : GL_TEXTURE_2D);
  }
}

void ZemShader_replaceImageMacros(ZemShader shader, std::string &source, ZemShaderFile::Stage stage,
                                  ZemShaderIssues *issues) {
  struct Row {
    const char *macro;
    bool takesThisCoordinate;
    const char *replacement2d, *replacementRect;
  };
  // None of these names occurs inside another, so a plain text search cannot mistake one macro for
  // another and the order of the rows is free.
  static const Row rows[] = {
      {"IMG_PIXEL", false, "VVSAMPLER_2DBYPIXEL", "VVSAMPLER_2DRECTBYPIXEL"},
      {"IMG_NORM_PIXEL", false, "VVSAMPLER_2DBYNORM", "VVSAMPLER_2DRECTBYNORM"},
      {"IMG_THIS_PIXEL", true, "texture2D", "texture2DRect"},
      {"IMG_THIS_NORM_PIXEL", true, "texture2D", "texture2DRect"},
  };
  ZemShaderImageTable images;
  for (const Row &row : rows)
    ZemShader_replaceImageMacro(shader, source, images, row.macro, row.takesThisCoordinate, row.replacement2d,
                                row.replacementRect, stage, issues);
  replaceSizes(source);
  declareImages(source, images, stage, issues);
}
