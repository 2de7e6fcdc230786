// Frames of 1280x720 through the composition executable, sent as the plug-in
// sends them (tests/support/QuabexFrames.h): the frame copied into a shared
// surface, the published inputs set, an event fired on "time", the output
// fetched from its surface and read into a texture of this process.
//
// FramesThroughTheComposition: frames one after another, every step timed:
// items_per_second is frames per second.
//
// StagesOfAFrame: the same with the composition's event telemetry, each node's
// start and end taken as its messages arrive. Each counter is a stage's share
// of the frame's time, the shares adding up to 1:
// - handOverIn: the frame copied into a surface, the inputs set (the
//   composition reads the surface into a texture);
// - blurs, adjustments, blends, resizes, otherNodes: the event's time while
//   nodes of that kind run, shared evenly among the nodes running at once
//   (the branches take turns on the one GL context);
// - waiting: the event's time while no node runs (claims, chains waiting for
//   admission, telemetry, the output report);
// - handOverOut: the output drawn into a surface, fetched and read back.
// The composition runs with ZEM_GL_FINISH_RENDERS (platform/gl/ZemGl.h), so
// that each render's time falls to its node, not to the first reader of its
// output; that and the telemetry cost a little: frame_ms here is a little
// above the first benchmark's.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/ZemLinkCodes.h"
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

enum Stage { HandOverIn, Blurs, Adjustments, Blends, Resizes, OtherNodes, Waiting, HandOverOut, StageCount };
const char *const kStageNames[StageCount] = {"handOverIn", "blurs",   "adjustments", "blends",
                                             "resizes",    "otherNodes", "waiting",   "handOverOut"};

Stage stageOfNode(const std::string &node) {
  const std::pair<const char *, Stage> prefixes[] = {
      {"BlurImageDirectionally", Blurs}, {"AdjustImageColors", Adjustments}, {"BlendImages", Blends},
      {"ResizeImage", Resizes}};
  for (const auto &[prefix, stage] : prefixes)
    if (node.rfind(prefix, 0) == 0) return stage;
  return OtherNodes;
}

// When each node of the composition started and finished, as heard.
class NodeTimes {
 public:
  struct Span {
    Stage stage;
    Clock::time_point start, end;
  };

  void take(const ZemRunnerMessage &message) {
    if (message.code != ZemTelemetryNodeExecutionStarted && message.code != ZemTelemetryNodeExecutionFinished) return;
    const Clock::time_point now = Clock::now();
    const std::string node = ZemRunnerFrame_readText(ZemRunnerMessage_frame(message, 1)).value_or("");
    std::lock_guard<std::mutex> guard(lock);
    if (message.code == ZemTelemetryNodeExecutionStarted) {
      started[node] = now;
    } else if (auto start = started.find(node); start != started.end()) {
      spans.push_back({stageOfNode(node), start->second, now});
      started.erase(start);
    }
  }

  // The spans heard since the last call.
  std::vector<Span> take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(spans, {});
  }

 private:
  std::mutex lock;
  std::map<std::string, Clock::time_point> started;  // guarded by lock
  std::vector<Span> spans;                           // guarded by lock
};

// Shares [from, to) out among the stages of the spans running at each moment,
// evenly, and to Waiting where none runs.
void apportion(const std::vector<NodeTimes::Span> &spans, Clock::time_point from, Clock::time_point to,
               std::array<double, StageCount> &seconds) {
  std::vector<Clock::time_point> moments = {from, to};
  for (const auto &span : spans) {
    moments.push_back(std::clamp(span.start, from, to));
    moments.push_back(std::clamp(span.end, from, to));
  }
  std::sort(moments.begin(), moments.end());
  for (size_t i = 0; i + 1 < moments.size(); ++i) {
    const double length = std::chrono::duration<double>(moments[i + 1] - moments[i]).count();
    if (length <= 0) continue;
    std::vector<Stage> running;
    for (const auto &span : spans)
      if (span.start <= moments[i] && span.end >= moments[i + 1]) running.push_back(span.stage);
    if (running.empty()) seconds[Waiting] += length;
    for (Stage stage : running) seconds[stage] += length / double(running.size());
  }
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct ImageRelease {
  void operator()(_ZemImage *image) const { ZemImage_release(image); }
};
using HeldImage = std::unique_ptr<_ZemImage, ImageRelease>;

void runFrames(benchmark::State &state, bool withStages) {
  NodeTimes nodes;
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
  nodes.take();

  std::array<double, StageCount> seconds{};
  double total = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    frames.setInputs(QuabexFrames::handOver(frame.get()), {});
    const Clock::time_point fired = Clock::now();
    frames.fireAndWait();
    const Clock::time_point reported = Clock::now();
    const HeldImage output(frames.fetchOutput());
    if (!output) return state.SkipWithError("no output image");
    seconds[HandOverIn] += std::chrono::duration<double>(fired - start).count();
    seconds[HandOverOut] += secondsSince(reported);
    apportion(nodes.take(), fired, reported, seconds);
    total += secondsSince(start);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frame_ms"] = total * 1e3 / double(state.iterations());
  if (withStages)
    for (int stage = 0; stage < StageCount; ++stage) state.counters[kStageNames[stage]] = seconds[stage] / total;
}

void FramesThroughTheComposition(benchmark::State &state) { runFrames(state, false); }
BENCHMARK(FramesThroughTheComposition)->UseRealTime()->Unit(benchmark::kMillisecond);

void StagesOfAFrame(benchmark::State &state) { runFrames(state, true); }
BENCHMARK(StagesOfAFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
