#pragma once

// Shader sources of the GL context library: the issue list that compilation,
// linking and the image-macro rewriting report into, and the expansion of
// include(Name) lines from the embedded GLSL helpers (platform/gl/glsl/).

#include <string>
#include <string_view>
#include <vector>

class ZemShaderIssues;

// A shader's three stage sources with their include lines expanded. Read-only
// after construction; an empty source stands for an absent stage.
class ZemShaderFile {
 public:
  // Link: the linker's messages, which concern the program rather than one stage.
  enum Stage { Vertex = 0, Geometry = 1, Fragment = 2, Link = 3 };

  // Expands the includes of each source; problems go to issues (may be null:
  // then to the log).
  ZemShaderFile(std::string name, std::string_view vertexSource, std::string_view geometrySource,
                std::string_view fragmentSource, ZemShaderIssues *issues = nullptr);

  const std::string &name() const { return fileName; }
  const std::string &expandedVertexSource() const { return vertex; }
  const std::string &expandedGeometrySource() const { return geometry; }
  const std::string &expandedFragmentSource() const { return fragment; }

 private:
  std::string fileName, vertex, geometry, fragment;
};

// Problems found in a shader's sources, kept for whoever passed the list.
// Not thread-safe: a list belongs to one caller at a time.
class ZemShaderIssues {
 public:
  // The line of an issue that has none.
  static constexpr int NoLine = -1;

  struct Issue {
    ZemShaderFile::Stage stage;
    int line;  // 1-based line of the stage's source, or NoLine
    std::string message;
  };

  void addIssue(ZemShaderFile::Stage stage, int line, std::string message);
  const std::vector<Issue> &getIssues() const { return issues; }

 private:
  std::vector<Issue> issues;
};

// source with every include(Name) expanded: a line that begins (after blanks
// and tabs) with include(Name), Name one of the embedded helpers, has those
// bytes replaced by the helper's text; the rest of the line stays. Helpers may
// include others; each helper is expanded once per source, later includes of
// it expand to nothing. #line directives around each helper keep the source's
// own line numbers in compiler messages (the helper's lines are reported under
// source string 1 and up). An unknown name is reported ("Unknown include
// 'Name'.", to issues, else logged) and its line left as it is, for the
// compiler to refuse. Pure: no GL, no shared state.
std::string ZemGlsl_expandIncludes(std::string_view source, ZemShaderFile::Stage stage, ZemShaderIssues *issues);
