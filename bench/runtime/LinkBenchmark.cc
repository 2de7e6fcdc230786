// The runner link's costs. Goals on the machine that builds the system:
// a control request's round trip through the runner library (request 17 on a
// small value) in at most 1.5 ms, median (counter median_us; the listener
// ticks every millisecond); a node or port telemetry call that nobody
// subscribed to in at most 1 µs, with no summary made and nothing allocated.
// FrameRequests measures a frame's share of the link.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunner.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "tests/support/FakeRuntime.h"

namespace {

void PublishedInputValueRoundTrip(benchmark::State &state) {
  std::unique_ptr<ZemRunner> runner(
      ZemRunner::newSeparateProcessRunnerFromExecutable(LINK_COMPOSITION, ".", false, false));
  runner->start();
  json_object *radius = json_object_new_double(7);
  runner->setPublishedInputPortValues({{runner->getPublishedInputPortWithName("BlurRadius"), radius}});
  json_object_put(radius);
  const ZemRunnerMessage request{ZemControlRequestGetPublishedInputPortValue,
                                 {ZemRunnerFrame_bool(false), ZemRunnerFrame_text("BlurRadius")}};
  std::vector<double> roundTrips;
  roundTrips.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(runner->sendControlRequest(request));
    if (roundTrips.size() < roundTrips.capacity())
      roundTrips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(roundTrips.begin(), roundTrips.begin() + roundTrips.size() / 2, roundTrips.end());
  state.counters["median_us"] = roundTrips.empty() ? 0 : roundTrips[roundTrips.size() / 2];
  runner->stop();
}
BENCHMARK(PublishedInputValueRoundTrip)->UseRealTime();

// A frame's requests, as the plug-in makes them: the published inputs set and
// an event fired, the output event waited for, the output fetched. With
// together=1 the set and the fire go out back to back as one batch; with 0
// each waits for the previous one's reply. Counter median_us: one frame's
// link time, the composition's own work (a fake event) all but none.
void FrameRequests(benchmark::State &state) {
  const bool together = state.range(0) != 0;
  std::unique_ptr<ZemRunner> runner(
      ZemRunner::newSeparateProcessRunnerFromExecutable(LINK_COMPOSITION, ".", false, false));
  runner->start();
  json_object *radius = json_object_new_double(7);
  const std::map<ZemRunner::Port *, json_object *> values{{runner->getPublishedInputPortWithName("BlurRadius"), radius}};
  ZemRunner::Port *time = runner->getPublishedInputPortWithName("time");
  ZemRunner::Port *output = runner->getPublishedOutputPortWithName("outputImage");
  std::vector<double> frames;
  frames.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (together) {
      runner->setPublishedInputPortValuesAndFirePublishedInputPortEvent(values, time);
    } else {
      runner->setPublishedInputPortValues(values);
      runner->firePublishedInputPortEvent(time);
    }
    runner->waitForAnyPublishedOutputPortEvent();
    json_object_put(runner->getPublishedOutputPortValue(output));
    if (frames.size() < frames.capacity())
      frames.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(frames.begin(), frames.begin() + frames.size() / 2, frames.end());
  state.counters["median_us"] = frames.empty() ? 0 : frames[frames.size() / 2];
  json_object_put(radius);
  runner->stop();
}
BENCHMARK(FrameRequests)->ArgName("together")->Arg(0)->Arg(1)->UseRealTime();

// What the generated code does around a node, and at a transmission, when
// the runner has subscribed to nothing (the summary is never made).
void UnsubscribedNodeTelemetry(benchmark::State &state) {
  FakeRuntime runtime;
  ZemCompositionState *top = runtime.topLevelState();
  for (auto _ : state) zemSendNodeExecutionStarted(top, "ResizeImage");
}
BENCHMARK(UnsubscribedNodeTelemetry);

void UnsubscribedPortTelemetry(benchmark::State &state) {
  FakeRuntime runtime;
  ZemCompositionState *top = runtime.topLevelState();
  for (auto _ : state) {
    const bool withSummary = zemShouldSendPortDataTelemetry(top, "BlurImage__image");
    zemSendInputPortsUpdated(top, "BlurImage__image", true, withSummary, nullptr);
  }
}
BENCHMARK(UnsubscribedPortTelemetry);

}  // namespace

BENCHMARK_MAIN();
