// The dispatch layer sits under every event and frame. Goals on the machine
// that builds the system: an uncontended dispatch_sync onto a serial queue in
// at most 0.2 µs; a dispatch_async onto a global queue answered through a
// semaphore in at most 10 µs (median of the round trips, counter median_us).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/dispatch/dispatch.h"

namespace {

void SyncOntoUncontendedSerialQueue(benchmark::State &state) {
  dispatch_queue_t queue = dispatch_queue_create("bench.sync", DISPATCH_QUEUE_SERIAL);
  long count = 0;
  const dispatch_block_t increment = [&count] { ++count; };
  for (auto _ : state) dispatch_sync(queue, increment);
  benchmark::DoNotOptimize(count);
  dispatch_release(queue);
}
BENCHMARK(SyncOntoUncontendedSerialQueue);

// Each iteration is one round trip: submit, then wait for the block's signal.
void AsyncOntoGlobalQueueAnsweredBySemaphore(benchmark::State &state) {
  dispatch_queue_t queue = dispatch_get_global_queue(state.range(0), 0);
  dispatch_semaphore_t answer = dispatch_semaphore_create(0);
  std::vector<double> roundTrips;
  roundTrips.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    dispatch_async_f(queue, answer,
                     [](void *answer) { dispatch_semaphore_signal(static_cast<dispatch_semaphore_t>(answer)); });
    dispatch_semaphore_wait(answer, DISPATCH_TIME_FOREVER);
    if (roundTrips.size() < roundTrips.capacity())
      roundTrips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(roundTrips.begin(), roundTrips.begin() + roundTrips.size() / 2, roundTrips.end());
  state.counters["median_us"] = roundTrips.empty() ? 0 : roundTrips[roundTrips.size() / 2];
  dispatch_release(answer);
}
BENCHMARK(AsyncOntoGlobalQueueAnsweredBySemaphore)
    ->Arg(DISPATCH_QUEUE_PRIORITY_DEFAULT)
    ->Arg(DISPATCH_QUEUE_PRIORITY_HIGH)
    ->UseRealTime();

// Blocks submitted from one thread and drained by the queue, closed by a sync.
void AsyncBatchOntoSerialQueue(benchmark::State &state) {
  dispatch_queue_t queue = dispatch_queue_create("bench.async", DISPATCH_QUEUE_SERIAL);
  long count = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) dispatch_async(queue, [&count] { ++count; });
    dispatch_sync(queue, [] {});
  }
  state.SetItemsProcessed(state.iterations() * 100);
  benchmark::DoNotOptimize(count);
  dispatch_release(queue);
}
BENCHMARK(AsyncBatchOntoSerialQueue)->UseRealTime();

void SemaphoreSignalThenWait(benchmark::State &state) {
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
  for (auto _ : state) {
    dispatch_semaphore_signal(semaphore);
    dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
  }
  dispatch_release(semaphore);
}
BENCHMARK(SemaphoreSignalThenWait);

void OnceAfterItFired(benchmark::State &state) {
  static dispatch_once_t guard = 0;
  long runs = 0;
  for (auto _ : state) dispatch_once_f(&guard, &runs, [](void *runs) { ++*static_cast<long *>(runs); });
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(OnceAfterItFired);

}  // namespace

BENCHMARK_MAIN();
