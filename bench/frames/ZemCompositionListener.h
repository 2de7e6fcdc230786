#pragma once

// The event telemetry of the composition process that the plug-in started for
// its instance, heard beside the plug-in's own runner, for the stages of a
// frame through the plug-in: the process's control socket answers a second
// requester, and its telemetry socket publishes to every subscriber.

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/runner/ZemRunnerTelemetry.h"

class ZemRunnerControl;

class ZemCompositionListener {
 public:
  // Finds the one running child of this process started from the executable
  // at composition, connects to its endpoints, subscribes to its event
  // telemetry and hands every message to observer, on a thread of its own.
  // Throws std::runtime_error when there is no such child, or more than one,
  // or it does not answer.
  ZemCompositionListener(const std::string &composition, ZemRunnerTelemetry::Observer observer);
  // Unsubscribes (the plug-in's runner goes on without node telemetry) and
  // disconnects.
  ~ZemCompositionListener();
  ZemCompositionListener(const ZemCompositionListener &) = delete;
  ZemCompositionListener &operator=(const ZemCompositionListener &) = delete;

 private:
  void request(int32_t code);
  // Unsubscribes when subscribed, then lets everything go.
  void end();

  int exitDescriptor = -1;  // a pidfd of the process: readable once it has ended
  void *context = nullptr;
  std::unique_ptr<ZemRunnerTelemetry> telemetry;
  std::unique_ptr<ZemRunnerControl> control;
  bool subscribed = false;
};
