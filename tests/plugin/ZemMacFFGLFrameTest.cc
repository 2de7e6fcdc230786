// Frames through the plug-in with a fake composition that reads the surfaces
// it is sent and answers with a surface of its own: the copy of the host's
// texture, the values sent with each frame, the drawing of the output onto
// the host's framebuffer, and what a failing composition leaves behind.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "platform/gl/ZemGlState.h"
#include "platform/gl/ZemIoSurfacePool.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/GlStateSnapshot.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

// BGRA bytes, rows from row 0, in which neighbouring pixels and channels differ.
std::vector<uint8_t> pattern(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &channel : pixels) {
    state = state * 1664525u + 1013904223u;
    channel = uint8_t(state >> 24);
  }
  return pixels;
}

std::vector<uint8_t> mirrored(const std::vector<uint8_t> &pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> result(pixels.size());
  const size_t row = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y)
    std::copy_n(pixels.begin() + (height - 1 - y) * row, row, result.begin() + y * row);
  return result;
}

// The host's side of a frame: its input texture (the image in the lower-left
// of a larger hardware texture, the margin opaque red; 8-bit RGBA unless
// internalFormat says otherwise) and its framebuffer.
struct HostFrame {
  HostFrame(uint32_t width, uint32_t height, uint32_t hardwareWidth, uint32_t hardwareHeight,
            GLenum internalFormat = GL_RGBA)
      : image(pattern(width, height, 7)) {
    texture = {width, height, hardwareWidth, hardwareHeight, makeTexture(GL_TEXTURE_2D, hardwareWidth, hardwareHeight)};
    glBindTexture(GL_TEXTURE_2D, texture.handle);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(hardwareWidth), GLsizei(hardwareHeight), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    fillTexture(GL_TEXTURE_2D, texture.handle, {0, 0, 255, 255}, 0, 0, GLsizei(hardwareWidth), GLsizei(hardwareHeight));
    glBindTexture(GL_TEXTURE_2D, texture.handle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    image.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    output = makeTexture(GL_TEXTURE_2D, GLsizei(width), GLsizei(height));
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    clear(0, 0, 0, 0);
    textures[0] = &texture;
    record = {1, textures, framebuffer};
  }
  ~HostFrame() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &output);
    glDeleteTextures(1, &texture.handle);
  }

  void clear(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
  }

  std::vector<uint8_t> read() const {
    std::vector<uint8_t> pixels(size_t(texture.width) * texture.height * 4);
    glBindTexture(GL_TEXTURE_2D, output);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
  }

  std::vector<uint8_t> image;
  ZemFfglTexture texture;
  ZemFfglTexture *textures[2] = {};
  GLuint output = 0;
  GLuint framebuffer = 0;
  ZemFfglProcessOpenGl record;
};

// What the fake composition received with one frame.
struct Received {
  std::string imageJson;         // "" when no image came
  std::vector<uint8_t> pixels;   // of the image's surface
};

// The host's context, one for the whole program, as a host has it: the
// plug-in's shared context takes the first one it sees as its root.
TestGlContext *hostContext = nullptr;

class HostContextEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    hostContext = new TestGlContext;
    ASSERT_NE(hostContext->get(), nullptr);
  }
  void TearDown() override { delete hostContext; }
};
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new HostContextEnvironment);

class PluginFrames : public PluginFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(CGLGetCurrentContext(), nullptr);
    composition->inputs = {{"image", "ZemImage"}, {"time", "ZemReal"}, {"Level", "ZemReal"}};
    composition->receive = [this](const std::map<std::string, json_object *> &values) { receive(values); };
    composition->output = [this] { return makeOutput(); };
  }
  void TearDown() override {
    if (instance) call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), instance);
  }

  void start() {
    ASSERT_EQ(value(FF_INITIALISE), 0u);
    instance = instantiate();
    ASSERT_NE(instance, nullptr);
  }

  // The composition answers with a width x height image of its own.
  // One frame for each state in a table that a host may leave on, with a
  // host texture of format.
  void copyExactlyWhateverStateTheHostLeftOn(GLenum format);

  void answerWith(uint32_t width, uint32_t height, uint32_t seed) {
    outputWidth = width;
    outputHeight = height;
    outputPixels = pattern(width, height, seed);
  }

  bool process(const ZemFfglProcessOpenGl &record) {
    return !ZemFfgl_isFailure(call(FF_PROCESSOPENGL, ZemFfgl_pointerWord(&record), instance));
  }

  // The receiver's side: reads the image's surface and signals it, as the
  // composition process does.
  void receive(const std::map<std::string, json_object *> &values) {
    Received frame;
    const auto image = values.find("image");
    if (image != values.end()) {
      frame.imageJson = jsonText(image->second);
      json_object *id = nullptr;
      ASSERT_TRUE(json_object_object_get_ex(image->second, "ioSurface", &id));
      const IOSurfaceRef surface = IOSurfaceLookup(IOSurfaceID(json_object_get_int(id)));
      ASSERT_NE(surface, nullptr);
      const auto *base = static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(surface));
      const size_t width = IOSurfaceGetWidth(surface), height = IOSurfaceGetHeight(surface);
      for (size_t y = 0; y < height; ++y) {
        const uint8_t *row = base + y * IOSurfaceGetBytesPerRow(surface);
        frame.pixels.insert(frame.pixels.end(), row, row + width * 4);
      }
      ZemIoSurfacePool_signal(surface);
      CFRelease(surface);
    }
    received.push_back(frame);
  }

  // The composition's answer: a surface of outputWidth x outputHeight holding
  // outputPixels, handed over as it hands its output over.
  json_object *makeOutput() {
    GLuint texture = 0;
    const IOSurfaceRef surface =
        ZemIoSurfacePool_use(CGLGetCurrentContext(), uint16_t(outputWidth), uint16_t(outputHeight), &texture);
    if (!surface) return nullptr;
    {
      ZemGlTextureBinding binding(GL_TEXTURE_RECTANGLE_ARB, texture);
      glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, GLsizei(outputWidth), GLsizei(outputHeight), GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, outputPixels.data());
    }
    const IOSurfaceID id = ZemIoSurfacePool_getId(surface);
    if (!ZemIoSurfacePool_disuse(surface)) return nullptr;
    json_object *json = json_object_new_object();
    json_object_object_add(json, "ioSurface", json_object_new_int(int32_t(id)));
    json_object_object_add(json, "pixelsWide", json_object_new_int64(outputWidth));
    json_object_object_add(json, "pixelsHigh", json_object_new_int64(outputHeight));
    json_object_object_add(json, "scaleFactor", json_object_new_double(1));
    return json;
  }

  void *instance = nullptr;
  std::vector<Received> received;
  uint32_t outputWidth = 640, outputHeight = 480;
  std::vector<uint8_t> outputPixels = pattern(640, 480, 3);
};

TEST_F(PluginFrames, CopyTheVisiblePartOfTheHostsTextureAndDrawTheOutput) {
  start();
  HostFrame host(640, 480, 1024, 512);
  ASSERT_TRUE(process(host.record));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].imageJson.substr(received[0].imageJson.find("\"pixelsWide\"")),
            R"("pixelsWide":640,"pixelsHigh":480})");
  EXPECT_EQ(received[0].imageJson.rfind(R"({"ioSurface":)", 0), 0u) << received[0].imageJson;
  EXPECT_TRUE(received[0].pixels == host.image) << "the image, row 0 first, without the texture's margin";
  EXPECT_TRUE(host.read() == outputPixels) << "the output, its row 0 at the bottom";
  EXPECT_EQ(composition->fired, std::vector<std::string>{"time"});

  // An output of another size is stretched over the viewport.
  outputWidth = 320;
  outputHeight = 240;
  outputPixels.assign(size_t(320) * 240 * 4, 0x80);
  ASSERT_TRUE(process(host.record));
  EXPECT_TRUE(host.read() == std::vector<uint8_t>(host.image.size(), 0x80));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PluginFrames, MirrorTheImagesOfHostsThatStoreThemTopDown) {
  hostPath = "/Applications/Arena 7.app/Contents/MacOS/Arena";
  start();
  HostFrame host(64, 48, 64, 64);
  answerWith(64, 48, 5);
  ASSERT_TRUE(process(host.record));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].pixels == mirrored(host.image, 64, 48));
  EXPECT_TRUE(host.read() == mirrored(outputPixels, 64, 48));
}

// Textures of other formats than 8-bit RGBA are copied by a draw, which
// converts them as sampling does: an RGB texture comes out opaque.
TEST_F(PluginFrames, CopyHostTexturesOfOtherFormatsByDrawingThem) {
  hostPath = "/Applications/Arena 7.app/Contents/MacOS/Arena";
  start();
  HostFrame host(64, 48, 128, 64, GL_RGB8);
  std::vector<uint8_t> opaque = mirrored(host.image, 64, 48);
  for (size_t alpha = 3; alpha < opaque.size(); alpha += 4) opaque[alpha] = 255;
  ASSERT_TRUE(process(host.record));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].pixels == opaque);
}

// An 8-bit RGBA texture is copied as the host samples it: through its
// swizzle, and from its base level.
TEST_F(PluginFrames, CopyWhatTheHostSamplesFromItsTexture) {
  start();
  {
    HostFrame host(16, 8, 16, 8);
    glBindTexture(GL_TEXTURE_2D, host.texture.handle);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<uint8_t> swapped = host.image;
    for (size_t pixel = 0; pixel < swapped.size(); pixel += 4) std::swap(swapped[pixel], swapped[pixel + 2]);
    answerWith(16, 8, 1);
    ASSERT_TRUE(process(host.record));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].pixels == swapped) << "red and blue swapped by the swizzle";
  }
  {
    // Level 0 opaque red, the image at level 1, where sampling starts.
    HostFrame host(16, 8, 16, 8);
    fillTexture(GL_TEXTURE_2D, host.texture.handle, {0, 0, 255, 255}, 0, 0, 16, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    const std::vector<uint8_t> level1 = pattern(8, 4, 11);
    glBindTexture(GL_TEXTURE_2D, host.texture.handle);
    glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 4, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, level1.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    host.texture.width = host.texture.hardwareWidth = 8;
    host.texture.height = host.texture.hardwareHeight = 4;
    answerWith(8, 4, 2);
    received.clear();
    ASSERT_TRUE(process(host.record));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].pixels == level1) << "the base level's image";
  }
}

TEST_F(PluginFrames, SendEveryKeptValueWithEachFrameButImagesOnce) {
  start();
  HostFrame host(32, 16, 32, 16);
  answerWith(32, 16, 1);
  ASSERT_TRUE(setParameter(instance, 0, 0.5f));
  ASSERT_TRUE(process(host.record));
  ZemFfglProcessOpenGl noInputs = host.record;
  noInputs.numInputTextures = 0;
  ASSERT_TRUE(process(noInputs));
  ASSERT_TRUE(process(host.record));

  const auto sent = composition->sentValues();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].count("image"), 1u);
  EXPECT_EQ(sent[1].count("image"), 0u) << "its surface went back to the pool with the frame before";
  EXPECT_EQ(sent[2].count("image"), 1u);
  for (const auto &values : sent) EXPECT_EQ(values.at("Level"), "0.5");
  // The elapsed time, rising, until the host sets one.
  EXPECT_LT(std::stod(sent[0].at("time")), std::stod(sent[2].at("time")));
  const double seconds = 12.5;
  call(FF_SETTIME, ZemFfgl_pointerWord(&seconds), instance);
  ASSERT_TRUE(process(host.record));
  ASSERT_TRUE(process(host.record));
  EXPECT_EQ(composition->sentValues()[3].at("time"), "12.5");
  EXPECT_EQ(composition->sentValues()[4].at("time"), "12.5");
  EXPECT_EQ(composition->fired.size(), 5u);
}

TEST_F(PluginFrames, ReadNoMoreTexturesThanTheCompositionHasImagePorts) {
  start();
  HostFrame host(16, 16, 16, 16);
  answerWith(16, 16, 2);
  // A second texture record that cannot be read: reading it would fault.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void *unreadable = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(unreadable, MAP_FAILED);
  host.textures[1] = static_cast<ZemFfglTexture *>(unreadable);
  host.record.numInputTextures = 2;
  EXPECT_TRUE(process(host.record));
  EXPECT_EQ(received.size(), 1u);
  munmap(unreadable, page);
}

// A small program, to stand for one that a host left bound.
GLuint hostProgram() {
  const char *source = "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }";
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  glDeleteShader(shader);
  return program;
}

TEST_F(PluginFrames, LeaveTheHostsGlStateAsTheyFoundIt) {
  start();
  HostFrame host(64, 32, 64, 32);
  answerWith(64, 32, 9);
  // A host that left more than the usual state behind: a program, another
  // unit active, textures bound on unit 0, a viewport onto part of its target.
  const GLuint program = hostProgram();
  GLuint bound[2] = {};
  glGenTextures(2, bound);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, bound[1]);
  glBindTexture(GL_TEXTURE_2D, bound[0]);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE3);
  glViewport(0, 0, 32, 16);
  glClearColor(0.25f, 0.5f, 0.75f, 1);
  glColor4f(0.5f, 0.25f, 1, 0.5f);
  const GlStateSnapshot before = GlStateSnapshot::take();

  ASSERT_TRUE(process(host.record));
  EXPECT_TRUE(GlStateSnapshot::take() == before);
  EXPECT_TRUE(received[0].pixels == host.image) << "the copy fills the surface, whatever the host's viewport";

  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_TEXTURE_RECTANGLE_ARB);
  glViewport(0, 0, 64, 32);
  glColor4f(1, 1, 1, 1);
  glClearColor(0, 0, 0, 0);
  glDeleteTextures(2, bound);
  glDeleteProgram(program);
}

// Fixed-function state that a host may leave on for its own drawing, and
// whether the output is still drawn as it came (the host's own blending,
// masks and tests rightly apply to it, so that it comes out otherwise; its
// culling and textures on other units do not).
struct LeftOnByTheHost {
  const char *name;
  std::function<void()> set, unset;
  bool outputAsItCame;
};

// An RGBA texture is read, an RGB one drawn: both copies are exact.
TEST_F(PluginFrames, CopyTheHostsTextureExactlyWhateverStateTheHostLeftOn) {
  start();
  for (GLenum format : {GL_RGBA, GL_RGB8}) {
    SCOPED_TRACE(format == GL_RGBA ? "RGBA" : "RGB");
    copyExactlyWhateverStateTheHostLeftOn(format);
  }
}

void PluginFrames::copyExactlyWhateverStateTheHostLeftOn(GLenum format) {
  HostFrame host(48, 32, 64, 32, format);
  std::vector<uint8_t> expected = host.image;
  if (format == GL_RGB8)
    for (size_t alpha = 3; alpha < expected.size(); alpha += 4) expected[alpha] = 255;
  answerWith(48, 32, 4);
  GLuint other = makeTexture(GL_TEXTURE_2D, 4, 4);
  fillTexture(GL_TEXTURE_2D, other, {0, 255, 0, 255}, 0, 0, 4, 4);
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
  const std::vector<LeftOnByTheHost> cases = {
      {"a mipmapping sampler on unit 0", [&] { glBindSampler(0, sampler); }, [] { glBindSampler(0, 0); }, true},
      {"transformations",
       [] {
         glMatrixMode(GL_PROJECTION);
         glOrtho(0, 48, 0, 32, -1, 1);
         glMatrixMode(GL_TEXTURE);
         glScalef(0.5f, 0.5f, 1);
         glMatrixMode(GL_MODELVIEW);
         glTranslatef(5, 3, 0);
       },
       [] {
         for (GLenum mode : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
           glMatrixMode(mode);
           glLoadIdentity();
         }
       },
       false},
      {"back faces culled", [] { glEnable(GL_CULL_FACE); }, [] { glDisable(GL_CULL_FACE); }, true},
      {"front faces culled", [] { glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); },
       [] { glDisable(GL_CULL_FACE); glCullFace(GL_BACK); }, true},
      {"a texture on unit 1",
       [&] {
         glActiveTexture(GL_TEXTURE1);
         glBindTexture(GL_TEXTURE_2D, other);
         glEnable(GL_TEXTURE_2D);
         glActiveTexture(GL_TEXTURE0);
       },
       [] {
         glActiveTexture(GL_TEXTURE1);
         glDisable(GL_TEXTURE_2D);
         glBindTexture(GL_TEXTURE_2D, 0);
         glActiveTexture(GL_TEXTURE0);
       },
       true},
      {"blending", [] { glEnable(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
       [] { glDisable(GL_BLEND); glBlendFunc(GL_ONE, GL_ZERO); }, false},
      {"a scissor box", [] { glEnable(GL_SCISSOR_TEST); glScissor(0, 0, 2, 2); }, [] { glDisable(GL_SCISSOR_TEST); },
       false},
      {"a colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); },
       [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }, false},
      {"an additive environment", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); },
       [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }, false},
      {"lighting", [] { glEnable(GL_LIGHTING); }, [] { glDisable(GL_LIGHTING); }, false},
      {"outlined polygons", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
       [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }, false},
      {"a logic operation", [] { glEnable(GL_COLOR_LOGIC_OP); glLogicOp(GL_INVERT); },
       [] { glDisable(GL_COLOR_LOGIC_OP); glLogicOp(GL_COPY); }, false},
      {"fog",
       [] {
         glEnable(GL_FOG);
         glFogi(GL_FOG_MODE, GL_LINEAR);
         glFogf(GL_FOG_START, -1);
         glFogf(GL_FOG_END, 0.5f);
       },
       [] {
         glDisable(GL_FOG);
         glFogi(GL_FOG_MODE, GL_EXP);
         glFogf(GL_FOG_START, 0);
         glFogf(GL_FOG_END, 1);
       },
       false},
      {"an alpha test", [] { glEnable(GL_ALPHA_TEST); glAlphaFunc(GL_GREATER, 0.5f); },
       [] { glDisable(GL_ALPHA_TEST); glAlphaFunc(GL_ALWAYS, 0); }, false},
      {"a clip plane",
       [] {
         const GLdouble leftHalf[] = {-1, 0, 0, 0};
         glClipPlane(GL_CLIP_PLANE0, leftHalf);
         glEnable(GL_CLIP_PLANE0);
       },
       [] { glDisable(GL_CLIP_PLANE0); }, false},
      {"a viewport that the output does not fill", [] { glViewport(0, 0, 47, 32); },
       [] { glViewport(0, 0, 48, 32); }, false},
  };
  for (const LeftOnByTheHost &left : cases) {
    SCOPED_TRACE(left.name);
    received.clear();
    host.clear(0, 0, 0, 0);
    glMultiTexCoord4f(GL_TEXTURE0, 0.25f, 0.5f, 0, 1);
    left.set();
    const GlStateSnapshot before = GlStateSnapshot::take();
    ASSERT_TRUE(process(host.record));
    EXPECT_TRUE(GlStateSnapshot::take() == before);
    left.unset();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].pixels == expected);
    EXPECT_EQ(host.read() == outputPixels, left.outputAsItCame);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDeleteSamplers(1, &sampler);
  glDeleteTextures(1, &other);
}

TEST_F(PluginFrames, FailOnceAndFastWhenTheCompositionFails) {
  for (const char *step : {"set", "fire", "wait", "get"}) {
    SCOPED_TRACE(step);
    composition->failing = "";
    start();
    HostFrame host(32, 32, 32, 32);
    host.clear(0, 1, 0, 1);
    const std::vector<uint8_t> before = host.read();
    composition->failing = step;
    const GlStateSnapshot state = GlStateSnapshot::take();
    LogCapture log;
    EXPECT_FALSE(process(host.record));
    EXPECT_TRUE(log.contains(std::string("Error: ") + step + " failed"));
    EXPECT_TRUE(host.read() == before) << "the host's framebuffer is left as it was";
    EXPECT_TRUE(GlStateSnapshot::take() == state);
    EXPECT_EQ(composition->live(), 0) << "the composition has been ended";

    // The instance's lock is free: another thread's call goes through at once.
    const double seconds = 1;
    auto other = std::async(std::launch::async, [&] {
      return call(FF_SETTIME, ZemFfgl_pointerWord(&seconds), instance).value;
    });
    ASSERT_EQ(other.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(other.get(), 0u);

    EXPECT_FALSE(process(host.record));
    EXPECT_EQ(log.lines().size(), 1u) << "logged once";
    EXPECT_EQ(call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), instance).value, 0u);
    instance = nullptr;
  }
}

TEST_F(PluginFrames, DrawNothingForACompositionWithoutAnOutputValue) {
  start();
  HostFrame host(16, 8, 16, 8);
  host.clear(1, 0, 0, 1);
  const std::vector<uint8_t> before = host.read();
  composition->output = nullptr;
  EXPECT_TRUE(process(host.record));
  EXPECT_TRUE(host.read() == before);
}

}  // namespace
