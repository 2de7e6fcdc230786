// One 1280x720 8-bit image handed over each way, as a frame crosses between
// the plug-in and the composition: the sender draws its image into a shared
// surface and hands it over (ZemImage_getInterprocessJson), the receiver reads
// the surface into an image of its own (ZemImage_makeFromJson). Both sides
// run in this process; the other side's part of each round is not timed.

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <chrono>

#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlTexturePool.h"
#include "type/ZemImageJson.h"

namespace {

constexpr uint16_t kWidth = 1280, kHeight = 720;

// A retained image of the frame's size on a pool texture (its pixels do not matter).
ZemImage frame() {
  GLuint texture = 0;
  ZemGlContext_perform(
      [&](CGLContextObj context) { texture = ZemGlTexturePool_use(context, GL_RGBA, kWidth, kHeight, GL_BGRA); });
  ZemImage image = ZemImage_make(texture, GL_RGBA, kWidth, kHeight);
  ZemImage_retain(image);
  return image;
}

// Reads a hand-over, which gives its surface back; false when it gave no image.
bool receive(json_object *json) {
  ZemImage image = ZemImage_makeFromJson(json);
  ZemImage_retain(image);
  ZemImage_release(image);
  json_object_put(json);
  return image != nullptr;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SendImage720p(benchmark::State &state) {
  ZemImage image = frame();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    json_object *json = ZemImage_getInterprocessJson(image);
    state.SetIterationTime(secondsSince(start));
    if (!receive(json)) state.SkipWithError("the hand-over failed");
  }
  ZemImage_release(image);
}
BENCHMARK(SendImage720p)->UseManualTime()->Unit(benchmark::kMillisecond);

void ReceiveImage720p(benchmark::State &state) {
  ZemImage image = frame();
  for (auto _ : state) {
    json_object *json = ZemImage_getInterprocessJson(image);
    const auto start = std::chrono::steady_clock::now();
    const bool received = receive(json);
    state.SetIterationTime(secondsSince(start));
    if (!received) state.SkipWithError("the hand-over failed");
  }
  ZemImage_release(image);
}
BENCHMARK(ReceiveImage720p)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
