// The host's calls into a plug-in, against a fake plugMain in this process
// that records them.
#include "host/ZemHostRun.h"

// Must come before GL/gl.h: the extension header declares its function prototypes only if this is
// already defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ZemHostGl.h"
#include "tests/host/HostTestImages.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// What the fake answers, and what it saw.
struct Fake {
  // The default equals none of the codes that the tests expect, so nothing fails until a test sets
  // it.
  uint32_t failing = ~0u;  // the code that fails
  uint32_t processesOpenGl = 1;
  uint32_t takesTime = 1;
  uint32_t minInputs = 1, maxInputs = 1;
  std::vector<std::string> calls;
  // Copies, so that the tests can still read them after the run has ended.
  std::vector<ZemFfglTexture> textures;  // of each code 17
  // Its address alone matters: it is the instance that the fake hands out and expects back.
  int instance = 0;
} fake;

// The three arrays run in parallel, indexed by parameter number, and their length must match the
// count of 3 that the fake answers.
const char *const kNames[] = {"Level", "Enabled", "Title"};
const uint32_t kTypes[] = {kZemFfglTypeStandard, kZemFfglTypeBoolean, kZemFfglTypeText};
// The last entry is a filler: the fake answers the default of the text parameter with a string
// instead.
const float kDefaults[] = {0.25f, 1.0f, 0};
// A name of all 16 bytes, without a terminating NUL.
ZemFfglInfo fakeInfo = [] {
  // The listing shows the leading 1 and 600 as FFGL 1.600.
  ZemFfglInfo info = {1, 600, {'F', 'A', 'K', 'E'}, {}, kZemFfglPluginEffect};
  // Copies the 16 characters without the literal's NUL, so a reader that does not stop at 16 bytes
  // would run on into the next field.
  memcpy(info.name, "Sixteen bytes ok", 16);
  return info;
}();
ZemFfglExtendedInfo fakeExtendedInfo = {3, 4, "About the fake", "Nobody", 0, nullptr};

// Copies the bytes, since reading a float through an integer pointer breaks the aliasing rules.
// For 0.5f the result is 0x3F000000.
uint32_t bitsOf(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Gives the form "0,0 4x2": the origin, then width by height.
std::string viewportText(const void *pointer) {
  const auto *viewport = static_cast<const ZemFfglViewport *>(pointer);
  return std::to_string(viewport->x) + "," + std::to_string(viewport->y) + " " + std::to_string(viewport->width) +
         "x" + std::to_string(viewport->height);
}

// Turns each call into one line of text, the decimal code followed by its decoded input, so that a
// whole run can be compared with a list of strings. Anomalies are appended to the line, which
// makes such a comparison fail and show them.
ZemFfglWord fakePlugMain(uint32_t code, ZemFfglWord input, void *instance) {
  std::string call = std::to_string(code);
  const bool fails = code == fake.failing;
  // This stands for codes without a case, and for cases that leave it alone. The cases that assign
  // a result replace a failure too, so setting failing has an effect for codes such as 1, 8, 17
  // and 18, but not for the queries.
  ZemFfglWord result = ZemFfgl_word(fails ? kZemFfglFailure : kZemFfglSuccess);
  // A null instance passes without a mark, as calls made before instantiation have none to give.
  if (instance && instance != &fake.instance) call += " wrong instance";
  switch (code) {
    case FF_GETINFO: result = ZemFfgl_pointerWord(&fakeInfo); break;
    case FF_GETEXTENDEDINFO: result = ZemFfgl_pointerWord(&fakeExtendedInfo); break;
    case FF_GETPLUGINCAPS: {
      call += " " + std::to_string(input.value);
      // The position in the array is the capability asked for: 4 is OpenGL, 5 is time, 10 and 11
      // are the least and most inputs.
      const uint32_t answers[] = {0, 0, 0, 0, fake.processesOpenGl, fake.takesTime, 0, 0, 0, 0, fake.minInputs,
                                  fake.maxInputs};
      result = ZemFfgl_word(input.value < 12 ? answers[input.value] : 0);
      break;
    }
    case FF_GETNUMPARAMETERS: result = ZemFfgl_word(3); break;
    case FF_GETPARAMETERNAME:
      call += " " + std::to_string(input.value);
      // The index is used unchecked, so the host must stay below the count of 3 it was given.
      result = ZemFfgl_pointerWord(kNames[input.value]);
      break;
    case FF_GETPARAMETERDEFAULT:
      call += " " + std::to_string(input.value);
      // A text default travels as a pointer, the others as the bits of a float in the word.
      result = input.value == 2 ? ZemFfgl_pointerWord("untitled") : ZemFfgl_word(bitsOf(kDefaults[input.value]));
      break;
    case FF_GETPARAMETERTYPE:
      call += " " + std::to_string(input.value);
      result = ZemFfgl_word(kTypes[input.value]);
      break;
    case FF_INSTANTIATEGL:
      call += " " + viewportText(input.pointer);
      // On failure the result keeps the failure word set before the switch.
      if (!fails) result = ZemFfgl_pointerWord(&fake.instance);
      break;
    case FF_RESIZE: call += " " + viewportText(input.pointer); break;
    case FF_SETPARAMETER: {
      const auto *set = static_cast<const ZemFfglSetParameter *>(input.pointer);
      // Text is copied while the call lasts, as the host need not keep it afterwards. Other values
      // are recorded as the decimal number of their bits.
      call += " " + std::to_string(set->index) + " " +
              (set->index == 2 ? std::string(static_cast<const char *>(set->value.pointer))
                               : std::to_string(set->value.word));
      break;
    }
    // std::to_string writes six decimals, so a thirtieth of a second becomes 0.033333.
    case FF_SETTIME: call += " " + std::to_string(*static_cast<const double *>(input.pointer)); break;
    case FF_PROCESSOPENGL: {
      const auto *frame = static_cast<const ZemFfglProcessOpenGl *>(input.pointer);
      call += " " + std::to_string(frame->numInputTextures);
      // Without inputs there is no first texture to read.
      if (frame->numInputTextures) fake.textures.push_back(*frame->inputTextures[0]);
      // Draws a colour for the host to read back: the bound framebuffer is the host's.
      GLint bound = 0;
      glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
      // The fake draws into whatever is bound, so the host has to bind its own framebuffer before
      // the call.
      if (GLuint(bound) != frame->hostFbo) call += " framebuffer not bound";
      // Opaque red, which the frame test expects back as the bytes 255, 0, 0, 255.
      glClearColor(1, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      break;
    }
  }
  // Failing calls are recorded as well, so a test can see what follows them.
  fake.calls.push_back(call);
  return result;
}

// Returns an empty string when nothing is thrown. Exceptions that are not a std::runtime_error
// pass through and fail the test.
template <typename F>
std::string errorOf(F &&f) {
  try {
    f();
  } catch (const std::runtime_error &error) {
    return error.what();
  }
  return "";
}

class HostRun : public ::testing::Test {
 protected:
  // The fake is global and outlives each fixture. Tests that loop over cases call this again for
  // every row, or calls of earlier rows would remain.
  void SetUp() override { fake = Fake(); }

  // Frames of the given sizes in a folder, named 1.png, 2.png, ...
  std::string framesOf(const std::vector<std::pair<uint32_t, uint32_t>> &sizes) {
    for (size_t i = 0; i < sizes.size(); ++i)
      ZemHostPng_write((folder / "in" / (std::to_string(i + 1) + ".png")).string(),
                       patternImage(sizes[i].first, sizes[i].second, uint32_t(i)));
    return (folder / "in").string();
  }

  ZemHostRunSummary run(const std::string &input, std::vector<ZemHostSetting> settings = {},
                        const std::function<bool()> &stop = nullptr) {
    // The frame rate is left as the options have it, which gives the steps of a thirtieth of a
    // second in the expected calls.
    options.input = input;
    options.output = (folder / "out").string();
    options.settings = std::move(settings);
    return ZemHost_processFrames(plugin, options, nullptr, stop);
  }

  // The calls from code 18 on, and those before it.
  std::vector<std::string> callsFromInstantiation() const {
    // The blank after 18 belongs to the match, since the viewport text follows the code. The list
    // runs from the first such call to the end, and is empty if no instance was asked for.
    for (size_t i = 0; i < fake.calls.size(); ++i)
      if (fake.calls[i].rfind("18 ", 0) == 0) return {fake.calls.begin() + i, fake.calls.end()};
    return {};
  }

  TempFolder folder;
  // A member so that the folder exists before a test body runs. It must stand below folder, as
  // members are initialised in order of declaration.
  const bool made = fs::create_directories(folder / "in");
  // Made before the plug-in and destroyed after it, since the fake itself makes OpenGL calls.
  ZemHostGlContext context;
  ZemHostPlugin plugin{fakePlugMain};
  ZemHostOptions options;
};

// The information and the initialisation come first, then four capabilities, the extended
// information and the parameter count. Name, default and type follow for each of the three
// parameters: 8 calls and 3 times 3 make 17.
const std::vector<std::string> kBeforeInstantiation = {"0",    "1",    "10 4", "10 5", "10 10", "10 11", "13",
                                                       "4",    "5 0",  "6 0",  "15 0", "5 1",   "6 1",   "15 1",
                                                       "5 2",  "6 2",  "15 2"};

TEST_F(HostRun, MakesTheCallsOfAHostInOrderWithAResizeWhenTheSizeChanges) {
  const ZemHostRunSummary summary =
      run(framesOf({{4, 2}, {4, 2}, {3, 5}}), {{"Level", "0.5"}, {"Enabled", "off"}, {"Title", "Hello"}});
  const std::vector<std::string> before(fake.calls.begin(), fake.calls.begin() + kBeforeInstantiation.size());
  EXPECT_EQ(before, kBeforeInstantiation);
  // Frames 1 and 2 are both 4x2, so code 23 comes once, before the time of the 3x5 frame. The
  // times are 0, 1/30 and 2/30. "off" is sent as 0.0f, whose bits are 0.
  const std::vector<std::string> after = {
      "18 0,0 4x2", "8 0 " + std::to_string(bitsOf(0.5f)), "8 1 0", "8 2 Hello",
      "20 0.000000", "17 1", "20 0.033333", "17 1", "23 0,0 3x5", "20 0.066667", "17 1", "19", "2"};
  EXPECT_EQ(callsFromInstantiation(), after);
  EXPECT_EQ(summary.frames, 3u);
  EXPECT_FALSE(summary.interrupted);

  // Hardware sizes of powers of two; the image's size beside them.
  ASSERT_EQ(fake.textures.size(), 3u);
  EXPECT_EQ(fake.textures[0].width, 4u);
  EXPECT_EQ(fake.textures[0].height, 2u);
  EXPECT_EQ(fake.textures[0].hardwareWidth, 4u);
  EXPECT_EQ(fake.textures[0].hardwareHeight, 2u);
  EXPECT_EQ(fake.textures[2].width, 3u);
  EXPECT_EQ(fake.textures[2].height, 5u);
  // 3 rounds up to 4 and 5 to 8, while the 4x2 frames already fit exactly.
  EXPECT_EQ(fake.textures[2].hardwareWidth, 4u);
  EXPECT_EQ(fake.textures[2].hardwareHeight, 8u);
  EXPECT_NE(fake.textures[2].handle, 0u);

  // What the plug-in drew is what was written, at each frame's size.
  for (const auto &[name, width, height] : {std::tuple{"1.png", 4u, 2u}, {"3.png", 3u, 5u}}) {
    const ZemHostImage written = readImage((folder / "out" / name).string());
    EXPECT_EQ(written.width, width);
    EXPECT_EQ(written.height, height);
    for (size_t i = 0; i < written.pixels.size(); i += 4)
      ASSERT_EQ(std::vector<uint8_t>(written.pixels.begin() + i, written.pixels.begin() + i + 4),
                (std::vector<uint8_t>{255, 0, 0, 255}));
  }
}

TEST_F(HostRun, SendsNoTimeToAPluginThatTakesNoneAndNoTextureToOneWithoutInputs) {
  fake.takesTime = 0;
  // The input image still sets the viewport and the number of frames, though no texture is passed.
  fake.minInputs = fake.maxInputs = 0;
  run(framesOf({{2, 2}}));
  EXPECT_EQ(callsFromInstantiation(), (std::vector<std::string>{"18 0,0 2x2", "17 0", "19", "2"}));
}

// Cleanup mirrors what succeeded: a failed initialisation is followed by nothing, a failed
// instantiation by code 2, and a later failure by 19 and then 2.
TEST_F(HostRun, EndsWhatItBeganWhenACallFails) {
  const struct {
    uint32_t failing;
    std::string message;
    std::vector<std::string> last;  // the calls from the failing one on
  } cases[] = {
      {FF_INITIALISE, "the plug-in failed to initialise", {"1"}},
      {FF_INSTANTIATEGL, "the plug-in failed to make an instance", {"18 0,0 2x2", "2"}},
      {FF_SETPARAMETER, "the plug-in refuses Level=1", {"8 0 " + std::to_string(bitsOf(1.0f)), "19", "2"}},
      {FF_PROCESSOPENGL, "the plug-in failed to process ", {"17 1", "19", "2"}},
  };
  for (const auto &c : cases) {
    SetUp();
    fake.failing = c.failing;
    const std::string input = framesOf({{2, 2}});
    // Compares the start alone, because the message for a failed frame goes on after the text in
    // the table.
    EXPECT_EQ(errorOf([&] { run(input, {{"Level", "1"}}); }).rfind(c.message, 0), 0u) << c.message;
    // Guards the subtraction from end() below.
    ASSERT_GE(fake.calls.size(), c.last.size());
    EXPECT_EQ(std::vector<std::string>(fake.calls.end() - c.last.size(), fake.calls.end()), c.last) << c.message;
  }
}

TEST_F(HostRun, AnUnreadableFrameEndsTheRunAfterTheFramesBeforeIt) {
  const std::string input = framesOf({{2, 2}, {2, 2}});
  // Replaces the second frame by bytes that are no PNG, while its name still places it after
  // 1.png.
  folder.write("in/2.png", "not an image");
  EXPECT_EQ(errorOf([&] { run(input); }).rfind("cannot read the image " + (folder / "in/2.png").string(), 0), 0u);
  // The instance and the plug-in are ended in the usual order although the run leaves by an
  // exception.
  EXPECT_EQ(fake.calls.back(), "2");
  EXPECT_EQ(fake.calls[fake.calls.size() - 2], "19");
  EXPECT_TRUE(fs::exists(folder / "out/1.png"));
  EXPECT_FALSE(fs::exists(folder / "out/2.png"));
}

// These checks need just the answers to the queries, so each refusal comes after code 1 and before
// code 18, and code 2 must still be sent. The row with two inputs raises the minimum alone.
TEST_F(HostRun, RefusesBeforeInstantiatingWhatItCannotDo) {
  const struct {
    const char *what;
    std::function<void()> arrange;
    std::vector<ZemHostSetting> settings;
    std::string message;
  } cases[] = {
      {"unknown name", [] {}, {{"Levels", "1"}},
       "the plug-in has no parameter named 'Levels' (--list shows its parameters)"},
      {"not a number", [] {}, {{"Level", "high"}}, "the parameter Level takes a number, not 'high'"},
      {"not a boolean", [] {}, {{"Enabled", "maybe"}}, "the parameter Enabled takes true or false, not 'maybe'"},
      {"no OpenGL", [] { fake.processesOpenGl = 0; }, {}, "the plug-in does not process frames with OpenGL"},
      {"two inputs", [] { fake.minInputs = 2; }, {}, "the plug-in needs 2 input images; this host gives it one"},
  };
  for (const auto &c : cases) {
    SetUp();
    // Has to follow SetUp, which would undo the arrangement.
    c.arrange();
    const std::string input = framesOf({{2, 2}});
    EXPECT_EQ(errorOf([&] { run(input, c.settings); }), c.message) << c.what;
    EXPECT_TRUE(callsFromInstantiation().empty()) << c.what;
    EXPECT_EQ(fake.calls.back(), "2") << c.what;
  }
}

TEST_F(HostRun, StopsBetweenFramesWhenAsked) {
  int asked = 0;
  // The question is put before each frame: the first answer is false and lets frame 1 through, the
  // second is true and ends the run with one frame done.
  const ZemHostRunSummary summary = run(framesOf({{2, 2}, {2, 2}, {2, 2}}), {}, [&] { return ++asked > 1; });
  EXPECT_TRUE(summary.interrupted);
  EXPECT_EQ(summary.frames, 1u);
  EXPECT_EQ(callsFromInstantiation(), (std::vector<std::string>{"18 0,0 2x2", "20 0.000000", "17 1", "19", "2"}));
}

TEST_F(HostRun, ListsTheParametersWithTheirTypesAndDefaults) {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  ZemHost_listParameters(plugin, out);
  // The pointer and size of open_memstream are valid once the stream is flushed or closed, so the
  // text is read after this. The buffer then belongs to the caller and is freed below.
  fclose(out);
  const std::string listing(text, size);
  free(text);
  // Columns are as wide as their longest entry plus two blanks: Enabled sets the name column,
  // standard the type column. The boolean default 1 is shown as true, and text in quotes.
  EXPECT_EQ(listing,
            "Sixteen bytes ok (FAKE): an effect, version 3.4, FFGL 1.600\n"
            "About the fake\n"
            "Nobody\n"
            "Input images: 1 to 1\n"
            "Parameters (name, type, default):\n"
            "  Level    standard  0.25\n"
            "  Enabled  boolean   true\n"
            "  Title    text      \"untitled\"\n");
  // Listing makes the same queries as a run and then ends the plug-in, without an instance.
  EXPECT_EQ(fake.calls, [] {
    std::vector<std::string> calls = kBeforeInstantiation;
    calls.push_back("2");
    return calls;
  }());
}

TEST(HostParameterValue, IsTheFloatsBitsOrTheTextsAddress) {
  const ZemHostParameter standard{0, "Level", kZemFfglTypeStandard, 0, ""};
  const ZemHostParameter boolean{1, "Enabled", kZemFfglTypeBoolean, 0, ""};
  const struct {
    const ZemHostParameter *parameter;
    const char *text;
    float value;
  } cases[] = {
      {&standard, "0.25", 0.25f}, {&standard, "1e-3", 1e-3f}, {&standard, "-2", -2.0f}, {&standard, "1", 1.0f},
      {&boolean, "true", 1.0f},   {&boolean, "Yes", 1.0f},    {&boolean, "ON", 1.0f},   {&boolean, "false", 0.0f},
      {&boolean, "no", 0.0f},     {&boolean, "off", 0.0f},    {&boolean, "0", 0.0f},    {&boolean, "1", 1.0f},
  };
  // The words for booleans are accepted in any mix of case shown, and numbers outside 0 to 1, such
  // as -2, are passed on unclamped.
  for (const auto &c : cases) {
    const ZemFfglWord word = ZemHost_parameterValue(*c.parameter, c.text);
    EXPECT_EQ(word.word, bitsOf(c.value)) << c.text;
  }
  // The whole text must be one finite number, so a trailing x and a leading blank are both
  // refused.
  for (const char *refused : {"", "abc", "0.5x", "inf", "nan", " 1"})
    EXPECT_THROW(ZemHost_parameterValue(standard, refused), std::runtime_error) << refused;

  const ZemHostParameter text{2, "Title", kZemFfglTypeText, 0, ""};
  // A named string, because the word carries the address of its characters and is valid no longer
  // than they are.
  const std::string value = "any text";
  EXPECT_EQ(ZemHost_parameterValue(text, value).pointer, value.c_str());
}

// Takes the smallest power of two that is not below the side: 640 gives 1024, and 1024 stays. If
// that power exceeds the maximum, the side itself comes back: 9000 would need 16384, so a maximum
// of 8192 gives 9000.
TEST(HostGl, HardwareSidesAreThePowersOfTwoThatHoldTheImage) {
  const struct {
    uint32_t side, max, hardware;
  } cases[] = {{640, 16384, 1024}, {480, 16384, 512}, {1024, 16384, 1024}, {1, 16384, 1},     {3, 16384, 4},
               {1025, 16384, 2048}, {9000, 16384, 16384}, {9000, 8192, 9000}, {16385, 16384, 16385}};
  for (const auto &c : cases) EXPECT_EQ(ZemHostGl_hardwareSide(c.side, c.max), c.hardware) << c.side;
}

}  // namespace
