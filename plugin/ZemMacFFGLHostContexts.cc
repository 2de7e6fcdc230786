#include "plugin/ZemMacFFGLHostContexts.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// The number of live instances that drew on each context. Never destroyed:
// the plug-in stays loaded, and hosts may deinstantiate late.
struct Users {
  std::mutex lock;
  std::map<CGLContextObj, size_t> byContext;  // guarded by lock
};

Users &users() {
  static Users *const instance = new Users;
  return *instance;
}

}  // namespace

void ZemMacFFGLHostContexts_use(std::vector<CGLContextObj> &contexts, CGLContextObj context) {
  if (!context || std::find(contexts.begin(), contexts.end(), context) != contexts.end()) return;
  contexts.push_back(context);
  std::lock_guard<std::mutex> guard(users().lock);
  ++users().byContext[context];
}

void ZemMacFFGLHostContexts_release(std::vector<CGLContextObj> &contexts) {
  std::vector<CGLContextObj> unused;
  {
    std::lock_guard<std::mutex> guard(users().lock);
    for (CGLContextObj context : contexts) {
      const auto count = users().byContext.find(context);
      if (--count->second > 0) continue;
      users().byContext.erase(count);
      unused.push_back(context);
    }
  }
  contexts.clear();
  for (CGLContextObj context : unused) ZemCglContext_letGo(context);
}
