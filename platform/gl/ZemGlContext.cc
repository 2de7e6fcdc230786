#include "platform/gl/ZemGlContext.h"

#include <mutex>

namespace {

std::mutex sharedContextLock;
CGLContextObj rootContext = nullptr;    // guarded by sharedContextLock
CGLContextObj sharedContext = nullptr;  // guarded by sharedContextLock; never destroyed
bool sharedContextFailed = false;       // guarded by sharedContextLock

CGLContextObj getSharedContext() {
  std::lock_guard<std::mutex> guard(sharedContextLock);
  if (!sharedContext && !sharedContextFailed) {
    sharedContext = ZemCglContext_make(rootContext);
    if (!sharedContext) {
      sharedContextFailed = true;
      ZEM_LOG("Error: the shared OpenGL context cannot be made; GL work is skipped");
    }
  }
  return sharedContext;
}

// Serialises the outermost performs of all threads.
std::mutex performLock;
thread_local unsigned int performDepth = 0;

}  // namespace

void ZemGlContext_setGlobalRootContext(CGLContextObj root) {
  std::lock_guard<std::mutex> guard(sharedContextLock);
  if (root == rootContext) return;
  if (sharedContext || rootContext) {
    ZEM_LOG("Error: the shared OpenGL context is bound to its root already; %p is not used as root", root);
    return;
  }
  rootContext = root;
}

void ZemGlContext_perform(const std::function<void(CGLContextObj context)> &block) {
  CGLContextObj shared = getSharedContext();
  if (!shared) return;
  std::unique_lock<std::mutex> serial(performLock, std::defer_lock);
  if (performDepth == 0) serial.lock();
  // Also inside a block: the block may have made another context current.
  ZemCglCurrentContext current(shared);
  if (!current.isSet()) {
    ZEM_LOG("Error: the shared OpenGL context cannot be made current: %s", CGLErrorString(current.error()));
    return;
  }
  ++performDepth;
  struct DepthGuard {
    ~DepthGuard() { --performDepth; }
  } depthGuard;
  block(shared);
}

void _VGL(CGLContextObj context, const char *file, unsigned int line, const char *function) {
  if (!context) {
    ZemLog(file, line, function, "Error: no OpenGL context to check for errors");
    return;
  }
  ZemCglCurrentContext current(context);
  if (!current.isSet()) {
    ZemLog(file, line, function, "Error: cannot check OpenGL context %p for errors: %s", context,
           CGLErrorString(current.error()));
    return;
  }
  // Each error flag is reported once; the bound only guards against a driver
  // that keeps reporting one.
  for (int checked = 0; checked < 32; ++checked) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    ZemLog(file, line, function, "OpenGL Error: %d", error);
  }
}
