// The image renderer on Mesa: orientation, the uniforms it gives, its
// outputs (pool texture, rectangle texture, shared surface), and what a
// failed draw gives back.

#include <gtest/gtest.h>
#include <math.h>

#include <utility>
#include <vector>

#include "library/ZemImageRenderer.h"
#include "platform/gl/ZemIoSurfacePool.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RenderTestSupport.h"

namespace {

// Does not compile: every draw with it fails.
constexpr const char *kBrokenFragment = "#version 120\nvoid main() { gl_FragColor = missing; }\n";

// A flipped or transposed result fails here, because the sides differ and red and green each grow
// along one axis.
TEST(ImageRenderer, DrawsUprightRedAcrossAndGreenUpFromRowZero) {
  HeldShader shader = fragmentShader(kCoordinateFragment);
  HeldImage image = hold(ZemImageRenderer_render(shader.get(), 8, 4, ZemImageColorDepth_32));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->glTextureTarget, uint64_t(GL_TEXTURE_2D));
  EXPECT_EQ(image->glInternalFormat, uint32_t(GL_RGBA32F_ARB));
  EXPECT_EQ(image->scaleFactor, 1.0f);
  const std::vector<Rgba> pixels = floatPixels(image.get());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // Pixels come row by row, so (x, y) is at y * 8 + x. Coordinates are taken at pixel centres:
      // pixel (7, 0) expects red 7.5 / 8 = 0.9375 and green 0.5 / 4 = 0.125.
      const Rgba &pixel = pixels[size_t(y) * 8 + x];
      EXPECT_NEAR(pixel.r, (x + 0.5) / 8, 1e-5) << x << "," << y;
      EXPECT_NEAR(pixel.g, (y + 0.5) / 4, 1e-5) << x << "," << y;
    }
}

TEST(ImageRenderer, GivesAspectRatioAndViewportSizeWhereDeclared) {
  HeldShader shader = fragmentShader(
      "#version 120\nuniform float aspectRatio;\nuniform vec2 viewportSize;\n"
      "void main() { gl_FragColor = vec4(aspectRatio, viewportSize, 1.0); }\n");
  // The 32-bit float depth is needed to carry the sizes out as colours: an 8-bit target would
  // clamp 1920 and 1080 to 1.
  HeldImage image = hold(ZemImageRenderer_render(shader.get(), 1920, 1080, ZemImageColorDepth_32));
  ASSERT_TRUE(image);
  const Rgba pixel = floatPixels(image.get())[0];
  EXPECT_FLOAT_EQ(pixel.r, 1920.0f / 1080.0f);
  EXPECT_EQ(pixel.g, 1920.0f);
  EXPECT_EQ(pixel.b, 1080.0f);
}

TEST(ImageRenderer, FormatsFollowTheColourDepth) {
  const struct {
    ZemImageColorDepth depth;
    GLenum internalFormat;
  } cases[] = {{ZemImageColorDepth_8, GL_RGBA},
               {ZemImageColorDepth_16, GL_RGBA16F_ARB},
               {ZemImageColorDepth_32, GL_RGBA32F_ARB}};
  HeldShader shader = fragmentShader(kCoordinateFragment);
  for (const auto &row : cases) {
    HeldImage image = hold(ZemImageRenderer_draw(ZemImageRenderer_make(), shader.get(), 3, 5, row.depth));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->glInternalFormat, row.internalFormat);
    // The image's glInternalFormat is a field of the record. Asking GL for the format of the
    // texture's level checks that the storage agrees with it.
    GLint stored = 0;
    ZemGlContext_perform([&](CGLContextObj) {
      stored = levelParameter(GL_TEXTURE_2D, image->glTextureName, GL_TEXTURE_INTERNAL_FORMAT);
    });
    EXPECT_EQ(GLenum(stored), row.internalFormat);
  }
}

TEST(ImageRenderer, DrawsWithoutATextureCoordinateOrTheRenderersUniforms) {
  // The unlit colour shader's triangle program has its own vertex stage, with
  // the position alone.
  HeldImage image = hold(ZemImage_makeColorImage(ZemColor{1, 0, 0, 0.2f}, 4, 2));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->glInternalFormat, uint32_t(GL_RGBA));
  // The colour is stored premultiplied, blue first: alpha is 0.2 x 255 = 51 and red is 1 x 0.2 x
  // 255 = 51.
  for (const Bgra &pixel : bgraPixels(image.get())) EXPECT_EQ(pixel, (Bgra{0, 0, 51, 51}));
  EXPECT_EQ(ZemImage_makeColorImage(ZemColor{1, 1, 1, 1}, 0, 2), nullptr);
}

TEST(ImageRenderer, GivesNoImageForAZeroSide) {
  HeldShader shader = fragmentShader(kCoordinateFragment);
  EXPECT_EQ(ZemImageRenderer_render(shader.get(), 0, 4, ZemImageColorDepth_8), nullptr);
  EXPECT_EQ(ZemImageRenderer_render(shader.get(), 4, 0, ZemImageColorDepth_8), nullptr);
  // The internal draw returns a number rather than an image, so 0 is its sign of failure.
  EXPECT_EQ(ZemImageRenderer_draw_internal(shader.get(), 0, 4, ZemImageColorDepth_8, true, true, 0), 0u);
}

TEST(ImageRenderer, LeavesNoFramebufferVertexArrayOrBufferBound) {
  HeldShader shader = fragmentShader(kCoordinateFragment);
  HeldImage image = hold(ZemImageRenderer_render(shader.get(), 6, 2, ZemImageColorDepth_8));
  ASSERT_TRUE(image);
  // These bindings belong to the shared context, so one left behind would still be in force for
  // whatever uses the context next.
  for (GLenum binding : {GL_FRAMEBUFFER_BINDING, GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING})
    EXPECT_EQ(sharedContextInteger(binding), 0) << binding;
  GLint viewport[4] = {};
  ZemGlContext_perform([&](CGLContextObj) { glGetIntegerv(GL_VIEWPORT, viewport); });
  // The viewport, unlike the bindings, is not put back: it keeps the size of the last draw, so
  // code that draws after it must set its own.
  EXPECT_EQ(viewport[2], 6);
  EXPECT_EQ(viewport[3], 2);
}

TEST(ImageRenderer, DrawsIntoANewRectangleTextureThatTheCallerOwns) {
  HeldShader shader = fragmentShader(kCoordinateFragment);
  // The two flags and the last argument choose the target. False and true give the name of a new
  // rectangle texture, true and true the identifier of a surface, and false and false draw into
  // the texture named by the last argument.
  GLuint texture = ZemImageRenderer_draw_internal(shader.get(), 8, 4, ZemImageColorDepth_32, false, true, 0);
  ASSERT_NE(texture, 0u);
  const std::vector<Rgba> pixels = floatPixels(GL_TEXTURE_RECTANGLE_ARB, texture, 8, 4);
  // Index 7 is the last pixel of row 0 and 3 * 8 the first of row 3, so the two checks cover the
  // far end of each axis.
  EXPECT_NEAR(pixels[7].r, 7.5 / 8, 1e-5);
  EXPECT_NEAR(pixels[3 * 8].g, 3.5 / 4, 1e-5);
  ZemGlContext_perform([&](CGLContextObj) {
    EXPECT_EQ(levelParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA32F_ARB);
    // No image record holds this texture, so the test deletes it by name. GL calls need a current
    // context, hence the perform around them.
    glDeleteTextures(1, &texture);
  });
}

TEST(ImageRenderer, DrawsIntoTheCallersTexture) {
  HeldImage target = bgraImage(8, 4, nullptr);
  HeldShader shader = fragmentShader(kCoordinateFragment);
  EXPECT_EQ(
      ZemImageRenderer_draw_internal(shader.get(), 8, 4, ZemImageColorDepth_8, false, false, target->glTextureName),
      target->glTextureName);
  EXPECT_EQ(bgraPixels(target.get())[7].r, 239);  // 7.5 / 8 of 255
}

TEST(ImageRenderer, HandsOverASurfaceBeforeItsIdentifierLeaves) {
  HeldShader shader = fragmentShader(kCoordinateFragment);
  const IOSurfaceID identifier =
      ZemImageRenderer_draw_internal(shader.get(), 8, 4, ZemImageColorDepth_8, true, true, 0);
  ASSERT_NE(identifier, 0u);
  IOSurfaceRef surface = IOSurfaceLookup(identifier);
  ASSERT_TRUE(surface);
  // Row 0 alone is read, so the surface's bytes per row, which may exceed 8 x 4, do not matter
  // here.
  const auto *row = static_cast<const Bgra *>(IOSurfaceGetBaseAddress(surface));
  EXPECT_EQ(row[7].r, 239);
  EXPECT_EQ(row[0].g, 32);  // 0.5 / 4 of 255, row 0 first
  // It was handed over: its receiver's signal is awaited, and taken.
  EXPECT_TRUE(ZemIoSurface_giveBack(surface));
  // IOSurfaceLookup returns a retained reference, which its caller has to release.
  CFRelease(surface);
}

// A failed draw gives what it took back: the framebuffer is unbound, a pool
// texture is in the pool again and a surface is free again at once (no
// receiver will ever signal it).
TEST(ImageRenderer, AFailedDrawGivesItsTargetBack) {
  HeldShader good = fragmentShader(kCoordinateFragment), broken = fragmentShader(kBrokenFragment);
  LogCapture log;
  // The inner block releases the first image, so its texture is back in the pool before the broken
  // draw asks for one of the same size. The name outlives the block for the comparison further
  // down.
  GLuint pooled = 0;
  {
    HeldImage image = hold(ZemImageRenderer_render(good.get(), 7, 3, ZemImageColorDepth_8));
    ASSERT_TRUE(image);
    pooled = image->glTextureName;
  }
  EXPECT_EQ(ZemImageRenderer_render(broken.get(), 7, 3, ZemImageColorDepth_8), nullptr);
  EXPECT_TRUE(log.contains("Error: Failed to get attribute locations."));
  EXPECT_EQ(sharedContextInteger(GL_FRAMEBUFFER_BINDING), 0);
  HeldImage again = hold(ZemImageRenderer_render(good.get(), 7, 3, ZemImageColorDepth_8));
  ASSERT_TRUE(again);
  // Had the failed draw kept the texture, the pool would have had to give this draw another one,
  // with a different name.
  EXPECT_EQ(again->glTextureName, pooled);

  // A surface that its receiver gave back is the one the next draw of its size takes.
  const IOSurfaceID first = ZemImageRenderer_draw_internal(good.get(), 9, 5, ZemImageColorDepth_8, true, true, 0);
  ASSERT_NE(first, 0u);
  IOSurfaceRef surface = IOSurfaceLookup(first);
  // The test plays the receiver: its signal frees the surface, so that the broken draw that
  // follows can take it.
  ZemIoSurfacePool_signal(surface);
  CFRelease(surface);
  EXPECT_EQ(ZemImageRenderer_draw_internal(broken.get(), 9, 5, ZemImageColorDepth_8, true, true, 0), 0u);
  // A surface still waiting for a signal after the failed draw could not be taken here, and the
  // identifier would differ from the first.
  EXPECT_EQ(ZemImageRenderer_draw_internal(good.get(), 9, 5, ZemImageColorDepth_8, true, true, 0), first);
  surface = IOSurfaceLookup(first);
  ZemIoSurfacePool_signal(surface);
  CFRelease(surface);
}

TEST(ImageRenderer, RefusesSidesBeyondTheLimitBeforeNarrowingThem) {
  HeldShader shader = fragmentShader(kCoordinateFragment);
  LogCapture log;
  // 65536 + 4 cut to 16 bits is 4, a valid side. A check made after the narrowing would let it
  // pass and give a 4 x 4 image.
  EXPECT_EQ(ZemImageRenderer_render(shader.get(), 65536 + 4, 4, ZemImageColorDepth_8), nullptr);
  EXPECT_TRUE(log.contains("each side must be 1 to"));
}

TEST(ImageRenderer, RendersFromInsideAPerform) {
  HeldShader shader = fragmentShader(kCoordinateFragment);
  // Declared outside the block so that the image outlives the perform and is held and read after
  // it.
  ZemImage image = nullptr;
  ZemGlContext_perform(
      [&](CGLContextObj) { image = ZemImageRenderer_render(shader.get(), 2, 2, ZemImageColorDepth_8); });
  HeldImage held = hold(image);
  ASSERT_TRUE(held);
  // Pixel 3 is (1, 1) of the 2 x 2 image: 1.5 / 2 x 255 = 191.25, stored as 191.
  EXPECT_EQ(bgraPixels(held.get())[3].g, 191);
}

}  // namespace

// Images read at their texel centres are bound without filtering.

// width x height pixels of noise, opaque and not.
std::vector<Bgra> noise(uint16_t width, uint16_t height) {
  std::vector<Bgra> pixels(size_t(width) * height);
  // The seed depends on the size alone, so both shaders and both ways of binding see the same
  // texels for a given size.
  uint32_t state = width * 65599u + height;
  for (Bgra &pixel : pixels) {
    state = state * 1664525 + 1013904223;
    // An odd state gives an opaque pixel, an even one takes its alpha from bits 1 to 8. Multiplier
    // and increment are both odd, so the lowest bit flips at each step and every second pixel is
    // opaque. The colours are not scaled by alpha and may exceed it, which a plain copy must
    // preserve.
    pixel = {uint8_t(state >> 24), uint8_t(state >> 16), uint8_t(state >> 8), uint8_t(state & 1 ? 255 : state >> 1)};
  }
  return pixels;
}

// One read of image and two of first and second, at each pixel's own place.
constexpr const char *kCentredReads[] = {
    "#version 120\nuniform sampler2D image;\nvarying vec4 fragmentTextureCoordinate;\n"
    "void main() { gl_FragColor = texture2D(image, fragmentTextureCoordinate.xy); }\n",
    "#version 120\nuniform sampler2D image;\nuniform sampler2D second;\nvarying vec4 fragmentTextureCoordinate;\n"
    "void main() { vec2 t = fragmentTextureCoordinate.xy;\n"
    "gl_FragColor = 0.5 * texture2D(image, t) + 0.5 * texture2D(second, t); }\n",
};

TEST(ImageRenderer, ReadsAtTexelCentresGiveTheTexelsFilteredOrNot) {
  for (const auto &[width, height] : {std::pair<uint16_t, uint16_t>{1, 1}, {2, 3}, {37, 23}, {641, 359},
                                      {1280, 720}, {1921, 1081}})
    for (const char *fragment : kCentredReads)
      for (const bool atCentres : {false, true}) {
        const std::vector<Bgra> texels = noise(width, height);
        HeldImage input = bgraImage(width, height, texels.data());
        HeldShader shader = fragmentShader(fragment);
        // Both names are set for both shaders, though the first declares image alone, so a name
        // that the shader lacks must not make the draw fail.
        for (const char *name : {"image", "second"})
          (atCentres ? ZemShader_setUniform_ZemImageReadAtTexelCentres : ZemShader_setUniform_ZemImage)(
              shader.get(), name, input.get());
        HeldImage output = hold(ZemImageRenderer_render(shader.get(), width, height, ZemImageColorDepth_8));
        ASSERT_TRUE(output);
        // Comparing inside EXPECT_TRUE makes a failure print the size, the binding and the shader
        // instead of the pixels, of which the largest case has over two million. The match is
        // exact: the second shader's two halves of the same texel must add up to that texel.
        EXPECT_TRUE(bgraPixels(output.get()) == texels)
            << width << "x" << height << (atCentres ? " at centres" : " filtered") << ": " << fragment;
      }
}

TEST(ImageRenderer, LeavesNoUnfilteredSamplerBehind) {
  // Black and white, read at 1.2 texels from the left: the white texel
  // unfiltered, 70% of it filtered.
  const Bgra texels[2] = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  HeldImage input = bgraImage(2, 1, texels);
  HeldShader shader = fragmentShader(
      "#version 120\nuniform sampler2D image;\nvarying vec4 fragmentTextureCoordinate;\n"
      "void main() { gl_FragColor = texture2D(image, fragmentTextureCoordinate.xy + vec2(0.1, 0.0)); }\n");
  ZemShader_setUniform_ZemImageReadAtTexelCentres(shader.get(), "image", input.get());
  // The one output pixel has its centre at 0.5; with the shader's 0.1 added, that is 0.6 of two
  // texels, or 1.2.
  HeldImage nearest = hold(ZemImageRenderer_render(shader.get(), 1, 1, ZemImageColorDepth_8));
  ASSERT_TRUE(nearest);
  EXPECT_EQ(bgraPixels(nearest.get())[0].r, 255);
  // The same shader, uniform and image, now bound with filtering. A sampler object overrides the
  // texture's own filter, so one left on the unit would make this draw give 255 again.
  ZemShader_setUniform_ZemImage(shader.get(), "image", input.get());
  HeldImage filtered = hold(ZemImageRenderer_render(shader.get(), 1, 1, ZemImageColorDepth_8));
  ASSERT_TRUE(filtered);
  // The texel centres lie at 0.5 and 1.5, so 1.2 is 0.7 of the way from black to white: 0.7 x 255
  // = 178.5. The tolerance allows for the limited precision of filter weights.
  EXPECT_NEAR(bgraPixels(filtered.get())[0].r, 179, 4);
  EXPECT_EQ(sharedContextInteger(GL_SAMPLER_BINDING), 0);
}
