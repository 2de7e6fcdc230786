// The resize: where each sizing mode places the image, and on Mesa the bands
// of a fit, the crop of a fill, rectangle inputs and the sizes it refuses.

#include "library/ZemImageResize.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/HeldValue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RenderTestSupport.h"

namespace {

using HeldResize = Held<_ZemImageResize>;

HeldResize makeResize() { return holdValue(ZemImageResize_make()); }

// Each pixel a colour of its own: blue counts columns, green rows.
std::vector<Bgra> numberedPixels(int width, int height) {
  // The values stay distinct up to 26 columns or rows, where 10 * 25 + 5 = 255 is the last that
  // fits a byte. A larger image would wrap and repeat colours.
  std::vector<Bgra> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(Bgra{uint8_t(10 * x + 5), uint8_t(10 * y + 5), 200, 255});
  return pixels;
}

constexpr Bgra kTransparent = {0, 0, 0, 0};

TEST(ImageResizePlacement, FollowsTheSizingMode) {
  struct Case {
    ZemSizingMode mode;
    float width, height, imageWidth, imageHeight;
    ZemPoint2d scale, offset;
  };
  // Scale and offset work out when an output position t, 0 to 1, reads the image at (t - offset) x
  // scale. In the first row t = 0.25 gives 0 and t = 0.75 gives 1, which leaves a quarter free on
  // both sides. In the second, t = 0 gives 0.25 and t = 1 gives 0.75, the middle half of the
  // image. Mode 7 is expected to place the image as Stretch does.
  const Case cases[] = {
      {ZemSizingMode_Fit, 100, 100, 200, 100, {1, 2}, {0, 0.25f}},
      {ZemSizingMode_Fill, 100, 100, 200, 100, {0.5f, 1}, {-0.5f, 0}},
      {ZemSizingMode_Fit, 100, 100, 100, 200, {2, 1}, {0.25f, 0}},
      {ZemSizingMode_Fill, 100, 100, 100, 200, {1, 0.5f}, {0, -0.5f}},
      {ZemSizingMode_Fit, 300, 150, 200, 100, {1, 1}, {0, 0}},
      {ZemSizingMode_Stretch, 100, 100, 200, 100, {1, 1}, {0, 0}},
      {ZemSizingMode(7), 100, 100, 200, 100, {1, 1}, {0, 0}},
  };
  for (const Case &c : cases) {
    const ZemImageResizePlacement placement =
        ZemImageResize_place(c.mode, c.width, c.height, c.imageWidth, c.imageHeight);
    EXPECT_FLOAT_EQ(placement.scale.x, c.scale.x) << c.mode << " " << c.imageWidth;
    EXPECT_FLOAT_EQ(placement.scale.y, c.scale.y) << c.mode << " " << c.imageWidth;
    EXPECT_FLOAT_EQ(placement.offset.x, c.offset.x) << c.mode << " " << c.imageWidth;
    EXPECT_FLOAT_EQ(placement.offset.y, c.offset.y) << c.mode << " " << c.imageWidth;
  }
}

TEST(ImageResize, FitLeavesTransparentBands) {
  HeldResize resize = makeResize();
  const std::vector<Bgra> input = numberedPixels(4, 2);
  HeldImage image = bgraImage(4, 2, input.data());
  HeldImage fitted = hold(ZemImageResize_resize(image.get(), resize.get(), ZemSizingMode_Fit, 4, 4));
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->pixelsWide, 4u);
  EXPECT_EQ(fitted->pixelsHigh, 4u);
  const std::vector<Bgra> pixels = bgraPixels(fitted.get());
  // The 4 x 2 image keeps its size in 4 x 4, with (4 - 2) / 2 = 1 empty row before and after it.
  // Input row 0 therefore lands in output row 1 and input row 1 in output row 2, without any
  // mixing of texels.
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(pixels[size_t(x)], kTransparent) << x;
    EXPECT_EQ(pixels[size_t(3 * 4 + x)], kTransparent) << x;
    EXPECT_EQ(pixels[size_t(4 + x)], input[size_t(x)]) << x;
    EXPECT_EQ(pixels[size_t(2 * 4 + x)], input[size_t(4 + x)]) << x;
  }
}

TEST(ImageResize, FillCropsBothSides) {
  HeldResize resize = makeResize();
  const std::vector<Bgra> input = numberedPixels(8, 2);
  HeldImage image = bgraImage(8, 2, input.data());
  HeldImage filled = hold(ZemImageResize_resize(image.get(), resize.get(), ZemSizingMode_Fill, 4, 2));
  ASSERT_TRUE(filled);
  const std::vector<Bgra> pixels = bgraPixels(filled.get());
  // The heights match, so the image is not scaled and (8 - 4) / 2 = 2 columns go on each side:
  // output column x shows input column x + 2.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[size_t(y * 4 + x)], input[size_t(y * 8 + x + 2)]) << x << "," << y;
}

TEST(ImageResize, StretchesEvenToItsOwnSize) {
  HeldResize resize = makeResize();
  const std::vector<Bgra> input = numberedPixels(6, 3);
  HeldImage image = bgraImage(6, 3, input.data());
  HeldImage same = hold(ZemImageResize_resize(image.get(), resize.get(), ZemSizingMode_Stretch, 6, 3));
  ASSERT_TRUE(same);
  // The resize itself draws a new image even when nothing changes. Handing back the input for its
  // own size is what the resize node does.
  EXPECT_NE(same.get(), image.get());
  EXPECT_EQ(bgraPixels(same.get()), input);
}

TEST(ImageResize, KeepsTheColourDepth) {
  HeldResize resize = makeResize();
  // The pixels do not matter here, so none are given; the format of the result is what is checked.
  HeldImage image = textureImage(GL_RGBA16F_ARB, GL_RGBA, GL_FLOAT, 4, 4, nullptr);
  HeldImage resized = hold(ZemImageResize_resize(image.get(), resize.get(), ZemSizingMode_Fit, 9, 5));
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->glInternalFormat, uint32_t(GL_RGBA16F_ARB));
}

TEST(ImageResize, ARectangleInputResizesAsItsTwoDimensionalTwin) {
  HeldResize resize = makeResize();
  const std::vector<Bgra> input = numberedPixels(12, 6);
  HeldImage image = bgraImage(12, 6, input.data());
  HeldImage rectangle = hold(ZemImage_makeGlTextureRectangleCopy(image.get()));
  ASSERT_TRUE(rectangle);
  ASSERT_EQ(rectangle->glTextureTarget, uint64_t(GL_TEXTURE_RECTANGLE_ARB));
  // Rectangle textures are addressed in texels, two-dimensional ones from 0 to 1, so the same
  // placement needs different coordinates for each. Going from 12 x 6 to 7 x 9 changes the aspect
  // ratio, which makes the three modes give different placements.
  for (ZemSizingMode mode : {ZemSizingMode_Stretch, ZemSizingMode_Fit, ZemSizingMode_Fill}) {
    HeldImage fromTwoD = hold(ZemImageResize_resize(image.get(), resize.get(), mode, 7, 9));
    HeldImage fromRectangle = hold(ZemImageResize_resize(rectangle.get(), resize.get(), mode, 7, 9));
    ASSERT_TRUE(fromTwoD);
    ASSERT_TRUE(fromRectangle);
    EXPECT_EQ(bgraPixels(fromRectangle.get()), bgraPixels(fromTwoD.get())) << mode;
  }
}

TEST(ImageResize, RefusesSidesNoImageCanHave) {
  HeldResize resize = makeResize();
  HeldImage image = bgraImage(4, 4, nullptr);
  const ZemInteger largest = ZemImage_getMaximumSide();
  ASSERT_GT(largest, 0);
  // Besides zero and negative sides, the list has sizes that look valid once cut to 16 bits: 70000
  // would become 4464. largest + 1 is the first size past the limit.
  const struct {
    ZemInteger width, height;
  } refused[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -4}, {largest + 1, 4}, {4, 65536}, {70000, 70000}, {INT64_MIN, 1}};
  for (const auto &size : refused) {
    // A new capture for each size, so that the message of one refusal cannot satisfy the check of
    // the next.
    LogCapture log;
    EXPECT_FALSE(ZemImageResize_resize(image.get(), resize.get(), ZemSizingMode_Stretch, size.width, size.height))
        << size.width << "x" << size.height;
    EXPECT_TRUE(log.contains("cannot resize")) << size.width << "x" << size.height;
  }
  // The limit itself is accepted. A height of 1 keeps the texture small.
  HeldImage longest = hold(ZemImageResize_resize(image.get(), resize.get(), ZemSizingMode_Stretch, largest, 1));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->pixelsWide, uint64_t(largest));
}

TEST(ImageResize, RefusesOtherTextureTargetsAndNoImage) {
  HeldResize resize = makeResize();
  EXPECT_FALSE(ZemImageResize_resize(nullptr, resize.get(), ZemSizingMode_Fit, 4, 4));
  HeldImage image = bgraImage(4, 4, nullptr);
  // This changes the target in the image's record; the texture stays two-dimensional. The field is
  // set back before the image is released, so the release sees the real target.
  image->glTextureTarget = GL_TEXTURE_1D;
  LogCapture log;
  EXPECT_FALSE(ZemImageResize_resize(image.get(), resize.get(), ZemSizingMode_Fit, 4, 4));
  image->glTextureTarget = GL_TEXTURE_2D;
  EXPECT_TRUE(log.contains("Error: Unknown texture target GL_TEXTURE_1D."));
}

}  // namespace
