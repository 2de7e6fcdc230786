/*
 * Keeps each instance's port values as counted JSON references in one map, which host calls update
 * and frames later send. Creation starts the process through a runner and stores a source
 * plug-in's initial size; parameter, time and size changes then replace entries under the
 * instance's lock. Destruction also cleans up after a failed creation, and no call may use the
 * instance once it begins.
 */
#include "plugin/ZemMacFFGLInstance.h"

#include <exception>

#include "platform/app/ZemLog.h"
#include "plugin/ZemMacFFGLHostContexts.h"
#include "type/ZemInteger.h"
#include "type/ZemReal.h"

namespace {

// Takes no lock itself: creation calls it before the host has the instance, resizing calls it with
// the lock held.
void keepViewportSize(ZemMacFFGLInstance *instance, const ZemFfglViewport &viewport) {
  ZemMacFFGLInstance_keep(instance, "width", ZemInteger_getJson(viewport.width));
  ZemMacFFGLInstance_keep(instance, "height", ZemInteger_getJson(viewport.height));
}

void releaseValues(ZemMacFFGLInstance *instance) {
  for (auto &[name, value] : instance->portValues) json_object_put(value);
  instance->portValues.clear();
}

}  // namespace

void ZemMacFFGLInstance_keep(ZemMacFFGLInstance *instance, const std::string &name, json_object *value) {
  // A new name gets a null entry here, which json_object_put ignores.
  json_object *&kept = instance->portValues[name];
  // A point or colour setting can return the kept object itself, changed in place; releasing it
  // then would leave the map with a freed pointer.
  if (kept != value) json_object_put(kept);
  kept = value;
}

void ZemMacFFGLInstance_forget(ZemMacFFGLInstance *instance, const std::string &name) {
  const auto kept = instance->portValues.find(name);
  if (kept == instance->portValues.end()) return;
  json_object_put(kept->second);
  instance->portValues.erase(kept);
}

ZemMacFFGLInstance *ZemMacFFGLInstance_make(const ZemMacFFGLRunnerFactory &makeRunner, const std::string &executable,
                                            const ZemFfglViewport &viewport, int64_t pluginType) {
  auto instance = std::make_unique<ZemMacFFGLInstance>();
  if (ZemIsDebugEnabled())
    ZEM_LOG("FF_INSTANTIATEGL    id=%p  x=%d  y=%d  %dx%d", static_cast<void *>(instance.get()), viewport.x,
            viewport.y, viewport.width, viewport.height);
  try {
    instance->runner = makeRunner(executable);
    instance->runner->start();
    if (pluginType == kZemFfglPluginSource) keepViewportSize(instance.get(), viewport);
  } catch (const std::exception &failure) {
    ZEM_LOG("Error: %s", failure.what());
    // The runner is still null here if makeRunner threw, so destruction checks for it before
    // stopping.
    ZemMacFFGLInstance_destroy(instance.release());
    return nullptr;
  }
  return instance.release();
}

void ZemMacFFGLInstance_destroy(ZemMacFFGLInstance *instance) {
  {
    // The inner block ends before the delete, because the mutex must be unlocked before it is
    // destroyed with the instance.
    std::lock_guard<std::mutex> guard(instance->lock);
    if (ZemIsDebugEnabled()) ZEM_LOG("FF_DEINSTANTIATEGL  id=%p", static_cast<void *>(instance));
    releaseValues(instance);
    if (instance->runner) instance->runner->stop();
    instance->runner.reset();
    // After the composition: it no longer reads the surfaces sent to it.
    ZemMacFFGLHostContexts_release(instance->hostContexts);
  }
  delete instance;
}

bool ZemMacFFGLInstance_setParameter(ZemMacFFGLInstance *instance, const ZemMacFFGLParam &param, ZemFfglWord word) {
  std::lock_guard<std::mutex> guard(instance->lock);
  if (!instance->runner) return false;
  const ZemRunner::Port *port = instance->runner->getPublishedInputPortWithName(param.portName);
  if (!port) return false;
  // The kept value is passed on so that setting one component preserves the others: red 0.5 on an
  // unset colour port gives a 1 and r 0.5, then green 0.25 adds g to that same object.
  const auto kept = instance->portValues.find(param.portName);
  json_object *value =
      ZemMacFFGLParam_makeValue(param, *port, word, kept == instance->portValues.end() ? nullptr : kept->second);
  if (!value) return false;
  ZemMacFFGLInstance_keep(instance, param.portName, value);
  return true;
}

void ZemMacFFGLInstance_setTime(ZemMacFFGLInstance *instance, double seconds) {
  std::lock_guard<std::mutex> guard(instance->lock);
  ZemMacFFGLInstance_keep(instance, "time", ZemReal_getJson(seconds));
  instance->hostSetTime = true;
}

void ZemMacFFGLInstance_resize(ZemMacFFGLInstance *instance, const ZemFfglViewport &viewport, int64_t pluginType) {
  std::lock_guard<std::mutex> guard(instance->lock);
  if (ZemIsDebugEnabled())
    ZEM_LOG("FF_RESIZE           id=%p  x=%d  y=%d  %dx%d", static_cast<void *>(instance), viewport.x, viewport.y,
            viewport.width, viewport.height);
  // For other plug-in types the new size is only logged, and in debug mode only.
  if (pluginType == kZemFfglPluginSource) keepViewportSize(instance, viewport);
}
