#pragma once

// A plug-in instance: the composition process that one place of the host's
// use of the effect runs in, and the values that the instance sends to that
// composition's published input ports with every frame.
//
// Every function but make takes the instance's lock for the whole call, so
// that calls on one instance from several host threads run one at a time;
// calls on different instances do not wait for each other. Errors of the
// runner are contained here: logged ("Error: <what>"), never thrown.

#include <json-c/json.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/ZemFfgl.h"
#include "platform/gl/ZemCgl.h"
#include "plugin/ZemMacFFGLParam.h"
#include "plugin/ZemMacFFGLRunner.h"

struct ZemMacFFGLInstance {
  // The runner of this instance's composition process; null once a failure
  // has ended the process (frames then fail at once). Guarded by lock.
  std::unique_ptr<ZemMacFFGLRunner> runner;
  // The value last set for each published input port, one reference each.
  // Guarded by lock.
  std::map<std::string, json_object *> portValues;
  // Held by every call but make, for the whole call.
  std::mutex lock;
  // Set once the host has set the time: from then on frames never send the
  // process's elapsed time. Guarded by lock.
  bool hostSetTime = false;
  // The host's GL contexts that its frames ran on, let go at its end
  // (plugin/ZemMacFFGLHostContexts.h). Guarded by lock.
  std::vector<CGLContextObj> hostContexts;
};

// A new instance whose composition process (executable) runs from now on,
// started by a runner from makeRunner. A source plug-in (pluginType 1) sends
// the viewport's size as "width" and "height". Null, with the error logged,
// when the process cannot be started.
ZemMacFFGLInstance *ZemMacFFGLInstance_make(const ZemMacFFGLRunnerFactory &makeRunner, const std::string &executable,
                                            const ZemFfglViewport &viewport, int64_t pluginType);

// Stops the composition process (bounded: one that does not stop is killed),
// releases the values, lets go of the host contexts that no other instance
// drew on, and frees the instance.
void ZemMacFFGLInstance_destroy(ZemMacFFGLInstance *instance);

// The host sets param to word (code 8): the port's value becomes what
// ZemMacFFGLParam_makeValue makes of it. False, with the values unchanged,
// when the instance's composition has no such port or the parameter's type
// cannot be set on it.
bool ZemMacFFGLInstance_setParameter(ZemMacFFGLInstance *instance, const ZemMacFFGLParam &param, ZemFfglWord word);

// The host's time in seconds (code 20), sent as "time" from now on.
void ZemMacFFGLInstance_setTime(ZemMacFFGLInstance *instance, double seconds);

// The host's viewport changed (code 23): a source plug-in sends its size as
// "width" and "height".
void ZemMacFFGLInstance_resize(ZemMacFFGLInstance *instance, const ZemFfglViewport &viewport, int64_t pluginType);

// portValues[name] = value, releasing the value it replaces unless it is that
// very object. Takes the reference of value. For the instance's own modules:
// the caller holds the lock.
void ZemMacFFGLInstance_keep(ZemMacFFGLInstance *instance, const std::string &name, json_object *value);
// Releases and removes the value of name, if there is one. The caller holds the lock.
void ZemMacFFGLInstance_forget(ZemMacFFGLInstance *instance, const std::string &name);
