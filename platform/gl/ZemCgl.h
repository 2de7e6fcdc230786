#pragma once

// OpenGL contexts: the few context calls this system makes by their names,
// over Mesa's EGL.
//
// Contexts made here (ZemCglContext_make) have the compatibility profile
// (GLSL 1.20, fixed-function calls and rectangle textures work as they are)
// and no default framebuffer: all drawing goes into framebuffer objects.
// Contexts made with a share context share its textures, buffers and programs.
//
// Contexts whose objects are common form a share group, which the pools of GL
// objects keep theirs by: an object made on a context of one group is never
// handed to a context of another, where its name may be another object or
// none. A context made here joins the group of the context it shares with, or
// starts one. A context made elsewhere is a group of its own, whatever it may
// share with in fact (EGL does not tell). A group number is never given twice,
// so that a context that reuses the handle of one destroyed is never taken for
// it.
//
// "Current" is EGL's, per thread: whatever EGL context is current on the
// calling thread, however it was made current. A context made elsewhere in the
// process (a host's, through EGL directly) is seen as a record that wraps it
// without owning it: the same record for the same EGL context every time
// until it is let go (such records are never freed). A context can be current
// on one thread at a time. Every function is safe to call from any thread.

#include <stdint.h>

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

// A share group, numbered from 1; 0 is none.
typedef uint64_t ZemCglShareGroup;

// The share group of context (fixed for the life of its record); 0 for null.
ZemCglShareGroup ZemCglContext_getShareGroup(CGLContextObj context);

// A share group ends when none of its contexts can be current again: its last
// context made here is destroyed while no context made elsewhere belongs to
// it, or the context made elsewhere that started it is let go
// (ZemCglContext_letGo) while no context made here shares with it. The
// handlers (the pools) then forget what they keep of the group, without GL
// calls unless current is true: a context of the group is current on the
// calling thread, on which they may delete their objects first. Handlers run
// on the thread that ended the group, outside this layer's lock, and stay
// registered for the life of the process.
typedef void (*ZemCglShareGroupEndHandler)(ZemCglShareGroup group, bool current);
void ZemCglShareGroup_addEndHandler(ZemCglShareGroupEndHandler handler);

// The caller is done with context, one made elsewhere: nothing it keeps on it
// is to be used again. Its record is retired (it stays valid for whoever holds
// it): a later look-up of the same EGL context, or of a new one that reuses
// its handle, gives a new record in a new share group. Its group ends unless
// contexts made here share it. Null, a context made here and a record retired
// already are ignored.
void ZemCglContext_letGo(CGLContextObj context);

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
