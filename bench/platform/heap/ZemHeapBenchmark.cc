// The heap registry sits under every value of every event: a retain and a
// release pair should cost at most 0.1 us when nobody else uses the registry.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/heap/ZemHeap.h"

namespace {

// A registered value that one owner keeps alive for the whole run.
void *keptValue() {
  void *value = malloc(16);
  ZemRegister(value, free);
  ZemRetain(value);
  return value;
}

void retainReleasePair(void *value) {
  ZemRetain(value);
  ZemRelease(value);
}

// threads:1 is the uncontended case; with more threads, chain workers of one
// event retaining and releasing one shared context.
void RetainReleaseOneValue(benchmark::State &state) {
  static void *const value = keptValue();
  for (auto _ : state) retainReleasePair(value);
}
BENCHMARK(RetainReleaseOneValue)->ThreadRange(1, 16)->UseRealTime();

// Workers of different events, each on values of its own.
void RetainReleaseOwnValues(benchmark::State &state) {
  static const std::vector<void *> values = [] {
    std::vector<void *> made;
    for (int i = 0; i < 64; ++i) made.push_back(keptValue());
    return made;
  }();
  void *const value = values[static_cast<size_t>(state.thread_index()) % values.size()];
  for (auto _ : state) retainReleasePair(value);
}
BENCHMARK(RetainReleaseOwnValues)->ThreadRange(2, 16)->UseRealTime();

// A value made for the moment: registered, retained once, released (destroyed).
void RegisterRetainRelease(benchmark::State &state) {
  for (auto _ : state) {
    void *value = malloc(16);
    ZemRegister(value, free);
    retainReleasePair(value);
  }
}
BENCHMARK(RegisterRetainRelease);

}  // namespace

BENCHMARK_MAIN();
