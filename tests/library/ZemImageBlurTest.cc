// The blur: its kernels, what it returns untouched, the size of expanded
// outputs, and on Mesa the response to impulses and to constant images.
// Inputs are 32-bit float images, so that results are read back unrounded.

#include "library/ZemImageBlur.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "platform/heap/ZemHeap.h"
#include "tests/support/HeldValue.h"
#include "tests/support/RenderTestSupport.h"

namespace {

using HeldBlur = Held<_ZemImageBlur>;

HeldBlur makeBlur() { return holdValue(ZemImageBlur_make()); }

// Pixels lie row by row, so (x, y) is at y * width + x, and the vector must hold width times
// height of them. The sides are narrowed to 16 bits.
HeldImage floatImage(int width, int height, const std::vector<Rgba> &pixels) {
  return textureImage(GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, uint16_t(width), uint16_t(height), pixels.data());
}

// Transparent but for one opaque white pixel at (x, y).
HeldImage impulse(int width, int height, int x, int y) {
  std::vector<Rgba> pixels(size_t(width) * height, Rgba{0, 0, 0, 0});
  pixels[size_t(y) * width + x] = Rgba{1, 1, 1, 1};
  return floatImage(width, height, pixels);
}

// The four channels differ, so a mix-up between them shows in a comparison.
constexpr Rgba kConstant = {0.2f, 0.3f, 0.4f, 0.8f};

HeldImage constantImage(int width, int height, Rgba colour = kConstant) {
  return floatImage(width, height, std::vector<Rgba>(size_t(width) * height, colour));
}

// The largest difference of any channel of any pixel from expected(x, y).
template <typename Expected>
float largestDifference(ZemImage image, Expected expected) {
  // Reads the whole image back once; the image's own width gives the row length, so callers that
  // care about its size check that separately.
  const std::vector<Rgba> pixels = floatPixels(image);
  float largest = 0;
  for (uint64_t y = 0; y < image->pixelsHigh; ++y)
    for (uint64_t x = 0; x < image->pixelsWide; ++x) {
      const Rgba &p = pixels[y * image->pixelsWide + x];
      const Rgba e = expected(int(x), int(y));
      largest = std::max({largest, fabsf(p.r - e.r), fabsf(p.g - e.g), fabsf(p.b - e.b), fabsf(p.a - e.a)});
    }
  return largest;
}

// Sets alpha as well, since blurring the opaque white impulse scales all four channels alike.
Rgba grey(float value) { return Rgba{value, value, value, value}; }

// The weights cover one side, from the centre outwards. A box has 1 for the centre and each whole
// pixel of the radius, then the fraction: 2.5 gives 1, 1, 1, 0.5. The disc and the unknown shape 7
// follow the same rule. The linear weights for radius 4 fall by 0.15152 per pixel. Just the
// Gaussian ones add up to 1 over both sides, so the blur has to divide by the sum.
TEST(ImageBlurWeights, FollowTheShapes) {
  struct Case {
    ZemBlurShape shape;
    double radius;
    std::vector<float> weights;
  };
  const Case cases[] = {
      {ZemBlurShape_Gaussian, 1, {0.59534f, 0.19612f, 0.00619f, 0.00002f}},
      {ZemBlurShape_Linear, 4, {1, 0.84848f, 0.69697f, 0.54545f, 0.39394f, 0.24242f, 0.09091f}},
      {ZemBlurShape_Box, 2, {1, 1, 1}},
      {ZemBlurShape_Box, 2.5, {1, 1, 1, 0.5f}},
      {ZemBlurShape_Box, 4, {1, 1, 1, 1, 1}},
      {ZemBlurShape_Disc, 2.5, {1, 1, 1, 0.5f}},
      {ZemBlurShape(7), 0.25, {1, 0.25f}},
  };
  for (const Case &c : cases) {
    const std::vector<float> weights = ZemImageBlur_calculateWeightValues(c.shape, c.radius);
    // A different count would make the loop below read past the expected weights.
    ASSERT_EQ(weights.size(), c.weights.size()) << c.shape << " " << c.radius;
    for (size_t i = 0; i < weights.size(); ++i) EXPECT_NEAR(weights[i], c.weights[i], 0.00001) << i;
  }
}

// The count does not simply follow the radius: it rises from 4 to 81 between radius 1 and 50, yet
// a radius of one million leaves the centre weight alone. Code that sizes an output or a strip
// must therefore use the count and not derive it from the radius.
TEST(ImageBlurWeights, GaussianCountGrowsThenShrinks) {
  const struct {
    double radius;
    size_t count;
  } cases[] = {{1, 4}, {4, 10}, {5, 12}, {50, 81}, {1e6, 1}};
  for (const auto &c : cases)
    EXPECT_EQ(ZemImageBlur_calculateWeightValues(ZemBlurShape_Gaussian, c.radius).size(), c.count) << c.radius;
  size_t most = 0;
  // Steps of one percent, over a thousand radii, come close enough to the peak to bound it between
  // 300 and 1000.
  for (double radius = 1; radius < 1e5; radius *= 1.01)
    most = std::max(most, ZemImageBlur_calculateWeightValues(ZemBlurShape_Gaussian, radius).size());
  EXPECT_GT(most, 300u);
  EXPECT_LT(most, 1000u);
}

TEST(ImageBlurWeights, NeverMoreThanTheMostAndSafeForAnyRadius) {
  for (ZemBlurShape shape : {ZemBlurShape_Gaussian, ZemBlurShape_Linear, ZemBlurShape_Box, ZemBlurShape_Disc})
    for (double radius : {1e5, 1e9, 1e300, double(INFINITY)}) {
      // Huge and infinite radii must still end with at least one weight and no more than the
      // maximum. FLT_MIN is the smallest normal float; smaller ones may be flushed to zero on a
      // GPU.
      const std::vector<float> weights = ZemImageBlur_calculateWeightValues(shape, radius);
      EXPECT_GE(weights.size(), 1u) << shape << " " << radius;
      EXPECT_LE(weights.size(), size_t(ZemImageBlur_maximumWeightCount)) << shape << " " << radius;
      // Every weight is one the GPU can divide by.
      for (float weight : weights) EXPECT_TRUE(weight >= FLT_MIN && weight <= 1) << shape << " " << radius;
    }
  // By the box rule this radius would ask for a billion weights, so the count shows where the
  // limit cuts in.
  EXPECT_EQ(ZemImageBlur_calculateWeightValues(ZemBlurShape_Box, 1e9).size(), 16384u);
  // For a radius that is not a number or is negative, an empty list is the answer, not a single
  // weight.
  for (double radius : {double(NAN), -1.0}) EXPECT_TRUE(ZemImageBlur_calculateWeightValues(ZemBlurShape_Box, radius).empty());
}

TEST(ImageBlurWeights, MakeAOneRowFloatStrip) {
  // The strip has one texel per weight, in the order of the list, so radius 2.5 makes it 4 wide.
  HeldImage strip = hold(ZemImageBlur_calculateWeights(ZemBlurShape_Box, 2.5));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->pixelsWide, 4u);
  EXPECT_EQ(strip->pixelsHigh, 1u);
  // With fewer bits the small tail weights would be rounded.
  EXPECT_EQ(ZemImage_getColorDepth(strip.get()), ZemImageColorDepth_32);
  const std::vector<Rgba> texels = floatPixels(strip.get());
  EXPECT_EQ(texels[2].r, 1.0f);
  EXPECT_EQ(texels[3].r, 0.5f);
  // No weights means no image, so callers have to expect null.
  EXPECT_FALSE(ZemImageBlur_calculateWeights(ZemBlurShape_Box, NAN));
}

TEST(ImageBlur, ReturnsTheInputWhenThereIsNothingToBlur) {
  HeldBlur blur = makeBlur();
  HeldImage image = constantImage(4, 4);
  // The limit lies at 0.0001: smaller radii count as no blur, and so do negative, infinite and
  // undefined ones. The input itself comes back, not a copy, even where an expanded output was
  // asked for.
  for (double radius : {0.00009, 0.0, -3.0, double(NAN), double(INFINITY), -double(INFINITY)}) {
    EXPECT_EQ(ZemImageBlur_blur(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian, radius, 1, false),
              image.get())
        << radius;
    EXPECT_EQ(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Box, radius, 1, 0, true,
                                             true),
              image.get());
    EXPECT_EQ(ZemImageBlur_blurRadially(blur.get(), image.get(), nullptr, ZemBlurShape_Box, {0, 0}, radius, 1, 1, 2,
                                        false),
              image.get());
  }
  EXPECT_EQ(ZemImage_blur(image.get(), 0.00009), image.get());
  // A null image gives null, also with a radius that would blur.
  EXPECT_FALSE(ZemImageBlur_blur(blur.get(), nullptr, nullptr, ZemBlurShape_Gaussian, 5, 1, false));
  EXPECT_FALSE(ZemImage_blur(nullptr, 5));

  // Exactly 0.0001 is already a blur and must give a new image, which pins the limit from the
  // other side.
  HeldImage blurred = hold(ZemImageBlur_blur(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian, 0.0001, 1, false));
  ASSERT_TRUE(blurred);
  EXPECT_NE(blurred.get(), image.get());
}

TEST(ImageBlur, ExpandsTheOutputByTheKernelsReach) {
  HeldBlur blur = makeBlur();
  HeldImage image = constantImage(10, 8);
  // A Gaussian of radius 1 has 4 weights: 3 more pixels on every side.
  HeldImage twoPass = hold(ZemImageBlur_blur(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian, 1, 1, true));
  // The angle of 30 degrees does not shrink the margin: both axes grow by the full reach.
  HeldImage directional = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr,
                                                              ZemBlurShape_Gaussian, 1, 1, 30, true, true));
  // Twice the radius around a centre: a Gaussian of radius 2 has 6 weights.
  HeldImage rotational = hold(ZemImageBlur_blurRadially(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian,
                                                        {0, 0}, 1, 1, 1, 2, true));
  // The disc's reach is the box's: radius 2 has 3 weights.
  HeldImage disc = hold(ZemImageBlur_blur(blur.get(), image.get(), nullptr, ZemBlurShape_Disc, 2, 1, true));
  // Each side grows by twice the weight count less one, as the centre adds no reach. With 4
  // weights 10x8 becomes 16x14, with 6 weights 20x18, and with 3 weights 14x12.
  const struct {
    ZemImage image;
    uint64_t wide, high;
  } cases[] = {{twoPass.get(), 16, 14}, {directional.get(), 16, 14}, {rotational.get(), 20, 18}, {disc.get(), 14, 12}};
  for (const auto &c : cases) {
    ASSERT_TRUE(c.image);
    EXPECT_EQ(c.image->pixelsWide, c.wide);
    EXPECT_EQ(c.image->pixelsHigh, c.high);
    EXPECT_EQ(c.image->glInternalFormat, uint32_t(GL_RGBA32F_ARB));
  }
  // The input sits in the middle, blurred into the margin around it, which
  // only the kernel's faint tail reaches at the corners.
  const std::vector<Rgba> pixels = floatPixels(twoPass.get());
  // The corner is 3 pixels away from the input on both axes, so it gets the last weight squared:
  // 0.00002 times 0.00002, far below the limit.
  EXPECT_LT(pixels[0].a, 1e-6);
  // Pixel (7, 6) is (4, 3) of the input once the margin of 3 is taken off. Its taps reach 3 pixels
  // and all stay inside, so the constant comes back in full.
  EXPECT_NEAR(pixels[6 * 16 + 7].a, kConstant.a, 1e-5);
  // Pixel (2, 8) lies one column left of the input, so a part of the kernel still covers the
  // image.
  EXPECT_GT(pixels[8 * 16 + 2].a, 0.0f);
}

TEST(ImageBlur, SpreadsAnImpulseAlongTheDirection) {
  HeldBlur blur = makeBlur();
  // The impulse is at least the kernel's reach away from each edge it spreads to, so no tap that
  // matters depends on how edges are read.
  HeldImage image = impulse(21, 5, 10, 2);
  // Box radius 2: weights 1, 1, 1, both sides: five taps of a fifth.
  HeldImage along = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Box, 2, 1, 0,
                                                        true, false));
  ASSERT_TRUE(along);
  EXPECT_LT(largestDifference(along.get(), [](int x, int y) { return grey(y == 2 && abs(x - 10) <= 2 ? 0.2f : 0); }),
            1e-5);
  // One-sided: each pixel reads behind itself, so the impulse reaches ahead.
  HeldImage behind = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Box, 2, 1, 0,
                                                         false, false));
  ASSERT_TRUE(behind);
  // The centre and two neighbours make three taps, so the divisor is 3 and not 5: a one-sided
  // kernel is normalised by its own sum.
  EXPECT_LT(largestDifference(behind.get(),
                              [](int x, int y) { return grey(y == 2 && x >= 10 && x <= 12 ? 1.0f / 3 : 0); }),
            1e-5);
  // 90 degrees: upward only.
  HeldImage up = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Box, 1, 1, 90,
                                                     true, false));
  ASSERT_TRUE(up);
  // Radius 1 on both sides makes three taps, now along y, and the columns beside x = 10 must stay
  // empty.
  EXPECT_LT(largestDifference(up.get(), [](int x, int y) { return grey(x == 10 && abs(y - 2) <= 1 ? 1.0f / 3 : 0); }),
            1e-5);
}

TEST(ImageBlur, WeighsAnImpulseByTheGaussian) {
  HeldBlur blur = makeBlur();
  HeldImage image = impulse(15, 1, 7, 0);
  HeldImage blurred = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian, 1,
                                                          1, 0, true, false));
  ASSERT_TRUE(blurred);
  // Takes the expected values from the same function that the blur's weights are checked with
  // above, so this test covers how they are applied, not their shape.
  const std::vector<float> w = ZemImageBlur_calculateWeightValues(ZemBlurShape_Gaussian, 1);
  // The centre is read once and the other three weights once on each side.
  const float sum = w[0] + 2 * (w[1] + w[2] + w[3]);
  EXPECT_LT(largestDifference(blurred.get(),
                              [&](int x, int) {
                                const int d = abs(x - 7);
                                // From a distance of 4 on there is no weight, and the index would
                                // be out of range.
                                return grey(d < 4 ? w[size_t(d)] / sum : 0);
                              }),
            1e-5);
}

TEST(ImageBlur, TwoPassesMakeASquare) {
  HeldBlur blur = makeBlur();
  HeldImage image = impulse(7, 7, 3, 3);
  HeldImage blurred = hold(ZemImageBlur_blur(blur.get(), image.get(), nullptr, ZemBlurShape_Box, 1, 1, false));
  ASSERT_TRUE(blurred);
  // The horizontal pass leaves a third in three pixels, and the vertical one spreads each of them
  // over three rows: a ninth in a 3x3 block.
  EXPECT_LT(largestDifference(blurred.get(),
                              [](int x, int y) { return grey(abs(x - 3) <= 1 && abs(y - 3) <= 1 ? 1.0f / 9 : 0); }),
            1e-5);
}

TEST(ImageBlur, ReadsLongKernelsFromTheWeightStrip) {
  // 1101 box weights at quality 1: more taps than the uniform array holds.
  HeldBlur blur = makeBlur();
  // The kernel reaches from pixel 100 to 2300, which leaves an untouched border on both sides to
  // check as well.
  HeldImage image = impulse(2400, 1, 1200, 0);
  HeldImage blurred = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Box, 1100, 1,
                                                          0, true, false));
  ASSERT_TRUE(blurred);
  // The centre and 1100 taps on each side make 2201. One share is about 0.00045, so the tolerance
  // is tighter than elsewhere; 1e-5 would allow an error of two percent.
  EXPECT_LT(largestDifference(blurred.get(), [](int x, int) { return grey(abs(x - 1200) <= 1100 ? 1.0f / 2201 : 0); }),
            1e-6);
}

// Any weighted mean of equal pixels is the same pixel, so a deviation means that the weights do
// not add up to 1 after normalising. Pixels at the border count too: what is read beyond the edge
// must not darken them.
TEST(ImageBlur, KeepsAConstantImageConstant) {
  HeldBlur blur = makeBlur();
  HeldImage image = constantImage(40, 30);
  ZemImage source = image.get();
  ZemImageBlur b = blur.get();
  const auto constant = [](int, int) { return kConstant; };
  // Lower qualities must be normalised over the taps they really take, not over the full kernel.
  for (double quality : {1.0, 0.5, 0.1}) {
    // One list covers the three kinds of blur, one-sided and two-sided, and radial ones with
    // different last factors, including both at zero.
    const HeldImage results[] = {
        hold(ZemImageBlur_blur(b, source, nullptr, ZemBlurShape_Gaussian, 5, quality, false)),
        hold(ZemImageBlur_blur(b, source, nullptr, ZemBlurShape_Linear, 3, quality, false)),
        hold(ZemImageBlur_blur(b, source, nullptr, ZemBlurShape_Disc, 3, quality, false)),
        hold(ZemImageBlur_blurDirectionally(b, source, nullptr, ZemBlurShape_Gaussian, 5, quality, 40, true, false)),
        hold(ZemImageBlur_blurDirectionally(b, source, nullptr, ZemBlurShape_Box, 4, quality, 300, false, false)),
        hold(ZemImageBlur_blurRadially(b, source, nullptr, ZemBlurShape_Gaussian, {0.2f, 0.1f}, 4, quality, 1, 2,
                                       false)),
        hold(ZemImageBlur_blurRadially(b, source, nullptr, ZemBlurShape_Box, {0, 0}, 4, quality, 0, 0, false)),
        hold(ZemImageBlur_blurRadially(b, source, nullptr, ZemBlurShape_Box, {0, 0}, 4, quality, 0.5, 1, false)),
    };
    for (const HeldImage &result : results) {
      // A null result would be dereferenced by the comparison.
      ASSERT_TRUE(result) << quality;
      EXPECT_LT(largestDifference(result.get(), constant), 1e-5) << quality;
    }
  }
}

// Quality 0 still runs the blur and gives a new image, but each pixel must come out as it went in,
// although the radius is 3.
TEST(ImageBlur, QualityZeroAndABlackMaskLeaveTheImage) {
  HeldBlur blur = makeBlur();
  HeldImage image = impulse(9, 9, 4, 4);
  const auto unchanged = [](int x, int y) { return grey(x == 4 && y == 4 ? 1.0f : 0); };
  HeldImage lowest = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian, 3,
                                                         0, 40, true, false));
  ASSERT_TRUE(lowest);
  EXPECT_LT(largestDifference(lowest.get(), unchanged), 1e-6);

  // Black but opaque: it is the mask's colour that switches the blur off, not its alpha.
  HeldImage black = constantImage(9, 9, Rgba{0, 0, 0, 1});
  for (double quality : {1.0, 0.5}) {
    HeldImage masked = hold(ZemImageBlur_blur(blur.get(), image.get(), black.get(), ZemBlurShape_Gaussian, 3,
                                              quality, false));
    ASSERT_TRUE(masked);
    EXPECT_LT(largestDifference(masked.get(), unchanged), 1e-5) << quality;
  }
}

// A mask value of 1 must give the full radius. The unmasked result is the reference, at full and
// at half quality, so the two paths cannot drift apart unnoticed.
TEST(ImageBlur, AWhiteMaskBlursAsNoMask) {
  HeldBlur blur = makeBlur();
  HeldImage image = impulse(15, 15, 7, 7);
  HeldImage white = constantImage(15, 15, Rgba{1, 1, 1, 1});
  for (double quality : {1.0, 0.5}) {
    HeldImage plain = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian, 3,
                                                          quality, 40, true, false));
    const std::vector<Rgba> expected = floatPixels(plain.get());
    HeldImage masked = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), white.get(),
                                                           ZemBlurShape_Gaussian, 3, quality, 40, true, false));
    ASSERT_TRUE(masked);
    // The reference is a flat list of rows, each 15 pixels long.
    EXPECT_LT(largestDifference(masked.get(), [&](int x, int y) { return expected[size_t(y) * 15 + x]; }), 1e-6);
  }
}

TEST(ImageBlur, TheResultKeepsTheInputsWrapMode) {
  HeldBlur blur = makeBlur();
  HeldImage image = constantImage(8, 8);
  for (ZemImageWrapMode mode : {ZemImageWrapMode_Repeat, ZemImageWrapMode_Mirror, ZemImageWrapMode_Clamp}) {
    // Set on the input before each round; the blur has to carry it over to the image it returns,
    // in the two-pass and the directional variant alike.
    ZemImage_setWrapMode(image.get(), mode);
    HeldImage twoPass = hold(ZemImageBlur_blur(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian, 2, 1, false));
    // The disc's reach is the box's: radius 2 has 3 weights.
  HeldImage disc = hold(ZemImageBlur_blur(blur.get(), image.get(), nullptr, ZemBlurShape_Disc, 2, 1, false));
    HeldImage directional = hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), nullptr, ZemBlurShape_Box, 2,
                                                                1, 10, true, false));
    for (ZemImage result : {twoPass.get(), disc.get(), directional.get()}) {
      ASSERT_TRUE(result);
      EXPECT_EQ(ZemImage_getWrapMode(result), mode);
    }
  }
}

TEST(ImageBlur, RepeatedCallsHoldNoMoreThanTheLastImages) {
  HeldImage image = constantImage(16, 16);
  HeldImage mask = constantImage(16, 16, Rgba{1, 1, 1, 1});
  HeldBlur blur = makeBlur();
  // The three bits of i give all eight combinations: bit 0 the mask, bit 1 both sides, bit 2 the
  // expanded output together with a radius of 6 instead of 2.
  const auto round = [&] {
    // Every variant in turn: masked or not, expanded or not, one side or two.
    for (int i = 0; i < 8; ++i)
      hold(ZemImageBlur_blurDirectionally(blur.get(), image.get(), i & 1 ? mask.get() : nullptr,
                                          ZemBlurShape_Gaussian, 2 + (i & 4), 0.5, 20, i & 2, i & 4));
  };
  // The first round creates whatever the blur and the images keep between calls, so the count is
  // taken after it. Taken earlier, it would report those as a leak.
  round();
  const size_t live = ZemHeap_getLiveCount();
  for (int i = 0; i < 3; ++i) round();
  // Equal, not merely close: one object left over per call would add 24 here.
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
  blur.reset();
  image.reset();
  mask.reset();
  // What was kept for reuse has to go once the blur and both images are released, so the count
  // falls below the baseline.
  EXPECT_LT(ZemHeap_getLiveCount(), live);
}

// ZemImage_blur takes no blur object, mask, shape or quality, so this fixes what it stands for: a
// Gaussian, unmasked, at quality 1 and without expansion.
TEST(ImageBlur, TheConvenienceBlurIsAGaussianOfQualityOne) {
  HeldImage image = impulse(11, 11, 5, 5);
  HeldImage blurred = hold(ZemImage_blur(image.get(), 2));
  ASSERT_TRUE(blurred);
  HeldBlur blur = makeBlur();
  HeldImage expected = hold(ZemImageBlur_blur(blur.get(), image.get(), nullptr, ZemBlurShape_Gaussian, 2, 1, false));
  const std::vector<Rgba> pixels = floatPixels(expected.get());
  // Both images should come from the same steps, hence a tolerance near the precision of a float.
  EXPECT_LT(largestDifference(blurred.get(), [&](int x, int y) { return pixels[size_t(y) * 11 + x]; }), 1e-7);
}

}  // namespace
