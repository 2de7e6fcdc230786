// The renderer's first draw in a process, made at once from inside a perform
// block (as the interprocess writer does) and from another thread: its
// one-time set-up must not hold one of them while waiting for the other. A
// program of its own, so that this is the process's first draw.

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "library/ZemImageRenderer.h"
#include "tests/support/RenderTestSupport.h"

namespace {

TEST(ImageRendererStart, FirstDrawsInsideAndOutsideAPerformDoNotWaitForEachOther) {
  HeldShader shader = fragmentShader(kCoordinateFragment);
  std::atomic<bool> done{false};
  // A deadlock would hang the test for ever: end it with a message instead.
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
      fprintf(stderr, "the first draws deadlocked\n");
      _exit(1);
    }
  });
  std::atomic<bool> performing{false};
  ZemImage inside = nullptr, outside = nullptr;
  std::thread other([&] {
    while (!performing) std::this_thread::yield();
    outside = ZemImageRenderer_render(shader.get(), 4, 4, ZemImageColorDepth_8);
  });
  ZemGlContext_perform([&](CGLContextObj) {
    performing = true;
    // Let the other thread reach its draw and wait for this block.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    inside = ZemImageRenderer_render(shader.get(), 4, 4, ZemImageColorDepth_8);
  });
  other.join();
  done = true;
  watchdog.join();
  HeldImage first = hold(inside), second = hold(outside);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

}  // namespace
