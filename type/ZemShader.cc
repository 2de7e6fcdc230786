/*
 * Holds the sources and uniforms of a shader and builds them on demand into one GL program each
 * for points, lines and triangles. Sources are stored first; an upload then rewrites the image
 * macros, compiles the stages, links them and notes the texture targets used. A later upload
 * reuses that program while the bound images still have those targets. Each shader has its own
 * lock for its record, while one global semaphore guards the table of current programs per
 * context. Neither lock may be taken twice by the same thread.
 */
#include "type/ZemShader.h"

#include <stdlib.h>
#include <string.h>

#include <map>
#include <new>
#include <string>

#include "platform/heap/ZemHeap.h"
#include "type/ZemShaderInternal.h"
#include "type/ZemShaderMacros.h"

namespace {

// Stands in when ZemShader_addSource gets no vertex source; it passes the texture coordinate on to
// the fragment stage unchanged.
constexpr const char *kDefaultVertexSource =
    "#version 120\n"
    "include(ZemGlslProjection) uniform mat4 modelviewMatrix; attribute vec4 position; attribute vec4 "
    "textureCoordinate; varying vec4 fragmentTextureCoordinate; void main() { fragmentTextureCoordinate = "
    "textureCoordinate; gl_Position = ZemGlsl_projectPosition(modelviewMatrix * position); }";

// The program each context has current, as activations made it; entries are
// never removed. Guarded by ZemShaderContext_semaphore.
std::map<CGLContextObj, GLuint> ZemShaderContextMap;
dispatch_semaphore_t ZemShaderContext_semaphore = nullptr;

// Made before main, as the composition executable's static initialisers are.
__attribute__((constructor)) void ZemShaderContext_init() {
  // A count of 1 makes the semaphore a mutex. It must exist before the first use of the context
  // table, hence the constructor attribute.
  ZemShaderContext_semaphore = dispatch_semaphore_create(1);
}

// Besides being the destructor, this function's address is the mark by which ZemShader_isLive
// knows a shader.
void ZemShader_free(void *record) {
  ZemShader shader = static_cast<ZemShader>(record);
  ZemText_release(shader->name);
  for (ZemShaderProgram *program : {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram}) {
    ZemText_release(program->vertexSource);
    ZemText_release(program->geometrySource);
    ZemText_release(program->fragmentSource);
  }
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    ZemShaderUniform &uniform = shader->uniforms[i];
    ZemText_release(uniform.name);
    // The type text decides whether the value is a reference to release, so it has to outlive this
    // test and is released last.
    if (ZemShaderUniform_holdsReference(uniform.type)) ZemRelease(uniform.value.reference);
    ZemText_release(uniform.type);
  }
  free(shader->uniforms);
  // libdispatch aborts when a semaphore is destroyed below its starting count, so the shader must
  // not be locked at this point.
  dispatch_release(shader->lock);
  delete shader;
}

// A new retained text of source, or null for none.
ZemText retainedText(const char *source) {
  ZemText text = ZemText_make(source);
  ZemText_retain(text);
  return text;
}

// The new text is made before the old one is released, so source may point into the text being
// replaced.
void replaceText(ZemText *field, const char *source) {
  ZemText previous = *field;
  *field = retainedText(source);
  ZemText_release(previous);
}

bool isGiven(const char *source) { return source && source[0]; }

// The reuse test: the program is built, and no image uniform holds an image of
// another target than the one the program was built for.
bool isReusable(ZemShader shader, const ZemShaderProgram &program) {
  if (!program.program.programName) return false;
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    const ZemShaderUniform &uniform = shader->uniforms[i];
    // The type must be tested before the cast, because reference also serves list and matrix
    // uniforms.
    if (!uniform.value.reference || strcmp(uniform.type, "ZemImage") != 0) continue;
    // A uniform beyond the recorded targets counts as built with 0, so binding an image to a newly
    // added uniform leads to a rebuild.
    const uint32_t built = i < program.builtTextureTargets.size() ? program.builtTextureTargets[i] : 0;
    if (uint32_t(static_cast<ZemImage>(uniform.value.reference)->glTextureTarget) != built) return false;
  }
  return true;
}

// Entries run parallel to the uniforms, with 0 where no image is bound; isReusable compares them
// by the same index.
std::vector<uint32_t> boundTextureTargets(ZemShader shader) {
  std::vector<uint32_t> targets(shader->uniformCount, 0);
  for (uint32_t i = 0; i < shader->uniformCount; ++i) {
    const ZemShaderUniform &uniform = shader->uniforms[i];
    if (uniform.value.reference && strcmp(uniform.type, "ZemImage") == 0)
      targets[i] = uint32_t(static_cast<ZemImage>(uniform.value.reference)->glTextureTarget);
  }
  return targets;
}

// Rewrites a copy of source for the bound images and compiles it.
GLuint compileStage(ZemShader shader, ZemText source, GLenum type, ZemShaderFile::Stage stage, CGLContextObj context,
                    ZemShaderIssues *issues) {
  // The stored source keeps its macros, so the next build can rewrite them for images of another
  // target.
  std::string text(source);
  ZemShader_replaceImageMacros(shader, text, stage, issues);
  return ZemGlShader_use(context, type, text.c_str(), issues);
}

}  // namespace

bool ZemShader_isLive(const void *pointer) { return ZemHeap_isRegisteredWith(pointer, ZemShader_free); }

// Not recursive: a thread holding this lock must call ZemShader_ensureUploaded, not
// ZemShader_upload, which would wait forever.
void ZemShader_lock(ZemShader shader) { dispatch_semaphore_wait(shader->lock, DISPATCH_TIME_FOREVER); }
void ZemShader_unlock(ZemShader shader) { dispatch_semaphore_signal(shader->lock); }

// Tells ZemShader_free which values to release. The eight-character prefix test covers lists of
// whatever item type; type must not be null.
bool ZemShaderUniform_holdsReference(const char *type) {
  return strcmp(type, "ZemImage") == 0 || strncmp(type, "ZemList_", 8) == 0 || strcmp(type, "mat2") == 0 ||
         strcmp(type, "mat3") == 0 || strcmp(type, "mat4") == 0;
}

// Records the program without making a GL call, and tells whether the record already named it. For
// a new context, program 5 gives false, 5 again gives true, then 7 gives false.
bool ZemShaderContext_setCurrentProgram(CGLContextObj context, GLuint program) {
  dispatch_semaphore_wait(ZemShaderContext_semaphore, DISPATCH_TIME_FOREVER);
  auto [entry, added] = ZemShaderContextMap.try_emplace(context, program);
  // try_emplace has just stored program in a new entry, so without the test of added a first
  // activation would look already current.
  const bool wasCurrent = !added && entry->second == program;
  entry->second = program;
  dispatch_semaphore_signal(ZemShaderContext_semaphore);
  return wasCurrent;
}

// A context with no entry is left alone. For a known one the GL call is made while the semaphore
// is held, so no other activation can be recorded between clearing the entry and unbinding the
// program.
void ZemShader_resetContext(CGLContextObj context) {
  dispatch_semaphore_wait(ZemShaderContext_semaphore, DISPATCH_TIME_FOREVER);
  auto entry = ZemShaderContextMap.find(context);
  if (entry != ZemShaderContextMap.end()) {
    entry->second = 0;
    // glUseProgram acts on the thread's current context, so the given one has to be made current
    // first.
    ZemCglCurrentContext current(context);
    if (current.isSet()) glUseProgram(0);
  }
  dispatch_semaphore_signal(ZemShaderContext_semaphore);
}

namespace {

// Gives an unregistered shader, or null when allocation fails; the two public makers differ in how
// they register it.
ZemShader makeShader(const char *name) {
  ZemShader shader = new (std::nothrow) _ZemShader();
  if (!shader) return nullptr;
  shader->lock = dispatch_semaphore_create(1);
  shader->name = retainedText(name);
  for (ZemShaderProgram *program : {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram})
    program->expectedOutputPrimitiveCount = 1;
  shader->shapeScale = 1.0f;
  return shader;
}

}  // namespace

ZemShader ZemShader_make(const char *name) {
  ZemShader shader = makeShader(name);
  if (shader) ZemRegister(shader, ZemShader_free);
  return shader;
}

ZemShader ZemShader_makeSingleton(const char *name) {
  ZemShader shader = makeShader(name);
  // No destructor is handed over, unlike in ZemShader_make.
  if (shader) ZemRegisterSingleton(shader);
  return shader;
}

// Fills the triangle program alone; points and lines need their own ZemShader_addSource call. A
// failed allocation comes back as null, since ZemShader_addSource ignores a null shader.
ZemShader ZemShader_makeFromFile(const ZemShaderFile *file) {
  if (!file) return nullptr;
  ZemShader shader = ZemShader_make(file->name().c_str());
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, file->expandedVertexSource().c_str(),
                      file->expandedGeometrySource().c_str(), file->expandedFragmentSource().c_str());
  return shader;
}

// Strips and fans reduce to the separate primitives they are made of, so a line strip shares the
// program of individual lines. Values not listed count as points.
ZemMesh_ElementAssemblyMethod ZemMesh_getExpandedPrimitiveMode(ZemMesh_ElementAssemblyMethod method) {
  switch (method) {
    case ZemMesh_IndividualTriangles:
    case ZemMesh_TriangleStrip:
    case ZemMesh_TriangleFan: return ZemMesh_IndividualTriangles;
    case ZemMesh_IndividualLines:
    case ZemMesh_LineStrip: return ZemMesh_IndividualLines;
    default: return ZemMesh_Points;
  }
}

// The result points into the shader record: it lasts as long as the shader and is read or changed
// under the shader's lock.
ZemShaderProgram *ZemShader_getProgram(ZemShader shader, ZemMesh_ElementAssemblyMethod method) {
  switch (ZemMesh_getExpandedPrimitiveMode(method)) {
    case ZemMesh_IndividualTriangles: return &shader->triangleProgram;
    case ZemMesh_IndividualLines: return &shader->lineProgram;
    default: return &shader->pointProgram;
  }
}

void ZemShader_addSource(ZemShader shader, ZemMesh_ElementAssemblyMethod method, const char *vertexSource,
                         const char *geometrySource, const char *fragmentSource) {
  if (!shader) return;
  ZemShader_lock(shader);
  ZemShaderProgram *program = ZemShader_getProgram(shader, method);
  // The vertex source is replaced on each call, by the default if none is given, whereas a missing
  // geometry or fragment source leaves the earlier one in place.
  replaceText(&program->vertexSource, isGiven(vertexSource) ? vertexSource : kDefaultVertexSource);
  if (isGiven(geometrySource)) replaceText(&program->geometrySource, geometrySource);
  if (isGiven(fragmentSource)) replaceText(&program->fragmentSource, fragmentSource);
  ZemShader_unlock(shader);
}

// The caller must hold the shader's lock, as this method changes the program without taking it.
// False means a null shader, no vertex source, or a stage or link that failed.
bool ZemShader_ensureUploaded(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context,
                              ZemShaderIssues *issues) {
  if (!shader) return false;
  ZemShaderProgram *program = ZemShader_getProgram(shader, method);
  if (isReusable(shader, *program)) return true;
  if (!program->vertexSource) return false;
  program->vertexShaderName =
      compileStage(shader, program->vertexSource, GL_VERTEX_SHADER, ZemShaderFile::Vertex, context, issues);
  if (!program->vertexShaderName) return false;
  // Geometry and fragment stages are optional: an empty source skips the stage, but a given source
  // that fails to compile ends the build.
  if (!ZemText_isEmpty(program->geometrySource)) {
    program->geometryShaderName = compileStage(shader, program->geometrySource, GL_GEOMETRY_SHADER_EXT,
                                               ZemShaderFile::Geometry, context, issues);
    if (!program->geometryShaderName) return false;
  }
  if (!ZemText_isEmpty(program->fragmentSource)) {
    program->fragmentShaderName = compileStage(shader, program->fragmentSource, GL_FRAGMENT_SHADER,
                                               ZemShaderFile::Fragment, context, issues);
    if (!program->fragmentShaderName) return false;
  }
  const ZemGlProgram linked = ZemGlProgram_use(context, shader->name, program->vertexShaderName,
                                               program->geometryShaderName, program->fragmentShaderName, method,
                                               program->expectedOutputPrimitiveCount, issues);
  if (!linked.programName) return false;
  // Reached only after a successful link, so a failed one leaves the previous program and its
  // targets together. The lock keeps the uniforms the same as when the macros were rewritten.
  program->program = linked;
  program->builtTextureTargets = boundTextureTargets(shader);
  return true;
}

bool ZemShader_upload(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context,
                      ZemShaderIssues *issues) {
  if (!shader) return false;
  ZemShader_lock(shader);
  const bool uploaded = ZemShader_ensureUploaded(shader, method, context, issues);
  ZemShader_unlock(shader);
  return uploaded;
}

// Builds the program first if needed, then looks up the attributes. Null output pointers are
// skipped, an attribute the program doesn't use gives -1, and on failure the outputs stay
// untouched.
bool ZemShader_getAttributeLocations(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context,
                                     GLint *position, GLint *normal, GLint *tangent, GLint *bitangent,
                                     GLint *textureCoordinate) {
  if (!shader) return false;
  ZemShader_lock(shader);
  const bool uploaded = ZemShader_ensureUploaded(shader, method, context, nullptr);
  if (uploaded) {
    const GLuint program = ZemShader_getProgram(shader, method)->program.programName;
    const struct {
      GLint *location;
      const char *name;
    } attributes[] = {{position, "position"},
                      {normal, "normal"},
                      {tangent, "tangent"},
                      {bitangent, "bitangent"},
                      {textureCoordinate, "textureCoordinate"}};
    for (const auto &attribute : attributes)
      if (attribute.location) *attribute.location = glGetAttribLocation(program, attribute.name);
  }
  ZemShader_unlock(shader);
  return uploaded;
}

// The count is passed on when the program is linked, so set it before the first upload.
void ZemShader_setExpectedOutputPrimitiveCount(ZemShader shader, ZemMesh_ElementAssemblyMethod method,
                                               uint32_t count) {
  if (!shader) return;
  ZemShader_lock(shader);
  ZemShader_getProgram(shader, method)->expectedOutputPrimitiveCount = count;
  ZemShader_unlock(shader);
}

// A null shader gives 0, which differs from the 1 a new shader starts with.
uint32_t ZemShader_getExpectedOutputPrimitiveCount(ZemShader shader, ZemMesh_ElementAssemblyMethod method) {
  if (!shader) return 0;
  ZemShader_lock(shader);
  const uint32_t count = ZemShader_getProgram(shader, method)->expectedOutputPrimitiveCount;
  ZemShader_unlock(shader);
  return count;
}

void ZemShader_setMayChangeOutputPrimitiveCount(ZemShader shader, ZemMesh_ElementAssemblyMethod method, bool may) {
  if (!shader) return;
  ZemShader_lock(shader);
  ZemShader_getProgram(shader, method)->mayChangeOutputPrimitiveCount = may;
  ZemShader_unlock(shader);
}

bool ZemShader_getMayChangeOutputPrimitiveCount(ZemShader shader, ZemMesh_ElementAssemblyMethod method) {
  if (!shader) return false;
  ZemShader_lock(shader);
  const bool may = ZemShader_getProgram(shader, method)->mayChangeOutputPrimitiveCount;
  ZemShader_unlock(shader);
  return may;
}

// Judged by the compiled fragment stages of all three programs, not by their stored sources, so
// ask after uploading. One fragment stage in any of them makes the answer false.
bool ZemShader_isTransformFeedback(ZemShader shader) {
  if (!shader) return false;
  ZemShader_lock(shader);
  const bool noFragmentStage = !shader->pointProgram.fragmentShaderName && !shader->lineProgram.fragmentShaderName &&
                               !shader->triangleProgram.fragmentShaderName;
  ZemShader_unlock(shader);
  return noFragmentStage;
}
