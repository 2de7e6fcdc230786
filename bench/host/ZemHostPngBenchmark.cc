// The host reads and writes a PNG image per frame around the plug-in's work.
// Goal on the machine that builds the system: a 1280 x 720 frame written in at
// most 20 ms and read in at most 10 ms, so that the host's own part stays well
// below a composition's frame (libpng's default filtering and compression
// took several times as long).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "host/ZemHostPng.h"

namespace {

// A frame with gradients and fine detail, as an effect's output has.
ZemHostImage frame() {
  ZemHostImage image;
  image.width = 1280;
  image.height = 720;
  image.pixels.resize(size_t(image.width) * image.height * 4);
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      uint8_t *pixel = &image.pixels[(size_t(y) * image.width + x) * 4];
      pixel[0] = uint8_t(x * 255 / image.width);
      pixel[1] = uint8_t(y * 255 / image.height);
      pixel[2] = uint8_t((x ^ y) & 0x3F);
      pixel[3] = 255;
    }
  return image;
}

std::string framePath() { return "/tmp/zem-bench-frame-" + std::to_string(getpid()) + ".png"; }

void WriteFrame(benchmark::State &state) {
  const ZemHostImage image = frame();
  const std::string path = framePath();
  for (auto _ : state) ZemHostPng_write(path, image);
  unlink(path.c_str());
}
BENCHMARK(WriteFrame)->Unit(benchmark::kMillisecond);

void ReadFrame(benchmark::State &state) {
  const std::string path = framePath();
  ZemHostPng_write(path, frame());
  ZemHostImage image;
  for (auto _ : state) ZemHostPng_read(path, 65535, image);
  unlink(path.c_str());
}
BENCHMARK(ReadFrame)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
