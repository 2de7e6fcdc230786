// The image's JSON forms, text forms and summary, and the hand-over of
// images through shared surfaces inside one process: written, then read into
// an image, into a caller's texture or onto a caller's framebuffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "platform/gl/ZemIoSurfacePool.h"
#include "platform/heap/ZemHeap.h"
#include "tests/support/FreedText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RenderTestSupport.h"
#include "type/ZemImageInterprocess.h"
#include "type/ZemImageJson.h"
#include "type/ZemText.h"

namespace {

// Lets unique_ptr drop one reference to a JSON object. Objects borrowed from inside another must
// not be put in a HeldJson, or they would be released twice.
struct JsonRelease {
  void operator()(json_object *json) const { json_object_put(json); }
};
using HeldJson = std::unique_ptr<json_object, JsonRelease>;

// Holds null when the text is not JSON.
HeldJson parsed(const std::string &text) { return HeldJson(json_tokener_parse(text.c_str())); }

// Without spaces, so that texts can be compared exactly. The characters belong to json and are
// copied into the returned string; json stays the caller's.
std::string textOf(json_object *json) { return json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN); }

// The references to image beyond the test's own.
int otherShares(ZemImage image) {
  // Retaining returns the new count, so taking 1 off gives the count before the call. With the
  // test's reference alone the retain gives 2, count is 1 and the result 0.
  const int count = ZemRetain(image) - 1;
  ZemRelease(image);
  return count - 1;
}

TEST(ImageJson, ThePointerFormNamesOnlyALiveImageOfThisProcess) {
  HeldImage image = bgraImage(2, 2, nullptr);
  HeldJson json(ZemImage_getJson(image.get()));
  // The address is written as a decimal number.
  EXPECT_EQ(textOf(json.get()), "{\"pointer\":" + std::to_string(reinterpret_cast<uintptr_t>(image.get())) + "}");
  EXPECT_EQ(ZemImage_makeFromJson(json.get()), image.get());
  // Reading the pointer form gave back the same image without adding a reference, so its result is
  // not put in a HeldImage.
  EXPECT_EQ(otherShares(image.get()), 0);
  EXPECT_EQ(ZemImage_makeFromString(freedText(ZemImage_getString(image.get())).c_str()), image.get());
  // Never from text that comes from outside.
  EXPECT_EQ(ZemImage_makeFromOutsideJson(json.get()), nullptr);

  // Addresses of anything but a live image give nothing.
  HeldJson dead;
  {
    HeldImage gone = bgraImage(2, 2, nullptr);
    // Written while the image lives; the image is released at the end of the block, which leaves
    // JSON that names a dead address.
    dead.reset(ZemImage_getJson(gone.get()));
  }
  ZemText text = ZemText_make("not an image");
  // Keeps the text alive, so that its address is that of a live object which is not an image.
  ZemText_retain(text);
  // In order: an image already released, a live object of another type, an address that is no
  // object, a negative number and a string.
  const std::string others[] = {textOf(dead.get()),
                                "{\"pointer\":" + std::to_string(reinterpret_cast<uintptr_t>(text)) + "}",
                                "{\"pointer\":4096}", "{\"pointer\":-1}", "{\"pointer\":\"x\"}"};
  for (const std::string &other : others) EXPECT_EQ(ZemImage_makeFromString(other.c_str()), nullptr) << other;
  // Comes after the loop, because the text must still be alive while its address is tried.
  ZemText_release(text);
}

TEST(ImageJson, TheColourFormMakesAnImageOfThatColourAtScaleOne) {
  // The JSON asks for scale 2, yet the image gets 1: the colour form ignores "scaleFactor".
  HeldImage image = hold(ZemImage_makeFromString(
      "{\"pixelsWide\":4,\"pixelsHigh\":2,\"color\":{\"r\":0,\"g\":1,\"b\":0,\"a\":1},\"scaleFactor\":2}"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelsWide, 4u);
  EXPECT_EQ(image->pixelsHigh, 2u);
  EXPECT_EQ(image->scaleFactor, 1.0f);
  EXPECT_EQ(image->glInternalFormat, uint32_t(GL_RGBA));
  for (const Bgra &pixel : bgraPixels(image.get())) EXPECT_EQ(pixel, (Bgra{0, 255, 0, 255}));
}

TEST(ImageJson, JsonThatDescribesNoImageGivesNone) {
  // Most rows with a missing, zero or wrongly typed member are refused silently. A size out of
  // range and a surface that cannot be found are each logged. The surface number 8589934592 is 2
  // to the power 33, more than 32 bits hold, so its row checks just the start of the message.
  const struct {
    const char *json;
    const char *logged;  // null: nothing
  } cases[] = {
      {"null", nullptr},
      {"[1,2]", nullptr},
      {"7", nullptr},
      {"{}", nullptr},
      {"{\"pixelsWide\":0,\"pixelsHigh\":2,\"ioSurface\":5}", nullptr},
      {"{\"pixelsWide\":4,\"ioSurface\":5}", nullptr},
      {"{\"pixelsWide\":\"4\",\"pixelsHigh\":2,\"ioSurface\":5}", nullptr},
      {"{\"pixelsWide\":4,\"pixelsHigh\":2}", nullptr},
      {"{\"pixelsWide\":70000,\"pixelsHigh\":2,\"ioSurface\":5}", "each side must be 1 to 65535 pixels"},
      {"{\"pixelsWide\":4,\"pixelsHigh\":-2,\"color\":[1,0,0]}", "each side must be 1 to 65535 pixels"},
      {"{\"pixelsWide\":4,\"pixelsHigh\":2,\"ioSurface\":8589934592}", "IOSurfaceLookup("},
      {"{\"pixelsWide\":4,\"pixelsHigh\":2,\"ioSurface\":1}", "Error: IOSurfaceLookup(1) failed."},
      {"not json", nullptr},
  };
  // Compared again after the loop: a refused JSON must leave no heap object behind.
  const size_t live = ZemHeap_getLiveCount();
  for (const auto &row : cases) {
    LogCapture log;
    EXPECT_EQ(ZemImage_makeFromString(row.json), nullptr) << row.json;
    if (row.logged) {
      // Exactly one line, so that a failure is not reported a second time further up.
      EXPECT_EQ(log.lines().size(), 1u) << row.json;
      EXPECT_TRUE(log.contains(row.logged)) << row.json;
    } else {
      EXPECT_TRUE(log.lines().empty()) << row.json;
    }
  }
  EXPECT_EQ(ZemHeap_getLiveCount(), live);
}

TEST(ImageJson, TheInterprocessFormIsTheSurfaceAndTheSizes) {
  HeldImage image = bgraImage(640, 480, nullptr);
  const std::string text = freedText(ZemImage_getInterprocessString(image.get()));
  // The surface's number differs from run to run, so the pattern leaves it open and fixes the
  // keys, their order and the sizes. The scale is written as 1.0, not 1.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\{"ioSurface":-?[0-9]+,"pixelsWide":640,"pixelsHigh":480,"scaleFactor":1\.0\})")))
      << text;
  // Read, so that the surface goes back to its pool.
  HeldImage read = hold(ZemImage_makeFromOutsideString(text.c_str()));
  EXPECT_TRUE(read);
  EXPECT_EQ(freedText(ZemImage_getInterprocessString(nullptr)), "null");
  EXPECT_EQ(freedText(ZemImage_getString(nullptr)), "null");
}

TEST(ImageJson, AnImageHandedOverReadsBackPixelEqualWithItsScale) {
  HeldImage source = quadrantImage(64, 48);
  // Set on the image directly, since the pixels do not depend on it; it has to travel in the JSON.
  source->scaleFactor = 2;
  HeldJson json(ZemImage_getInterprocessJson(source.get()));
  ASSERT_TRUE(json);
  HeldImage read = hold(ZemImage_makeFromJson(json.get()));
  ASSERT_TRUE(read);
  // The receiver gets a texture of its own, not the source's under another image.
  EXPECT_NE(read->glTextureName, source->glTextureName);
  EXPECT_EQ(read->glTextureTarget, uint64_t(GL_TEXTURE_2D));
  EXPECT_EQ(read->glInternalFormat, uint32_t(GL_RGBA));
  EXPECT_EQ(read->scaleFactor, 2.0f);
  // -1 means that no pixel differs from the quadrant pattern.
  EXPECT_EQ(firstPixelOffQuadrants(bgraPixels(read.get()), 64, 48), -1);

  // Without "scaleFactor" the scale is 1.
  HeldJson unscaled(ZemImage_getInterprocessJson(source.get()));
  // Uses a new hand-over, because reading the first one gave its surface back to the pool.
  json_object_object_del(unscaled.get(), "scaleFactor");
  HeldImage plain = hold(ZemImage_makeFromJson(unscaled.get()));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scaleFactor, 1.0f);
}

// Images that the GL would read back otherwise than it draws them cross as drawn.
TEST(ImageJson, OneChannelAndFloatImagesCrossAsTheyAreDrawn) {
  // Luminance is drawn as equal red, green and blue with full alpha, so 100 becomes 100, 100, 100,
  // 255. A plain read-back would put the luminance into red alone.
  const uint8_t grey[4] = {100, 100, 100, 100};
  // Drawing clamps each channel to 0 to 1 before it becomes a byte: 2 gives 255, 0.5 gives 127.5
  // and so 128, and -1 gives 0.
  const float bright[4] = {2.0f, 0.5f, -1.0f, 1.0f};  // blue, green, red, alpha
  HeldImage luminance = textureImage(GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 2, 2, grey);
  HeldImage floats = textureImage(GL_RGBA32F_ARB, GL_BGRA, GL_FLOAT, 1, 1, bright);
  const struct {
    ZemImage image;
    Bgra pixel;
  } cases[] = {{luminance.get(), {100, 100, 100, 255}}, {floats.get(), {255, 128, 0, 255}}};
  for (const auto &row : cases) {
    HeldJson json(ZemImage_getInterprocessJson(row.image));
    HeldImage read = hold(ZemImage_makeFromJson(json.get()));
    ASSERT_TRUE(read);
    for (const Bgra &pixel : bgraPixels(read.get())) EXPECT_EQ(pixel, row.pixel) << row.image->glInternalFormat;
  }
}

TEST(ImageJson, ASurfaceIsNotHandedOutAgainBeforeItsReceiverSignals) {
  HeldImage source = quadrantImage(8, 8);
  // Neither is read yet, so both surfaces are in use at once and must differ.
  HeldJson first(ZemImage_getInterprocessJson(source.get())), second(ZemImage_getInterprocessJson(source.get()));
  ASSERT_TRUE(first && second);
  const int firstSurface = json_object_get_int(json_object_object_get(first.get(), "ioSurface"));
  EXPECT_NE(json_object_get_int(json_object_object_get(second.get(), "ioSurface")), firstSurface);
  // Reading is what signals the first surface, so that it can be handed out again.
  HeldImage read = hold(ZemImage_makeFromJson(first.get()));
  ASSERT_TRUE(read);
  HeldJson third(ZemImage_getInterprocessJson(source.get()));
  // The pool prefers the returned surface to a new one; second's is still waiting for its reader.
  EXPECT_EQ(json_object_get_int(json_object_object_get(third.get(), "ioSurface")), firstSurface);
  // Reads the two hand-overs still open, so that their surfaces go back to the pool for later
  // tests. The images are released at once.
  for (json_object *json : {second.get(), third.get()}) hold(ZemImage_makeFromJson(json));
}

TEST(ImageJson, SizesThatDoNotFitTheSurfaceGiveNoImage) {
  HeldImage source = quadrantImage(8, 8);
  for (const char *key : {"pixelsWide", "pixelsHigh"}) {
    HeldJson json(ZemImage_getInterprocessJson(source.get()));
    // Replaces the size under that key. The surface is 8 by 8, so 9 claims one column or row more
    // than it has. The object takes over the new number, which needs no release here.
    json_object_object_add(json.get(), key, json_object_new_int64(9));
    LogCapture log;
    EXPECT_EQ(ZemImage_makeFromJson(json.get()), nullptr);
    EXPECT_TRUE(log.contains("Error in CGLTexImageIOSurface2D():")) << key;
  }
}

TEST(ImageJson, SummaryNamesTheTextureTheSizeTheScaleAndTheType) {
  EXPECT_EQ(freedText(ZemImage_getSummary(nullptr)), "(no image)");
  HeldImage image = bgraImage(640, 480, nullptr);
  image->scaleFactor = 1.5f;
  EXPECT_EQ(freedText(ZemImage_getSummary(image.get())),
            "<div>GL Texture (ID " + std::to_string(image->glTextureName) +
                ")</div><div>Size: 640x480 pixels</div><div>Scale Factor: 1.5x</div><div>Type: RGBA, each channel "
                "stored as 8-bit unsigned integer (GL_RGBA)</div>");
  // Changes the field and not the texture, to reach a format without a description: the summary
  // then gives the bare GL name.
  image->glInternalFormat = GL_BGRA;
  EXPECT_NE(freedText(ZemImage_getSummary(image.get())).find("<div>Type: GL_BGRA</div>"), std::string::npos);
  // Makes the field match the texture again before the image is released.
  image->glInternalFormat = GL_RGBA;
}

TEST(ImageJson, AReceiverCopiesTheSurfaceIntoTheCallersTexture) {
  HeldImage source = quadrantImage(16, 8);
  HeldJson json(ZemImage_getInterprocessJson(source.get()));
  uint32_t wide = 0, high = 0;
  IOSurfaceRef surface = nullptr;
  // The function asks the callback for a texture of the size in the JSON, fills it from the
  // surface and returns its name, together with the sizes and the surface.
  GLuint texture = ZemImage_resolveInterprocessJsonUsingTextureProvider(
      json.get(),
      [](uint32_t width, uint32_t height) {
        GLuint made = 0;
        // Made in the shared context, the one in which the pixels are read back below. The name is
        // set by the time the call returns, so capturing made by reference works.
        ZemGlContext_perform([&](CGLContextObj) { made = makeTexture(GL_TEXTURE_RECTANGLE_ARB, width, height); });
        return made;
      },
      &wide, &high, &surface);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(wide, 16u);
  EXPECT_EQ(high, 8u);
  // Must be present, since it is signalled and released below.
  ASSERT_TRUE(surface);
  std::vector<Bgra> pixels;
  ZemGlContext_perform([&](CGLContextObj) {
    // Read before the texture is deleted in the same block; the texture is the caller's to delete.
    pixels = readTexture(GL_TEXTURE_RECTANGLE_ARB, texture, 16, 8);
    glDeleteTextures(1, &texture);
  });
  EXPECT_EQ(firstPixelOffQuadrants(pixels, 16, 8), -1);
  // In this form the caller ends the hand-over itself: it signals that the surface can be reused
  // and then releases its reference. The signal comes first, while the reference still keeps the
  // surface alive.
  ZemIoSurfacePool_signal(surface);
  CFRelease(surface);

  // A surface that does not exist still gives the texture, with no surface.
  HeldJson missing = parsed("{\"ioSurface\":1,\"pixelsWide\":2,\"pixelsHigh\":2}");
  LogCapture log;
  // 77 is returned although no such texture was made, which shows that the name comes straight
  // from the callback. surface still holds the old pointer before this call, so the null below
  // shows that it is written on failure too.
  EXPECT_EQ(ZemImage_resolveInterprocessJsonUsingTextureProvider(
                missing.get(), [](uint32_t, uint32_t) { return GLuint(77); }, &wide, &high, &surface),
            77u);
  EXPECT_EQ(surface, nullptr);
  EXPECT_TRUE(log.contains("Error: IOSurfaceLookup(1) failed."));
}

// A context of the test's own, as a host's, with a framebuffer of 16 x 8
// pixels bound and the viewport all of it.
struct HostFramebuffer {
  // Declared first, so that it is made before the GL names and destroyed after the destructor's
  // body has deleted them.
  TestGlContext context;
  GLuint target = 0, framebuffer = 0;

  // Without a context nothing is made, and the destructor then deletes nothing. A test must check
  // context.get() before it draws.
  HostFramebuffer() {
    if (!context.get()) return;
    target = makeTexture(GL_TEXTURE_2D, 16, 8);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // Matches the texture's size, so that coordinates from -1 to 1 cover each pixel once.
    glViewport(0, 0, 16, 8);
  }
  // Unbinds the framebuffer before deleting it and the texture attached to it.
  ~HostFramebuffer() {
    if (!context.get()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
  }
  // A copy would delete the same GL names a second time.
  HostFramebuffer(const HostFramebuffer &) = delete;
  HostFramebuffer &operator=(const HostFramebuffer &) = delete;

  // Its pixels, rows from the bottom; it stays bound.
  std::vector<Bgra> read() const {
    // The texture is detached from drawing while it is read; binding the framebuffer again lets
    // the test go on drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<Bgra> pixels = readTexture(GL_TEXTURE_2D, target, 16, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return pixels;
  }
};

// The image is drawn onto a host's framebuffer with its identity matrices,
// through a texture made for the draw or through the caller's (of another
// size at first), which stays the caller's.
TEST(ImageJson, AReceiverDrawsOntoTheCallersFramebufferUprightOrFlipped) {
  // Four different corners make a flip, a mirror or a shift visible.
  HeldImage source = quadrantImage(16, 8);
  const HostFramebuffer host;
  ASSERT_TRUE(host.context.get());
  // 4 by 4 for an image of 16 by 8, so the receiver has to give the texture new storage; its width
  // is checked after the draws.
  const GLuint callers = makeTexture(GL_TEXTURE_RECTANGLE_ARB, 4, 4);
  std::vector<int> surfaces;
  // 0 stands for no texture of the caller's and selects the function that makes one for the draw.
  for (const GLuint kept : {GLuint(0), callers})
    for (bool flipped : {false, true}) {
      SCOPED_TRACE(std::string(kept ? "through the caller's texture" : "through its own") +
                   (flipped ? ", flipped" : ", upright"));
      glActiveTexture(GL_TEXTURE2);  // the receiver works on unit 0 and leaves it active
      HeldJson json(ZemImage_getInterprocessJson(source.get()));
      // Remembers which surfaces were used, for the check of reuse at the end.
      surfaces.push_back(json_object_get_int(json_object_object_get(json.get(), "ioSurface")));
      // With identity matrices the edges are given in clip coordinates. Upright, top is 1 and
      // bottom -1; swapping them turns the picture over.
      const double top = flipped ? -1 : 1, bottom = -top;
      if (kept)
        ZemImage_resolveInterprocessJsonOntoFramebufferThroughTexture(json.get(), host.context.get(), kept, -1, 1,
                                                                      top, bottom);
      else
        ZemImage_resolveInterprocessJsonOntoFramebuffer(json.get(), host.context.get(), -1, 1, top, bottom);
      // The state that the draw leaves in the host's context: unit 0 active, no rectangle texture
      // bound and rectangle texturing off.
      GLint active = 0, bound = 0;
      glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
      glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &bound);
      EXPECT_EQ(active, GL_TEXTURE0);
      EXPECT_EQ(bound, 0);
      EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
      const std::vector<Bgra> pixels = host.read();
      // Rows count from the bottom. In the flipped case row 0 must show what row 7 of the image
      // holds. The assertion stops at the first wrong pixel and names its place.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
          ASSERT_EQ(pixels[size_t(y) * 16 + x], quadrantColourAt(x, flipped ? 7 - y : y, 16, 8)) << x << "," << y;
    }
  // Drawn larger, the image is sampled between texels: linearly, so that the
  // quadrants' borders blend.
  {
    // Twice the image's size each way, and attached in place of the host's own texture.
    const GLuint larger = makeTexture(GL_TEXTURE_2D, 32, 16);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, larger, 0);
    glViewport(0, 0, 32, 16);
    HeldJson json(ZemImage_getInterprocessJson(source.get()));
    ZemImage_resolveInterprocessJsonOntoFramebufferThroughTexture(json.get(), host.context.get(), callers, -1, 1, 1,
                                                                  -1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const std::vector<Bgra> pixels = readTexture(GL_TEXTURE_2D, larger, 32, 16);
    // The centre of column 15 falls at 15.5 / 2 = 7.75 in the image, between the texel centres 7.5
    // and 8.5 on either side of the border at 8. Linear sampling mixes the two colours, three
    // parts to one; nearest sampling would give column 7's colour unchanged and fail here.
    EXPECT_NE(pixels[size_t(4) * 32 + 15], quadrantColourAt(7, 2, 16, 8));
    EXPECT_NE(pixels[size_t(4) * 32 + 15], quadrantColourAt(8, 2, 16, 8));
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    // Puts the host's own texture and viewport back before the larger texture is deleted, so that
    // the last draw below goes to the usual target.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, host.target, 0);
    glViewport(0, 0, 16, 8);
    glDeleteTextures(1, &larger);
  }
  // The draws used the caller's texture and resized it, but must not delete it.
  EXPECT_TRUE(glIsTexture(callers));
  EXPECT_EQ(levelParameter(GL_TEXTURE_RECTANGLE_ARB, callers, GL_TEXTURE_WIDTH), 16);
  // All were signalled: the next hand-over of that size takes one of them.
  HeldJson next(ZemImage_getInterprocessJson(source.get()));
  const int reused = json_object_get_int(json_object_object_get(next.get(), "ioSurface"));
  // Had a draw failed to signal its surface, that surface would stay out of the pool. Finding one
  // of the remembered numbers shows that surfaces did come back.
  EXPECT_NE(std::find(surfaces.begin(), surfaces.end(), reused), surfaces.end());
  // Drawn just to give this last surface back to the pool.
  ZemImage_resolveInterprocessJsonOntoFramebuffer(next.get(), host.context.get(), -1, 1, 1, -1);
  glDeleteTextures(1, &callers);
}

// Texel for pixel, the draw gives what the GL's fixed-function texturing of
// unit 0 would: the texel itself under GL_REPLACE, the texel times the
// primary colour under GL_MODULATE.
TEST(ImageJson, AReceiversDrawTexelForPixelIsColouredAsTheTextureEnvironmentSays) {
  HeldImage source = quadrantImage(16, 8);
  const HostFramebuffer host;
  ASSERT_TRUE(host.context.get());
  // Halves red and leaves the other channels at 1, so a multiplied texel differs from a plain one
  // in red alone.
  glColor4f(0.5f, 1, 1, 1);
  for (const GLint mode : {GL_REPLACE, GL_MODULATE}) {
    SCOPED_TRACE(mode == GL_REPLACE ? "replaced" : "modulated");
    // Set in the host's context before the draw, because the receiver has to take the mode from
    // there.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
    HeldJson json(ZemImage_getInterprocessJson(source.get()));
    ZemImage_resolveInterprocessJsonOntoFramebuffer(json.get(), host.context.get(), -1, 1, 1, -1);
    // Only red is halved: the bottom right has none, the top left all.
    const std::vector<Bgra> pixels = host.read();
    // Index 12 is column 12 of row 0, in the bottom right quadrant. Having no red, it looks the
    // same in both modes.
    EXPECT_EQ(pixels[12], quadrantColourAt(12, 0, 16, 8));
    const Bgra topLeft = quadrantColourAt(2, 6, 16, 8);
    // Index 6 * 16 + 2 is column 2 of row 6, in the top left quadrant. Its red of 255 times 0.5 is
    // 127.5, stored as 128 when modulated; replaced, it stays 255.
    EXPECT_EQ(pixels[6 * 16 + 2].r, mode == GL_REPLACE ? topLeft.r : 128);
    EXPECT_EQ(pixels[6 * 16 + 2].b, topLeft.b);
  }
}

}  // namespace
