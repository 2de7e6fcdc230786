// Events of the published-input trigger through the thread manager, with
// workers that do nothing but keep to the calling pattern: the cost of
// admission, launching and returning alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "runtime/ZemThreadManager.h"
#include "tests/support/ChainTableDriver.h"
#include "tests/support/FakeRuntime.h"

namespace {

const int64_t eventTimeout = 10 * int64_t(NSEC_PER_SEC);

// A runtime whose thread manager schedules, a trigger queue and a driver.
struct Setting {
  explicit Setting(ChainTableDriver::Observer *observer = nullptr)
      : manager(*runtime.persistentState()->getThreadManager()),
        triggerQueue(dispatch_queue_create("bench.trigger", DISPATCH_QUEUE_SERIAL)),
        driver(runtime.topLevelState(), observer) {
    manager.enableSchedulingWorkers();
  }
  ~Setting() {
    manager.disableSchedulingWorkers();
    dispatch_release(triggerQueue);
  }
  FakeRuntime runtime;
  ZemThreadManager &manager;
  dispatch_queue_t triggerQueue;
  ChainTableDriver driver;
  uint64_t lastEventId = 0;
};

// Notes when the last chain of the event in flight gave its thread back.
class LastReturn : public ChainTableDriver::Observer {
 public:
  void returned(uint64_t, uint64_t chain) override {
    if (chain == ChainTableDriver::chainCount - 1) at = std::chrono::steady_clock::now();
  }
  // Read after the driver's wait, which orders it after the write.
  std::chrono::steady_clock::time_point at;
};

// One event at a time, from the trigger worker's scheduling to the return of
// the last chain; reports the median of the events' latencies.
void OneEventThroughTheChainTable(benchmark::State &state) {
  LastReturn lastReturn;
  Setting setting(&lastReturn);
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    setting.driver.fire(ChainTableDriver::publishedInputs, ++setting.lastEventId, setting.triggerQueue);
    if (!setting.driver.waitUntilIdle(eventTimeout)) {
      state.SkipWithError("an event did not finish");
      break;
    }
    const std::chrono::duration<double> latency = lastReturn.at - start;
    state.SetIterationTime(latency.count());
    latencies.push_back(latency.count());
  }
  if (latencies.empty()) return;
  std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
}
BENCHMARK(OneEventThroughTheChainTable)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Batches of events fired back to back on the trigger queue, so that they
// overlap; reports events per second.
void OverlappingEventsThroughTheChainTable(benchmark::State &state) {
  Setting setting;
  const int64_t batch = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < batch; ++i)
      setting.driver.fire(ChainTableDriver::publishedInputs, ++setting.lastEventId, setting.triggerQueue);
    if (!setting.driver.waitUntilIdle(eventTimeout)) {
      state.SkipWithError("an event did not finish");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(OverlappingEventsThroughTheChainTable)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
