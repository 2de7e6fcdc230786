#pragma once

// OpenGL for this system's code: the standard headers with every prototype,
// and the Apple-only calls that the code is written with, mapped to their
// standard forms. Include this header, never <GL/gl.h> directly, so that each
// mapping lives in this one place.
//
// GL calls go to the context current on the calling thread: code running in a
// perform block of the GL context library calls them directly, and they land on
// the context the block receives.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdlib.h>

// Vertex array objects: Mesa has no APPLE entry points for them (the dispatch
// stubs of the GL loader would silently do nothing); the core ones behave the
// same way for everything this system does with them.
#define glGenVertexArraysAPPLE glGenVertexArrays
#define glBindVertexArrayAPPLE glBindVertexArray
#define glDeleteVertexArraysAPPLE glDeleteVertexArrays
#define glIsVertexArrayAPPLE glIsVertexArray

// Ends an upload or a render so that the other contexts of the share group see
// the result without waiting for it to finish: what glFlush guarantees here.
// With ZEM_GL_FINISH_RENDERS in the environment it waits for the result
// (glFinish), for timing each render apart: llvmpipe draws after a flush on
// threads of its own, and the next user of the texture waits for that, so
// otherwise a render's time falls to whoever reads its output first.
inline void glFlushRenderAPPLE() {
  static const bool finish = getenv("ZEM_GL_FINISH_RENDERS") != nullptr;
  if (finish)
    glFinish();
  else
    glFlush();
}

// Client storage (GL_UNPACK_CLIENT_STORAGE_APPLE, the GL keeping the caller's
// buffer instead of copying it) does not exist on Mesa; setting it only raises
// GL_INVALID_ENUM. Code here never sets it: every upload copies the caller's
// pixels, so no texture ever refers to a client buffer.
