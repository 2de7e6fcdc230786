#pragma once

// ZemShader: how to draw. A named, reference-counted record holding, for each
// of three kinds of element assembly (points, lines, triangles), the GLSL
// sources of one OpenGL program and the GL objects built from them, and the
// named uniform values handed to the program at each activation.
//
// Life: ZemShader_make gives a shader without sources or uniforms, not yet
// retained (the first owner retains it); its maker adds the sources once
// (ZemShader_addSource) and sets uniforms; the last release destroys it. The
// default shader (type/ZemShaderShaders.h) is a singleton, never destroyed.
//
// Programs are built lazily, on the caller's GL context, at the first upload,
// attribute query or activation of their kind: each stage source is rewritten
// by the image-macro rewriting (type/ZemShaderMacros.h) for the images bound at
// that time, then compiled and linked through the GL pool's caches
// (platform/gl/ZemGlShaderPool.h), which own the GL objects. A program is
// built again when an image uniform gets an image of another texture target
// than the one it was built for (a 2D texture in place of a rectangle one, or
// the reverse); the pool answers a rebuild of known text from its caches.
//
// Locking: every operation that reads or changes a shader takes its lock, a
// binary semaphore, which is not re-entrant. A successful activation keeps it
// until the matching deactivation on the same thread (the activating thread
// calls nothing else of the shader in between). Lock order: the GL context's
// perform first, then a shader's lock, then the current-program map's
// semaphore; values are released only after the shader's lock is given back,
// since destroying one (an image) may need the perform.
//
// GL work runs on the context the caller passes, current on the calling
// thread: in this system the shared context, inside ZemGlContext_perform.

#include <json-c/json.h>
#include <stdint.h>

#include <atomic>
#include <vector>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"
#include "platform/gl/ZemGlShaderPool.h"
#include "platform/gl/ZemShaderFile.h"
#include "type/ZemBoolean.h"
#include "type/ZemColor.h"
#include "type/ZemImage.h"
#include "type/ZemInteger.h"
#include "type/ZemPoint2d.h"
#include "type/ZemPoint3d.h"
#include "type/ZemPoint4d.h"
#include "type/ZemReal.h"
#include "type/ZemSubmesh.h"
#include "type/ZemText.h"
#include "type/list/ZemListHandle.h"

ZEM_LIST_HANDLE(ZemBoolean);
ZEM_LIST_HANDLE(ZemInteger);
ZEM_LIST_HANDLE(ZemReal);
ZEM_LIST_HANDLE(ZemPoint2d);
ZEM_LIST_HANDLE(ZemPoint3d);
ZEM_LIST_HANDLE(ZemPoint4d);

// One program per kind of element assembly. Written under the shader's lock.
typedef struct ZemShaderProgram {
  ZemText vertexSource;  // retained; null until a source is added for this kind, never null after
  GLuint vertexShaderName;  // 0 = none; the pool's
  ZemText geometrySource;   // retained; null: no geometry stage
  GLuint geometryShaderName;
  uint32_t expectedOutputPrimitiveCount;  // 1 when made; given to the link
  bool mayChangeOutputPrimitiveCount;     // false when made; only its accessors use it
  ZemText fragmentSource;                 // retained; null: no fragment stage
  GLuint fragmentShaderName;
  ZemGlProgram program;  // programName 0 until built
  // The texture target of each uniform's bound image (by uniform index) when
  // the program was last built, 0 where none was bound: what the reuse test
  // compares with.
  std::vector<uint32_t> builtTextureTargets;
} ZemShaderProgram;

// 16 bytes read by the uniform's type: a reference (image, list, matrix
// array: retained by the entry), an integer, a double or two to four floats.
typedef union ZemShaderUniformValue {
  void *reference;
  int64_t integer;
  uint64_t boolean;
  double real;
  float floats[4];
} ZemShaderUniformValue;
static_assert(sizeof(ZemShaderUniformValue) == 16, "16 bytes of value");

// An entry of the uniform array. name is the key, compared byte for byte.
typedef struct ZemShaderUniform {
  ZemText name;  // retained
  ZemText type;  // retained: "ZemImage", "ZemReal", "ZemList_ZemColor", "mat4", ...
  ZemShaderUniformValue value;
  uint32_t compiledTextureTarget;  // 0 when added; the setters leave it (see ZemShaderProgram)
  // An image read only at its texel centres, which activations bind without
  // filtering; every setter sets it (true only through
  // ZemShader_setUniform_ZemImageReadAtTexelCentres).
  bool readAtTexelCentres;
} ZemShaderUniform;

// A texture unit that an activation bound a texture on, for its deactivation.
typedef struct ZemShaderBinding {
  GLenum unit;    // GL_TEXTURE0 + n
  GLenum target;  // GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE_ARB
  bool unfiltered;  // a sampler object without filtering is bound on the unit too
} ZemShaderBinding;

typedef struct _ZemShader {
  ZemText name;  // retained; never null
  ZemShaderProgram pointProgram;
  ZemShaderProgram lineProgram;
  ZemShaderProgram triangleProgram;
  ZemShaderUniform *uniforms;  // malloc'd, in the order names were first set; null while empty
  uint32_t uniformCount;
  float shapeScale;      // 1 when made; set by some makers, read by nothing
  bool backgroundFlag;   // false when made; set by the frosted-glass maker, read by nothing
  bool reservedFlag;     // false; untouched
  ZemImage colorBufferImage;  // retained from an activation to its deactivation, else null
  ZemImage depthBufferImage;  // likewise
  uint64_t frameCount;         // FRAMEINDEX of the next activation
  double lastActivationTime;   // seconds of elapsed process time at the previous activation
  dispatch_semaphore_t lock;   // binary; see Locking above
  // What the present activation bound, for its deactivation; guarded by lock.
  std::vector<ZemShaderBinding> activeBindings;
  // True from a successful activation to its deactivation.
  std::atomic<bool> isActive;
} *ZemShader;

// --- Record, programs and upload.

// A new shader named with a copy of name (null: the empty text); not retained.
// Null when memory runs out.
ZemShader ZemShader_make(const char *name);

// A new shader named after file, holding its sources as the triangle program.
ZemShader ZemShader_makeFromFile(const ZemShaderFile *file);

// Stores the sources of the method's program (see ZemMesh_getExpandedPrimitiveMode):
// the vertex source, or the default vertex source when it is null or empty;
// the geometry and fragment sources when not null or empty (otherwise the
// stored one, if any, stays). Compiles nothing and keeps a built program:
// sources replaced after the first build are compiled by the next rebuild.
// Null shader: nothing.
void ZemShader_addSource(ZemShader shader, ZemMesh_ElementAssemblyMethod method, const char *vertexSource,
                         const char *geometrySource, const char *fragmentSource);

// The method whose program serves method: individual triangles for 0 to 2,
// individual lines for 3 and 4, points for 5 and any other value.
ZemMesh_ElementAssemblyMethod ZemMesh_getExpandedPrimitiveMode(ZemMesh_ElementAssemblyMethod method);

// The output primitive count given to the link of a geometry stage, per kind
// (1 when made); a change reaches the program at its next build. The getter
// gives 0 for a null shader.
void ZemShader_setExpectedOutputPrimitiveCount(ZemShader shader, ZemMesh_ElementAssemblyMethod method,
                                               uint32_t count);
uint32_t ZemShader_getExpectedOutputPrimitiveCount(ZemShader shader, ZemMesh_ElementAssemblyMethod method);
void ZemShader_setMayChangeOutputPrimitiveCount(ZemShader shader, ZemMesh_ElementAssemblyMethod method, bool may);
bool ZemShader_getMayChangeOutputPrimitiveCount(ZemShader shader, ZemMesh_ElementAssemblyMethod method);

// True when no program has a compiled fragment stage: also for a shader none
// of whose programs is built yet. False for a null shader.
bool ZemShader_isTransformFeedback(ZemShader shader);

// Builds the method's program on context if it is not built (or must be built
// again); true when it exists afterwards. Problems of the sources go to
// issues (may be null: then to the log). False for a null shader.
bool ZemShader_upload(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context,
                      ZemShaderIssues *issues);

// Builds the program as the upload does (problems logged) and stores the
// locations of the attributes "position", "normal", "tangent", "bitangent"
// and "textureCoordinate" where the pointers are not null (-1: not used by
// the program). False, with nothing stored, when there is no program.
bool ZemShader_getAttributeLocations(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context,
                                     GLint *position, GLint *normal, GLint *tangent, GLint *bitangent,
                                     GLint *textureCoordinate);

// --- Activation (type/ZemShaderActivation.cc).

// Prepares the shader for one draw of method on context: makes its program
// current (glUseProgram only when the context's current-program record says
// another is current), hands every uniform value to it, binds images to
// texture units 0, 1, ... in uniform order (with the companions
// _<name>_imgRect, _imgSize and _flip of each bound image), then the noise
// textures "perlinTexture" and "gradTexture", copies of the framebuffer's
// colour ("colorBuffer", unless an image uniform has that name) and depth
// ("depthBuffer"), and sets "TIMEDELTA", "DATE" and "FRAMEINDEX"; each only
// where the program uses it. Texture unit 0 is left active. On true *program
// holds the program (for the caller's own uniforms, such as the projection)
// and the shader's lock is kept for ZemShader_deactivate. On false (no
// shader, no program for the method: logged) nothing is written and no lock
// is kept, and there is nothing to deactivate.
bool ZemShader_activate(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context,
                        ZemGlProgram *program);

// Ends a successful activation, after the draw: unbinds the textures the
// activation bound (as it recorded them: no program is looked up, so this
// cannot fail), then gives the shader's lock back and releases the buffer
// copies. The program stays current. Nothing for a null shader, or one that
// is not active (logged).
void ZemShader_deactivate(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context);

// For code that changed the current program of context behind the shaders'
// back (any glUseProgram of its own): the next activation there makes its
// program current again. Calls glUseProgram(0) when the context has a record.
void ZemShader_resetContext(CGLContextObj context);

// The process-wide noise textures, made once (at the first activation that
// uses them) and never deleted: 256 x 256 RGBA, nearest filtering, from Ken
// Perlin's permutation and 3D (Perlin) or 4D (gradient) gradient tables.
extern GLuint ZemShader_perlinTexture;
extern GLuint ZemShader_gradTexture;
// Make them on context, with the texture unit that activation made active;
// called only through their once-guards, by activation.
void ZemShader_initPerlinTexture(CGLContextObj context);
void ZemShader_initGradTexture(CGLContextObj context);

// --- Uniforms and value forms (type/ZemShaderUniforms.cc).

// Each setter adds an entry for name (copied) at the end of the uniform array
// or replaces the value of the entry of that name, whatever its type, keeping
// its place. Reference values (images, lists, matrices) are retained before
// the previous one is released. Colours are stored premultiplied; a colour
// list as a premultiplied copy that the shader owns (the caller's list is not
// changed). A matrix is a heap-registered array of 4, 9 or 16 floats in GL's
// column-major order. The shader must not be null; null values are stored as
// values.
void ZemShader_setUniform_ZemImage(ZemShader shader, const char *name, ZemImage image);
// The same for an image that the program reads only at the centres of its
// texels: at fragmentTextureCoordinate, over an output of the image's size.
// Activations then bind it without filtering, which reads the same texels with
// one fetch where a linear read takes four (on llvmpipe the whole difference
// in a pass of two such reads). Where the GL lacks sampler objects the image
// is read through its own filters, with the same result.
void ZemShader_setUniform_ZemImageReadAtTexelCentres(ZemShader shader, const char *name, ZemImage image);
void ZemShader_setUniform_ZemBoolean(ZemShader shader, const char *name, ZemBoolean value);
void ZemShader_setUniform_ZemInteger(ZemShader shader, const char *name, ZemInteger value);
void ZemShader_setUniform_ZemReal(ZemShader shader, const char *name, ZemReal value);
void ZemShader_setUniform_ZemPoint2d(ZemShader shader, const char *name, ZemPoint2d value);
void ZemShader_setUniform_ZemPoint3d(ZemShader shader, const char *name, ZemPoint3d value);
void ZemShader_setUniform_ZemPoint4d(ZemShader shader, const char *name, ZemPoint4d value);
void ZemShader_setUniform_ZemColor(ZemShader shader, const char *name, ZemColor value);
void ZemShader_setUniform_ZemList_ZemBoolean(ZemShader shader, const char *name, ZemList_ZemBoolean list);
void ZemShader_setUniform_ZemList_ZemInteger(ZemShader shader, const char *name, ZemList_ZemInteger list);
void ZemShader_setUniform_ZemList_ZemReal(ZemShader shader, const char *name, ZemList_ZemReal list);
void ZemShader_setUniform_ZemList_ZemPoint2d(ZemShader shader, const char *name, ZemList_ZemPoint2d list);
void ZemShader_setUniform_ZemList_ZemPoint3d(ZemShader shader, const char *name, ZemList_ZemPoint3d list);
void ZemShader_setUniform_ZemList_ZemPoint4d(ZemShader shader, const char *name, ZemList_ZemPoint4d list);
void ZemShader_setUniform_ZemList_ZemColor(ZemShader shader, const char *name, ZemList_ZemColor list);
void ZemShader_setUniform_mat2(ZemShader shader, const char *name, float *matrix);
void ZemShader_setUniform_mat3(ZemShader shader, const char *name, float *matrix);
void ZemShader_setUniform_mat4(ZemShader shader, const char *name, float *matrix);

// The image of the first "ZemImage" entry called name, or null; not retained
// (the shader keeps its reference).
ZemImage ZemShader_getUniform_ZemImage(ZemShader shader, const char *name);

// The value-type forms. The JSON form is {"pointer": the shader's address}:
// valid only inside this process while an owner holds the shader; no
// reference is taken either way. Reading it gives the shader only when the
// address is that of a live shader (the heap registry knows it), else the
// default shader; JSON null gives null, and so does text that is not JSON.
ZEM_EXPORT json_object *ZemShader_getJson(ZemShader shader);
ZEM_EXPORT json_object *ZemShader_getInterprocessJson(ZemShader shader);
ZEM_EXPORT ZemShader ZemShader_makeFromJson(json_object *json);
ZEM_EXPORT ZemShader ZemShader_makeFromString(const char *json);
// malloc'd JSON texts ("null" for a null shader) and summary (the name, or
// "(no shader)"); the caller frees them.
ZEM_EXPORT char *ZemShader_getString(ZemShader shader);
ZEM_EXPORT char *ZemShader_getInterprocessString(ZemShader shader);
ZEM_EXPORT char *ZemShader_getSummary(ZemShader shader);
ZEM_EXPORT void ZemShader_retain(ZemShader shader);
ZEM_EXPORT void ZemShader_release(ZemShader shader);

// Coordinates of this system (-1 to 1 across an image's width, the same unit
// vertically) to sampler coordinates (0 to 1), and texture coordinates (0 to
// 1) to texels of a rectangle texture.
ZemPoint2d ZemShader_samplerCoordinatesFromZemCoordinates(ZemPoint2d point, ZemImage image);
ZemReal ZemShader_samplerSizeFromZemSize(ZemReal size);
ZemPoint2d ZemShader_samplerRectCoordinatesFromNormalizedCoordinates(ZemPoint2d point, int32_t width,
                                                                      int32_t height);

// The colour with red, green and blue multiplied by alpha.
ZemColor ZemColor_premultiply(ZemColor color);
