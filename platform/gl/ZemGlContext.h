#pragma once

// The GL context library: the process's one shared OpenGL context and the
// synchronous perform call that runs GL work on it. The plug-in also takes the
// logging functions from here (the same functions as the app library's).

#include <functional>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemCgl.h"

// Names the context that the shared context shares its objects with (the
// plug-in passes its host's context, so that textures of either side are
// usable on both). Call it once, before the first perform: the shared context
// is made at the first perform and cannot start sharing later. A call after
// that, or with another root, is logged and ignored. Thread-safe.
void ZemGlContext_setGlobalRootContext(CGLContextObj root);

// Runs block synchronously on the calling thread with the shared context
// current, passing that context, and returns after it. Blocks from different
// threads run one at a time. A perform called from inside a running block runs
// at once on the same context. The caller's own current context is restored
// afterwards, also when the block throws (the exception then reaches the
// caller). When the shared context cannot be made the block does not run; that
// is logged once.
void ZemGlContext_perform(const std::function<void(CGLContextObj context)> &block);

// Logs every pending OpenGL error of context ("OpenGL Error: %d") with the
// caller's place. The context must be current on the calling thread or on no
// thread (it is then made current for the check); otherwise that is logged.
void _VGL(CGLContextObj context, const char *file, unsigned int line, const char *function);

// _VGL with the caller's file name, line and function.
#define VGL(context) _VGL((context), __FILE_NAME__, __LINE__, __func__)
