// Frames of 1280x720 through the composition executable, sent as the plug-in
// sends them (tests/support/QuabexFrames.h): the frame copied into a shared
// surface, the published inputs set, an event fired on "time", the output
// fetched from its surface and read into a texture of this process.
//
// FramesThroughTheComposition: frames one after another, every step timed:
// items_per_second is frames per second.
//
// StagesOfAFrame: the same with the composition's event telemetry. Each
// counter is a stage's share of the frame's time (bench/support/
// ZemFrameStages.h), the shares adding up to 1. The composition runs with
// ZEM_GL_FINISH_RENDERS, so that each render's time falls to its node; that
// and the telemetry cost a little: frame_ms here is a little above the first
// benchmark's.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <memory>

#include "base/ZemLinkCodes.h"
#include "bench/support/ZemFrameStages.h"
#include "tests/support/QuabexFrames.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 720;

// A frame with edges and gradients everywhere, opaque: bars of colour over
// ramps, crossed by a grid of lines.
ZemImage makeFrame() {
  auto *pixels = static_cast<uint8_t *>(malloc(size_t(kWidth) * kHeight * 4));
  if (!pixels) return nullptr;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t *p = pixels + (size_t(y) * kWidth + x) * 4;
      const bool line = x % 64 == 0 || y % 64 == 0;
      const uint32_t bar = x * 8 / kWidth;
      p[0] = line ? 255 : (bar & 1 ? 255 : uint8_t(x * 255 / kWidth));
      p[1] = line ? 255 : (bar & 2 ? 255 : uint8_t(y * 255 / kHeight));
      p[2] = line ? 255 : (bar & 4 ? 255 : 64);
      p[3] = 255;
    }
  ZemImage frame = ZemImage_makeFromBuffer(pixels, GL_RGBA, kWidth, kHeight, ZemImageColorDepth_8,
                                           [](void *buffer) { free(buffer); });
  if (!frame) free(pixels);
  ZemImage_retain(frame);
  return frame;
}

struct ImageRelease {
  void operator()(_ZemImage *image) const { ZemImage_release(image); }
};
using HeldImage = std::unique_ptr<_ZemImage, ImageRelease>;

void runFrames(benchmark::State &state, bool withStages) {
  ZemNodeTimes nodes;
  const HeldImage frame(makeFrame());
  if (!frame) return state.SkipWithError("no frame");
  // For the composition process, which this one starts.
  if (withStages) setenv("ZEM_GL_FINISH_RENDERS", "1", 1);
  QuabexFrames frames(ZEM_COMPOSITION_PROGRAM,
                        withStages ? ZemRunnerTelemetry::Observer([&](const ZemRunnerMessage &m) { nodes.take(m); })
                                   : ZemRunnerTelemetry::Observer());
  unsetenv("ZEM_GL_FINISH_RENDERS");
  if (withStages)
    frames.getRunner().sendControlRequest({ZemControlRequestSubscribeToEventTelemetry, {ZemRunnerFrame_text("")}});
  // The first frame builds the shaders and fills the pools.
  ZemImage_release(frames.process(frame.get()));
  nodes.takeSpans();

  ZemFrameStageSeconds seconds{};
  double total = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    frames.setInputs(QuabexFrames::handOver(frame.get()), {});
    frames.fireAndWait();
    const HeldImage output(frames.fetchOutput());
    if (!output) return state.SkipWithError("no output image");
    const Clock::time_point finished = Clock::now();
    // The node messages came before the output's report, on the same socket.
    ZemFrameStages_apportion(nodes.takeSpans(), start, finished, seconds);
    total += std::chrono::duration<double>(finished - start).count();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frame_ms"] = total * 1e3 / double(state.iterations());
  if (withStages)
    for (int stage = ZemFrameStage_handOverIn; stage < ZemFrameStage_count; ++stage)
      state.counters[ZemFrameStage_name(ZemFrameStage(stage))] = seconds[stage] / total;
}

void FramesThroughTheComposition(benchmark::State &state) { runFrames(state, false); }
BENCHMARK(FramesThroughTheComposition)->UseRealTime()->Unit(benchmark::kMillisecond);

void StagesOfAFrame(benchmark::State &state) { runFrames(state, true); }
BENCHMARK(StagesOfAFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
