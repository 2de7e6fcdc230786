// The whole effect against its best peer, side by side, at 1280x720 and
// 1920x1080: frames of the test card through the plug-in in our host, and the
// same effect as an ffmpeg filter graph (ZemFfmpegPeer.h) over the same
// frames.
//
// EffectAgainstFfmpeg/W/H: each iteration is one frame through the plug-in as
// a host runs it: the frame uploaded into the host's texture, the plug-in's
// frame call (copy into a surface, the composition's event, the output drawn
// onto the host's framebuffer), the result read back. Then ffmpeg filters as
// many frames (at least kPeerFrames), handed in and read out raw. Counters:
// fps (ours), ffmpegFps, and ratio, ours over ffmpeg's.
//
// StagesOfOurFrame/W/H: the same frames with the composition's event
// telemetry and ZEM_GL_FINISH_RENDERS, so that each render's time falls to
// its node. Each counter is a stage's share of our frame (bench/support/
// ZemFrameStages.h: host, handOverIn, blurs, ..., handOverOut), and handOver
// sums the hand-over stages: handOverIn, waiting and handOverOut.
//
// A run that judges the figures: frames_benchmark --benchmark_min_time=10
// on a machine as quiet as can be had (the load beside every figure).

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "bench/frames/ZemCompositionListener.h"
#include "bench/frames/ZemFfmpegPeer.h"
#include "bench/support/ZemFrameStages.h"
#include "host/ZemHostGl.h"
#include "host/ZemHostPlugin.h"

namespace {

using Clock = std::chrono::steady_clock;

// ffmpeg's rate is taken between its first and last frames out.
constexpr int kPeerFrames = 5;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The test card at width x height: itself at its own size, else each pixel
// the card's nearest.
ZemHostImage testCard(uint32_t width, uint32_t height) {
  ZemHostImage card;
  ZemHostPng_read(TEST_CARD, 65535, card);
  if (card.width == width && card.height == height) return card;
  ZemHostImage scaled;
  scaled.width = width;
  scaled.height = height;
  scaled.pixels.resize(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t from = (size_t(y) * card.height / height * card.width + size_t(x) * card.width / width) * 4;
      for (size_t c = 0; c < 4; ++c) scaled.pixels[(size_t(y) * width + x) * 4 + c] = card.pixels[from + c];
    }
  return scaled;
}

// The host around one instance of the plug-in, for frames of one size.
class Host {
 public:
  Host(uint32_t width, uint32_t height) : plugin(library().plugMain()), frame(testCard(width, height)) {
    plugin.initialise();
    targets.setSize(width, height);
    instance = plugin.instantiate({0, 0, width, height});
    inputs[0] = const_cast<ZemFfglTexture *>(&targets.texture());
  }
  ~Host() {
    plugin.deinstantiate(instance);
    plugin.deinitialise();
  }
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  const ZemHostImage &getFrame() const { return frame; }

  // The host's steps of a frame: before the plug-in's call, the call, after it.
  void prepare() {
    targets.upload(frame);
    targets.prepareFramebuffer();
  }
  void process() {
    const ZemFfglProcessOpenGl call = {1, inputs, targets.framebufferName()};
    if (!plugin.processOpenGl(instance, call)) throw std::runtime_error("the plug-in failed to process a frame");
  }
  void readBack() { targets.read(result); }

  void processFrame() {
    prepare();
    process();
    readBack();
  }

 private:
  // One context and one loaded plug-in for every run, as a host keeps them:
  // the plug-in's surface pool holds textures of the context it first saw.
  static ZemHostLibrary &library() {
    static const ZemHostGlContext context;
    static ZemHostLibrary loaded(PLUGIN_FILE);
    return loaded;
  }

  ZemHostPlugin plugin;
  const ZemHostImage frame;
  ZemHostFrameTargets targets;
  ZemHostImage result;
  void *instance = nullptr;
  ZemFfglTexture *inputs[1] = {};
};

// The first frames build the shaders, fill the pools and pass llvmpipe's
// first draws of each program.
void warmUp(Host &host) {
  for (int i = 0; i < 2; ++i) host.processFrame();
}

void EffectAgainstFfmpeg(benchmark::State &state) {
  try {
    Host host(uint32_t(state.range(0)), uint32_t(state.range(1)));
    warmUp(host);
    double seconds = 0;
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      host.processFrame();
      seconds += secondsBetween(start, Clock::now());
    }
    const double ours = double(state.iterations()) / seconds;
    const ZemFfmpegPeerRun peer =
        ZemFfmpegPeer_run(host.getFrame(), std::max(int(state.iterations()), kPeerFrames));
    state.counters["fps"] = ours;
    if (!peer.error.empty()) return state.SkipWithError(peer.error.c_str());
    state.counters["ffmpegFps"] = peer.framesPerSecond;
    state.counters["ratio"] = ours / peer.framesPerSecond;
  } catch (const std::exception &failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(EffectAgainstFfmpeg)->Args({1280, 720})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);

void StagesOfOurFrame(benchmark::State &state) {
  try {
    // For the composition process that the instance starts.
    setenv("ZEM_GL_FINISH_RENDERS", "1", 1);
    Host host(uint32_t(state.range(0)), uint32_t(state.range(1)));
    unsetenv("ZEM_GL_FINISH_RENDERS");
    ZemNodeTimes nodes;
    const ZemCompositionListener listener(COMPOSITION_FILE, [&](const ZemRunnerMessage &m) { nodes.take(m); });
    warmUp(host);
    nodes.takeSpans();

    ZemFrameStageSeconds seconds{};
    double total = 0;
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      host.prepare();
      const Clock::time_point called = Clock::now();
      host.process();
      // The plug-in's drawing done, within its call.
      glFinish();
      const Clock::time_point returned = Clock::now();
      host.readBack();
      const Clock::time_point end = Clock::now();
      seconds[ZemFrameStage_host] += secondsBetween(start, called) + secondsBetween(returned, end);
      total += secondsBetween(start, end);
      // Heard on another socket than the plug-in's: they may come a little
      // later. The output node itself reports no execution; the last node that
      // does is the stretch back to the input's size.
      state.PauseTiming();
      if (!nodes.waitForNode("ResizeImage2", std::chrono::seconds(30)))
        return state.SkipWithError("no telemetry of the frame's last node");
      state.ResumeTiming();
      ZemFrameStages_apportion(nodes.takeSpans(), called, returned, seconds);
    }
    for (int stage = 0; stage < ZemFrameStage_count; ++stage)
      state.counters[ZemFrameStage_name(ZemFrameStage(stage))] = seconds[stage] / total;
    state.counters["handOver"] =
        (seconds[ZemFrameStage_handOverIn] + seconds[ZemFrameStage_waiting] + seconds[ZemFrameStage_handOverOut]) /
        total;
    state.counters["frame_ms"] = total * 1e3 / double(state.iterations());
  } catch (const std::exception &failure) {
    unsetenv("ZEM_GL_FINISH_RENDERS");
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(StagesOfOurFrame)->Args({1280, 720})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
