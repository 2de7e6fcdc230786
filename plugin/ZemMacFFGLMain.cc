// The plug-in's exports: the FFGL entry point and its two tables, named with
// the build's suffix so that plug-ins built apart load into one host side by
// side.

#include "ZemPluginSuffix.h"
#include "host/ZemFfgl.h"
#include "platform/ZemExport.h"
#include "platform/bundle/ZemBundle.h"
#include "plugin/ZemMacFFGL.h"

// Filled once by the initialisation, read-only afterwards.
ZEM_EXPORT std::vector<ZemMacFFGLParam> ZEM_PLUGIN_SUFFIXED(ZemMacFFGLParams);
ZEM_EXPORT std::vector<std::string> ZEM_PLUGIN_SUFFIXED(ZemMacFFGLImagePorts);
std::vector<ZemMacFFGLParam> ZEM_PLUGIN_SUFFIXED(ZemMacFFGLParams);
std::vector<std::string> ZEM_PLUGIN_SUFFIXED(ZemMacFFGLImagePorts);

namespace {

ZemMacFFGLPlugin &plugin() {
  static ZemMacFFGLPlugin instance(ZEM_PLUGIN_SUFFIXED(ZemMacFFGLParams), ZEM_PLUGIN_SUFFIXED(ZemMacFFGLImagePorts),
                                   {ZemMacFFGLRunner_makeProcessRunner, ZemBundle_getHostExecutablePath});
  return instance;
}

}  // namespace

ZEM_EXPORT ZemFfglWord plugMain(uint32_t functionCode, ZemFfglWord input, void *instance) {
  // The bundle that holds this very code, looked up anew for every call.
  return plugin().call(functionCode, input, instance,
                       ZemBundle_findContaining(reinterpret_cast<const void *>(&plugMain)));
}
