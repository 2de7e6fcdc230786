#pragma once

// What the shader module's sources share (record, activation, uniforms); not
// for other modules.

#include "type/ZemShader.h"

// The shader's lock (a binary semaphore: not re-entrant).
void ZemShader_lock(ZemShader shader);
void ZemShader_unlock(ZemShader shader);

// The program that serves method (ZemMesh_getExpandedPrimitiveMode).
ZemShaderProgram *ZemShader_getProgram(ZemShader shader, ZemMesh_ElementAssemblyMethod method);

// Reuses or builds the method's program on context, with the lock held by the
// caller; true when the program exists afterwards.
bool ZemShader_ensureUploaded(ZemShader shader, ZemMesh_ElementAssemblyMethod method, CGLContextObj context,
                              ZemShaderIssues *issues);

// Whether a uniform of type holds a reference the entry retains: "ZemImage",
// "ZemList_..." and the matrices.
bool ZemShaderUniform_holdsReference(const char *type);

// Records program as current on context in the process-wide current-program
// map (under its semaphore); true when it was the current one already.
bool ZemShaderContext_setCurrentProgram(CGLContextObj context, GLuint program);

// Whether pointer is a live shader of this module, for reading addresses from outside.
bool ZemShader_isLive(const void *pointer);

// ZemShader_make for a shader registered as a singleton, which no release destroys.
ZemShader ZemShader_makeSingleton(const char *name);
