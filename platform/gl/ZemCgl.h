#pragma once

// OpenGL contexts: the few context calls this system makes by their names,
// over Mesa's EGL.
//
// Contexts made here (ZemCglContext_make) have the compatibility profile
// (GLSL 1.20, fixed-function calls and rectangle textures work as they are)
// and no default framebuffer: all drawing goes into framebuffer objects.
// Contexts made with a share context share its textures, buffers and programs.
//
// "Current" is EGL's, per thread: whatever EGL context is current on the
// calling thread, however it was made current. A context made elsewhere in the
// process (a host's, through EGL directly) is seen as a record that wraps it
// without owning it: the same record for the same EGL context every time,
// kept for the life of the process. A context can be current on one thread
// at a time. Every function is safe to call from any thread.

#include "platform/gl/ZemGl.h"

typedef struct _CGLContextObject *CGLContextObj;

// Result of the context calls: 0 for success, else one of the codes below.
typedef int CGLError;
enum : CGLError {
  kCGLNoError = 0,
  kCGLBadContext = 1,  // no such context, or not current where it must be
  kCGLBadValue = 2,    // an argument out of range
  kCGLBadMatch = 3,    // arguments that do not fit together (a size or format unlike the surface's)
  kCGLBadAccess = 4,   // the context is current on another thread
  kCGLBadDisplay = 5,  // OpenGL could not be started in this process
  kCGLBadAlloc = 6,    // out of memory
};

// The context current on the calling thread, or null: one made here, or the
// record that wraps one made elsewhere.
CGLContextObj CGLGetCurrentContext(void);

// Makes context (null for none) current on the calling thread without
// surfaces, releasing the thread's previous one; a context current already
// keeps its surfaces. Fails with kCGLBadAccess while the context is current on
// another thread, leaving the thread's current context as it was.
CGLError CGLSetCurrentContext(CGLContextObj context);

// A static English text for error; "unknown error" for codes not listed above.
const char *CGLErrorString(CGLError error);

// A new context on share's display that shares objects with share (null for
// none: a context of its own on the surfaceless display), or null (logged)
// when OpenGL is not available or the context cannot be made. The caller owns
// it and destroys it with ZemCglContext_destroy.
CGLContextObj ZemCglContext_make(CGLContextObj share);

// Destroys a context made by ZemCglContext_make; null, and a context made
// elsewhere (which stays its maker's), are ignored. The context must not be
// current on another thread; if it is current on this one, the thread is left
// with no current context.
void ZemCglContext_destroy(CGLContextObj context);

// What EGL has current on a thread: the bound API and, for it, the display,
// the draw and read surfaces and the context (EGL handles).
struct ZemCglThreadState {
  unsigned int api;
  void *display;
  void *draw;
  void *read;
  void *context;
};

// Makes a context current on the calling thread for the life of the scope (or,
// for null, none) and then puts back exactly what was current before: the
// context with its surfaces and the bound API, also when the scope throws.
// Nothing changes when the context is current already.
class ZemCglCurrentContext {
 public:
  explicit ZemCglCurrentContext(CGLContextObj context);
  ~ZemCglCurrentContext();
  ZemCglCurrentContext(const ZemCglCurrentContext &) = delete;
  ZemCglCurrentContext &operator=(const ZemCglCurrentContext &) = delete;

  // False when the context could not be made current (the thread keeps its
  // previous one); error() says why.
  bool isSet() const { return failure == kCGLNoError; }
  CGLError error() const { return failure; }

 private:
  ZemCglThreadState previous;
  bool changed = false;
  CGLError failure = kCGLNoError;
};

// True when context is not null and current on the calling thread; otherwise
// logs that with the caller's function name and gives false.
bool ZemCglContext_isCurrent(CGLContextObj context, const char *caller);
