#include "platform/gl/ZemIoSurfaceDraw.h"

#include <mutex>
#include <unordered_map>

#include "platform/gl/ZemGlState.h"

namespace {

// The caller's matrices are the identity: the vertices are where the fixed-
// function stage would put them, for the caller's clip planes too.
constexpr const char *kVertexSource = R"(#version 150 compatibility
void main() {
  gl_Position = gl_Vertex;
  gl_ClipVertex = gl_Vertex;
}
)";

// The pixel of a fragment is the texel rowStep x (its row in the viewport) +
// firstRow rows up the surface. The buffer holds each pixel's bytes B, G, R,
// A, which it reads as r, g, b, a.
constexpr const char *kFragmentSource = R"(#version 150 compatibility
uniform samplerBuffer pixels;
uniform ivec2 origin;
uniform int rowLength;
uniform int firstRow;
uniform int rowStep;
void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy) - origin;
  gl_FragColor = texelFetch(pixels, (firstRow + rowStep * pixel.y) * rowLength + pixel.x).bgra;
}
)";

// What a share group has for the draw, found out on its first draw.
struct GroupDraw {
  GLuint program = 0;  // 0: the GL cannot draw this way
  GLint maximumTexels = 0;
  GLint origin = -1, rowLength = -1, firstRow = -1, rowStep = -1;
};

struct Groups {
  std::mutex lock;
  std::unordered_map<ZemCglShareGroup, GroupDraw> draws;  // guarded by lock
};

void forgetGroup(ZemCglShareGroup group, bool current);

Groups &groups() {
  static Groups *const instance = [] {
    ZemCglShareGroup_addEndHandler(forgetGroup);
    return new Groups;
  }();
  return *instance;
}

void forgetGroup(ZemCglShareGroup group, bool current) {
  GLuint program = 0;
  {
    std::lock_guard<std::mutex> guard(groups().lock);
    const auto found = groups().draws.find(group);
    if (found == groups().draws.end()) return;
    program = found->second.program;
    groups().draws.erase(found);
  }
  if (current && program) glDeleteProgram(program);
}

GLuint compile(GLenum type, const char *source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  glDeleteShader(shader);
  return 0;
}

GLuint linkProgram() {
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexSource);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentSource);
  GLuint program = 0;
  if (vertex && fragment) {
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  ZemGl_takeErrors();
  return program;
}

// On the current context of group: what the group has for the draw, made
// on its first draw.
GroupDraw drawOf(ZemCglShareGroup group) {
  {
    std::lock_guard<std::mutex> guard(groups().lock);
    const auto found = groups().draws.find(group);
    if (found != groups().draws.end()) return found->second;
  }
  GroupDraw draw;
  // The program compiles only where the GL has buffer textures and GLSL 1.50
  // compatibility.
  if (ZemGl_hasExtension("GL_AMD_pinned_memory")) draw.program = linkProgram();
  if (draw.program) {
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &draw.maximumTexels);
    draw.origin = glGetUniformLocation(draw.program, "origin");
    draw.rowLength = glGetUniformLocation(draw.program, "rowLength");
    draw.firstRow = glGetUniformLocation(draw.program, "firstRow");
    draw.rowStep = glGetUniformLocation(draw.program, "rowStep");
  }
  std::lock_guard<std::mutex> guard(groups().lock);
  // Another thread on a context of the group may have got there first.
  const auto [entry, isNew] = groups().draws.emplace(group, draw);
  if (!isNew && draw.program) glDeleteProgram(draw.program);
  return entry->second;
}

// A buffer texture over the surface's rows, where they lie; 0 when the GL
// refuses the memory.
struct PinnedPixels {
  GLuint buffer = 0;
  GLuint texture = 0;

  explicit PinnedPixels(IOSurfaceRef surface) {
    ZemGl_takeErrors();
    glGenBuffers(1, &buffer);
    // This target has no binding to put back: the pinning is its only use.
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, buffer);
    glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD,
                 GLsizeiptr(IOSurfaceGetBytesPerRow(surface) * IOSurfaceGetHeight(surface)),
                 IOSurfaceGetBaseAddress(surface), GL_STREAM_DRAW);
    glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
    glGenTextures(1, &texture);
    {
      ZemGlTextureBinding binding(GL_TEXTURE_BUFFER, texture);
      glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, buffer);
    }
    if (ZemGl_takeErrors() != GL_NO_ERROR) release();
  }
  ~PinnedPixels() { release(); }
  PinnedPixels(const PinnedPixels &) = delete;
  PinnedPixels &operator=(const PinnedPixels &) = delete;

  void release() {
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    texture = buffer = 0;
  }
};

}  // namespace

bool ZemIoSurface_drawFromMemory(CGLContextObj context, IOSurfaceRef surface, bool flipped) {
  if (!surface || !ZemCglContext_isCurrent(context, __func__)) return false;
  const GroupDraw draw = drawOf(ZemCglContext_getShareGroup(context));
  const size_t rowLength = IOSurfaceGetBytesPerRow(surface) / 4, height = IOSurfaceGetHeight(surface);
  if (!draw.program || rowLength * height > size_t(draw.maximumTexels)) return false;
  const PinnedPixels pixels(surface);
  if (!pixels.texture) return false;

  GLint viewport[4] = {}, program = 0, activeUnit = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  glActiveTexture(GL_TEXTURE0);
  {
    ZemGlTextureBinding binding(GL_TEXTURE_BUFFER, pixels.texture);
    glUseProgram(draw.program);
    glUniform2i(draw.origin, viewport[0], viewport[1]);
    glUniform1i(draw.rowLength, GLint(rowLength));
    glUniform1i(draw.firstRow, flipped ? GLint(height) - 1 : 0);
    glUniform1i(draw.rowStep, flipped ? -1 : 1);
    // From the surface's first row to its last, as a textured quad's corners
    // go, so that its winding is that quad's.
    const float top = flipped ? -1 : 1;
    glBegin(GL_QUADS);
    glVertex2f(-1, -top);
    glVertex2f(1, -top);
    glVertex2f(1, top);
    glVertex2f(-1, top);
    glEnd();
    glUseProgram(GLuint(program));
    // The GL reads the pixels when it carries the draw out: the surface is
    // the sender's again only once it has.
    glFinish();
  }
  glActiveTexture(GLenum(activeUnit));
  return true;
}
