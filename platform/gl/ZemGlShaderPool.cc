/*
 * Compiles shaders and links programs once each and hands out the cached result afterwards.
 * Shaders are found by stage and source text, programs by the names of their shaders plus the
 * geometry layout. Failures are cached like successes, and the issues found are given again to
 * each caller that passes a list, but logged just once when there is none. Both use functions need
 * their context current and in the served share group, and hold one lock for the whole of their
 * work; uniform look-ups read a finished table without it.
 */
#include "platform/gl/ZemGlShaderPool.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlObjectPool.h"
#include "platform/gl/ZemShaderFile.h"

// Reached by callers through ZemGlProgram. It is complete before the program is first handed out
// and does not change afterwards, which is what lets look-ups go without a lock.
struct ZemGlProgramData {
  GLuint programName;
  // Active uniforms by name, sorted for binary search.
  std::vector<std::pair<std::string, GLint>> uniforms;
};

namespace {

using Issues = std::vector<ZemShaderIssues::Issue>;

// The name is 0 when compiling failed; the issues then still tell every later caller why.
struct CompiledShader {
  GLuint name;
  Issues issues;
};

struct TextHash {
  using is_transparent = void;
  // Together with is_transparent this lets find take a string_view without copying the source into
  // a std::string first.
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Shader names can identify a program because the cache does not delete a shader that compiled, so
// its name is not reused for another source.
struct ProgramKey {
  GLuint vertex, geometry, fragment;
  GLenum inputPrimitives;  // 0 without a geometry stage
  GLint maximumVertices;   // 0 without a geometry stage
  bool operator==(const ProgramKey &) const = default;
};

struct ProgramKeyHash {
  size_t operator()(const ProgramKey &key) const {
    size_t hash = 0;
    for (size_t part : {size_t(key.vertex), size_t(key.geometry), size_t(key.fragment), size_t(key.inputPrimitives),
                        size_t(key.maximumVertices)})
      hash = hash * 1000003u ^ part;
    return hash;
  }
};

struct LinkedProgram {
  std::unique_ptr<ZemGlProgramData> data;  // null when linking failed
  Issues issues;
};

// The caches, under one lock held through compiling and linking, so that a
// source is never compiled twice. Never destroyed: the GL objects outlive any
// static destruction order.
struct Caches {
  ZemGlServedShareGroup servedGroup;
  std::mutex lock;
  // The index comes from stageOf or is Geometry, so the link stage never reaches this array.
  std::unordered_map<std::string, CompiledShader, TextHash, std::equal_to<>> shaders[3];  // by stage
  std::unordered_map<ProgramKey, LinkedProgram, ProgramKeyHash> programs;
};

Caches &caches() {
  static Caches *const instance = new Caches;
  return *instance;
}

// The order of the names must follow the values of ZemShaderFile::Stage.
const char *stageName(ZemShaderFile::Stage stage) {
  static const char *const names[] = {"vertex", "geometry", "fragment", "link"};
  return names[stage];
}

bool stageOf(GLenum type, ZemShaderFile::Stage *stage) {
  switch (type) {
    case GL_VERTEX_SHADER: *stage = ZemShaderFile::Vertex; return true;
    case GL_GEOMETRY_SHADER_EXT: *stage = ZemShaderFile::Geometry; return true;
    case GL_FRAGMENT_SHADER: *stage = ZemShaderFile::Fragment; return true;
    default: return false;
  }
}

// One issue per line of a GL info log. Mesa writes "string:line(column): ...";
// a line of the source itself (string 0) keeps its number.
void addLogIssues(const std::string &log, ZemShaderFile::Stage stage, Issues *issues) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // A last line without a newline ends at the end of the log; start then passes the size and the
    // loop stops.
    if (end == std::string::npos) end = log.size();
    std::string message = log.substr(start, end - start);
    start = end + 1;
    if (message.find_first_not_of(" \t\r") == std::string::npos) continue;
    int string = -1, line = 0, column = 0;
    const bool numbered = sscanf(message.c_str(), "%d:%d(%d)", &string, &line, &column) == 3 && string == 0;
    issues->push_back({stage, numbered ? line : ZemShaderIssues::NoLine, std::move(message)});
  }
}

template <typename Object>
std::string infoLog(GLuint name, Object getParameter, void (*getLog)(GLuint, GLsizei, GLsizei *, GLchar *)) {
  GLint length = 0;
  getParameter(name, GL_INFO_LOG_LENGTH, &length);
  // The length counts the terminating NUL, so 1 also means an empty log.
  if (length <= 1) return {};
  std::string log(size_t(length), '\0');
  getLog(name, length, nullptr, log.data());
  log.resize(strlen(log.c_str()));
  return log;
}

// Mesa has no GLSL 1.20 geometry stage: the stage's #version line becomes 1.50
// compatibility (which keeps the built-in state of 1.20).
std::string asGeometryStage(std::string text) {
  constexpr std::string_view version = "#version 150 compatibility";
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && text.compare(start, 8, "#version") == 0) {
    // Only the text up to the newline is replaced, so the lines below keep their numbers. With
    // "#version 120\nvoid main()" start is 0 and end is 12; without a newline the replacement runs
    // to the end of the text.
    const size_t end = std::min(text.find('\n', start), text.size());
    text.replace(start, end - start, version);
  } else {
    // "#line 0": before GLSL 3.30 the next line is line 1.
    text.insert(0, std::string(version) + "\n#line 0\n");
  }
  return text;
}

// Gives issues to the caller's list, or logs them when the caller has none and
// they are new.
void deliver(const Issues &issues, ZemShaderIssues *list, bool isNew, const char *subject) {
  for (const ZemShaderIssues::Issue &issue : issues) {
    if (list)
      list->addIssue(issue.stage, issue.line, issue.message);
    else if (isNew)
      ZEM_LOG("%s (%s): %s", subject, stageName(issue.stage), issue.message.c_str());
  }
}

CompiledShader compile(GLenum type, ZemShaderFile::Stage stage, std::string_view source) {
  ZemShaderIssues found;
  std::string text = ZemGlsl_expandIncludes(source, stage, &found);
  if (stage == ZemShaderFile::Geometry) text = asGeometryStage(std::move(text));
  GLuint shader = glCreateShader(type);
  const char *pointer = text.c_str();
  glShaderSource(shader, 1, &pointer, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  // Issues from expanding includes come before those of the GL's log.
  Issues issues = found.getIssues();
  addLogIssues(infoLog(shader, glGetShaderiv, glGetShaderInfoLog), stage, &issues);
  if (!compiled) {
    glDeleteShader(shader);
    shader = 0;
  }
  return {shader, std::move(issues)};
}

// With the caches' lock held.
GLuint useShader(Caches &all, GLenum type, ZemShaderFile::Stage stage, std::string_view source,
                 ZemShaderIssues *issues) {
  auto &cache = all.shaders[stage];
  // The key is the source as the caller gave it, before includes are expanded and the geometry
  // version is set, so a hit skips that work as well.
  auto entry = cache.find(source);
  const bool isNew = entry == cache.end();
  if (isNew) entry = cache.emplace(std::string(source), compile(type, stage, source)).first;
  deliver(entry->second.issues, issues, isNew, "Shader");
  return entry->second.name;
}

GLenum inputPrimitivesOf(uint32_t elementAssemblyMethod) {
  switch (elementAssemblyMethod) {
    case 0:
    case 1:
    case 2: return GL_TRIANGLES;
    case 3:
    case 4: return GL_LINES;
    default: return GL_POINTS;
  }
}

// Covers the three values that inputPrimitivesOf gives.
const char *layoutName(GLenum primitives) {
  return primitives == GL_TRIANGLES ? "triangles" : primitives == GL_LINES ? "lines" : "points";
}

// The geometry layout as a stage of its own: GLSL lets one compilation unit of
// a stage declare what the others share.
GLuint layoutShader(Caches &all, GLenum inputPrimitives, GLint maximumVertices) {
  // For GL_LINES and 12 vertices this declares "layout(lines) in;" and "layout(triangle_strip,
  // max_vertices = 12) out;". The text goes through the shader cache, so programs with the same
  // layout share one shader. With no issue list passed, a problem in it is logged.
  const std::string source = std::string("#version 150 compatibility\nlayout(") + layoutName(inputPrimitives) +
                             ") in;\nlayout(triangle_strip, max_vertices = " + std::to_string(maximumVertices) +
                             ") out;\n";
  return useShader(all, GL_GEOMETRY_SHADER_EXT, ZemShaderFile::Geometry, source, nullptr);
}

std::unique_ptr<ZemGlProgramData> uniformTable(GLuint program) {
  auto data = std::make_unique<ZemGlProgramData>();
  data->programName = program;
  GLint count = 0, longest = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
  // At least one character, so that the GL has room for the terminator even when the program has
  // no active uniforms.
  std::vector<GLchar> name(size_t(std::max(longest, 1)));
  for (GLint i = 0; i < count; ++i) {
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(i), GLsizei(name.size()), nullptr, &size, &type, name.data());
    const GLint location = glGetUniformLocation(program, name.data());
    if (location < 0) continue;  // the GL's own state (gl_ModelViewMatrix ...)
    std::string text(name.data());
    // The GL reports an array by its first element. "weights[0]" is entered as "weights" too, with
    // the same location, so that callers can use either form.
    if (text.size() > 3 && text.ends_with("[0]")) data->uniforms.emplace_back(text.substr(0, text.size() - 3), location);
    data->uniforms.emplace_back(std::move(text), location);
  }
  // ZemGlProgram_getUniformLocation searches with strcmp, which orders these names as std::string
  // does.
  std::sort(data->uniforms.begin(), data->uniforms.end());
  return data;
}

LinkedProgram link(Caches &all, const ProgramKey &key) {
  GLuint program = glCreateProgram();
  for (GLuint shader : {key.vertex, key.geometry, key.fragment})
    if (shader) glAttachShader(program, shader);
  if (key.geometry) {
    // The caller holds the caches' lock, which is not recursive, so this must go through useShader
    // and not ZemGlShader_use. It adds to the shader maps while the program map stays untouched.
    const GLuint layout = layoutShader(all, key.inputPrimitives, key.maximumVertices);
    if (layout) glAttachShader(program, layout);
  }
  // Position first: a compatibility context draws only when attribute 0 is an array.
  glBindAttribLocation(program, 0, "position");
  // Attribute bindings take effect at linking, so the one above has to come before this call.
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  LinkedProgram result;
  addLogIssues(infoLog(program, glGetProgramiv, glGetProgramInfoLog), ZemShaderFile::Link, &result.issues);
  // The result keeps its issues and a null data pointer, which marks the failure in the cache.
  if (!linked) {
    glDeleteProgram(program);
    return result;
  }
  result.data = uniformTable(program);
  return result;
}

}  // namespace

GLuint ZemGlShader_use(CGLContextObj context, GLenum type, const char *source, ZemShaderIssues *issues) {
  if (!ZemCglContext_isCurrent(context, __func__) || !caches().servedGroup.admits(context, __func__)) return 0;
  ZemShaderFile::Stage stage;
  if (!stageOf(type, &stage) || !source) {
    ZEM_LOG("Error: no shader of type 0x%04X from %s", type, source ? "this source" : "a null source");
    return 0;
  }
  Caches &all = caches();
  std::lock_guard<std::mutex> guard(all.lock);
  return useShader(all, type, stage, source, issues);
}

ZemGlProgram ZemGlProgram_use(CGLContextObj context, const char *description, GLuint vertexShader,
                              GLuint geometryShader, GLuint fragmentShader, uint32_t elementAssemblyMethod,
                              uint32_t expectedOutputPrimitiveCount, ZemShaderIssues *issues) {
  if (!ZemCglContext_isCurrent(context, __func__) || !caches().servedGroup.admits(context, __func__))
    return {0, nullptr};
  // The layout fields stay 0 without a geometry shader, so calls that differ only in assembly
  // method or primitive count share one program.
  ProgramKey key{vertexShader, geometryShader, fragmentShader, 0, 0};
  if (geometryShader) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_GEOMETRY_OUTPUT_VERTICES, &limit);
    key.inputPrimitives = inputPrimitivesOf(elementAssemblyMethod);
    // Three vertices for each expected triangle: 4 primitives give 12, 0 gives 3, and 100 give 256
    // where the limit is 256. The product is taken in 64 bits so that a large count cannot wrap,
    // and the upper bound is raised to at least 3 because clamp needs its bounds in order.
    key.maximumVertices =
        GLint(std::clamp<uint64_t>(3 * uint64_t(expectedOutputPrimitiveCount), 3, uint64_t(std::max(limit, 3))));
  }
  Caches &all = caches();
  std::lock_guard<std::mutex> guard(all.lock);
  auto entry = all.programs.find(key);
  const bool isNew = entry == all.programs.end();
  if (isNew) entry = all.programs.emplace(key, link(all, key)).first;
  const LinkedProgram &linked = entry->second;
  if (isNew && !linked.data && !issues)
    ZEM_LOG("Error: cannot link the program of '%s'", description ? description : "");
  deliver(linked.issues, issues, isNew, description ? description : "");
  if (!linked.data) return {0, nullptr};
  // The pointer stays valid for the life of the process: entries are not erased, and the data sits
  // in its own allocation, which a rehash of the map does not move.
  return {linked.data->programName, linked.data.get()};
}

GLint ZemGlProgram_getUniformLocation(ZemGlProgram program, const char *name) {
  if (!program.data || !name) return -1;
  const auto &uniforms = program.data->uniforms;
  auto found = std::lower_bound(uniforms.begin(), uniforms.end(), name,
                                [](const auto &entry, const char *key) { return strcmp(entry.first.c_str(), key) < 0; });
  // lower_bound gives the first name not less than the one sought, which may be a different one,
  // hence the comparison. An unknown name gives -1, a location that the glUniform calls silently
  // ignore.
  return found != uniforms.end() && found->first == name ? found->second : -1;
}
