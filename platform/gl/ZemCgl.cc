#include "platform/gl/ZemCgl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <string.h>

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/app/ZemLog.h"

struct _CGLContextObject {
  EGLDisplay display;
  EGLContext egl;
  bool owned;  // made by ZemCglContext_make; a wrapped context stays its maker's
  ZemCglShareGroup group;
  bool retired;  // a wrapped context let go; guarded by the records' lock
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
// here until they are destroyed, those made elsewhere until they are let go,
// then among the retired (they are small and never freed: whoever took one
// may hold it); and the share groups with the number of contexts of each that
// can still be current. Never destroyed.
struct Records {
  std::mutex lock;
  std::map<std::pair<EGLDisplay, EGLContext>, CGLContextObj> byContext;  // guarded by lock
  std::vector<CGLContextObj> retired;                                    // guarded by lock
  std::unordered_map<ZemCglShareGroup, size_t> groupMembers;             // guarded by lock
  ZemCglShareGroup lastGroup = 0;                                        // guarded by lock
  std::vector<ZemCglShareGroupEndHandler> endHandlers;                   // guarded by lock
};

Records &records() {
  static Records *const instance = new Records;
  return *instance;
}

// With the records' lock held: one member more of group, 0 for a new group.
ZemCglShareGroup joinGroup(ZemCglShareGroup group) {
  if (!group) group = ++records().lastGroup;
  ++records().groupMembers[group];
  return group;
}

// With the records' lock held: one member less of group; true when that was its last.
bool leaveGroup(ZemCglShareGroup group) {
  auto members = records().groupMembers.find(group);
  if (members == records().groupMembers.end() || --members->second > 0) return false;
  records().groupMembers.erase(members);
  return true;
}

// Without the records' lock held.
void endGroup(ZemCglShareGroup group, bool current) {
  std::vector<ZemCglShareGroupEndHandler> handlers;
  {
    std::lock_guard<std::mutex> guard(records().lock);
    handlers = records().endHandlers;
  }
  for (ZemCglShareGroupEndHandler handler : handlers) handler(group, current);
}

CGLContextObj recordOf(EGLDisplay display, EGLContext egl) {
  std::lock_guard<std::mutex> guard(records().lock);
  CGLContextObj &record = records().byContext[{display, egl}];
  if (!record) record = new _CGLContextObject{display, egl, false, joinGroup(0), false};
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
  std::lock_guard<std::mutex> guard(records().lock);
  CGLContextObj context = new _CGLContextObject{display, egl, true, joinGroup(share ? share->group : 0), false};
  // A record left for a destroyed foreign context whose handle EGL reused
  // stays with whoever holds it; lookups find the new context's record.
  records().byContext[{display, egl}] = context;
  return context;
}

void ZemCglContext_destroy(CGLContextObj context) {
  if (!context || !context->owned) return;
  if (isCurrentHere(context)) releaseCurrent();
  bool ended;
  {
    std::lock_guard<std::mutex> guard(records().lock);
    records().byContext.erase({context->display, context->egl});
    ended = leaveGroup(context->group);
  }
  eglDestroyContext(context->display, context->egl);
  // The group's objects went with its last context.
  if (ended) endGroup(context->group, false);
  delete context;
}

ZemCglShareGroup ZemCglContext_getShareGroup(CGLContextObj context) { return context ? context->group : 0; }

void ZemCglShareGroup_addEndHandler(ZemCglShareGroupEndHandler handler) {
  std::lock_guard<std::mutex> guard(records().lock);
  records().endHandlers.push_back(handler);
}

void ZemCglContext_letGo(CGLContextObj context) {
  if (!context || context->owned) return;
  bool ended;
  {
    std::lock_guard<std::mutex> guard(records().lock);
    if (context->retired) return;
    context->retired = true;
    records().retired.push_back(context);
    const auto entry = records().byContext.find({context->display, context->egl});
    if (entry != records().byContext.end() && entry->second == context) records().byContext.erase(entry);
    ended = leaveGroup(context->group);
  }
  if (ended) endGroup(context->group, isCurrentHere(context));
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
