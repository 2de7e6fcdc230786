// The real plug-in and its composition processes inside a host: this test
// program loads the bundle's plug-in as ffglhost does and makes the calls of
// a host, checks the frames against what the composition itself makes of
// the same image, and watches the composition processes come and go.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/ZemHostGl.h"
#include "host/ZemHostPlugin.h"
#include "platform/gl/ZemIoSurfacePool.h"
#include "platform/runner/ZemRunner.h"
#include "tests/host/HostTestImages.h"
#include "tests/support/GlStateSnapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPlugin = std::string(PLUGIN_BUNDLE) + "/Contents/MacOS/ffglplugin";
const std::string kComposition = kPlugin + "-composition";

// Generous: the machine may be loaded.
constexpr auto kLimit = 60s;

uint32_t bitsOf(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The composition processes that are children of this process, running or
// not yet reaped.
std::vector<pid_t> compositionChildren() {
  std::vector<pid_t> children;
  const std::string composition = fs::canonical(kComposition).string();
  for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state;
    pid_t parent;
    fields >> state >> parent;
    if (parent != getpid()) continue;
    std::error_code ignored;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ignored);
    if (exe == composition || state == 'Z') children.push_back(pid_t(std::stoi(name)));
  }
  return children;
}

bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// One frame through the running composition: its output.
ZemHostImage nextOutput(ZemRunner &runner, const ZemHostImage &image, double time,
                        const std::vector<std::pair<std::string, double>> &values) {
  GLuint texture = 0;
  const IOSurfaceRef surface =
      ZemIoSurfacePool_use(CGLGetCurrentContext(), uint16_t(image.width), uint16_t(image.height), &texture);
  EXPECT_NE(surface, nullptr);
  if (!surface) return {};
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
  glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, GLsizei(image.width), GLsizei(image.height), GL_RGBA,
                  GL_UNSIGNED_BYTE, image.pixels.data());
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
  const IOSurfaceID id = ZemIoSurfacePool_getId(surface);
  EXPECT_TRUE(ZemIoSurfacePool_disuse(surface));

  std::vector<json_object *> owned = {json_tokener_parse(("{\"ioSurface\":" + std::to_string(int32_t(id)) +
                                                          ",\"pixelsWide\":" + std::to_string(image.width) +
                                                          ",\"pixelsHigh\":" + std::to_string(image.height) + "}")
                                                             .c_str()),
                                      json_object_new_double(time)};
  std::map<ZemRunner::Port *, json_object *> sent = {{runner.getPublishedInputPortWithName("image"), owned[0]},
                                                     {runner.getPublishedInputPortWithName("time"), owned[1]}};
  for (const auto &[name, value] : values) {
    owned.push_back(json_object_new_double(value));
    sent[runner.getPublishedInputPortWithName(name)] = owned.back();
  }
  runner.setPublishedInputPortValues(sent);
  for (json_object *value : owned) json_object_put(value);
  runner.firePublishedInputPortEvent(runner.getPublishedInputPortWithName("time"));
  runner.waitForAnyPublishedOutputPortEvent();
  // Read before the runner stops: the composition's surfaces go with its process.
  json_object *output = runner.getPublishedOutputPortValue(runner.getPublishedOutputPortWithName("outputImage"));

  ZemHostImage result;
  json_object *member = nullptr;
  EXPECT_TRUE(json_object_object_get_ex(output, "ioSurface", &member)) << json_object_to_json_string(output);
  const IOSurfaceRef received = IOSurfaceLookup(IOSurfaceID(json_object_get_int(member)));
  EXPECT_NE(received, nullptr);
  json_object_put(output);
  if (!received) return result;
  result.width = uint32_t(IOSurfaceGetWidth(received));
  result.height = uint32_t(IOSurfaceGetHeight(received));
  const auto *base = static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(received));
  for (uint32_t y = 0; y < result.height; ++y) {
    const uint8_t *row = base + y * IOSurfaceGetBytesPerRow(received);
    for (uint32_t x = 0; x < result.width; ++x) {
      const uint8_t *bgra = row + x * 4;
      result.pixels.insert(result.pixels.end(), {bgra[2], bgra[1], bgra[0], bgra[3]});
    }
  }
  ZemIoSurfacePool_signal(received);
  CFRelease(received);
  return result;
}

// What the composition itself makes of image (as GL keeps it, row 0 at the
// bottom) with the values given, as `frames` frames one after another, driven
// by a runner of this program's own. Frame by frame: llvmpipe draws a
// program's first draw on its general path and later plain copies (a resize's)
// on a faster one that rounds a little differently, so a composition's first
// frame may differ from its next ones by a few levels.
std::vector<ZemHostImage> compositionOutputs(const ZemHostImage &image, double time,
                                             const std::vector<std::pair<std::string, double>> &values,
                                             int frames = 1) {
  std::unique_ptr<ZemRunner> runner(ZemRunner::newSeparateProcessRunnerFromExecutable(kComposition, ".", false, false));
  runner->start();
  std::vector<ZemHostImage> outputs;
  for (int frame = 0; frame < frames; ++frame) outputs.push_back(nextOutput(*runner, image, time, values));
  runner->stop();
  return outputs;
}

// One host frame: an image in an input texture and the framebuffer drawn into.
struct Frame {
  Frame(uint32_t width, uint32_t height, uint32_t seed) : image(patternImage(width, height, seed)) {
    targets.setSize(width, height);
    targets.upload(image);
    inputs[0] = &targets.texture();
  }

  // Code 17 onto a cleared framebuffer; what it drew.
  bool process(ZemHostPlugin &plugin, void *instance, ZemHostImage &drawn) {
    targets.prepareFramebuffer();
    const ZemFfglProcessOpenGl record = {1, const_cast<ZemFfglTexture **>(inputs), targets.framebufferName()};
    const bool processed = plugin.processOpenGl(instance, record);
    targets.read(drawn);
    return processed;
  }

  ZemHostImage image;
  ZemHostFrameTargets targets;
  const ZemFfglTexture *inputs[1] = {};
};

// Textures of a host's own, of one frame size, each filled with a colour of
// its own; made first on a fresh context, they take the names that the
// plug-in's objects of another context had.
class HostTextures {
 public:
  HostTextures(uint32_t width, uint32_t height) : width(width), height(height) {
    for (GLenum target : {GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_2D}) {
      Texture texture = {target, 0, uint8_t(0x40 + 0x20 * textures.size())};
      glGenTextures(1, &texture.name);
      glBindTexture(target, texture.name);
      glTexImage2D(target, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   std::vector<uint8_t>(size_t(width) * height * 4, texture.fill).data());
      glBindTexture(target, 0);
      textures.push_back(texture);
    }
  }
  ~HostTextures() {
    for (const Texture &texture : textures) glDeleteTextures(1, &texture.name);
  }
  HostTextures(const HostTextures &) = delete;
  HostTextures &operator=(const HostTextures &) = delete;

  // Whether each texture still has its size and every byte of its colour.
  bool untouched() const {
    for (const Texture &texture : textures) {
      if (!glIsTexture(texture.name)) return false;
      std::vector<uint8_t> pixels(size_t(width) * height * 4);
      GLint textureWidth = 0, textureHeight = 0;
      glBindTexture(texture.target, texture.name);
      glGetTexLevelParameteriv(texture.target, 0, GL_TEXTURE_WIDTH, &textureWidth);
      glGetTexLevelParameteriv(texture.target, 0, GL_TEXTURE_HEIGHT, &textureHeight);
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      if (textureWidth == GLint(width) && textureHeight == GLint(height))
        glGetTexImage(texture.target, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      glBindTexture(texture.target, 0);
      if (textureWidth != GLint(width) || textureHeight != GLint(height) ||
          std::count(pixels.begin(), pixels.end(), texture.fill) != std::ptrdiff_t(pixels.size()))
        return false;
    }
    return true;
  }

 private:
  struct Texture {
    GLenum target;
    GLuint name;
    uint8_t fill;
  };
  uint32_t width, height;
  std::vector<Texture> textures;
};

class PluginInHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context = new ZemHostGlContext;
    library = new ZemHostLibrary(kPlugin);
    plugin = new ZemHostPlugin(library->plugMain());
  }
  static void TearDownTestSuite() {
    delete plugin;
    delete library;
    delete context;
  }

  void *instantiate(uint32_t width, uint32_t height) { return plugin->instantiate({0, 0, width, height}); }

  // A new instance, and in *child the one composition process that it
  // started (-1 when there is not exactly one).
  void *instantiate(uint32_t width, uint32_t height, pid_t *child) {
    const std::vector<pid_t> before = compositionChildren();
    void *instance = instantiate(width, height);
    std::vector<pid_t> started;
    for (pid_t pid : compositionChildren())
      if (std::find(before.begin(), before.end(), pid) == before.end()) started.push_back(pid);
    *child = started.size() == 1 ? started[0] : -1;
    return instance;
  }

  // An instance on the current context through frames of image seed, and
  // its end: whether each frame drew what the composition made of it.
  static bool runInstance(uint32_t seed, const std::vector<ZemHostImage> &wanted) {
    Frame frame(wanted[0].width, wanted[0].height, seed);
    void *instance = plugin->instantiate({0, 0, wanted[0].width, wanted[0].height});
    plugin->setTime(instance, 0.5);
    bool same = true;
    for (const ZemHostImage &output : wanted) {
      ZemHostImage drawn;
      same = frame.process(*plugin, instance, drawn) && drawn == output && same;
    }
    plugin->deinstantiate(instance);
    return same;
  }

  static ZemHostGlContext *context;
  static ZemHostLibrary *library;
  static ZemHostPlugin *plugin;
};

ZemHostGlContext *PluginInHost::context = nullptr;
ZemHostLibrary *PluginInHost::library = nullptr;
ZemHostPlugin *PluginInHost::plugin = nullptr;

TEST_F(PluginInHost, RunsFramesThroughItsCompositionAsTheCompositionItselfWould) {
  const ZemHostDescription description = plugin->info();
  EXPECT_EQ(description.uniqueId, "ZQBX");
  plugin->initialise();
  ZemHostDescription extended = description;
  plugin->extendedInfo(extended);
  EXPECT_EQ(extended.majorVersion, 1u);
  EXPECT_EQ(plugin->capability(kZemFfglCapProcessOpenGl), 1u);
  EXPECT_EQ(plugin->capability(kZemFfglCapMinInputFrames), 1u);
  EXPECT_EQ(plugin->capability(kZemFfglCapMaxInputFrames), 1u);
  const std::vector<ZemHostParameter> parameters = plugin->parameters();
  ASSERT_EQ(parameters.size(), 3u);
  const std::vector<std::pair<std::string, float>> defaults = {{"BlurRadius", 0.1f}, {"BlurQuality", 0.5f},
                                                               {"ImageScale", 1.0f}};
  for (size_t i = 0; i < defaults.size(); ++i) {
    EXPECT_EQ(parameters[i].name, defaults[i].first);
    EXPECT_EQ(parameters[i].type, kZemFfglTypeStandard);
    EXPECT_EQ(parameters[i].defaultValue, defaults[i].second);
  }

  pid_t child;
  void *instance = instantiate(640, 480, &child);
  ASSERT_NE(child, -1) << "its composition runs from instantiation on";

  ASSERT_TRUE(plugin->setParameter(instance, 0, ZemFfgl_word(bitsOf(0.2f))));  // BlurRadius 10
  ASSERT_TRUE(plugin->setParameter(instance, 2, ZemFfgl_word(bitsOf(0.5f))));  // ImageScale 0.5
  plugin->setTime(instance, 1.5);
  Frame frame(640, 480, 4);
  EXPECT_EQ(frame.targets.texture().hardwareWidth, 1024u);
  EXPECT_EQ(frame.targets.texture().hardwareHeight, 512u);
  const std::vector<ZemHostImage> expected =
      compositionOutputs(frame.image, 1.5, {{"BlurRadius", 10}, {"ImageScale", 0.5}}, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ZemHostImage drawn;
    frame.targets.prepareFramebuffer();
    const GlStateSnapshot state = GlStateSnapshot::take();
    ASSERT_TRUE(frame.process(*plugin, instance, drawn));
    frame.targets.prepareFramebuffer();
    EXPECT_TRUE(GlStateSnapshot::take() == state) << "the host's GL state is as it was";
    EXPECT_TRUE(drawn == expected[i]) << "what the composition makes of the frame";
  }
  plugin->resize(instance, {0, 0, 320, 240});

  plugin->deinstantiate(instance);
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(child)) == false) << "its composition has ended and been reaped";
  plugin->deinitialise();
}

// Each host thread draws with a context of its own: one that shares with the
// host's others, or one that shares nothing, where the names of the plug-in's
// objects on the other context are the host's own textures.
TEST_F(PluginInHost, RunsTwoInstancesOnTwoThreads) {
  plugin->initialise();
  const std::vector<uint32_t> seeds = {11, 12};
  std::vector<std::vector<ZemHostImage>> expected;
  for (uint32_t seed : seeds) expected.push_back(compositionOutputs(patternImage(96, 64, seed), 0.5, {}, 6));
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "contexts shared with the host's" : "contexts that share nothing");
    auto run = [&](size_t i) {
      const ZemHostGlContext own(shared ? context : nullptr);
      const HostTextures textures(96, 64);
      return runInstance(seeds[i], expected[i]) && textures.untouched();
    };
    auto first = std::async(std::launch::async, run, 0);
    auto second = std::async(std::launch::async, run, 1);
    ASSERT_EQ(first.wait_for(kLimit), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kLimit), std::future_status::ready);
    EXPECT_TRUE(first.get()) << "frames as the composition makes them, the host's textures untouched";
    EXPECT_TRUE(second.get()) << "frames as the composition makes them, the host's textures untouched";
  }
}

// A host that tears its GL down between two clips: the plug-in's objects of
// the first context (whose handle the second may well get again) are never
// used on the second, where the same names are the host's own textures.
TEST_F(PluginInHost, AHostContextMadeAfterAnotherIsDestroyedGetsNoneOfItsObjects) {
  plugin->initialise();
  const std::vector<ZemHostImage> expected = compositionOutputs(patternImage(96, 64, 21), 0.5, {}, 3);
  struct Clips {
    bool first = false, second = false, hostTexturesUntouched = false;
  };
  auto clips = std::async(std::launch::async, [&] {
    Clips result;
    {
      const ZemHostGlContext first;
      result.first = runInstance(21, expected);
    }
    const ZemHostGlContext second;
    const HostTextures own(96, 64);
    result.second = runInstance(21, expected);
    result.hostTexturesUntouched = own.untouched();
    return result;
  });
  ASSERT_EQ(clips.wait_for(kLimit), std::future_status::ready);
  const Clips result = clips.get();
  EXPECT_TRUE(result.first);
  EXPECT_TRUE(result.second) << "the frames on the second context are the composition's";
  EXPECT_TRUE(result.hostTexturesUntouched);
}

// A host that keeps its context after removing the effect loses nothing to
// it: what the plug-in kept there goes with the last instance that drew on
// it, while the other instances on it draw on.
TEST_F(PluginInHost, WhatItKeptOnAHostContextGoesWithTheLastInstanceThatDrewOnIt) {
  plugin->initialise();
  const std::vector<ZemHostImage> expected = compositionOutputs(patternImage(96, 64, 41), 0.5, {}, 2);
  struct Seen {
    bool framesRight = true;
    std::vector<GLuint> texturesLeft;
  };
  auto host = std::async(std::launch::async, [&] {
    const ZemHostGlContext own;
    Seen seen;
    {
      Frame frame(96, 64, 41);
      void *instances[2] = {instantiate(96, 64), instantiate(96, 64)};
      for (void *instance : instances) plugin->setTime(instance, 0.5);
      ZemHostImage drawn;
      for (void *instance : instances)
        seen.framesRight = frame.process(*plugin, instance, drawn) && drawn == expected[0] && seen.framesRight;
      plugin->deinstantiate(instances[0]);
      seen.framesRight = frame.process(*plugin, instances[1], drawn) && drawn == expected[1] && seen.framesRight;
      plugin->deinstantiate(instances[1]);
    }
    for (GLuint name = 1; name < 1000; ++name)
      if (glIsTexture(name)) seen.texturesLeft.push_back(name);
    return seen;
  });
  ASSERT_EQ(host.wait_for(kLimit), std::future_status::ready);
  const Seen seen = host.get();
  EXPECT_TRUE(seen.framesRight);
  EXPECT_TRUE(seen.texturesLeft.empty()) << seen.texturesLeft.size() << " textures left, the first "
                                         << (seen.texturesLeft.empty() ? 0 : seen.texturesLeft[0]);
}

TEST_F(PluginInHost, AFrameWithADeadCompositionFailsAtOnceAndLeavesTheInstanceFree) {
  plugin->initialise();
  pid_t child;
  void *instance = instantiate(64, 48, &child);
  ASSERT_NE(child, -1);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!hasEnded(child) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(hasEnded(child));

  Frame frame(64, 48, 2);
  ZemHostImage drawn;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(frame.process(*plugin, instance, drawn));
  const auto took = std::chrono::steady_clock::now() - start;
  // Far below the runner's 10 s time-out: the plug-in saw the process end
  // rather than waiting for it.
  EXPECT_LT(took, 5s) << std::chrono::duration<double>(took).count() << " s";
  EXPECT_TRUE(drawn == ZemHostImage({64, 48, std::vector<uint8_t>(64 * 48 * 4, 0)})) << "nothing drawn";

  // The instance's lock is free: another thread's call goes through.
  auto other = std::async(std::launch::async, [&] { plugin->setTime(instance, 2); });
  EXPECT_EQ(other.wait_for(kLimit), std::future_status::ready);
  EXPECT_FALSE(frame.process(*plugin, instance, drawn));
  plugin->deinstantiate(instance);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child))) << "reaped";
}

TEST_F(PluginInHost, AFrameWithAHungCompositionEndsAtTheRunnersTimeOut) {
  plugin->initialise();
  pid_t child;
  void *instance = instantiate(64, 48, &child);
  ASSERT_NE(child, -1);
  ASSERT_EQ(kill(child, SIGSTOP), 0);  // alive, and answering nothing

  Frame frame(64, 48, 3);
  ZemHostImage drawn;
  auto hung = std::async(std::launch::async, [&] {
    const ZemHostGlContext own(context);
    Frame frame(64, 48, 3);
    return frame.process(*plugin, instance, drawn);
  });
  ASSERT_EQ(hung.wait_for(kLimit), std::future_status::ready) << "the wait is bounded";
  EXPECT_FALSE(hung.get());
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child))) << "the hung composition was ended and reaped";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(frame.process(*plugin, instance, drawn));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "later frames fail at once";
  plugin->deinstantiate(instance);
}

}  // namespace
