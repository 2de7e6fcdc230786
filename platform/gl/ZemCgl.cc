#include "platform/gl/ZemCgl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <string.h>

#include <mutex>

#include "platform/app/ZemLog.h"

struct _CGLContextObject {
  EGLContext egl;
};

namespace {

thread_local CGLContextObj currentContext = nullptr;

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
EGLDisplay display() {
  static const EGLDisplay opened = openDisplay();
  return opened;
}

// The rendering API is per thread in EGL, and both context creation and
// releasing the current context act on the thread's bound API.
bool bindOpenGlApi() {
  thread_local bool bound = false;
  if (!bound) bound = eglBindAPI(EGL_OPENGL_API);
  return bound;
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

}  // namespace

CGLContextObj CGLGetCurrentContext(void) { return currentContext; }

CGLError CGLSetCurrentContext(CGLContextObj context) {
  if (context == currentContext) return kCGLNoError;
  const EGLDisplay opened = display();
  if (opened == EGL_NO_DISPLAY) return kCGLBadDisplay;
  if (!bindOpenGlApi()) return kCGLBadDisplay;
  if (!eglMakeCurrent(opened, EGL_NO_SURFACE, EGL_NO_SURFACE, context ? context->egl : EGL_NO_CONTEXT))
    return errorFromEgl(eglGetError());
  currentContext = context;
  return kCGLNoError;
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
  const EGLDisplay opened = display();
  if (opened == EGL_NO_DISPLAY || !bindOpenGlApi()) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                               EGL_NONE};
  const EGLContext egl =
      eglCreateContext(opened, EGL_NO_CONFIG_KHR, share ? share->egl : EGL_NO_CONTEXT, attributes);
  if (egl == EGL_NO_CONTEXT) {
    ZEM_LOG("Error: cannot make an OpenGL context (EGL error 0x%04X)", eglGetError());
    return nullptr;
  }
  return new _CGLContextObject{egl};
}

void ZemCglContext_destroy(CGLContextObj context) {
  if (!context) return;
  if (context == currentContext) CGLSetCurrentContext(nullptr);
  eglDestroyContext(display(), context->egl);
  delete context;
}

ZemCglCurrentContext::ZemCglCurrentContext(CGLContextObj context) : previous(currentContext) {
  if (context == previous) return;
  failure = CGLSetCurrentContext(context);
  changed = failure == kCGLNoError;
}

ZemCglCurrentContext::~ZemCglCurrentContext() {
  if (!changed) return;
  const CGLError error = CGLSetCurrentContext(previous);
  if (error != kCGLNoError) ZEM_LOG("Error: cannot make context %p current again: %s", previous, CGLErrorString(error));
}

bool ZemCglContext_isCurrent(CGLContextObj context, const char *caller) {
  if (context && context == currentContext) return true;
  ZEM_LOG("Error: %s needs context %p current on the calling thread", caller, context);
  return false;
}
