// Events through the whole composition, in this process, with a runner's
// telemetry socket on the same ZeroMQ context (inproc), as far as the output
// event. The images are none, so this is the composition's own cost: claims,
// chains through the thread manager, the nodes' functions and transmissions,
// telemetry. Goals: one event through all 26 nodes, from
// firePublishedInputPortEvent to the return of the runner's wait for the
// output event (the plug-in's wait), in at most 200 µs (median_us), on an idle
// machine too; events fired back to back pipeline through the chains
// (items_per_second: events per second).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunnerControl.h"
#include "platform/runner/ZemRunnerTelemetry.h"
#include "runtime/ZemRuntimeState.h"
#include "runtime/ZemStartup.h"

extern "C" void firePublishedInputPortEvent(const char *const *portNames, uint32_t count);

namespace {

const char *const everyInput[] = {"image", "time", "BlurRadius", "BlurQuality", "ImageScale"};
const auto eventTimeout = std::chrono::seconds(10);

// The composition started as the start-up starts it, linked to a runner's
// telemetry socket in this process. Output events are counted by an observer
// of the telemetry when asked, and otherwise waited for as the plug-in waits.
class Running {
 public:
  explicit Running(bool countsOutputs) : context(zmq_ctx_new()) {
    void *image = dlopen(nullptr, RTLD_NOW);
    started = zemInitInProcess(context, "inproc://bench-control", "inproc://bench-telemetry", false, getpid(), -1, true,
                               "", image, nullptr, false);
    dlclose(image);
    if (!started) return;
    runtime = static_cast<ZemRuntimeState *>(zemRuntimeState);
    ZemRunnerTelemetry::Observer observer;
    if (countsOutputs) observer = [this](const ZemRunnerMessage &message) { heard(message); };
    telemetry = std::make_unique<ZemRunnerTelemetry>(context, "inproc://bench-telemetry", -1, observer);
    started = telemetry->waitForHeartbeat(ZemRunnerWait_deadlineAfter(eventTimeout)) == ZemRunnerWaitResult::ready;
    // As the runner library does once the composition runs.
    ZemRunnerControl control(context, "inproc://bench-control", -1);
    ZemRunnerMessage reply;
    started = started &&
              control.request({ZemControlRequestSlowHeartbeat, {}}, eventTimeout, reply) ==
                  ZemRunnerWaitResult::ready;
  }
  ~Running() {
    if (runtime) {
      runtime->stopComposition(false, -1);
      telemetry.reset();
      zemFini();
      zemFiniRuntimeState(runtime);
    }
    zmq_ctx_term(context);
  }

  // Fires an event on every published input: every node runs.
  void fire() {
    firePublishedInputPortEvent(everyInput, 5);
    ++fired;
  }
  // Waits for the output events that came since the last wait, through the
  // runner's own wait.
  bool waitForOutput() {
    return telemetry->waitForOutputEvent(ZemRunnerWait_deadlineAfter(eventTimeout)) == ZemRunnerWaitResult::ready;
  }
  // Waits until `count` output events have come since the start (counting only).
  bool waitForOutputs(uint64_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return arrived.wait_for(guard, eventTimeout, [&] { return outputs >= count; });
  }

  bool started = false;
  uint64_t fired = 0;

 private:
  void heard(const ZemRunnerMessage &message) {
    if (message.code != ZemTelemetryPublishedOutputPortsUpdated) return;
    std::lock_guard<std::mutex> guard(lock);
    ++outputs;
    arrived.notify_all();
  }

  std::mutex lock;
  std::condition_variable arrived;
  uint64_t outputs = 0;  // guarded by lock
  void *context;
  ZemRuntimeState *runtime = nullptr;
  std::unique_ptr<ZemRunnerTelemetry> telemetry;
};

void OneEventThroughTheComposition(benchmark::State &state) {
  Running running(false);
  if (!running.started) return state.SkipWithError("the composition did not start");
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    running.fire();
    if (!running.waitForOutput()) return state.SkipWithError("no output event");
    const std::chrono::duration<double> latency = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(latency.count());
    latencies.push_back(latency.count());
  }
  if (latencies.empty()) return;
  std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
}
BENCHMARK(OneEventThroughTheComposition)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Events fired back to back: each fire waits only until the previous event
// has released the published inputs.
void BackToBackEventsThroughTheComposition(benchmark::State &state) {
  Running running(true);
  if (!running.started) return state.SkipWithError("the composition did not start");
  const int64_t batch = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < batch; ++i) running.fire();
    if (!running.waitForOutputs(running.fired)) return state.SkipWithError("an event did not finish");
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BackToBackEventsThroughTheComposition)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
