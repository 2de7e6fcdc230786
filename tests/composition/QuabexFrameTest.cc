// Frames of a test card through the composition executable, sent as the
// plug-in sends them: the effect keeps the frame's size, gives the same
// output for the same frame, blurs by BlurRadius, and matches the golden
// image reviewed for the card (data/make-golden.sh made both).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "tests/support/QuabexFrames.h"

namespace {

const std::string kData = ZEM_FRAME_DATA;

struct ImageRelease {
  void operator()(_ZemImage *image) const { ZemImage_release(image); }
};
using HeldImage = std::unique_ptr<_ZemImage, ImageRelease>;

// How far two images of one size are apart: the largest difference of a
// channel, and how many pixels differ by more than a tolerance.
struct Difference {
  int largest = 0;
  size_t pixelsBeyond = 0;
};

Difference differenceOf(const ZemHostImage &a, const ZemHostImage &b, int tolerance) {
  Difference difference;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    int pixel = 0;
    for (size_t c = 0; c < 4; ++c) pixel = std::max(pixel, abs(int(a.pixels[i + c]) - int(b.pixels[i + c])));
    difference.largest = std::max(difference.largest, pixel);
    if (pixel > tolerance) ++difference.pixelsBeyond;
  }
  return difference;
}

class QuabexFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    card = QuabexFrames_readPng(kData + "/TestCard.png");
    frames = new QuabexFrames(ZEM_COMPOSITION_PROGRAM);
    // Past the first draw of each program, as the golden image is (see
    // QuabexFrameTool.cc).
    for (double scale : {1.0, 0.5, 1.5}) ZemImage_release(frames->process(card, {.imageScale = scale}));
  }
  static void TearDownTestSuite() {
    delete frames;
    ZemImage_release(card);
  }

  static ZemHostImage outputOf(const QuabexFrameSettings &settings) {
    HeldImage output(frames->process(card, settings));
    return QuabexFrames_getPixels(output.get());
  }

  static ZemImage card;
  static QuabexFrames *frames;
};

ZemImage QuabexFrame::card;
QuabexFrames *QuabexFrame::frames;

TEST_F(QuabexFrame, TheOutputHasTheInputsSizeAtEveryScale) {
  for (double scale : {1.0, 0.5, 1.5}) {
    const ZemHostImage output = outputOf({.imageScale = scale});
    EXPECT_EQ(output.width, card->pixelsWide) << "at scale " << scale;
    EXPECT_EQ(output.height, card->pixelsHigh) << "at scale " << scale;
  }
}

TEST_F(QuabexFrame, TheSameFrameGivesTheSameOutput) {
  const ZemHostImage first = outputOf({});
  outputOf({.blurRadius = 12});
  const ZemHostImage again = outputOf({});
  ASSERT_FALSE(first.pixels.empty());
  EXPECT_TRUE(first.pixels == again.pixels);
}

TEST_F(QuabexFrame, ABlurRadiusOfFiveBlursWhatARadiusOfZeroLeavesSharp) {
  const ZemHostImage sharp = outputOf({.blurRadius = 0});
  const ZemHostImage blurred = outputOf({.blurRadius = 5});
  ASSERT_EQ(sharp.pixels.size(), blurred.pixels.size());
  ASSERT_FALSE(sharp.pixels.empty());
  // The edges of the bars, lines and squares spread: many pixels change.
  EXPECT_GT(differenceOf(sharp, blurred, 8).pixelsBeyond, sharp.pixels.size() / 4 / 10);
}

// The golden image was looked at and checked against the properties above
// before it was committed. Per channel, llvmpipe on another processor may
// round a little differently, most of all where the blur's random tap
// offsets fall.
TEST_F(QuabexFrame, TheOutputMatchesTheReviewedGoldenImage) {
  ZemHostImage golden;
  ZemHostPng_read(kData + "/Golden.png", 65535, golden);
  const ZemHostImage output = outputOf({});
  ASSERT_EQ(output.width, golden.width);
  ASSERT_EQ(output.height, golden.height);
  const Difference difference = differenceOf(output, golden, 2);
  EXPECT_LE(difference.pixelsBeyond, golden.pixels.size() / 4 / 1000) << "largest difference " << difference.largest;
  EXPECT_LE(difference.largest, 24);
}

}  // namespace
