// One 1280 x 720 frame through the effect's plug-in, as a host calls it (code
// 17), with a composition process of its own: the copy of the host's texture
// into a shared surface, the composition's frame, and the drawing of its
// output onto the host's framebuffer. Goal on the machine that builds the
// system: the plug-in's own part (copy, hand-over, drawing) small beside the
// composition's work, so that a frame costs little more than the composition.

#include <benchmark/benchmark.h>

#include <memory>

#include "host/ZemHostGl.h"
#include "host/ZemHostPlugin.h"

namespace {

void ProcessFrame(benchmark::State &state) {
  // One context and one loaded plug-in for every run, as a host keeps them.
  static const ZemHostGlContext context;
  static ZemHostLibrary library(PLUGIN_FILE);
  ZemHostPlugin plugin(library.plugMain());
  plugin.initialise();
  ZemHostFrameTargets targets;
  targets.setSize(1280, 720);
  ZemHostImage image;
  image.width = 1280;
  image.height = 720;
  image.pixels.resize(size_t(1280) * 720 * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7 + (i >> 12));
  targets.upload(image);
  void *instance = plugin.instantiate({0, 0, 1280, 720});
  ZemFfglTexture *inputs[1] = {const_cast<ZemFfglTexture *>(&targets.texture())};
  const ZemFfglProcessOpenGl frame = {1, inputs, targets.framebufferName()};
  for (auto _ : state) {
    targets.prepareFramebuffer();
    if (!plugin.processOpenGl(instance, frame)) state.SkipWithError("the plug-in failed to process a frame");
    // The host reads each frame back: the drawing is finished within the frame.
    targets.read(image);
  }
  plugin.deinstantiate(instance);
  plugin.deinitialise();
}
BENCHMARK(ProcessFrame)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
