// One 1280x720 frame handed over at the surface layer, each side on its own:
// the sender copies its texture into the shared memory (getId, disuse), the
// receiver looks the surface up, binds it to a texture of its own (which
// copies the memory into it), signals and releases it. Both sides run here
// on the shared context; the other side's part of each round is not timed.

#include <benchmark/benchmark.h>

#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemIoSurfacePool.h"

namespace {

constexpr uint16_t kWidth = 1280, kHeight = 720;

// The sender's part: a surface of the pool, drawn into (not timed here) and handed over.
IOSurfaceID handOver(CGLContextObj context) {
  GLuint texture = 0;
  IOSurfaceRef surface = ZemIoSurfacePool_use(context, kWidth, kHeight, &texture);
  const IOSurfaceID identifier = ZemIoSurfacePool_getId(surface);
  return ZemIoSurfacePool_disuse(surface) ? identifier : 0;
}

// The receiver's part, into a rectangle texture of its own.
bool receive(CGLContextObj context, IOSurfaceID identifier, GLuint texture) {
  IOSurfaceRef surface = IOSurfaceLookup(identifier);
  if (!surface) return false;
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  const CGLError error = CGLTexImageIOSurface2D(context, GL_TEXTURE_RECTANGLE_ARB, GL_RGBA, kWidth, kHeight, GL_BGRA,
                                                GL_UNSIGNED_INT_8_8_8_8_REV, surface, 0);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  glFlush();
  ZemIoSurfacePool_signal(surface);
  CFRelease(surface);
  return error == kCGLNoError;
}

GLuint receivingTexture() {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  return texture;
}

void SendSurface720p(benchmark::State &state) {
  ZemGlContext_perform([&](CGLContextObj context) {
    const GLuint texture = receivingTexture();
    for (auto _ : state) {
      const IOSurfaceID identifier = handOver(context);
      state.PauseTiming();
      if (!receive(context, identifier, texture)) state.SkipWithError("the hand-over failed");
      state.ResumeTiming();
    }
    glDeleteTextures(1, &texture);
  });
}
BENCHMARK(SendSurface720p)->Unit(benchmark::kMillisecond);

void ReceiveSurface720p(benchmark::State &state) {
  ZemGlContext_perform([&](CGLContextObj context) {
    const GLuint texture = receivingTexture();
    for (auto _ : state) {
      state.PauseTiming();
      const IOSurfaceID identifier = handOver(context);
      state.ResumeTiming();
      if (!receive(context, identifier, texture)) state.SkipWithError("the hand-over failed");
    }
    glDeleteTextures(1, &texture);
  });
}
BENCHMARK(ReceiveSurface720p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
