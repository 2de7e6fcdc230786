// The runner link's costs. Goals on the machine that builds the system:
// a control request's round trip through the runner library (request 17 on a
// small value) in at most 1.5 ms, median (counter median_us; the listener
// ticks every millisecond); a node or port telemetry call that nobody
// subscribed to in at most 1 µs, with no summary made and nothing allocated.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
