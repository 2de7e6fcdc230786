// Appends are amortised constant time; list summaries cost the same whatever
// the list's length; text summaries show at most 1024 units.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "type/list/ZemList.h"

namespace {

ZemList_ZemInteger filledList(int64_t count) {
  ZemList_ZemInteger list = ZemListCreate_ZemInteger();
  // This reference passes to the caller, who has to release the list.
  ZemList_ZemInteger_retain(list);
  for (int64_t i = 0; i < count; ++i) ZemListAppendValue_ZemInteger(list, i);
  return list;
}

void appendIntegers(benchmark::State &state) {
  for (auto _ : state) {
    // Creating and releasing the list are timed along with the appends, which matters most at the
    // shortest length.
    ZemList_ZemInteger list = filledList(state.range(0));
    benchmark::DoNotOptimize(ZemListGetData_ZemInteger(list));
    ZemList_ZemInteger_release(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(appendIntegers)->Range(1 << 10, 1 << 20);

void summariseIntegerList(benchmark::State &state) {
  ZemList_ZemInteger list = filledList(state.range(0));
  // The summary belongs to the caller; freeing it in each pass keeps memory from piling up, and is
  // part of the measured time.
  for (auto _ : state) free(ZemList_ZemInteger_getSummary(list));
  ZemList_ZemInteger_release(list);
}
BENCHMARK(summariseIntegerList)->Range(1 << 4, 1 << 20);

void summariseText(benchmark::State &state) {
  ZemText text = ZemText_make(std::string(static_cast<size_t>(state.range(0)), 'a').c_str());
  ZemText_retain(text);
  for (auto _ : state) free(ZemText_getSummary(text));
  ZemText_release(text);
  // Counts the text's full length, not the units shown, so the reported rate climbs with length
  // when the cost stays flat.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(summariseText)->Range(1 << 6, 1 << 20);

}  // namespace

BENCHMARK_MAIN();
