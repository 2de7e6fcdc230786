// The plug-in's entry point with a fake composition: its info records, the
// parameter table built from the published ports, the one-time
// initialisation, and the instances with their parameter and time values.
#include <gtest/gtest.h>
#include <math.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#include "platform/heap/ZemHeap.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using PluginEntry = PluginFixture;

// The records come from the bundle the fixture prepares, with no FF_INITIALISE sent first, so a
// host can ask what the plug-in is before anything has been started.
TEST_F(PluginEntry, DescribesItselfFromItsBundle) {
  const auto *info = static_cast<const ZemFfglInfo *>(call(FF_GETINFO).pointer);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->apiMajorVersion, 1u);
  EXPECT_EQ(info->apiMinorVersion, 600u);
  // The id and the name are fixed-width fields, so they are read with an explicit length instead
  // of up to a terminator.
  EXPECT_EQ(std::string(info->uniqueId, 4), "ZQBX");
  // Compares the padding too: six letters and ten zero bytes. Without the length of 16 the
  // expected string would end at its first zero.
  EXPECT_EQ(std::string(info->name, 16), std::string("Quabex\0\0\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(info->pluginType, 0u);
  EXPECT_NE(call(FF_GETINFO).pointer, info) << "a new record every time";

  const auto *extended = static_cast<const ZemFfglExtendedInfo *>(call(FF_GETEXTENDEDINFO).pointer);
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended->pluginMajorVersion, 1u);
  EXPECT_EQ(extended->pluginMinorVersion, 2u);
  EXPECT_STREQ(extended->description, "Soft & glowing");
  EXPECT_STREQ(extended->about, "Copyright the makers");
  EXPECT_EQ(extended->extendedDataSize, 0u);
  EXPECT_EQ(extended->extendedData, nullptr);
  EXPECT_NE(call(FF_GETEXTENDEDINFO).pointer, extended);

  EXPECT_STREQ(static_cast<const char *>(call(FF_GETUNIQUEIDTEXT).pointer), "ZQBX");
}

// Values too long for a record are cut and missing ones become zero or empty. "LONGER ID" gives
// the four bytes "LONG", the name fills its 16 bytes with no terminator, and version "7" reads as
// 7.0. The separate id text keeps its full length.
TEST_F(PluginEntry, FillsItsRecordsFromWhateverKeysThereAre) {
  writePlist({plistText("FFGLPluginUniqueID", "LONGER ID"), plistText("CFBundleName", "A name of over sixteen bytes"),
              plistInteger("FFGLPluginType", 1), plistText("CFBundleShortVersionString", "7")});
  const auto *info = static_cast<const ZemFfglInfo *>(call(FF_GETINFO).pointer);
  EXPECT_EQ(std::string(info->uniqueId, 4), "LONG");
  EXPECT_EQ(std::string(info->name, 16), "A name of over s");
  EXPECT_EQ(info->pluginType, 1u);
  const auto *extended = static_cast<const ZemFfglExtendedInfo *>(call(FF_GETEXTENDEDINFO).pointer);
  EXPECT_EQ(extended->pluginMajorVersion, 7u);
  EXPECT_EQ(extended->pluginMinorVersion, 0u);
  EXPECT_STREQ(extended->description, "");
  EXPECT_STREQ(extended->about, "");
  EXPECT_STREQ(static_cast<const char *>(call(FF_GETUNIQUEIDTEXT).pointer), "LONGER ID");

  // The property list is rewritten between two calls of the same plug-in. The second record shows
  // the new contents, so the info has to be built per call and not remembered.
  writePlist({});
  info = static_cast<const ZemFfglInfo *>(call(FF_GETINFO).pointer);
  EXPECT_EQ(std::string(info->uniqueId, 4), std::string(4, '\0'));
  EXPECT_EQ(std::string(info->name, 16), std::string(16, '\0'));
}

// Two kinds of refusal are kept apart: codes the plug-in knows but does not serve fail silently,
// while codes it does not know fail and leave a warning.
TEST_F(PluginEntry, AnswersTheCodesItDoesNotServe) {
  LogCapture log;
  for (uint32_t code : {FF_PROCESSFRAME, FF_GETPARAMETERDISPLAY, FF_INSTANTIATE, FF_DEINSTANTIATE, FF_PROCESSFRAMECOPY,
                        FF_CONNECT, FF_DISCONNECT})
    EXPECT_TRUE(ZemFfgl_isFailure(call(code))) << code;
  EXPECT_EQ(log.lines().size(), 0u);
  EXPECT_EQ(value(FF_DEINITIALISE), 0u);

  // Its address serves as both input and instance, which makes the two pointers printed in the
  // warning predictable. An unknown code must be turned down before either is used.
  int dummy = 0;
  for (uint32_t code : {9u, 16u, 24u, 28u, 32u, 34u, 1000u}) {
    const ZemFfglWord result = plugin().call(code, ZemFfgl_pointerWord(&dummy), &dummy, bundle);
    EXPECT_TRUE(ZemFfgl_isFailure(result)) << code;
    char expected[160];
    snprintf(expected, sizeof expected, "Warning: Unknown FreeFrame function call %u  input=%p  instance=%p", code,
             static_cast<void *>(&dummy), static_cast<void *>(&dummy));
    EXPECT_TRUE(log.contains(expected)) << expected;
  }
  // One line for each of the seven unknown codes, and none from the calls before them.
  EXPECT_EQ(log.lines().size(), 7u);
}

// Capabilities 10 and 11 follow the number of image ports: "image" and "mask" give 2, and "time"
// does not count. No FF_INITIALISE is sent here, so the first query has to trigger the
// initialisation itself and the later ones must reuse its result.
TEST_F(PluginEntry, ReportsItsCapabilities) {
  composition->inputs = {{"image", "ZemImage"}, {"mask", "ZemImage"}, {"time", "ZemReal"}};
  const struct {
    uint32_t capability;
    uint32_t answer;
  } cases[] = {{0, 0}, {1, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 0}, {9, 0}, {10, 2}, {11, 2}, {12, 0}, {15, 0}, {16, 0}};
  for (const auto &c : cases) EXPECT_EQ(value(FF_GETPLUGINCAPS, c.capability), c.answer) << c.capability;
  EXPECT_EQ(composition->executables.size(), 1u) << "the initialisation runs once";
}

// Passing no bundle stands for a plug-in that cannot find its own files. It has to give up before
// a composition is started, since the executable's path is derived from the bundle.
TEST_F(PluginEntry, WithoutItsBundleFailsToInitialiseAndInstantiate) {
  LogCapture log;
  EXPECT_TRUE(ZemFfgl_isFailure(plugin().call(FF_INITIALISE, ZemFfgl_word(0), nullptr, std::nullopt)));
  EXPECT_TRUE(log.contains("Error: Couldn't get the plugin bundle instance."));
  // A capability query has no failure answer here: without an initialised table it reports 0
  // inputs.
  EXPECT_EQ(plugin().call(FF_GETPLUGINCAPS, ZemFfgl_word(11), nullptr, std::nullopt).value, 0u);
  const ZemFfglViewport viewport = {0, 0, 8, 8};
  EXPECT_TRUE(
      ZemFfgl_isFailure(plugin().call(FF_INSTANTIATEGL, ZemFfgl_pointerWord(&viewport), nullptr, std::nullopt)));
  EXPECT_TRUE(composition->executables.empty());
}

// One published input port and the entries the plug-in makes of it.
struct Expected {
  // The name the host is shown. A port with one scalar keeps its whole name; a port with several
  // has its name cut to 14 bytes, then a space and the component's letter, 16 bytes in all: "A
  // point of 4 dims" becomes "A point of 4 d X".
  std::string name;
  // What FF_GETPARAMETERTYPE answers. It differs from the type in the table for a colour's alpha
  // alone, which is stored as 11 but reported as 10.
  uint32_t reportedType;
  uint32_t ffglType;
  // Tells apart components that share type 10: 3 for Z and 4 for W. X and Y have types of their
  // own, 5 and 6, and stay at 0, as do the colour channels.
  int32_t component;
  // The default in the host's scale, where the suggested minimum is 0 and the suggested maximum is
  // 1.
  float defaultValue;
};

// A port with no entries is one that must not appear among the parameters, such as the time, an
// image, a mesh or a transform.
struct PortCase {
  FakePortSpec port;
  std::vector<Expected> entries;
};

// Expected where the suggested minimum and maximum are equal: "Flat" gives (3 - 2) / (2 - 2), a
// float division by zero that is passed on as infinity.
const float kInfinity = INFINITY;

// Defaults are scaled as (default - min) / (max - min), with 0 and 1 for a missing or null bound
// and 0 for a missing default. "Level" gives (-1 + 2) / (2 + 2) = 0.25, and "Position Z", which
// has no minimum, 0.5 / 2 = 0.25. Colours skip the scaling: red stays 0.2 in spite of its range of
// 1 to 2. A boolean whose default is not a boolean counts as off.
TEST_F(PluginEntry, BuildsOneParameterPerScalarOfThePublishedInputs) {
  // The order matters, because a parameter's index is its place in the flattened list of entries.
  // "width" stays an ordinary parameter here since this plug-in is an effect; a source leaves it
  // out.
  const std::vector<PortCase> cases = {
      {{"time", "ZemReal", R"({"default": 3})"}, {}},
      {{"BlurRadius", "ZemReal", R"({"default": 5, "suggestedMin": 0, "suggestedMax": 50})"},
       {{"BlurRadius", 10, 10, 0, 0.1f}}},
      {{"BlurQuality", "ZemReal", R"({"default": 0.5})"}, {{"BlurQuality", 10, 10, 0, 0.5f}}},
      {{"ImageScale", "ZemReal", R"({"default": 1})"}, {{"ImageScale", 10, 10, 0, 1}}},
      {{"Unset", "ZemReal", R"({"default": null, "suggestedMin": null, "suggestedMax": 4})"}, {{"Unset", 10, 10, 0, 0}}},
      {{"Level", "ZemReal", R"({"default": -1, "suggestedMin": -2, "suggestedMax": 2})"},
       {{"Level", 10, 10, 0, 0.25f}}},
      {{"A real port, 20 byte", "ZemReal", "{}"}, {{"A real port, 20 byte", 10, 10, 0, 0}}},
      {{"Flat", "ZemReal", R"({"default": 3, "suggestedMin": 2, "suggestedMax": 2})"},
       {{"Flat", 10, 10, 0, kInfinity}}},
      {{"Count", "ZemInteger", R"({"default": 3, "suggestedMin": 1, "suggestedMax": 5})"},
       {{"Count", 10, 10, 0, 0.5f}}},
      {{"Steps", "ZemInteger", "{}"}, {{"Steps", 10, 10, 0, 0}}},
      {{"Centre", "ZemPoint2d",
        R"({"default": {"x": 1, "y": -1}, "suggestedMin": {"x": -2, "y": -2}, "suggestedMax": {"x": 2, "y": 2}})"},
       {{"Centre X", 5, 5, 0, 0.75f}, {"Centre Y", 6, 6, 0, 0.25f}}},
      {{"Position", "ZemPoint3d", R"({"default": {"z": 0.5}, "suggestedMax": {"z": 2}})"},
       {{"Position X", 5, 5, 0, 0}, {"Position Y", 6, 6, 0, 0}, {"Position Z", 10, 10, 3, 0.25f}}},
      {{"A point of 4 dims", "ZemPoint4d", R"({"default": {"w": 1}})"},
       {{"A point of 4 d X", 5, 5, 0, 0},
        {"A point of 4 d Y", 6, 6, 0, 0},
        {"A point of 4 d Z", 10, 10, 3, 0},
        {"A point of 4 d W", 10, 10, 4, 1}}},
      {{"Tint of 16 bytes", "ZemColor",
        R"({"default": {"r": 0.2, "g": 0.4, "b": 0.6, "a": 0.8}, "suggestedMin": {"r": 1}, "suggestedMax": {"r": 2}})"},
       {{"Tint of 16 byt R", 2, 2, 0, 0.2f},
        {"Tint of 16 byt G", 3, 3, 0, 0.4f},
        {"Tint of 16 byt B", 4, 4, 0, 0.6f},
        {"Tint of 16 byt A", 10, 11, 0, 0.8f}}},
      {{"Enabled", "ZemBoolean", R"({"default": true})"}, {{"Enabled", 0, 0, 0, 1}}},
      {{"Shown", "ZemBoolean", R"({"default": "no"})"}, {{"Shown", 0, 0, 0, 0}}},
      {{"Hidden", "ZemBoolean", "{}"}, {{"Hidden", 0, 0, 0, 0}}},
      {{"image", "ZemImage", "{}"}, {}},
      {{"Mesh", "ZemMesh", "{}"}, {}},
      {{"Transform", "ZemTransform", R"({"default": 1})"}, {}},
      {{"width", "ZemInteger", R"({"default": 3, "suggestedMin": 1, "suggestedMax": 5})"},
       {{"width", 10, 10, 0, 0.5f}}},
  };
  composition->inputs.clear();
  for (const PortCase &c : cases) composition->inputs.push_back(c.port);
  composition->inputs.push_back({"A text port name of any length", "ZemText", R"({"default": "hello"})"});
  // A text port whose default is a number, to check that the number is not turned into text.
  composition->inputs.push_back({"Note", "ZemText", R"({"default": 4})"});
  composition->inputs.push_back({"mask", "ZemImage", "{}"});
  ASSERT_EQ(value(FF_INITIALISE), 0u);

  // Joins the entries in port order. Ports without entries leave no gap, so the index moves on by
  // scalars and not by ports.
  std::vector<Expected> expected;
  for (const PortCase &c : cases) expected.insert(expected.end(), c.entries.begin(), c.entries.end());
  const uint32_t numbers = uint32_t(expected.size());
  // The two text ports follow the numbers, at the indices numbers and numbers + 1.
  ASSERT_EQ(value(FF_GETNUMPARAMETERS), numbers + 2);
  for (uint32_t i = 0; i < numbers; ++i) {
    const Expected &e = expected[i];
    EXPECT_STREQ(static_cast<const char *>(call(FF_GETPARAMETERNAME, ZemFfgl_word(i)).pointer), e.name.c_str());
    EXPECT_EQ(value(FF_GETPARAMETERTYPE, i), e.reportedType) << e.name;
    EXPECT_EQ(params[i].ffglType, e.ffglType) << e.name;
    EXPECT_EQ(params[i].component, e.component) << e.name;
    // The answer word carries the bits of a float, so the comparison is exact, with no rounding
    // tolerance, and covers infinity as well.
    EXPECT_EQ(value(FF_GETPARAMETERDEFAULT, i), bitsOf(e.defaultValue))
        << e.name << ": " << floatOf(value(FF_GETPARAMETERDEFAULT, i));
  }
  // The table keeps the bare port name beside the shown one. Index 13 is shown as "Position Z" but
  // has to lead back to the port "Position".
  EXPECT_EQ(params[4].portName, "Level");
  EXPECT_EQ(params[13].portName, "Position");

  // Texts: the whole name, and the default text's pointer; "" for a port without one.
  EXPECT_STREQ(static_cast<const char *>(call(FF_GETPARAMETERNAME, ZemFfgl_word(numbers)).pointer),
               "A text port name of any length");
  EXPECT_EQ(value(FF_GETPARAMETERTYPE, numbers), 100u);
  EXPECT_STREQ(static_cast<const char *>(call(FF_GETPARAMETERDEFAULT, ZemFfgl_word(numbers)).pointer), "hello");
  const char *noDefault = static_cast<const char *>(call(FF_GETPARAMETERDEFAULT, ZemFfgl_word(numbers + 1)).pointer);
  ASSERT_NE(noDefault, nullptr);
  EXPECT_STREQ(noDefault, "");

  // The first index past the end must fail for each of these queries.
  for (uint32_t code : {FF_GETPARAMETERNAME, FF_GETPARAMETERDEFAULT, FF_GETPARAMETERTYPE})
    EXPECT_TRUE(ZemFfgl_isFailure(call(code, ZemFfgl_word(numbers + 2)))) << code;
  // Image ports are gathered apart from the parameters, in the order they were published, and
  // their count is the number of input frames.
  EXPECT_EQ(imagePorts, (std::vector<std::string>{"image", "mask"}));
  EXPECT_EQ(value(FF_GETPLUGINCAPS, kZemFfglCapMaxInputFrames), 2u);

  // The temporary composition ran the composition executable beside the plug-in, and has stopped.
  EXPECT_EQ(composition->executables, std::vector<std::string>{bundle.executablePath + "-composition"});
  EXPECT_EQ(composition->stopped, 1);
  EXPECT_EQ(composition->live(), 0);
}

// A plug-in of type 1 leaves "width", "height" and "time" out of its table, which moves "Level" to
// index 0. The instance gets its size from the viewport, first when it is made and again on each
// resize.
TEST_F(PluginEntry, ASourceTakesItsSizeFromTheViewportNotFromParameters) {
  writePlist({plistInteger("FFGLPluginType", 1)});
  composition->inputs = {{"width", "ZemInteger"}, {"Level", "ZemReal"}, {"height", "ZemReal"}, {"time", "ZemReal"}};
  ASSERT_EQ(value(FF_INITIALISE), 0u);
  ASSERT_EQ(value(FF_GETNUMPARAMETERS), 1u);
  EXPECT_STREQ(static_cast<const char *>(call(FF_GETPARAMETERNAME, ZemFfgl_word(0)).pointer), "Level");

  void *instance = instantiate(320, 200);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(kept(instance, "width"), "320");
  // The port is a real, yet the size is kept as a whole number: "200", not "200.0".
  EXPECT_EQ(kept(instance, "height"), "200");
  const ZemFfglViewport viewport = {0, 0, 64, 48};
  EXPECT_EQ(call(FF_RESIZE, ZemFfgl_pointerWord(&viewport), instance).value, 0u);
  EXPECT_EQ(kept(instance, "width"), "64");
  EXPECT_EQ(kept(instance, "height"), "48");
  EXPECT_TRUE(ZemFfgl_isFailure(call(FF_DEINSTANTIATEGL))) << "an instance code needs its instance";
  EXPECT_EQ(call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), instance).value, 0u);
}

// The failure is remembered: the second FF_INITIALISE fails at once, and the single entry in the
// list of executables shows that no second start was tried. Queries then answer 0.
TEST_F(PluginEntry, AFailedInitialisationIsLoggedAndNotRetried) {
  LogCapture log;
  composition->failing = "start";
  EXPECT_TRUE(ZemFfgl_isFailure(call(FF_INITIALISE)));
  EXPECT_TRUE(log.contains("Error: start failed"));
  EXPECT_TRUE(plugin().hasInitFailed());
  EXPECT_TRUE(ZemFfgl_isFailure(call(FF_INITIALISE)));
  EXPECT_EQ(value(FF_GETPLUGINCAPS, kZemFfglCapMinInputFrames), 0u);
  EXPECT_EQ(value(FF_GETNUMPARAMETERS), 0u);
  EXPECT_EQ(composition->executables.size(), 1u);
  EXPECT_EQ(composition->live(), 0);
}

TEST_F(PluginEntry, InitialisesOnceWhenHostThreadsAskTogether) {
  composition->inputs = {{"image", "ZemImage"}, {"Level", "ZemReal"}};
  std::vector<std::thread> threads;
  std::vector<uint32_t> answers(8);
  // Fetches the plug-in on this thread before the others use it.
  plugin();
  // Odd threads initialise and even ones ask for capability 11, which may itself trigger the
  // initialisation. A thread that got its answer before the table was complete would read 0
  // instead of 1. Each writes its own element of a vector sized beforehand, so the answers need no
  // lock.
  for (size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = i % 2 ? value(FF_INITIALISE) : value(FF_GETPLUGINCAPS, 11); });
  for (std::thread &thread : threads) thread.join();
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], i % 2 ? 0u : 1u);
  EXPECT_EQ(composition->executables.size(), 1u);
  // A table filled twice would hold "Level" twice.
  EXPECT_EQ(params.size(), 1u);
}

// The choice rests on the path of the host's executable. A version number in the bundle's name or
// a suffix on the executable makes no difference, but the bare name outside an application bundle
// is not enough.
TEST_F(PluginEntry, FlipsForHostsThatStoreTheirImagesTopDown) {
  const struct {
    std::string host;
    bool flips;
  } cases[] = {
      {"/Applications/Arena 7.app/Contents/MacOS/Arena", true},
      {"/Applications/Avenue 4.app/Contents/MacOS/Avenue", true},
      {"/opt/Arena.app/Contents/MacOS/Arena.bin", true},
      {"/usr/bin/Arena", false},
      {"/Applications/Other.app/Contents/MacOS/Host", false},
      {"", false},
  };
  for (const auto &c : cases) {
    // The flip must be settled even if the composition fails to start, so both outcomes are tried
    // for each host.
    for (bool failing : {false, true}) {
      // Each round needs a new plug-in, as one initialises a single time, and tables of its own so
      // that nothing is left over from the round before.
      std::vector<ZemMacFFGLParam> ownParams;
      std::vector<std::string> ownPorts;
      auto own = std::make_shared<FakeComposition>();
      own->failing = failing ? "start" : "";
      const std::string host = c.host;
      ZemMacFFGLPlugin plugin(ownParams, ownPorts, {FakeRunner_factory(own), [host] { return host; }});
      LogCapture quiet;
      plugin.call(FF_INITIALISE, ZemFfgl_word(0), nullptr, bundle);
      EXPECT_EQ(plugin.isFlippingVertically(), c.flips) << c.host << (failing ? ", failed" : "");
    }
  }
}

// --- Instances.

class PluginInstances : public PluginFixture {
 protected:
  // The inputs must be set before FF_INITIALISE, which builds the table from them. The 11
  // parameters are four for the colour, one each for "On", "Radius" and "Steps", three for the
  // point and one for the text; the image and the time add none.
  void SetUp() override {
    composition->inputs = {
        {"image", "ZemImage"},
        {"time", "ZemReal"},
        {"Tint", "ZemColor", R"({"default": {"r": 1, "g": 1, "b": 1, "a": 1}})"},
        {"On", "ZemBoolean"},
        {"Radius", "ZemReal", R"({"default": 5, "suggestedMin": 0, "suggestedMax": 50})"},
        {"Steps", "ZemInteger", R"({"suggestedMin": 2, "suggestedMax": 10})"},
        {"Centre", "ZemPoint3d", R"({"suggestedMin": {"x": -1, "z": 10}, "suggestedMax": {"x": 1, "z": 20}})"},
        {"Caption", "ZemText"},
    };
    ASSERT_EQ(value(FF_INITIALISE), 0u);
    ASSERT_EQ(value(FF_GETNUMPARAMETERS), 11u);
    instance = instantiate();
    ASSERT_NE(instance, nullptr);
  }
  void TearDown() override {
    // GoogleTest runs this even when an assertion in SetUp has failed, and then there may be no
    // instance to end.
    if (instance) {
      EXPECT_EQ(call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), instance).value, 0u);
    }
  }

  // Indices into the parameter table, so the order has to match the inputs in SetUp, with the
  // colour and the point spread into their components. Change both together.
  enum Index : uint32_t { R, G, B, A, On, Radius, Steps, X, Y, Z, Caption };
  void *instance = nullptr;
};

TEST_F(PluginInstances, EachRunsACompositionOfItsOwn) {
  void *second = instantiate();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, instance);
  EXPECT_EQ(composition->live(), 2);
  // Three starts: the temporary composition that built the table, the fixture's instance and this
  // one.
  EXPECT_EQ(composition->started, 3);
  EXPECT_EQ(composition->executables.back(), bundle.executablePath + "-composition");
  EXPECT_EQ(call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), second).value, 0u);
  EXPECT_EQ(composition->live(), 1);
  // The temporary composition and the second instance; the fixture's own goes on running.
  EXPECT_EQ(composition->stopped, 2);
}

// The host sends one channel at a time, so the colour grows as its keys arrive. Setting red first
// also puts in an alpha of 1.0, while green and blue stay absent until they are set.
TEST_F(PluginInstances, BuildAColourKeyByKey) {
  ASSERT_TRUE(setParameter(instance, R, 0.5f));
  EXPECT_EQ(kept(instance, "Tint"), R"({"a":1.0,"r":0.5})");
  // Kept to check that later channels alter this same object and do not replace it.
  json_object *tint = static_cast<ZemMacFFGLInstance *>(instance)->portValues["Tint"];
  ASSERT_TRUE(setParameter(instance, G, 0.25f));
  ASSERT_TRUE(setParameter(instance, A, 0.75f));
  EXPECT_EQ(kept(instance, "Tint"), R"({"a":0.75,"r":0.5,"g":0.25})");
  EXPECT_EQ(static_cast<ZemMacFFGLInstance *>(instance)->portValues["Tint"], tint) << "changed in place";

  // A new instance starts with no colour, whatever the first one holds. Once its alpha is 0.5,
  // adding blue must not bring back the 1.0.
  void *other = instantiate();
  ASSERT_TRUE(setParameter(other, A, 0.5f));
  EXPECT_EQ(kept(other, "Tint"), R"({"a":0.5})") << "an alpha set first stands alone";
  ASSERT_TRUE(setParameter(other, B, 1.0f));
  EXPECT_EQ(kept(other, "Tint"), R"({"a":0.5,"b":1.0})");
  EXPECT_EQ(call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), other).value, 0u);
}

// Host values are spread over the suggested range as min + value * (max - min): "Steps" gives 2 +
// 0.5 * 8 = 6, X gives -1 + 0.75 * 2 = 0.5 and Z gives 10 + 0.5 * 10 = 15. Y has no range and
// passes unchanged.
TEST_F(PluginInstances, MapTheHostsNumbersOntoThePorts) {
  // The rows run on one instance and build on each other: the point gains its keys in the order x,
  // z, y. A boolean is judged by the bits of the word, so -0.0 is true although it equals 0.0 as a
  // float.
  const struct {
    uint32_t index;
    uint32_t bits;
    std::string port;
    std::string value;
  } cases[] = {
      {On, bitsOf(0.0f), "On", "false"},
      {On, 0x80000000u, "On", "true"},  // -0.0
      {On, bitsOf(0.3f), "On", "true"},
      {Radius, bitsOf(0.1f), "Radius", "5.0"},
      {Radius, bitsOf(1.0f), "Radius", "50.0"},
      {Steps, bitsOf(0.5f), "Steps", "6.0"},  // integers receive the real form
      {X, bitsOf(0.75f), "Centre", R"({"x":0.5})"},
      {Z, bitsOf(0.5f), "Centre", R"({"x":0.5,"z":15.0})"},
      {Y, bitsOf(0.5f), "Centre", R"({"x":0.5,"z":15.0,"y":0.5})"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(setParameter(instance, c.index, ZemFfgl_word(c.bits))) << c.port;
    EXPECT_EQ(kept(instance, c.port), c.value) << c.port << " " << floatOf(c.bits);
  }
}

TEST_F(PluginInstances, RefuseWhatTheyCannotSet) {
  ASSERT_TRUE(setParameter(instance, Radius, 0.2f));
  // One past the last index, then the largest index a word can hold.
  EXPECT_FALSE(setParameter(instance, 11, 0.5f));
  EXPECT_FALSE(setParameter(instance, 0xFFFFFFFF, 0.5f));
  // FF_SETPARAMETER takes a pointer to its arguments, and a null one has to be refused.
  EXPECT_TRUE(ZemFfgl_isFailure(call(FF_SETPARAMETER, ZemFfgl_word(0), instance)));
  EXPECT_FALSE(setParameter(nullptr, Radius, 0.5f));

  // An instance whose composition's ports differ from those the table was built from.
  composition->inputs = {{"Radius", "ZemPoint2d"}, {"time", "ZemReal"}};
  void *other = instantiate();
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(setParameter(other, Radius, 0.5f)) << "a standard parameter on a 2D point";
  EXPECT_FALSE(setParameter(other, On, 0.5f)) << "a port the composition lacks";
  EXPECT_EQ(kept(other, "Radius"), "(none)");
  EXPECT_EQ(call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), other).value, 0u);
  // Still 0.2 * 50 from the start of the test: the refused calls changed nothing here.
  EXPECT_EQ(kept(instance, "Radius"), "10.0");
}

// The host's pointer is tested before it is read. A null or unreadable text counts as empty, and
// the call still succeeds.
TEST_F(PluginInstances, ReadTheHostsTextOnlyWhereItCanBeRead) {
  const char text[] = "hello there";
  ASSERT_TRUE(setParameter(instance, Caption, ZemFfgl_pointerWord(text)));
  EXPECT_EQ(kept(instance, "Caption"), R"("hello there")");

  ASSERT_TRUE(setParameter(instance, Caption, ZemFfgl_pointerWord(nullptr)));
  EXPECT_EQ(kept(instance, "Caption"), R"("")");

  // A text that runs into memory that cannot be read, and one that lies there.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Two pages in one mapping, so that the second surely follows the first and can be locked by
  // itself.
  char *pages = static_cast<char *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  // No terminator anywhere in the first page, so a reader has to run on into the second.
  memset(pages, 'x', page);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  // Three readable letters and then the locked page. The result is empty and not "xxx": a text
  // without a reachable end is dropped whole.
  ASSERT_TRUE(setParameter(instance, Caption, ZemFfgl_pointerWord(pages + page - 3)));
  EXPECT_EQ(kept(instance, "Caption"), R"("")");
  ASSERT_TRUE(setParameter(instance, Caption, ZemFfgl_pointerWord(pages + page)));
  EXPECT_EQ(kept(instance, "Caption"), R"("")");
  // Across a page boundary, readable on both sides.
  ASSERT_EQ(mprotect(pages + page, page, PROT_READ | PROT_WRITE), 0);
  // The same start now finds its end in the second page, so three letters from each side make up
  // the text.
  strcpy(pages + page, "end");
  ASSERT_TRUE(setParameter(instance, Caption, ZemFfgl_pointerWord(pages + page - 3)));
  EXPECT_EQ(kept(instance, "Caption"), R"("xxxend")");
  munmap(pages, 2 * page);
}

TEST_F(PluginInstances, NeverReadTheHostsTextAtAGuessedAddress) {
  // The text lies at 1 << 32 above an address that cannot be read.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // The word passed below holds just these 32 bits. Putting a 1 above them would give 0x110000000,
  // where the text really is.
  const uintptr_t low = 0x10000000u;
  // The case needs this address to be unreadable; otherwise the plug-in could rightly read what
  // lies there.
  if (ZemHeap_isPointerReadable(reinterpret_cast<const void *>(low))) {
    GTEST_SKIP() << "the address below 4 GiB is taken";
  }
  // MAP_FIXED_NOREPLACE makes the call fail when the range is in use, where plain MAP_FIXED would
  // overwrite a mapping of the running process.
  void *high = mmap(reinterpret_cast<void *>(low | (uintptr_t(1) << 32)), page, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (high == MAP_FAILED) {
    GTEST_SKIP() << "the address above 4 GiB is taken";
  }
  strcpy(static_cast<char *>(high), "guessed");
  // The call succeeds with an empty text. Finding "guessed" would mean that the upper half of the
  // address had been made up.
  ASSERT_TRUE(setParameter(instance, Caption, ZemFfgl_word(uint32_t(low))));
  EXPECT_EQ(kept(instance, "Caption"), R"("")");
  munmap(high, page);
}

TEST_F(PluginInstances, KeepTheHostsTime) {
  auto *record = static_cast<ZemMacFFGLInstance *>(instance);
  // Stays false until the first FF_SETTIME, so an instance whose host never sends a time can be
  // told apart.
  EXPECT_FALSE(record->hostSetTime);
  const double seconds = 2.5;
  EXPECT_EQ(call(FF_SETTIME, ZemFfgl_pointerWord(&seconds), instance).value, 0u);
  EXPECT_EQ(kept(instance, "time"), "2.5");
  EXPECT_TRUE(record->hostSetTime);
  // The input is a pointer to a double, so a zero word is a null pointer and must fail.
  EXPECT_TRUE(ZemFfgl_isFailure(call(FF_SETTIME, ZemFfgl_word(0), instance)));
  EXPECT_TRUE(ZemFfgl_isFailure(call(FF_SETTIME, ZemFfgl_pointerWord(&seconds), nullptr)));

  // An effect ignores resizing.
  const ZemFfglViewport viewport = {0, 0, 64, 48};
  EXPECT_EQ(call(FF_RESIZE, ZemFfgl_pointerWord(&viewport), instance).value, 0u);
  EXPECT_EQ(kept(instance, "width"), "(none)");
}

// A handle has to be looked up among the living instances before it is used. One of these was
// ended and the other points at a plain int, so reading either as an instance would touch memory
// that is not one.
TEST_F(PluginInstances, RefuseHandlesThatAreNoLongerOrNeverWereInstances) {
  void *ended = instantiate();
  ASSERT_NE(ended, nullptr);
  ASSERT_EQ(call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), ended).value, 0u);
  int madeUp = 0;
  const double seconds = 1;
  const ZemFfglViewport viewport = {0, 0, 64, 48};
  const ZemFfglProcessOpenGl frame = {0, nullptr, 0};
  for (void *handle : {ended, static_cast<void *>(&madeUp)}) {
    // A new capture for each handle, so that the message has to appear for both and cannot be left
    // from the first.
    LogCapture log;
    EXPECT_FALSE(setParameter(handle, Radius, 0.5f));
    EXPECT_TRUE(ZemFfgl_isFailure(call(FF_SETTIME, ZemFfgl_pointerWord(&seconds), handle)));
    EXPECT_TRUE(ZemFfgl_isFailure(call(FF_RESIZE, ZemFfgl_pointerWord(&viewport), handle)));
    EXPECT_TRUE(ZemFfgl_isFailure(call(FF_PROCESSOPENGL, ZemFfgl_pointerWord(&frame), handle)));
    EXPECT_TRUE(ZemFfgl_isFailure(call(FF_DEINSTANTIATEGL, ZemFfgl_word(0), handle)));
    EXPECT_TRUE(log.contains("Error: FreeFrame function call 19 for an instance that does not exist"));
  }
  EXPECT_EQ(composition->live(), 1) << "only the instance of the fixture, which goes on";
  EXPECT_TRUE(setParameter(instance, Radius, 0.5f));
}

TEST_F(PluginInstances, FailWhenTheirCompositionCannotStart) {
  LogCapture log;
  // Set after SetUp, so the table and the fixture's instance already exist and just the new
  // composition fails.
  composition->failing = "start";
  EXPECT_EQ(instantiate(), nullptr);
  EXPECT_TRUE(log.contains("Error: start failed"));
  EXPECT_EQ(composition->live(), 1) << "only the instance of the fixture";
}

}  // namespace
