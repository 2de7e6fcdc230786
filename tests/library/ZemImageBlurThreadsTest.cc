// Blur objects on threads of their own, as the composition's three blur
// branches run: each gives what it gives alone.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "library/ZemImageBlur.h"
#include "tests/support/HeldValue.h"
#include "tests/support/RenderTestSupport.h"

namespace {

// Blurs one noise image at three angles, first in turn on the test's own thread to get the
// expected pixels, then on three threads at once. Each thread makes its own blur object, while the
// input image and the expected results are shared and are complete before the first thread starts.
// Each round whose pixels differ is counted for its branch.
constexpr int kSide = 48;

HeldImage noise() {
  std::vector<Bgra> pixels;
  uint32_t state = 7;
  for (int i = 0; i < kSide * kSide; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence, and with it the image, is the same
    // on every run.
    state = state * 1664525 + 1013904223;
    pixels.push_back(Bgra{uint8_t(state >> 24), uint8_t(state >> 16), uint8_t(state >> 8), 255});
  }
  return bgraImage(kSide, kSide, pixels.data());
}

std::vector<Bgra> blurred(ZemImageBlur blur, ZemImage image, double angle) {
  HeldImage result = hold(ZemImageBlur_blurDirectionally(blur, image, nullptr, ZemBlurShape_Gaussian, 5, 0.5,
                                                         angle, true, false));
  // A blur without a result becomes an empty vector, which the test's ASSERT rejects while it
  // collects the expected pixels and which counts as a mismatch on a thread.
  return result ? bgraPixels(result.get()) : std::vector<Bgra>();
}

TEST(ImageBlurThreads, EachObjectGivesWhatItGivesAlone) {
  HeldImage image = noise();
  const double angles[] = {40, 300, 160};
  std::vector<std::vector<Bgra>> expected;
  for (double angle : angles) {
    Held<_ZemImageBlur> blur = holdValue(ZemImageBlur_make());
    expected.push_back(blurred(blur.get(), image.get(), angle));
    ASSERT_FALSE(expected.back().empty());
  }
  // One counter per branch, written by that branch's thread alone and read after the joins, so no
  // lock is needed.
  std::vector<int> mismatches(3, 0);
  std::vector<std::thread> threads;
  for (int branch = 0; branch < 3; ++branch)
    threads.emplace_back([&, branch] {
      Held<_ZemImageBlur> blur = holdValue(ZemImageBlur_make());
      for (int round = 0; round < 10; ++round)
        if (blurred(blur.get(), image.get(), angles[branch]) != expected[size_t(branch)]) ++mismatches[size_t(branch)];
    });
  for (std::thread &thread : threads) thread.join();
  for (int branch = 0; branch < 3; ++branch) EXPECT_EQ(mismatches[size_t(branch)], 0) << angles[branch];
}

}  // namespace
