#include "platform/gl/ZemCgl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <string.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/app/ZemLog.h"

struct _CGLContextObject {
  EGLDisplay display;
  EGLContext egl;
  bool owned;  // made by ZemCglContext_make; a wrapped context stays its maker's
};

namespace {

bool hasExtension(const char *extensions, const char *name) {
  if (!extensions) return false;
  const size_t length = strlen(name);
  for (const char *found = strstr(extensions, name); found; found = strstr(found + length, name))
    if ((found == extensions || found[-1] == ' ') && (found[length] == ' ' || found[length] == '\0'))
      return true;
  return false;
}

EGLDisplay openDisplay() {
  // Decided by extension strings: the loader hands out entry points even for
  // what the driver lacks.
  if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
    ZEM_LOG("Error: OpenGL is not available: EGL has no surfaceless platform (is Mesa's EGL installed?)");
    return EGL_NO_DISPLAY;
  }
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    ZEM_LOG("Error: OpenGL is not available: the surfaceless EGL display cannot be initialised (EGL error 0x%04X)",
            eglGetError());
    return EGL_NO_DISPLAY;
  }
  const char *extensions = eglQueryString(display, EGL_EXTENSIONS);
  for (const char *required : {"EGL_KHR_surfaceless_context", "EGL_KHR_no_config_context"}) {
    if (!hasExtension(extensions, required)) {
      ZEM_LOG("Error: OpenGL is not available: EGL lacks %s", required);
      return EGL_NO_DISPLAY;
    }
  }
  return display;
}

// Opened once and never terminated: contexts may live until the process ends.
EGLDisplay ownDisplay() {
  static const EGLDisplay opened = openDisplay();
  return opened;
}

CGLError errorFromEgl(EGLint error) {
  switch (error) {
    case EGL_BAD_ACCESS: return kCGLBadAccess;
    case EGL_BAD_ALLOC: return kCGLBadAlloc;
    case EGL_BAD_MATCH: return kCGLBadMatch;
    case EGL_NOT_INITIALIZED:
    case EGL_BAD_DISPLAY: return kCGLBadDisplay;
    default: return kCGLBadContext;
  }
}

// The records of every context seen, by display and EGL context: those made
// here until they are destroyed, those made elsewhere for good (they are small,
// and whoever took one may hold it). Never destroyed.
struct Records {
  std::mutex lock;
  std::map<std::pair<EGLDisplay, EGLContext>, CGLContextObj> byContext;  // guarded by lock
};

Records &records() {
  static Records *const instance = new Records;
  return *instance;
}

CGLContextObj recordOf(EGLDisplay display, EGLContext egl) {
  std::lock_guard<std::mutex> guard(records().lock);
  CGLContextObj &record = records().byContext[{display, egl}];
  if (!record) record = new _CGLContextObject{display, egl, false};
  return record;
}

bool isCurrentHere(CGLContextObj context) {
  return eglGetCurrentContext() == context->egl && eglGetCurrentDisplay() == context->display;
}

// The rendering API is per thread in EGL, and context creation acts on the
// thread's bound one; current contexts here are OpenGL ones.
bool bindOpenGlApi() { return eglQueryAPI() == EGL_OPENGL_API || eglBindAPI(EGL_OPENGL_API); }

CGLError makeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context) {
  return eglMakeCurrent(display, draw, read, context) ? kCGLNoError : errorFromEgl(eglGetError());
}

CGLError releaseCurrent() {
  const EGLDisplay display = eglGetCurrentDisplay();
  if (display == EGL_NO_DISPLAY) return kCGLNoError;
  return makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

ZemCglThreadState threadState() {
  return {eglQueryAPI(), eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
          eglGetCurrentContext()};
}

CGLError restoreThreadState(const ZemCglThreadState &state) {
  if (state.context == EGL_NO_CONTEXT) {
    const CGLError error = releaseCurrent();
    eglBindAPI(state.api);
    return error;
  }
  eglBindAPI(state.api);
  return makeCurrent(state.display, state.draw, state.read, state.context);
}

}  // namespace

CGLContextObj CGLGetCurrentContext(void) {
  const EGLContext egl = eglGetCurrentContext();
  return egl == EGL_NO_CONTEXT ? nullptr : recordOf(eglGetCurrentDisplay(), egl);
}

CGLError CGLSetCurrentContext(CGLContextObj context) {
  if (!bindOpenGlApi()) return kCGLBadDisplay;
  if (!context) return releaseCurrent();
  if (isCurrentHere(context)) return kCGLNoError;
  return makeCurrent(context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl);
}

const char *CGLErrorString(CGLError error) {
  switch (error) {
    case kCGLNoError: return "no error";
    case kCGLBadContext: return "invalid context";
    case kCGLBadValue: return "invalid numerical value";
    case kCGLBadMatch: return "invalid share context or arguments that do not match";
    case kCGLBadAccess: return "context current on another thread";
    case kCGLBadDisplay: return "OpenGL is not available";
    case kCGLBadAlloc: return "out of memory";
    default: return "unknown error";
  }
}

CGLContextObj ZemCglContext_make(CGLContextObj share) {
  const EGLDisplay display = share ? share->display : ownDisplay();
  if (display == EGL_NO_DISPLAY) return nullptr;
  const EGLenum api = eglQueryAPI();
  if (!bindOpenGlApi()) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
  const EGLContext egl =
      eglCreateContext(display, EGL_NO_CONFIG_KHR, share ? share->egl : EGL_NO_CONTEXT, attributes);
  const EGLint error = eglGetError();
  eglBindAPI(api);
  if (egl == EGL_NO_CONTEXT) {
    ZEM_LOG("Error: cannot make an OpenGL context (EGL error 0x%04X)", error);
    return nullptr;
  }
  CGLContextObj context = new _CGLContextObject{display, egl, true};
  std::lock_guard<std::mutex> guard(records().lock);
  // A record left for a destroyed foreign context whose handle EGL reused
  // stays with whoever holds it; lookups find the new context's record.
  records().byContext[{display, egl}] = context;
  return context;
}

void ZemCglContext_destroy(CGLContextObj context) {
  if (!context || !context->owned) return;
  if (isCurrentHere(context)) releaseCurrent();
  {
    std::lock_guard<std::mutex> guard(records().lock);
    records().byContext.erase({context->display, context->egl});
  }
  eglDestroyContext(context->display, context->egl);
  delete context;
}

ZemCglCurrentContext::ZemCglCurrentContext(CGLContextObj context) : previous(threadState()) {
  if (context ? isCurrentHere(context) : previous.context == EGL_NO_CONTEXT) return;
  failure = CGLSetCurrentContext(context);
  changed = failure == kCGLNoError;
  if (!changed) eglBindAPI(previous.api);
}

ZemCglCurrentContext::~ZemCglCurrentContext() {
  if (!changed) return;
  const CGLError error = restoreThreadState(previous);
  if (error != kCGLNoError)
    ZEM_LOG("Error: cannot make EGL context %p current again: %s", previous.context, CGLErrorString(error));
}

bool ZemCglContext_isCurrent(CGLContextObj context, const char *caller) {
  if (context && isCurrentHere(context)) return true;
  ZEM_LOG("Error: %s needs context %p current on the calling thread", caller, context);
  return false;
}
