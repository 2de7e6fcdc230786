/*
 * Turns shader sources with include lines into plain GLSL that a compiler can take in one string.
 * One Expansion per source walks the text line by line, appends to a single output and calls
 * itself for each helper it meets, so nested helpers share the output, the set of those already
 * expanded and the #line offset. The ZemShaderFile constructor runs this once per stage, so a
 * helper used by two stages appears in both.
 */
#include "platform/gl/ZemShaderFile.h"

#include <stdlib.h>

#include <set>
#include <utility>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlslHelpers.h"

namespace {

constexpr std::string_view kInclude = "include(";

// The row of the embedded helper called name; its source string number for
// #line is its index + 1 (0 is the including source). Null when none is.
const ZemGlslHelper *findHelper(std::string_view name, int *stringNumber) {
  for (size_t i = 0; i < ZemGlslHelperCount; ++i) {
    if (name == ZemGlslHelpers[i].name) {
      *stringNumber = int(i) + 1;
      return &ZemGlslHelpers[i];
    }
  }
  return nullptr;
}

// Before GLSL 3.30, "#line N" numbers the line after it N + 1; from 3.30 on, N.
int lineDirectiveOffset(std::string_view source) {
  const size_t start = source.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || source.compare(start, 8, "#version") != 0) return 1;
  // Eight characters are enough for the number: "#version 330 core" yields " 330 cor", which atoi
  // reads as 330, giving 0.
  return atoi(std::string(source.substr(start + 8, 8)).c_str()) >= 330 ? 0 : 1;
}

struct Expansion {
  ZemShaderFile::Stage stage;
  ZemShaderIssues *issues;
  int offset;                        // lineDirectiveOffset of the outermost source
  std::set<std::string_view> done;  // helpers expanded so far
  std::string out;

  // Makes the line after the directive line `line` of source string `string`.
  void numberNextLine(int line, int string) {
    out += "#line " + std::to_string(line - offset) + " " + std::to_string(string) + "\n";
  }

  void report(std::string_view name) {
    std::string message = "Unknown include '" + std::string(name) + "'.";
    if (issues)
      issues->addIssue(stage, ZemShaderIssues::NoLine, message);
    else
      ZEM_LOG("%s", message.c_str());
  }

  void expand(std::string_view text, int string) {
    int line = 1;
    for (size_t start = 0; start < text.size(); ++line) {
      size_t end = text.find('\n', start);
      end = end == std::string_view::npos ? text.size() : end + 1;
      const std::string_view whole = text.substr(start, end - start);
      start = end;

      const size_t code = whole.find_first_not_of(" \t");
      const size_t close = whole.find(')');
      // The npos test must come first, because compare throws when its start lies beyond the end
      // of the line.
      if (code == std::string_view::npos || whole.compare(code, kInclude.size(), kInclude) != 0 ||
          close == std::string_view::npos) {
        out += whole;
        continue;
      }
      // The name is taken verbatim, blanks included. For "  include(Foo)", code is 2 and close is
      // 13, so 13 - 2 - 8 = 3 characters remain.
      const std::string_view name = whole.substr(code + kInclude.size(), close - code - kInclude.size());
      const std::string_view rest = whole.substr(close + 1);
      int helperString = 0;
      const ZemGlslHelper *helper = findHelper(name, &helperString);
      if (!helper) {
        report(name);
        out += whole;
        continue;
      }
      // The name is entered before the recursion below, so helpers that include each other, or
      // themselves, still terminate.
      if (!done.insert(helper->name).second) {
        out += rest;  // expanded before: the line keeps its place, without the include
        continue;
      }
      numberNextLine(1, helperString);
      expand(helper->text, helperString);
      // A #line directive must start on its own line, and the helper's text may end without a
      // newline.
      if (!out.empty() && out.back() != '\n') out += '\n';
      // The rest of the include line follows and keeps the number of that line, even when it is
      // only the newline.
      numberNextLine(line, string);
      out += rest;
    }
  }
};

}  // namespace

void ZemShaderIssues::addIssue(ZemShaderFile::Stage stage, int line, std::string message) {
  issues.push_back({stage, line, std::move(message)});
}

std::string ZemGlsl_expandIncludes(std::string_view source, ZemShaderFile::Stage stage, ZemShaderIssues *issues) {
  Expansion expansion{stage, issues, lineDirectiveOffset(source), {}, {}};
  expansion.out.reserve(source.size());
  expansion.expand(source, 0);
  // The move is explicit because returning a member of a local object would otherwise copy the
  // string.
  return std::move(expansion.out);
}

// An empty source expands to an empty string, so an absent stage remains recognisable.
ZemShaderFile::ZemShaderFile(std::string name, std::string_view vertexSource, std::string_view geometrySource,
                             std::string_view fragmentSource, ZemShaderIssues *issues)
    : fileName(std::move(name)),
      vertex(ZemGlsl_expandIncludes(vertexSource, Vertex, issues)),
      geometry(ZemGlsl_expandIncludes(geometrySource, Geometry, issues)),
      fragment(ZemGlsl_expandIncludes(fragmentSource, Fragment, issues)) {}
