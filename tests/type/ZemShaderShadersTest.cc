// The built-in shaders: every program of every maker builds on Mesa, and the
// drawings that have a defined look draw it.

#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>

#include "library/ZemImageRenderer.h"
#include "platform/heap/ZemHeap.h"
#include "tests/support/RenderTestSupport.h"
#include "type/ZemShaderShaders.h"
#include "type/list/ZemList.h"

namespace {

// The value of a real uniform of shader.
double realUniform(ZemShader shader, const char *name) {
  // The entries are scanned in stored order and names compared exactly. The real is read without a
  // look at the entry's type, so ask only for a uniform that was stored as a real.
  for (uint32_t i = 0; i < shader->uniformCount; ++i)
    if (strcmp(shader->uniforms[i].name, name) == 0) return shader->uniforms[i].value.real;
  // ADD_FAILURE records the failure but does not leave the function, so a value must still be
  // returned. NAN equals nothing, itself included, so the caller's comparison fails as well
  // instead of passing by chance.
  ADD_FAILURE() << "no uniform " << name;
  return NAN;
}

HeldShader gradient(ZemShader shader) { return holdShader(shader); }

// A kept list of colours.
struct ColorList {
  // The retain here pairs with the release in the destructor, so the list stays alive for as long
  // as the struct that holds it. Colours are appended in the order given, which is the order the
  // gradient runs through them.
  explicit ColorList(std::initializer_list<ZemColor> colors) : list(ZemListCreate_ZemColor()) {
    ZemList_ZemColor_retain(list);
    for (ZemColor color : colors) ZemListAppendValue_ZemColor(list, color);
  }
  ~ColorList() { ZemList_ZemColor_release(list); }
  ZemList_ZemColor list;
};

// The components are red, green, blue, alpha, not premultiplied. Pixels read back as Bgra list
// blue first, so kRed shows up there as {0, 0, 255, 255}.
constexpr ZemColor kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 1}, kBlue = {0, 0, 1, 1}, kClear = {0, 0, 0, 0};

// Each maker's shader is uploaded for triangles, points and lines. A kind it has no program for
// must fail to upload, and a kind it has must build without a single issue.
TEST(BuiltInShaders, EveryProgramOfEveryMakerBuilds) {
  // The lambdas below capture these images by reference, so both must be declared before the table
  // and outlive the loop. The rectangle makers get an image of their own because their texture
  // target differs from the 2D one.
  HeldImage image = bgraImage(4, 4, nullptr), rectangle = rectangleImage(4, 4);
  const struct {
    const char *name;
    std::function<ZemShader()> make;
    // True where the shader has point and line programs besides its triangle program. Adding those
    // programs to a maker means changing its flag here, or the EXPECT_EQ on built fails.
    bool allKinds;
  } makers[] = {
      {"default", [] { return ZemShader_makeDefaultShader(); }, true},
      {"unlit image", [&] { return ZemShader_makeUnlitImageShader(image.get(), 1); }, true},
      {"passthru", [&] { return ZemShader_makeUnlitAlphaPassthruImageShader(image.get(), false); }, false},
      {"passthru flipped", [&] { return ZemShader_makeUnlitAlphaPassthruImageShader(image.get(), true); }, false},
      {"rectangle", [&] { return ZemShader_makeGlTextureRectangleShader(rectangle.get(), 1); }, false},
      {"rectangle passthru", [&] { return ZemShader_makeGlTextureRectangleAlphaPassthruShader(rectangle.get(), true); },
       false},
      {"unlit colour", [] { return ZemShader_makeUnlitColorShader(kRed); }, true},
      {"circle", [] { return ZemShader_makeUnlitCircleShader(kRed, 0.5); }, true},
      {"checkmark", [] { return ZemShader_makeUnlitCheckmarkShader(kRed, kBlue, 2); }, false},
      {"rounded rectangle", [] { return ZemShader_makeUnlitRoundedRectangleShader(kRed, 0.5, 0.5, 2); }, false},
      {"track", [] { return ZemShader_makeUnlitRoundedRectangleTrackShader(kRed, kBlue, 0.5, 0.5, 2, true, 0.3); },
       false},
      {"lit colour", [] { return ZemShader_makeLitColorShader(kRed, kBlue, 0.5); }, true},
      {"lit image", [&] { return ZemShader_makeLitImageShader(image.get(), 1, kBlue, 0.5); }, true},
      {"lit details", [&] { return ZemShader_makeLitImageDetailsShader(image.get(), 1, image.get(), image.get()); },
       true},
      {"linear gradient", [] { return ZemShader_makeLinearGradientShader(); }, false},
      {"radial gradient", [] { return ZemShader_makeRadialGradientShader(); }, false},
      {"frosted glass", [] { return ZemShader_makeFrostedGlassShader(); }, true},
  };
  for (const auto &maker : makers) {
    ZemShader shader = maker.make();
    // A null shader ends the test here, before the retain and the upload use it. The name tells
    // which row of the table failed.
    ASSERT_TRUE(shader) << maker.name;
    ZemShader_retain(shader);
    // One method for each of the three programs a shader can have. Strips and fans fold onto
    // these, so uploading them too would build nothing new.
    for (ZemMesh_ElementAssemblyMethod method :
         {ZemMesh_IndividualTriangles, ZemMesh_Points, ZemMesh_IndividualLines}) {
      const bool expected = method == ZemMesh_IndividualTriangles || maker.allKinds;
      ZemShaderIssues issues;
      bool built = false;
      // The upload needs a GL context, so it runs inside perform and passes its result out through
      // the captured built, which is read after perform has returned.
      ZemGlContext_perform([&](CGLContextObj context) { built = ZemShader_upload(shader, method, context, &issues); });
      std::string problems;
      for (const auto &issue : issues.getIssues()) problems += issue.message + "\n";
      EXPECT_EQ(built, expected) << maker.name << " method " << method << "\n" << problems;
      // Messages are held against the shader only where a build is expected. For a kind without a
      // program the false result is enough, whatever was reported.
      if (expected) {
        EXPECT_EQ(problems, "") << maker.name << " method " << method;
      }
    }
    ZemShader_release(shader);
  }
}

// Two makes, and a make from null, must give the same pointer, and balanced retains and releases
// must not destroy it.
TEST(BuiltInShaders, TheDefaultShaderIsOneSingleton) {
  ZemShader shader = ZemShader_makeDefaultShader();
  EXPECT_EQ(ZemShader_makeDefaultShader(), shader);
  EXPECT_EQ(ZemShader_make_ZemShader(nullptr), shader);
  // Counted after the first make, so that creating the singleton is not mistaken for a leak or a
  // loss in the comparison below.
  const size_t live = ZemHeap_getLiveCount();
  // For an ordinary shader the first of these releases would drop the last owner and destroy it.
  // The name and uniform are read afterwards to show that the singleton is still there.
  for (int i = 0; i < 3; ++i) {
    ZemShader_retain(shader);
    ZemShader_release(shader);
  }
  EXPECT_STREQ(shader->name, "Default Shader (Checkerboard)");
  EXPECT_STREQ(shader->uniforms[0].name, "blah");
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
  EXPECT_EQ(ZemShader_getExpectedOutputPrimitiveCount(shader, ZemMesh_Points), 2u);
}

TEST(BuiltInShaders, TheCheckerboardAlternatesItsTwoRampsInHalfSquares) {
  // A depth of 32 gives float pixels, so the ramps can be compared to within 1e-4, far finer than
  // the 1/255 steps of 8-bit channels.
  HeldImage image = hold(ZemImageRenderer_render(ZemShader_makeDefaultShader(), 64, 64, ZemImageColorDepth_32));
  ASSERT_TRUE(image);
  const std::vector<Rgba> pixels = floatPixels(image.get());
  // Pixel centres a quarter into each half square: no filtering there.
  for (int y : {1, 5, 33, 61})
    for (int x : {2, 6, 30, 58}) {
      const float tx = (x + 0.5f) / 64, ty = (y + 0.5f) / 64;
      // Eight squares span the 64 pixels, so each is 8 pixels wide and each half 4. Pixel x = 2
      // gives 2.5 / 8 = 0.3125, the first half; x = 6 gives 0.8125, the second. With y = 1
      // (0.1875, first half), x = 2 is in matching halves and x = 6 is not.
      const bool sameHalves = (fmodf(tx * 8, 1) > 0.5f) == (fmodf(ty * 8, 1) > 0.5f);
      const Rgba &pixel = pixels[size_t(y) * 64 + x];
      // Both ramps fall from left to right, and the matching squares start 0.25 darker. In row 1,
      // pixel x = 2 has red 0.75 - 0.039 = 0.711, and x = 6 has 1 - 0.102 = 0.898.
      const float expectedRed = sameHalves ? 0.75f - tx : 1 - tx;
      EXPECT_NEAR(pixel.r, expectedRed, 1e-4) << x << "," << y;
      EXPECT_NEAR(pixel.b, sameHalves ? 0.75f : 1, 1e-4) << x << "," << y;
      EXPECT_EQ(pixel.a, 1);
    }
}

TEST(BuiltInShaders, TheCircleHasAHardEdgeAtAQuarterOfTheSquareAtFullSharpness) {
  // The second value lies above the range: the maker must bring 2.0 down to 1.0, so both rounds
  // expect the same uniform and the same picture.
  for (double sharpness : {1.0, 2.0}) {
    HeldShader shader = holdShader(ZemShader_makeUnlitCircleShader(kRed, sharpness));
    EXPECT_EQ(realUniform(shader.get(), "sharpness"), 1.0);
    HeldImage image = hold(ZemImageRenderer_render(shader.get(), 64, 64, ZemImageColorDepth_8));
    ASSERT_TRUE(image);
    const std::vector<Bgra> pixels = bgraPixels(image.get());
    // Along the middle row: inside up to 16 pixels (0.25) from the centre.
    for (int x = 0; x < 64; ++x) {
      const double distance = fabs((x + 0.5) / 64 - 0.5);
      // 0.02 of the width is 1.28 pixels, which leaves out the two pixels next to each edge: 15
      // and 16 on the left, 47 and 48 on the right. Their centres lie 0.0078 from the edge, while
      // the next ones are 0.0234 away and must be fully in or out.
      if (fabs(distance - 0.25) < 0.02) continue;  // the edge's one pixel of antialiasing
      EXPECT_EQ(pixels[32 * 64 + x].a, distance < 0.25 ? 255 : 0) << x;
    }
  }
}

// The source has a different colour in each quadrant, so a copy that is mirrored or turned upside
// down cannot pass for an upright one.
TEST(BuiltInShaders, PassthruCopiesAreUprightOrFlipped) {
  HeldImage source = quadrantImage(8, 6);
  HeldImage upright = hold(ZemImage_makeCopy(source.get(), false));
  HeldImage flipped = hold(ZemImage_makeCopy(source.get(), true));
  ASSERT_TRUE(upright && flipped);
  EXPECT_EQ(firstPixelOffQuadrants(bgraPixels(upright.get()), 8, 6), -1);
  const std::vector<Bgra> pixels = bgraPixels(flipped.get());
  // Row y of the flipped copy must hold row 5 - y of the source: row 0 shows the source's row 5.
  // Columns stay where they were, so a copy turned by 180 degrees would fail.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[size_t(y) * 8 + x], quadrantColourAt(x, 5 - y, 8, 6)) << x << "," << y;

  // Through a rectangle copy and back.
  HeldImage rectangle = hold(ZemImage_makeGlTextureRectangleCopy(source.get()));
  ASSERT_TRUE(rectangle);
  // The copy must really live on the rectangle target, or the way back would test nothing but the
  // 2D path again.
  EXPECT_EQ(rectangle->glTextureTarget, uint64_t(GL_TEXTURE_RECTANGLE_ARB));
  HeldImage back = hold(ZemImage_makeCopy(rectangle.get(), false));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->glTextureTarget, uint64_t(GL_TEXTURE_2D));
  // Both passes must keep orientation and values: the image that went through the rectangle is
  // compared as a whole with the source.
  EXPECT_TRUE(ZemImage_areEqual(back.get(), source.get()));
}

TEST(BuiltInShaders, TheGradientStripHoldsEachColourEverySixteenTexels) {
  HeldShader shader = gradient(ZemShader_makeLinearGradientShader());
  ColorList colors{kRed, kGreen, ZemColor{0, 0, 1, 0.5f}};
  ZemShader_setLinearGradientShaderValues(shader.get(), colors.list, ZemPoint2d{-1, 0}, ZemPoint2d{1, 0}, 1, 0);
  ZemImage strip = ZemShader_getUniform_ZemImage(shader.get(), "gradientStrip");
  ASSERT_TRUE(strip);
  // Neighbouring colours are 16 texels apart and the last one adds its own texel: (3 - 1) * 16 + 1
  // = 33. Colour i, counted from 0, therefore sits at texel 16 * i.
  EXPECT_EQ(strip->pixelsWide, 33u);
  EXPECT_EQ(strip->pixelsHigh, 1u);
  EXPECT_EQ(realUniform(shader.get(), "inputColorCount"), 3);
  EXPECT_EQ(realUniform(shader.get(), "stripColorCount"), 33);
  const std::vector<Bgra> texels = bgraPixels(strip);
  EXPECT_EQ(texels[0], (Bgra{0, 0, 255, 255}));
  // Texel 8 is halfway from red to green, so each has 0.5 of its range: 127.5, stored as 127.
  // Alpha stays full because both ends are opaque.
  EXPECT_EQ(texels[8], (Bgra{0, 127, 127, 255}));
  EXPECT_EQ(texels[16], (Bgra{0, 255, 0, 255}));
  EXPECT_EQ(texels[32], (Bgra{127, 0, 0, 127}));  // premultiplied
}

TEST(BuiltInShaders, OneColourGradientsAreThatColourEverywhere) {
  // A single colour is the smallest list: its strip is (1 - 1) * 16 + 1 = 1 texel wide, so there
  // is no span to interpolate over.
  ColorList one{ZemColor{0, 0, 1, 1}};
  HeldShader linear = gradient(ZemShader_makeLinearGradientShader());
  ZemShader_setLinearGradientShaderValues(linear.get(), one.list, ZemPoint2d{-1, 0}, ZemPoint2d{1, 0}, 1, 0);
  HeldShader radial = gradient(ZemShader_makeRadialGradientShader());
  ZemShader_setRadialGradientShaderValues(radial.get(), one.list, ZemPoint2d{0, 0}, 1, 16, 4, 0);
  // Two colours from a start that is its end: the first colour everywhere.
  ColorList two{kRed, kGreen};
  HeldShader point = gradient(ZemShader_makeLinearGradientShader());
  // With start and end in one place the gradient has no length to divide by. The result must still
  // be a defined colour, not whatever a division by zero would give.
  ZemShader_setLinearGradientShaderValues(point.get(), two.list, ZemPoint2d{0.2f, 0}, ZemPoint2d{0.2f, 0}, 1, 0);
  const struct {
    ZemShader shader;
    // In blue, green, red, alpha order: the first two rows expect blue, the last one red.
    Bgra colour;
  } cases[] = {{linear.get(), {255, 0, 0, 255}}, {radial.get(), {255, 0, 0, 255}}, {point.get(), {0, 0, 255, 255}}};
  for (const auto &row : cases) {
    EXPECT_EQ(ZemShader_getUniform_ZemImage(row.shader, "gradientStrip")->pixelsWide,
              row.shader == point.get() ? 17u : 1u);
    HeldImage image = hold(ZemImageRenderer_render(row.shader, 16, 4, ZemImageColorDepth_8));
    ASSERT_TRUE(image);
    for (const Bgra &pixel : bgraPixels(image.get())) ASSERT_EQ(pixel, row.colour) << row.shader->name;
  }
}

TEST(BuiltInShaders, GradientSettersScaleTheirValues) {
  ColorList colors{kRed, kBlue};
  HeldShader radial = gradient(ZemShader_makeRadialGradientShader());
  ZemShader_setRadialGradientShaderValues(radial.get(), colors.list, ZemPoint2d{0, 0}, 0.8, 640, 480, 2);
  // The radius is halved because the width of a square is 2 in Zem coordinates but 1 in sampler
  // coordinates. The noise amount is divided by ten: 2 becomes 0.2.
  EXPECT_DOUBLE_EQ(realUniform(radial.get(), "radius"), 0.4);
  EXPECT_DOUBLE_EQ(realUniform(radial.get(), "noiseAmount"), 0.2);
  // Negative values are held at 0 rather than passed on to the shader.
  ZemShader_setRadialGradientShaderValues(radial.get(), colors.list, ZemPoint2d{0, 0}, -1, 640, 480, -3);
  EXPECT_EQ(realUniform(radial.get(), "radius"), 0);
  EXPECT_EQ(realUniform(radial.get(), "noiseAmount"), 0);
  // A radius of 0 puts everything beyond it: the last colour.
  HeldImage image = hold(ZemImageRenderer_render(radial.get(), 8, 8, ZemImageColorDepth_8));
  ASSERT_TRUE(image);
  for (const Bgra &pixel : bgraPixels(image.get())) ASSERT_EQ(pixel, (Bgra{255, 0, 0, 255}));
}

TEST(BuiltInShaders, FrostedGlassOverNothingStaysTransparent) {
  HeldShader glass = holdShader(ZemShader_makeFrostedGlassShader());
  // The flag marks a shader that reads what has already been drawn beneath it, which is why the
  // state of the output before drawing matters to this test.
  EXPECT_TRUE(glass->backgroundFlag);
  ZemShader_setFrostedGlassShaderValues(glass.get(), ZemColor{1, 1, 1, 1}, 1, ZemPoint2d{0, 0}, 0, 1, 0, 1, 2, 0.5, 2,
                                        2);
  // No argument above is larger than 2, so the stored scale shows that the setter converts its
  // values instead of storing them as given.
  EXPECT_DOUBLE_EQ(realUniform(glass.get(), "noiseScale"), 1000000);
  // The renderer's output is cleared to transparent before the glass copies it.
  HeldImage image = hold(ZemImageRenderer_render(glass.get(), 8, 8, ZemImageColorDepth_32));
  ASSERT_TRUE(image);
  for (const Rgba &pixel : floatPixels(image.get())) {
    ASSERT_EQ(pixel.r, 0);
    ASSERT_EQ(pixel.a, 0);
  }
}

TEST(BuiltInShaders, ValueHelpers) {
  const struct {
    // Zero, and anything closer to it than 0.000001, moves out to that distance on its own side.
    // The sign of a negative zero counts too: -0.0 becomes -0.000001. Larger values such as 0.5
    // and -2 come back unchanged.
    double x, expected;
  } nonzero[] = {{0.0, 0.000001}, {-0.0, -0.000001}, {0.5, 0.5}, {-0.0000001, -0.000001}, {-2, -2}};
  for (const auto &row : nonzero) EXPECT_EQ(ZemReal_makeNonzero(row.x), row.expected) << row.x;

  // Mixing the components one by one would give a red of 0.5. Red must stay 1 while alpha halves,
  // since a fully transparent end has no visible colour to contribute.
  const ZemColor half = ZemColor_lerp(kRed, kClear, 0.5);
  EXPECT_EQ(half.r, 1);
  EXPECT_EQ(half.g, 0);
  EXPECT_EQ(half.a, 0.5f);
  // A maker that needs an image gives null when it is missing, so callers must check before they
  // use the shader.
  EXPECT_TRUE(ZemShader_makeLitImageShader(nullptr, 1, kRed, 0.5) == nullptr);
  EXPECT_TRUE(ZemShader_makeGlTextureRectangleShader(nullptr, 1) == nullptr);
  HeldImage image = bgraImage(2, 2, nullptr);
  // The details maker needs its further images as well: one null among them is enough for a null
  // result.
  EXPECT_TRUE(ZemShader_makeLitImageDetailsShader(image.get(), 1, image.get(), nullptr) == nullptr);
}

}  // namespace
