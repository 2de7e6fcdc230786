// The image node classes, called as the composition calls them: an instance
// slot, the input values, the addresses of the outputs.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "node/zem.image.blend.h"
#include "node/zem.image.blur.directional.h"
#include "node/zem.image.color.adjust.h"
#include "node/zem.image.resize.h"
#include "platform/heap/ZemHeap.h"
#include "tests/support/RenderTestSupport.h"

namespace {

// A colour with straight alpha, 0 to 1 per channel.
struct Colour {
  // The helpers that make images multiply r, g and b by a for storage, and isColour does the same
  // before it compares, so the tests can state colours without premultiplying.
  float r, g, b, a;
};

std::string describe(const Rgba &p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
         std::to_string(p.a) + ")";
}

// Whether a pixel read back (premultiplied) is colour within tolerance.
::testing::AssertionResult isColour(const Rgba &pixel, const Colour &colour, float tolerance = 1.5f / 255) {
  // A straight (0.2, 0.4, 0.6, 0.5) is compared as (0.1, 0.2, 0.3, 0.5). With alpha 0 the colour
  // drops out altogether, and any transparent expectation means four zeros.
  const float expected[4] = {colour.r * colour.a, colour.g * colour.a, colour.b * colour.a, colour.a};
  const float actual[4] = {pixel.r, pixel.g, pixel.b, pixel.a};
  // The test is written as "not within" rather than "beyond" the tolerance, so that a NaN channel
  // fails: comparisons with NaN are false.
  for (int i = 0; i < 4; ++i)
    if (!(fabsf(actual[i] - expected[i]) <= tolerance))
      return ::testing::AssertionFailure() << describe(pixel) << " is not " << describe({expected[0], expected[1],
                                                                                          expected[2], expected[3]});
  return ::testing::AssertionSuccess();
}

// Rounds to the nearest byte, halves upwards: 0.5 gives 127.5 and so 128. The channel must lie
// within 0 to 1, or the cast wraps.
uint8_t byteOf(float channel) { return uint8_t(lroundf(channel * 255)); }

// An 8-bit image of width x height filled with colour (stored premultiplied).
HeldImage solidImage(Colour colour, uint16_t width = 2, uint16_t height = 2) {
  // The product with alpha is formed before the rounding, so each byte is rounded once.
  const Bgra pixel = {byteOf(colour.b * colour.a), byteOf(colour.g * colour.a), byteOf(colour.r * colour.a),
                      byteOf(colour.a)};
  const std::vector<Bgra> pixels(size_t(width) * height, pixel);
  return bgraImage(width, height, pixels.data());
}

// A 16-bit float image of one colour.
HeldImage halfFloatImage(Colour colour, uint16_t width, uint16_t height) {
  const Rgba pixel = {colour.r * colour.a, colour.g * colour.a, colour.b * colour.a, colour.a};
  const std::vector<Rgba> pixels(size_t(width) * height, pixel);
  // GL converts the floats to half floats on upload, so these colours do not go through the 8-bit
  // rounding of solidImage.
  return textureImage(GL_RGBA16F_ARB, GL_RGBA, GL_FLOAT, width, height, pixels.data());
}

// A node instance in its slot, as the composition keeps it: retained, and
// finalised (where the class has a finalisation) before its release.
class Instance {
 public:
  // The retain made here is balanced by the release in the destructor.
  Instance(void *(*init)(void), void (*fini)(void **)) : instance(init()), fini(fini) { ZemRetain(instance); }
  ~Instance() {
    // Finalisation comes first because it works on the instance, which the release may free. It
    // takes the address of the slot, as the event functions do.
    if (fini) fini(&instance);
    ZemRelease(instance);
  }
  // A copy would finalise and release the same instance a second time. The factory functions can
  // still return one by value, since their braced return builds the object directly in the
  // caller's variable.
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  void **slot() { return &instance; }
  void *get() const { return instance; }

 private:
  void *instance;
  void (*fini)(void **);
};

Instance blendInstance() { return {zem_image_blend__nodeInstanceInit, zem_image_blend__nodeInstanceFini}; }

// One blend, its output held.
HeldImage blend(Instance &instance, ZemImage background, ZemImage foreground, ZemBlendMode mode, ZemReal opacity,
                bool replaceOpacity) {
  // Starts out null, so an event that does not set its output shows up as no image.
  ZemImage blended = nullptr;
  zem_image_blend__nodeInstanceEvent(instance.slot(), background, foreground, mode, opacity, replaceOpacity, &blended);
  return hold(blended);
}

// Hue 7/12, saturation 0.5, lightness 0.4.
constexpr Colour slateBlue = {0.2f, 0.4f, 0.6f, 1};
constexpr Colour red = {1, 0, 0, 1};
constexpr Colour black = {0, 0, 0, 1};
constexpr Colour grey = {0.4f, 0.4f, 0.4f, 1};

TEST(ImageNodeClasses, BlendModesCombineTheColoursAsTheirFormulasSay) {
  struct Case {
    const char *what;
    ZemBlendMode mode;
    Colour background, foreground;
    ZemReal opacity;
    // False keeps the background's alpha. True lets the foreground add to it: at opacity 0.5 over
    // alpha 0.5 the result is 0.5 + 0.5 x 0.5 = 0.75, and its red is (0.5 x 1 + 0.25 x 0.2) / 0.75
    // = 0.7333.
    bool replaceOpacity;
    Colour blended;
  };
  // For opaque colours the result goes from the background towards the formula's colour by the
  // opacity. Multiply gives (0.2, 0, 0), and half way there from (0.2, 0.4, 0.6) is (0.2, 0.2,
  // 0.3). Screen gives (1, 0.4, 0.6), and half way is (0.6, 0.4, 0.6).
  const Case cases[] = {
      {"normal at half", ZemBlendMode_Normal, slateBlue, red, 0.5, false, {0.6f, 0.2f, 0.3f, 1}},
      {"normal, whole", ZemBlendMode_Normal, slateBlue, red, 1, false, red},
      {"multiply", ZemBlendMode_Multiply, slateBlue, red, 0.5, false, {0.2f, 0.2f, 0.3f, 1}},
      {"screen", ZemBlendMode_Screen, slateBlue, red, 0.5, false, {0.6f, 0.4f, 0.6f, 1}},
      // Red's hue over the background's saturation 0.5 and lightness 0.4.
      {"hue", ZemBlendMode_Hue, slateBlue, red, 0.5, false, {0.4f, 0.3f, 0.4f, 1}},
      {"difference", ZemBlendMode_Difference, slateBlue, red, 1, false, {0.8f, 0.4f, 0.6f, 1}},
      {"screen over half-transparent, kept opacity", ZemBlendMode_Screen, {0.2f, 0.4f, 0.6f, 0.5f}, red, 1, false,
       {1, 0.4f, 0.6f, 0.5f}},
      // The foreground's own colour where the background is transparent.
      {"normal over half-transparent, replaced opacity", ZemBlendMode_Normal, {0.2f, 0.4f, 0.6f, 0.5f}, red, 0.5,
       true, {0.7333f, 0.1333f, 0.2f, 0.75f}},
      // Black under white: 0 / 0 in the formula, which the clamp makes black.
      {"colour dodge of black", ZemBlendMode_ColorDodge, {0, 0.4f, 1, 1}, {1, 1, 1, 1}, 1, false, {0, 1, 1, 1}},
      // pow(0, 0) is 1.
      {"power of black", ZemBlendMode_Power, black, black, 1, false, {1, 1, 1, 1}},
      {"a mode past the last blends as normal", ZemBlendMode(99), slateBlue, red, 0.5, false, {0.6f, 0.2f, 0.3f, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new instance for each row, so that its shader is built for that row's mode and does not
    // depend on the rows before.
    Instance instance = blendInstance();
    HeldImage background = solidImage(c.background), foreground = solidImage(c.foreground);
    HeldImage blended = blend(instance, background.get(), foreground.get(), c.mode, c.opacity, c.replaceOpacity);
    ASSERT_NE(blended, nullptr);
    EXPECT_EQ(blended->glInternalFormat, GLenum(GL_RGBA));
    // The tolerance is wider than the default because the inputs are rounded to bytes and the
    // result is rounded once more.
    EXPECT_TRUE(isColour(floatPixels(blended.get()).at(0), c.blended, 2.5f / 255));
  }
}

TEST(ImageNodeClasses, BlendWithOnlyAForegroundLaysItOverOneTransparentPixel) {
  Instance instance = blendInstance();
  HeldImage foreground = solidImage({1, 0.4f, 0, 1}, 3, 5);
  // The output takes the foreground's size, here 3 x 5. With the background's opacity kept, its
  // alpha of 0 applies to the whole result, so the foreground does not show at all.
  HeldImage kept = blend(instance, nullptr, foreground.get(), ZemBlendMode_Normal, 0.5, false);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->pixelsWide, 3u);
  EXPECT_EQ(kept->pixelsHigh, 5u);
  for (const Rgba &pixel : floatPixels(kept.get())) ASSERT_TRUE(isColour(pixel, {0, 0, 0, 0}));

  // With the opacity replaced, the alpha becomes 0 + 1 x 0.5 = 0.5. The transparent background has
  // no colour to mix in, so the foreground's colour stays whole.
  HeldImage replaced = blend(instance, nullptr, foreground.get(), ZemBlendMode_Normal, 0.5, true);
  ASSERT_NE(replaced, nullptr);
  for (const Rgba &pixel : floatPixels(replaced.get())) ASSERT_TRUE(isColour(pixel, {1, 0.4f, 0, 0.5f}));
}

TEST(ImageNodeClasses, BlendTakesTheBackgroundsSizeAndTheDeeperColourDepth) {
  Instance instance = blendInstance();
  // A foreground of two pixels, red then blue, stretched over four.
  const Bgra two[2] = {{0, 0, 255, 255}, {255, 0, 0, 255}};
  HeldImage foreground = bgraImage(2, 1, two);
  HeldImage background = solidImage({0, 1, 0, 1}, 4, 2);
  HeldImage stretched = blend(instance, background.get(), foreground.get(), ZemBlendMode_Normal, 1, false);
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(stretched->pixelsWide, 4u);
  EXPECT_EQ(stretched->pixelsHigh, 2u);
  const std::vector<Rgba> pixels = floatPixels(stretched.get());
  // In a row of four, the centres of pixels 0 and 3 fall at 0.25 and 1.75 texels of the
  // foreground, outside its texel centres at 0.5 and 1.5, so they are pure red and blue. Pixels 1
  // and 2 may be mixtures and are not checked. Pixel 4 begins the second row.
  EXPECT_TRUE(isColour(pixels[0], {1, 0, 0, 1}));
  EXPECT_TRUE(isColour(pixels[3], {0, 0, 1, 1}));
  EXPECT_TRUE(isColour(pixels[4], {1, 0, 0, 1}));

  HeldImage deep = halfFloatImage({0.25f, 0.5f, 1, 1}, 4, 2);
  // The deep image is the foreground once and the background once, as either alone must raise the
  // output's depth. Multiply does not depend on the order, so both give (0, 1 x 0.5, 0).
  for (const auto &[back, fore] : {std::pair{background.get(), deep.get()}, {deep.get(), background.get()}}) {
    HeldImage blended = blend(instance, back, fore, ZemBlendMode_Multiply, 1, false);
    ASSERT_NE(blended, nullptr);
    EXPECT_EQ(blended->glInternalFormat, GLenum(GL_RGBA16F_ARB));
    EXPECT_TRUE(isColour(floatPixels(blended.get()).at(0), {0, 0.5f, 0, 1}));
  }
}

TEST(ImageNodeClasses, BlendBuildsItsShaderOnlyForAnImageAndAgainOnlyWhenTheModeChanges) {
  Instance instance = blendInstance();
  const auto *record = static_cast<const ZemImageBlendInstance *>(instance.get());
  // The value before any shader is built. The call without images must leave it in place, or the
  // next call might find its mode already current and go on without a shader.
  EXPECT_EQ(record->currentBlendMode, -1);

  HeldImage none = blend(instance, nullptr, nullptr, ZemBlendMode_Screen, 1, false);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(record->shader, nullptr);
  EXPECT_EQ(record->currentBlendMode, -1);

  HeldImage image = solidImage({1, 1, 1, 1});
  // Held, so that a new shader cannot take a freed one's address.
  std::vector<HeldShader> shaders;
  for (ZemBlendMode mode : {ZemBlendMode_Normal, ZemBlendMode_Normal, ZemBlendMode_Screen, ZemBlendMode_Screen,
                            ZemBlendMode_Normal}) {
    HeldImage blended = blend(instance, image.get(), image.get(), mode, 1, false);
    ASSERT_NE(blended, nullptr);
    EXPECT_EQ(record->currentBlendMode, int64_t(mode));
    shaders.push_back(holdShader(record->shader));
  }
  // The modes ran Normal, Normal, Screen, Screen, Normal: a repeated mode keeps its shader, and a
  // change in either direction replaces it.
  EXPECT_EQ(shaders[0], shaders[1]);
  EXPECT_NE(shaders[1], shaders[2]);
  EXPECT_EQ(shaders[2], shaders[3]);
  EXPECT_NE(shaders[3], shaders[4]);
  EXPECT_STREQ(record->shader->name, "Normal — Alpha");
}

// --- Colour adjustment

Instance adjustInstance() {
  return {zem_image_color_adjust__nodeInstanceInit, zem_image_color_adjust__nodeInstanceFini};
}

struct Adjustment {
  // The defaults are the settings that change nothing. Gamma is an exponent and rests at 1, the
  // others at 0, so a test names just the setting it is about.
  ZemReal saturation = 0, vibrance = 0, hueShift = 0, temperature = 0, tint = 0, contrast = 0, brightness = 0,
          exposure = 0, gamma = 1;
};

HeldImage adjust(Instance &instance, ZemImage image, const Adjustment &a) {
  ZemImage adjusted = nullptr;
  zem_image_color_adjust__nodeInstanceEvent(instance.slot(), image, a.saturation, a.vibrance, a.hueShift, a.temperature,
                                            a.tint, a.contrast, a.brightness, a.exposure, a.gamma, &adjusted);
  return hold(adjusted);
}

TEST(ImageNodeClasses, ColourAdjustmentAtRestGivesTheInputsColours) {
  Instance instance = adjustInstance();
  HeldImage card = quadrantImage(8, 6);
  HeldImage adjusted = adjust(instance, card.get(), {});
  ASSERT_NE(adjusted, nullptr);
  // Neutral settings still draw: the output is a new image with the same colours, unlike the
  // resize and blur nodes, which can hand their input back.
  EXPECT_NE(adjusted.get(), card.get());
  EXPECT_EQ(adjusted->pixelsWide, 8u);
  EXPECT_EQ(adjusted->pixelsHigh, 6u);
  const std::vector<Rgba> in = floatPixels(card.get()), out = floatPixels(adjusted.get());
  for (size_t i = 0; i < in.size(); ++i)
    for (const auto &[a, b] : {std::pair{in[i].r, out[i].r}, {in[i].g, out[i].g}, {in[i].b, out[i].b},
                               {in[i].a, out[i].a}})
      ASSERT_NEAR(a, b, 1.5 / 255) << "pixel " << i;

  HeldImage none = adjust(instance, nullptr, {});
  EXPECT_EQ(none, nullptr);
}

TEST(ImageNodeClasses, ColourAdjustmentsChangeTheColoursAsSet) {
  struct Case {
    const char *what;
    Adjustment adjustment;
    Colour in, out;
  };
  // Brightness adds, 0.4 + 0.2 = 0.6; contrast 1 doubles the distance from 0.5, so 0.4 becomes
  // 0.3; gamma 2 squares, 0.2 to 0.04. Saturation below -1 acts as -1. In the last row brightness
  // is added to the premultiplied value: 0.1 + 0.1 = 0.2, which at alpha 0.5 is a straight 0.4,
  // not 0.3.
  const Case cases[] = {
      {"brightness", {.brightness = 0.2}, grey, {0.6f, 0.6f, 0.6f, 1}},
      {"contrast", {.contrast = 1}, {0.4f, 0.6f, 0.5f, 1}, {0.3f, 0.7f, 0.5f, 1}},
      // Exposure 0.1 doubles, after adding 0.001.
      {"exposure", {.exposure = 0.1}, grey, {0.802f, 0.802f, 0.802f, 1}},
      {"no saturation", {.saturation = -1}, slateBlue, {0.4f, 0.4f, 0.4f, 1}},
      {"less than no saturation", {.saturation = -3}, slateBlue, {0.4f, 0.4f, 0.4f, 1}},
      // Half a turn of hue.
      {"hue", {.hueShift = 180}, slateBlue, {0.6f, 0.4f, 0.2f, 1}},
      {"gamma", {.gamma = 2}, {0.5f, 0.2f, 1, 1}, {0.25f, 0.04f, 1, 1}},
      {"alpha stays", {.brightness = 0.1}, {0.2f, 0.2f, 0.2f, 0.5f}, {0.4f, 0.4f, 0.4f, 0.5f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Instance instance = adjustInstance();
    HeldImage in = solidImage(c.in);
    HeldImage out = adjust(instance, in.get(), c.adjustment);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(isColour(floatPixels(out.get()).at(0), c.out, 2.5f / 255));
  }
}

// --- Resize and directional blur

TEST(ImageNodeClasses, ResizeToItsOwnSizeGivesTheImageItself) {
  // One instance serves the whole table, so refused sizes and a missing image come between and
  // after good ones.
  Instance instance(zem_image_resize__nodeInstanceInit, zem_image_resize__nodeInstanceFini);
  HeldImage card = quadrantImage(8, 6);
  struct Case {
    ZemImage image;
    ZemInteger width, height;
    uint64_t pixelsWide, pixelsHigh;  // 0: no image
  };
  const Case cases[] = {
      {card.get(), 8, 6, 8, 6},   {card.get(), 16, 6, 16, 6}, {card.get(), 4, 3, 4, 3},
      {card.get(), 0, 6, 0, 0},   {card.get(), 8, -6, 0, 0},  {card.get(), 65536, 6, 0, 0},
      {nullptr, 8, 6, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Starts as the input image rather than null, so a refused size passes only if the event
    // writes null to its output.
    ZemImage resized = card.get();
    zem_image_resize__nodeInstanceEvent(instance.slot(), c.image, ZemSizingMode_Stretch, c.width, c.height, &resized);
    HeldImage held = hold(resized);
    if (!c.pixelsWide) {
      EXPECT_EQ(resized, nullptr);
      continue;
    }
    ASSERT_NE(resized, nullptr);
    // Handing back the input is right for 8 x 6 alone. The other accepted sizes, 16 x 6 among them
    // with just one side changed, must give a new image.
    EXPECT_EQ(resized == card.get(), c.width == 8 && c.height == 6);
    EXPECT_EQ(resized->pixelsWide, c.pixelsWide);
    EXPECT_EQ(resized->pixelsHigh, c.pixelsHigh);
  }
}

// A blur along angle of an image whose left half is red and right half blue.
HeldImage blurDirectionally(Instance &instance, ZemImage image, ZemReal radius, ZemReal angle) {
  ZemImage blurred = nullptr;
  zem_image_blur_directional__nodeInstanceEvent(instance.slot(), image, nullptr, ZemBlurShape_Gaussian, radius, angle, true,
                                                false, 1, &blurred);
  return hold(blurred);
}

TEST(ImageNodeClasses, DirectionalBlurBlursAlongItsAngle) {
  // The null means that no finalisation is run for this class; the instance is simply released.
  Instance instance(zem_image_blur_directional__nodeInstanceInit, nullptr);
  // Red on the left half, blue on the right: an edge across x.
  std::vector<Bgra> pixels(16 * 16);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 16 < 8 ? Bgra{0, 0, 255, 255} : Bgra{255, 0, 0, 255};
  HeldImage edge = bgraImage(16, 16, pixels.data());

  // A radius of 0 has nothing to blur, and the input itself comes back.
  HeldImage unblurred = blurDirectionally(instance, edge.get(), 0, 0);
  EXPECT_EQ(unblurred.get(), edge.get());

  // Along y the edge stays sharp; along x it spreads.
  HeldImage alongEdge = blurDirectionally(instance, edge.get(), 4, 90);
  ASSERT_NE(alongEdge, nullptr);
  // Row 8, columns 7 and 8 are the last red and the first blue pixel. At 90 degrees the blur mixes
  // pixels of one column, which share a colour, so both stay pure.
  const std::vector<Rgba> sharp = floatPixels(alongEdge.get());
  EXPECT_TRUE(isColour(sharp[8 * 16 + 7], {1, 0, 0, 1}));
  EXPECT_TRUE(isColour(sharp[8 * 16 + 8], {0, 0, 1, 1}));

  HeldImage acrossEdge = blurDirectionally(instance, edge.get(), 4, 0);
  ASSERT_NE(acrossEdge, nullptr);
  const std::vector<Rgba> spread = floatPixels(acrossEdge.get());
  // At 0 degrees the two pixels at the edge take in some of each other's colour. Column 0 is 8
  // columns from the nearest blue, twice the radius of 4, and stays red.
  EXPECT_GT(spread[8 * 16 + 7].b, 0.1f);
  EXPECT_GT(spread[8 * 16 + 8].r, 0.1f);
  EXPECT_TRUE(isColour(spread[8 * 16 + 0], {1, 0, 0, 1}));

  HeldImage none = blurDirectionally(instance, nullptr, 4, 0);
  EXPECT_EQ(none, nullptr);
}

// The three blur branches of the composition on threads of their own, each
// with its own instances, at once and again and again: every result is the
// one a branch gives alone.
TEST(ImageNodeClasses, BranchesOnSeveralThreadsNeitherWaitForeverNorTouchEachOthersImages) {
  const ZemReal angles[3] = {40, 300, 160};
  const Colour colours[3] = {{1, 0.2f, 0, 1}, {0, 0.8f, 0.4f, 1}, {0.3f, 0.3f, 1, 1}};
  // Everything a branch changes is in its own struct. The inputs and the results in alone are
  // filled before the threads start, and same is written by one thread and read after the joins,
  // so the test needs no lock.
  struct Branch {
    Instance blur{zem_image_blur_directional__nodeInstanceInit, nullptr};
    Instance adjust = adjustInstance();
    HeldImage input;
    std::vector<Rgba> alone;
    bool same = true;
  };
  Branch branches[3];
  auto run = [&](Branch &branch, int index) {
    // The blurred image is held until the adjustment has drawn from it and the pixels have been
    // read back.
    HeldImage blurred = blurDirectionally(branch.blur, branch.input.get(), 3, angles[index]);
    return floatPixels(adjust(branch.adjust, blurred.get(), {.brightness = 0.1}).get());
  };
  for (int i = 0; i < 3; ++i) {
    // The pixels start as zeros and columns 0 to 11 are then coloured, so the right half stays
    // transparent and the blur has an edge to work on.
    std::vector<Bgra> pixels(24 * 16);
    for (size_t p = 0; p < pixels.size(); ++p)
      if (p % 24 < 12) pixels[p] = {byteOf(colours[i].b), byteOf(colours[i].g), byteOf(colours[i].r), 255};
    branches[i].input = bgraImage(24, 16, pixels.data());
    // Taken with the same instances that the threads use later, so a round differs only if running
    // at the same time changes something.
    branches[i].alone = run(branches[i], i);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        const std::vector<Rgba> together = run(branches[i], i);
        // The floats are compared bit for bit: the same draw from the same input is expected to
        // repeat exactly, so no tolerance is allowed.
        for (size_t p = 0; p < together.size(); ++p)
          if (memcmp(&together[p], &branches[i].alone[p], sizeof(Rgba)) != 0) branches[i].same = false;
      }
    });
  for (std::thread &thread : threads) thread.join();
  for (const Branch &branch : branches) EXPECT_TRUE(branch.same);
}

}  // namespace
