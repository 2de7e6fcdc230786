#pragma once

// The runner operations that the plug-in calls, behind an interface of their
// own so that the plug-in's logic runs against a stand-in in tests. The one
// real implementation drives a composition process through ZemRunner.
//
// Every operation may throw std::exception (ZemRunner's std::runtime_errors),
// whose text the caller logs. Ports are ZemRunner::Port handles owned by the
// runner and valid for its life.

#include <json-c/json.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runner/ZemRunner.h"

class ZemMacFFGLRunner {
 public:
  using Port = ZemRunner::Port;

  virtual ~ZemMacFFGLRunner() = default;

  // Starts the composition process and its link; afterwards the published
  // ports can be listed, set and fired.
  virtual void start() = 0;
  // Stops the process and returns once it has ended (killed when it does not
  // end in time). Never throws.
  virtual void stop() = 0;

  virtual std::vector<Port *> getPublishedInputPorts() const = 0;
  // The port of that name, or null.
  virtual Port *getPublishedInputPortWithName(const std::string &name) const = 0;
  virtual Port *getPublishedOutputPortWithName(const std::string &name) const = 0;

  // Sets the published inputs to the values, which stay the caller's, and
  // then fires one event through port: the two requests go out together,
  // and the composition carries them out in that order. whileCarriedOut runs
  // once they are sent, before the wait for their replies; not at all when
  // they could not be sent.
  virtual void setPublishedInputPortValuesAndFirePublishedInputPortEvent(
      const std::map<Port *, json_object *> &values, Port *port, const std::function<void()> &whileCarriedOut) = 0;
  // Returns once the composition has reported an event on a published
  // output; bounded, and ends early (throwing) when the process ends.
  virtual void waitForAnyPublishedOutputPortEvent() = 0;
  // The port's value in its interprocess form, handed to the caller to
  // release; null when it has none.
  virtual json_object *getPublishedOutputPortValue(Port *port) = 0;
};

// Makes a runner, not started, for the composition executable at a path.
using ZemMacFFGLRunnerFactory = std::function<std::unique_ptr<ZemMacFFGLRunner>(const std::string &executable)>;

// Runners of composition processes: ZemRunner::newSeparateProcessRunnerFromExecutable(executable, ".", false, false).
std::unique_ptr<ZemMacFFGLRunner> ZemMacFFGLRunner_makeProcessRunner(const std::string &executable);
