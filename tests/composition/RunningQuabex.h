#pragma once

// The composition Quabex started in this process as the start-up starts it,
// with a runner's control and telemetry sockets in the test, and the
// telemetry it sends written out as lines of text:
//   "started <node>", "finished <node>",
//   "input <port> <e|-><d|-> <summary>", "output <port> <e|-><d|-> <summary>",
//   "published <name> <d|-> <summary>"
// (e: with an event, d: with data). The runner is this process, so no kill
// timer is armed.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zmq.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunnerControl.h"
#include "platform/runner/ZemRunnerFolder.h"
#include "platform/runner/ZemRunnerTelemetry.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"
#include "runtime/ZemStartup.h"
#include "tests/support/TelemetryLog.h"

class RunningQuabex {
 public:
  explicit RunningQuabex(bool startsPaused = false)
      : controlEndpoint(folder.getIpcEndpoint("control")), telemetryEndpoint(folder.getIpcEndpoint("telemetry")) {
    void *image = dlopen(nullptr, RTLD_NOW);
    started = zemInitInProcess(nullptr, controlEndpoint.c_str(), telemetryEndpoint.c_str(), startsPaused, getpid(), -1,
                               true, "", image, nullptr, false);
    dlclose(image);
    EXPECT_TRUE(started);
    runtime = static_cast<ZemRuntimeState *>(zemRuntimeState);
    context = zmq_ctx_new();
    control = std::make_unique<ZemRunnerControl>(context, controlEndpoint, -1);
    telemetry = std::make_unique<ZemRunnerTelemetry>(context, telemetryEndpoint, -1,
                                                     [this](const ZemRunnerMessage &m) { heard.take(m); });
    EXPECT_EQ(telemetry->waitForHeartbeat(ZemRunnerWait_deadlineAfter(std::chrono::seconds(10))),
              ZemRunnerWaitResult::ready);
    request(ZemControlRequestSlowHeartbeat);
  }

  // Stops from this thread, as an in-process host would: the stop waits for
  // the listener's request in progress.
  ~RunningQuabex() {
    runtime->stopComposition(false, -1);
    telemetry.reset();
    control.reset();
    zmq_ctx_term(context);
    zemFini();
    zemFiniRuntimeState(runtime);
  }

  RunningQuabex(const RunningQuabex &) = delete;
  RunningQuabex &operator=(const RunningQuabex &) = delete;

  ZemRunnerMessage request(int32_t code, std::vector<std::string> frames = {}) {
    ZemRunnerMessage reply;
    EXPECT_EQ(control->request({code, std::move(frames)}, std::chrono::seconds(30), reply),
              ZemRunnerWaitResult::ready)
        << "request " << code;
    return reply;
  }

  void subscribeToAllTelemetry() { request(ZemControlRequestSubscribeToAllTelemetry, {ZemRunnerFrame_text("Top")}); }

  // Sets a port through the runner's set-input-port-value request.
  void setPort(const std::string &port, const std::string &value) {
    request(ZemControlRequestSetInputPortValue,
            {ZemRunnerFrame_text(""), ZemRunnerFrame_text(port), ZemRunnerFrame_text(value)});
  }

  // The port's value through the runner's get-input-port-value request.
  std::string getPort(const std::string &port, bool interprocess = false) {
    const ZemRunnerMessage reply =
        request(ZemControlRequestGetInputPortValue,
                {ZemRunnerFrame_bool(interprocess), ZemRunnerFrame_text(""), ZemRunnerFrame_text(port)});
    if (reply.frames.empty()) return "(no reply)";
    return ZemRunnerFrame_readText(reply.frames[0]).value_or("(absent)");
  }

  // Runs work on the control queue between two requests, where the runtime
  // runs its own work on the composition (pausing, for instance).
  void onControlQueue(const std::function<void()> &work) {
    ZemRuntimeCommunicator *communicator = runtime->getPersistentState()->getCommunicator();
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    dispatch_async(communicator->getControlQueue(), [&] {
      work();
      dispatch_semaphore_signal(done);
    });
    // A tick of the listener waits for a request until it is woken.
    while (dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 10 * int64_t(NSEC_PER_MSEC))) != 0)
      communicator->interruptListeningForControl();
    dispatch_release(done);
  }

  // The port's summary through the runner's get-input-port-summary request.
  std::string getSummary(const std::string &port) {
    const ZemRunnerMessage reply =
        request(ZemControlRequestGetInputPortSummary, {ZemRunnerFrame_text(""), ZemRunnerFrame_text(port)});
    if (reply.frames.empty()) return "(no reply)";
    return ZemRunnerFrame_readText(reply.frames[0]).value_or("(absent)");
  }

  // Waits (bounded) for a published output report after position `after`;
  // the position after it, or 0 when none came.
  size_t waitForPublishedOutput(size_t after) {
    const int found = heard.waitFor(ZemTelemetryPublishedOutputPortsUpdated, after);
    return found < 0 ? 0 : size_t(found) + 1;
  }

  // Sends a marker after everything sent so far and waits for it: what came
  // before it has arrived by then. Returns the marker's position.
  size_t flushTelemetry() {
    const size_t before = heard.size();
    ZemCompositionState top = {runtime, "Top"};
    zemSendPublishedOutputPortsUpdated(&top, "marker", false, nullptr);
    const std::string marker = ZemRunnerFrame_text("marker");
    const int found = heard.waitFor(
        [&](const ZemRunnerMessage &m) {
          return m.code == ZemTelemetryPublishedOutputPortsUpdated && !m.frames.empty() && m.frames[0] == marker;
        },
        before);
    EXPECT_GE(found, 0) << "the telemetry marker did not arrive";
    return found < 0 ? heard.size() : size_t(found);
  }

  // The position after everything sent so far.
  size_t mark() { return flushTelemetry() + 1; }

  // The telemetry from position `from` to the next marker, as lines.
  std::vector<std::string> linesUntilFlushed(size_t from) {
    const size_t marker = flushTelemetry();
    std::vector<std::string> lines;
    const std::vector<TelemetryLog::Arrival> arrivals = heard.since(from, true);
    for (size_t i = 0; i < arrivals.size() && from + i < marker; ++i)
      if (arrivals[i].message.code != ZemTelemetryStats) lines.push_back(describe(arrivals[i].message));
    return lines;
  }

  static std::string describe(const ZemRunnerMessage &m) {
    auto text = [&](size_t i) { return ZemRunnerFrame_readText(ZemRunnerMessage_frame(m, i)).value_or(""); };
    auto flag = [&](size_t i, char c) { return ZemRunnerFrame_readBool(ZemRunnerMessage_frame(m, i)) ? c : '-'; };
    switch (m.code) {
      case ZemTelemetryNodeExecutionStarted:
        return "started " + text(1);
      case ZemTelemetryNodeExecutionFinished:
        return "finished " + text(1);
      case ZemTelemetryInputPortsUpdated:
      case ZemTelemetryOutputPortsUpdated:
        return std::string(m.code == ZemTelemetryInputPortsUpdated ? "input " : "output ") + text(1) + " " +
               flag(2, 'e') + flag(3, 'd') + " " + text(4);
      case ZemTelemetryPublishedOutputPortsUpdated:
        return "published " + text(0) + " " + flag(1, 'd') + " " + text(2);
      default:
        return "kind " + std::to_string(m.code);
    }
  }

  ZemRunnerFolder folder;
  const std::string controlEndpoint;
  const std::string telemetryEndpoint;
  bool started = false;
  ZemRuntimeState *runtime = nullptr;
  void *context = nullptr;
  TelemetryLog heard;
  std::unique_ptr<ZemRunnerControl> control;
  std::unique_ptr<ZemRunnerTelemetry> telemetry;
};
