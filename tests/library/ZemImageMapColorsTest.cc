// Colour mapping: the gradient's texels, and on Mesa the amounts 0 and 1 and
// the inputs it leaves alone.

#include "library/ZemImageMapColors.h"

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "tests/support/HeldValue.h"
#include "tests/support/RenderTestSupport.h"
#include "type/list/ZemList.h"

namespace {

using HeldColors = Held<ZemList_ZemColor_struct>;

// An empty initialiser gives a list without values rather than a null pointer, so the two cases
// can be tested apart.
HeldColors colorList(std::initializer_list<ZemColor> colors) {
  HeldColors list = holdValue(ZemListCreate_ZemColor());
  for (const ZemColor &color : colors) ZemListAppendValue_ZemColor(list.get(), color);
  return list;
}

// Opaque, half-transparent and transparent pixels, premultiplied.
const std::vector<Rgba> kPixels = {{0.2f, 0.4f, 0.6f, 1}, {0.1f, 0.1f, 0.3f, 0.5f}, {1, 1, 1, 1}, {0, 0, 0, 0}};

// Pixel i of a result belongs to kPixels[i], as input and output are both 2 x 2. Float storage
// keeps the input free of 8-bit rounding, which lets the tests use tolerances down to 1e-6.
HeldImage floatImage() {
  return textureImage(GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, 2, 2, kPixels.data());
}

TEST(ImageMapColors, StripHoldsPremultipliedBytes) {
  HeldColors colors = colorList({{1, 0, 0, 1}, {1, 0.5f, 0.25f, 0.5f}, {2, -1, NAN, 1}});
  // Four bytes per colour, in the order blue, green, red, alpha. Fractions are cut off, not
  // rounded: the second colour's blue is 0.25 x 0.5 x 255 = 31.875, stored as 31, and its alpha
  // 127.5 is stored as 127.
  const std::vector<uint8_t> expected = {0, 0, 255, 255,  31, 63, 127, 127,
                                         // 2 x 255 wraps to 254, -255 to 1; NaN gives 0.
                                         0, 1, 254, 255};
  EXPECT_EQ(ZemImage_mapColorsStrip(colors.get()), expected);
  // For values far outside the range of an integer, the size alone is checked, four bytes for the
  // one colour; the bytes themselves are left open.
  HeldColors huge = colorList({{1e30f, INFINITY, -1e30f, 1}});
  EXPECT_EQ(ZemImage_mapColorsStrip(huge.get()).size(), 4u);
  EXPECT_TRUE(ZemImage_mapColorsStrip(nullptr).empty());
}

TEST(ImageMapColors, OneColourAtAmountOneTakesItTimesTheAlpha) {
  HeldImage image = floatImage();
  HeldColors colors = colorList({{1, 0.5f, 0, 1}});
  HeldImage mapped = hold(ZemImage_mapColors(image.get(), colors.get(), 1));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->glInternalFormat, uint32_t(GL_RGBA32F_ARB));
  const std::vector<Rgba> pixels = floatPixels(mapped.get());
  // The strip holds 8-bit texels: 0.5 is 127 / 255.
  const float half = 127.0f / 255;
  for (size_t i = 0; i < kPixels.size(); ++i) {
    // With one colour in the strip the pixel's luminance makes no difference, so the result
    // depends on alpha alone. Pixel 1, with alpha 0.5, gives red 0.5 and green 0.498 x 0.5 =
    // 0.249; the transparent pixel 3 gives zeros.
    const float alpha = kPixels[i].a;
    EXPECT_NEAR(pixels[i].r, alpha, 1e-5) << i;
    EXPECT_NEAR(pixels[i].g, half * alpha, 1e-5) << i;
    EXPECT_NEAR(pixels[i].b, 0, 1e-5) << i;
    EXPECT_NEAR(pixels[i].a, alpha, 1e-5) << i;
  }
}

TEST(ImageMapColors, AmountZeroMultipliesByTheAlphaOnceMore) {
  HeldImage image = floatImage();
  HeldColors colors = colorList({{0, 0, 0, 1}, {1, 1, 1, 1}});
  HeldImage mapped = hold(ZemImage_mapColors(image.get(), colors.get(), 0));
  ASSERT_TRUE(mapped);
  const std::vector<Rgba> pixels = floatPixels(mapped.get());
  for (size_t i = 0; i < kPixels.size(); ++i) {
    // The inputs are premultiplied already, so pixel 1 goes from (0.1, 0.1, 0.3, 0.5) to (0.05,
    // 0.05, 0.15, 0.25). The pixels with alpha 1 or 0 do not change, so pixel 1 is the one that
    // tells this result from a plain copy.
    const Rgba &p = kPixels[i];
    EXPECT_NEAR(pixels[i].r, p.r * p.a, 1e-6) << i;
    EXPECT_NEAR(pixels[i].g, p.g * p.a, 1e-6) << i;
    EXPECT_NEAR(pixels[i].b, p.b * p.a, 1e-6) << i;
    EXPECT_NEAR(pixels[i].a, p.a * p.a, 1e-6) << i;
  }
}

TEST(ImageMapColors, LuminanceRunsAlongTheGradient) {
  HeldImage image = floatImage();
  HeldColors colors = colorList({{0, 0, 0, 1}, {1, 1, 1, 1}});
  HeldImage mapped = hold(ZemImage_mapColors(image.get(), colors.get(), 1));
  ASSERT_TRUE(mapped);
  const std::vector<Rgba> pixels = floatPixels(mapped.get());
  // Black to white: the grey of the pixel's luminance (white stays white).
  const float luminance = 0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f;
  // The luminance is 0.0598 + 0.2348 + 0.0684 = 0.363. The tolerance is one 8-bit step, as the
  // strip's texels are bytes; the input's own red 0.2 and blue 0.6 lie far outside it, so an
  // unmapped pixel fails.
  EXPECT_NEAR(pixels[0].r, luminance, 1.0 / 255);
  EXPECT_NEAR(pixels[0].b, luminance, 1.0 / 255);
  EXPECT_NEAR(pixels[2].g, 1, 1e-5);
  // Transparent stays transparent, with no colour made up.
  for (float channel : {pixels[3].r, pixels[3].g, pixels[3].b, pixels[3].a}) EXPECT_EQ(channel, 0.0f);
}

TEST(ImageMapColors, LeavesTheImageWithoutColours) {
  HeldImage image = floatImage();
  HeldColors none = colorList({});
  // The result is the very pointer passed in, not a copy, and image already holds it, so it is
  // compared without a holder of its own.
  EXPECT_EQ(ZemImage_mapColors(image.get(), nullptr, 1), image.get());
  EXPECT_EQ(ZemImage_mapColors(image.get(), none.get(), 1), image.get());
  HeldColors colors = colorList({{1, 1, 1, 1}});
  EXPECT_FALSE(ZemImage_mapColors(nullptr, colors.get(), 1));
}

}  // namespace
