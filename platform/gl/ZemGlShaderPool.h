#pragma once

// The shader and program caches of the GL pool library. A stage source is
// compiled once per process and a set of stages linked once: every later use
// of the same source, or of the same stages, gets the same GL object back,
// along with the messages of its first compilation or link. Nothing is ever
// deleted; callers never delete what they get.
//
// Sources arrive as shaders of this system write them (GLSL 1.20, "#version
// 120" first): the cache expands their include(Name) lines (platform/gl/
// ZemShaderFile.h) and turns a geometry stage into GLSL 1.50 compatibility,
// since Mesa has no 1.20 geometry stage; such a stage is written for 1.50
// (in/out arrays, gl_in) apart from its #version line, and links with 1.20
// vertex and fragment stages. Its input and output layout come from the link
// (see ZemGlProgram_use), so its input arrays have no size where it is
// compiled: it indexes them with constants and cannot ask their length.
//
// The caches serve one share group, as the texture pool does (platform/gl/
// ZemGlTexturePool.h): that of the first context they are used with, in this
// system the shared context's. The context passed must be of it, current on
// the calling thread; another gets 0, logged. All functions are thread-safe.

#include <stdint.h>

#include "platform/gl/ZemCgl.h"

class ZemShaderIssues;
struct ZemGlProgramData;

// A linked program, passed by value. data belongs to the pool and lives as
// long as the process; it is null when programName is 0.
typedef struct ZemGlProgram {
  GLuint programName;  // 0: none (linking failed)
  const ZemGlProgramData *data;
} ZemGlProgram;

// The compiled shader of type (GL_VERTEX_SHADER, GL_GEOMETRY_SHADER_EXT or
// GL_FRAGMENT_SHADER) for source, NUL-terminated; 0 when it does not compile.
// The compiler's messages (and unknown includes) go to issues, each time the
// source is asked for; without issues they are logged, on its first
// compilation only. 0, logged, for another type, a null source or a context
// that is not current.
GLuint ZemGlShader_use(CGLContextObj context, GLenum type, const char *source, ZemShaderIssues *issues);

// The program linked from the given shaders (geometry and fragment 0 when
// absent); programName 0 when linking fails. The attribute "position" is
// bound to location 0. With a geometry stage, the program's geometry layout
// is added: input primitives by elementAssemblyMethod (0 to 2 triangles, 3
// and 4 lines, anything else points), output a triangle strip of at most 3 x
// expectedOutputPrimitiveCount vertices (at least 3, at most the GL's limit);
// both are part of what is cached. The linker's messages go to issues (stage
// ZemShaderFile::Link) like the compiler's; without issues a failure is
// logged once with description (the shader's name).
ZemGlProgram ZemGlProgram_use(CGLContextObj context, const char *description, GLuint vertexShader,
                              GLuint geometryShader, GLuint fragmentShader, uint32_t elementAssemblyMethod,
                              uint32_t expectedOutputPrimitiveCount, ZemShaderIssues *issues);

// The location of the program's active uniform name, -1 when it has none.
// Array uniforms answer to their name with and without "[0]". Read from the
// table made at the link: no GL call, no context needed.
GLint ZemGlProgram_getUniformLocation(ZemGlProgram program, const char *name);
