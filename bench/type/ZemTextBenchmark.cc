// Lower-casing pure ASCII skips the Unicode layer, which case-insensitive
// comparisons (they lower-case both texts) gain most from; searches compare a
// window per position, so they grow with the product of the two lengths.

#include <benchmark/benchmark.h>

#include <string>

#include "type/ZemText.h"

namespace {

// A retained text of length characters, "AbAb...": ASCII, or with an
// accented capital ("\u00c9", one unit) as every eighth character.
ZemText sampleText(int64_t length, bool ascii) {
  std::string text;
  for (int64_t i = 0; i < length; ++i) text += !ascii && i % 8 == 7 ? "\xC3\x89" : i % 2 ? "b" : "A";
  ZemText made = ZemText_make(text.c_str());
  ZemText_retain(made);
  return made;
}

void compareIgnoringCase(benchmark::State &state) {
  const bool ascii = state.range(1) != 0;
  ZemText a = sampleText(state.range(0), ascii), b = sampleText(state.range(0), ascii);
  const ZemTextComparison equalsIgnoringCase = {ZemTextComparison_Equals, 0};
  for (auto _ : state) benchmark::DoNotOptimize(ZemText_compare(a, b, equalsIgnoringCase));
  ZemText_release(a);
  ZemText_release(b);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(compareIgnoringCase)->ArgNames({"length", "ascii"})->ArgsProduct({{16, 1024, 1 << 16}, {1, 0}});

void findLastOccurrence(benchmark::State &state) {
  ZemText text = sampleText(state.range(0), false);
  ZemText find = sampleText(state.range(1), true);
  for (auto _ : state) benchmark::DoNotOptimize(ZemText_findLastOccurrence(text, find));
  ZemText_release(text);
  ZemText_release(find);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(findLastOccurrence)->ArgNames({"length", "find"})->ArgsProduct({{256, 4096}, {1, 16}});

}  // namespace

BENCHMARK_MAIN();
