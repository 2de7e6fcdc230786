// The host program from its command line to the PNG images it writes, with
// the pass-through plug-in for what belongs to the host alone, and with the
// effect's own plug-in and its composition.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostTestImages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the machine may be loaded.
constexpr std::chrono::milliseconds kLimit = 120s;

// Each test runs the host program as a child process on images written to a temporary folder, then
// judges it by its exit status, its two output streams and the images it leaves. With the
// pass-through plug-in there is a further witness: host() names a file in the plug-in's
// environment, the plug-in appends its calls there, and recordedCalls() reads them back in order.
// The later tests use the effect's own plug-in, which is judged by output and images alone. Since
// the record only grows, two runs in one test share it.
class HostProgram : public ::testing::Test {
 protected:
  // Both vectors are taken by value, so the program's path and the record variable are added to
  // copies and the caller's lists stay as they were.
  ChildResult host(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    // The path goes first, as the program's own name; the usage and error texts are expected to
    // repeat exactly this path.
    arguments.insert(arguments.begin(), HOST_PROGRAM);
    environment.push_back("ZEM_TEST_PLUGIN_CALLS=" + calls());
    return runChild(arguments, environment, kLimit);
  }

  // The same path for the whole test, so a second run adds its calls after those of the first.
  std::string calls() const { return (folder / "calls.txt").string(); }

  // One entry per call, in the order the calls were made. If the plug-in never wrote the file,
  // readFile gives an empty string and the result is an empty list.
  std::vector<std::string> recordedCalls() const {
    std::istringstream lines(readFile(calls()));
    std::vector<std::string> recorded;
    for (std::string line; std::getline(lines, line);) recorded.push_back(line);
    return recorded;
  }

  // The name may contain a folder, as in "in/frame1.png", so the parent is created first.
  // Different seeds give different pixels, which lets a test notice frames that were swapped.
  std::string image(const std::string &name, uint32_t width, uint32_t height, uint32_t seed = 1) {
    const std::string file = (folder / name).string();
    fs::create_directories(fs::path(file).parent_path());
    ZemHostPng_write(file, patternImage(width, height, seed));
    return file;
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the images or recorded
  // calls of another.
  TempFolder folder;
};

TEST_F(HostProgram, PassesAnImageThroughPixelForPixelWithTheCallsOfAHost) {
  // Neither side is a power of two, so the image covers only part of the 1024x512 texture in the
  // expected calls, and wrong texture coordinates would show in the pixels.
  const std::string in = image("in.png", 640, 480), out = (folder / "out.png").string();
  const ChildResult result = host({PASSTHROUGH_BUNDLE, in, out});
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.rfind("Wrote 1 frame to " + out + " in ", 0), 0u) << result.out;
  EXPECT_NE(result.out.find(" frames per second"), std::string::npos) << result.out;
  // The comparison is not with the raw input: premultiplying by alpha and dividing again rounds
  // the colours of translucent pixels, even when the plug-in changes nothing.
  EXPECT_TRUE(readImage(out) == throughPremultipliedAlpha(readImage(in)));
  // Each entry is a call's code and what came with it. First come 17 calls that describe the
  // plug-in: information, initialisation, four capabilities, extended information, the parameter
  // count, and name, default and type for each of three parameters. Then an instance is made,
  // given time 0, drawn once and deleted, and the plug-in is deinitialised. No line begins with 8,
  // because defaults are not sent to the instance.
  const std::vector<std::string> expected = {
      "0",    "1",   "10 4", "10 5", "10 10",      "10 11", "13",
      "4",    "5 0", "6 0",  "15 0", "5 1",        "6 1",   "15 1",
      "5 2",  "6 2", "15 2", "18 640x480", "20 0", "17 1 640x480 1024x512", "19 none",
      "2"};
  EXPECT_EQ(recordedCalls(), expected);
}

TEST_F(HostProgram, RunsAFolderOfFramesInTheOrderOfTheirNumbers) {
  // Sorted as text, frame10 would come before frame2. Its different size also makes its place
  // visible in the recorded calls, through the resize.
  const std::vector<std::string> inputs = {image("in/frame1.png", 64, 48, 1), image("in/frame2.png", 64, 48, 2),
                                           image("in/frame10.png", 50, 70, 3)};
  const ChildResult result = host({"--fps", "10", PASSTHROUGH_BUNDLE, (folder / "in").string(),
                                   (folder / "out").string()});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Wrote 3 frames to " + (folder / "out").string() + " in ", 0), 0u) << result.out;
  // Outputs keep the file names of their inputs, so each is compared with its own source, and the
  // seeds make a mix-up fail.
  for (const std::string &input : inputs)
    EXPECT_TRUE(readImage((folder / "out" / fs::path(input).filename()).string()) ==
                throughPremultipliedAlpha(readImage(input)))
        << input;
  const std::vector<std::string> recorded = recordedCalls();
  // Skips the 17 describing calls, which do not depend on the input. Adding a parameter to the
  // pass-through plug-in adds three calls and moves this start to 20.
  const std::vector<std::string> frames(recorded.begin() + 17, recorded.end());
  // At 10 frames per second the times are 0, 0.1 and 0.2. The resize (23) comes once, before the
  // time of the first frame with another size, and not between the two equal frames. Texture sides
  // are powers of two: 50x70 lies in 64x128.
  const std::vector<std::string> expected = {"18 64x48", "20 0",   "17 1 64x48 64x64",  "20 0.1",
                                             "17 1 64x48 64x64",   "23 50x70",          "20 0.2",
                                             "17 1 50x70 64x128",  "19 none",           "2"};
  EXPECT_EQ(frames, expected);
}

TEST_F(HostProgram, SetsParametersByName) {
  const std::string in = image("in.png", 32, 16), out = (folder / "out.png").string();
  const ZemHostImage input = readImage(in), passedThrough = throughPremultipliedAlpha(input);

  ASSERT_EQ(host({"--set", "Fade=1", "--set", "Caption=hello there", PASSTHROUGH_BUNDLE, in, out}).exitStatus, 0);
  ZemHostImage faded = readImage(out);
  // Full fade multiplies the colours by 0 but leaves alpha alone, so every fourth byte must still
  // equal the input's.
  for (size_t i = 0; i < faded.pixels.size(); ++i)
    ASSERT_EQ(faded.pixels[i], i % 4 == 3 ? input.pixels[i] : 0) << "byte " << i;
  // Besides the two set calls, the line for deleting the instance must carry the new caption,
  // which shows that the instance kept it to the end.
  const std::vector<std::string> recorded = recordedCalls();
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "8 Fade 1"), recorded.end());
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "8 Caption hello there"), recorded.end());
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "19 hello there"), recorded.end());

  // The other spelling of the option, joined with an equals sign, and a boolean given as a word.
  // This is a new run without Fade, so the colours are back.
  ASSERT_EQ(host({"--set=Mirror=true", PASSTHROUGH_BUNDLE, in, out}).exitStatus, 0);
  const ZemHostImage mirrored = readImage(out);
  const size_t row = 32 * 4;
  // Row y must equal row 15 - y of the unmirrored result: row 0 matches row 15, and row 15 matches
  // row 0.
  for (size_t y = 0; y < 16; ++y)
    ASSERT_TRUE(std::equal(mirrored.pixels.begin() + y * row, mirrored.pixels.begin() + (y + 1) * row,
                           passedThrough.pixels.begin() + (15 - y) * row))
        << "row " << y;
}

TEST_F(HostProgram, ListsTheParametersWithTheirTypesAndDefaults) {
  const ChildResult result = host({"--list", PASSTHROUGH_BUNDLE});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The whole text is compared, column spacing included, so a change to the pass-through plug-in's
  // tables or to the listing's layout must be made here as well.
  EXPECT_EQ(result.out,
            "Pass Through (ZPTH): an effect, version 1.2, FFGL 1.600\n"
            "Draws its input image unchanged.\n"
            "A test fixture\n"
            "Input images: 1 to 1\n"
            "Parameters (name, type, default):\n"
            "  Fade     standard  0\n"
            "  Mirror   boolean   false\n"
            "  Caption  text      \"none\"\n");
  // The plug-in file itself serves as well as its bundle.
  EXPECT_EQ(host({"--list", std::string(PASSTHROUGH_BUNDLE) + "/Contents/MacOS/passthrough"}).out, result.out);
}

TEST_F(HostProgram, FailsWithOneClearLineAndAnExitStatus) {
  const std::string in = image("in.png", 8, 8), out = (folder / "out.png").string();
  // The file exists but cannot be loaded. The reason after the colon comes from the system, so the
  // expected message stops before it.
  const std::string text = folder.write("notes.txt", "not a plug-in").string();
  const std::string notPng = folder.write("frame.png", "not a PNG image").string();
  // One row per failure: the arguments, extra environment, the start of the message after the
  // program's name, and the status. Status 2 is for a wrong number of arguments; the other
  // failures give 1.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string message;
    int status;
  } cases[] = {
      {{(folder / "none.bundle").string(), in, out}, {},
       "no plug-in bundle or file at " + (folder / "none.bundle").string(), 1},
      {{text, in, out}, {}, text + " is not an FFGL plug-in: ", 1},
      {{NOT_A_PLUGIN, in, out}, {}, std::string(NOT_A_PLUGIN) + " is not an FFGL plug-in: it has no plugMain", 1},
      {{PASSTHROUGH_BUNDLE, in, out}, {"ZEM_TEST_PLUGIN_FAIL=initialise"}, "the plug-in failed to initialise", 1},
      {{PASSTHROUGH_BUNDLE, in, out}, {"ZEM_TEST_PLUGIN_FAIL=instantiate"}, "the plug-in failed to make an instance",
       1},
      {{PASSTHROUGH_BUNDLE, notPng, out}, {}, "cannot read the image " + notPng + ": ", 1},
      {{PASSTHROUGH_BUNDLE, (folder / "missing.png").string(), out}, {},
       "no image or folder at " + (folder / "missing.png").string(), 1},
      {{"--set", "Fades=1", PASSTHROUGH_BUNDLE, in, out}, {}, "the plug-in has no parameter named 'Fades'", 1},
      {{PASSTHROUGH_BUNDLE, in}, {}, "expected PLUGIN INPUT OUTPUT, got 2 arguments (see --help)", 2},
  };
  for (const auto &c : cases) {
    const ChildResult result = host(c.arguments, c.environment);
    const std::string what = c.message;
    ASSERT_TRUE(result.exited) << what;
    EXPECT_EQ(result.exitStatus, c.status) << what;
    EXPECT_EQ(result.out, "") << what;
    // Only the beginning is compared, since some rows end where a system or library reason
    // follows.
    EXPECT_EQ(result.err.rfind(std::string(HOST_PROGRAM) + ": " + c.message, 0), 0u) << result.err;
    // The first line break must be the last character, which means exactly one line. Empty output
    // would satisfy this too, as both sides would be npos, but the check before it fails then.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // The rows share one output path, so a file left behind by one would make the rows after it
    // fail as well.
    EXPECT_FALSE(fs::exists(out)) << what;
  }
}

TEST_F(HostProgram, PrintsItsUsage) {
  const ChildResult result = host({"--help"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out.rfind(std::string("Usage: ") + HOST_PROGRAM + " [options] PLUGIN INPUT OUTPUT\n", 0), 0u)
      << result.out;
}

TEST_F(HostProgram, ShowsProgressOnALongRun) {
  // Thirty frames of at least 50 ms take 1.5 seconds or more, long enough for progress to be
  // expected. The single-frame test expects an empty error stream instead.
  for (int i = 1; i <= 30; ++i) image("in/" + std::to_string(i) + ".png", 4, 4);
  const ChildResult result =
      host({PASSTHROUGH_BUNDLE, (folder / "in").string(), (folder / "out").string()}, {"ZEM_TEST_PLUGIN_DELAY=50"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Progress belongs on the error stream and the closing summary on standard output, so the two
  // are checked separately.
  EXPECT_NE(result.err.find(" of 30\n"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.rfind("frame ", 0), 0u) << result.err;
  EXPECT_NE(result.out.find("Wrote 30 frames"), std::string::npos) << result.out;
}

TEST_F(HostProgram, AnInterruptEndsTheInstanceProperly) {
  // At 50 ms or more per frame, 200 frames need at least 10 seconds, which leaves time to
  // interrupt the run well before its end.
  for (int i = 1; i <= 200; ++i) image("in/" + std::to_string(i) + ".png", 4, 4);
  // Started directly and not through host(), because the signal needs the process id while the
  // child is still running. The record file must therefore be named here.
  ChildProcess child({HOST_PROGRAM, PASSTHROUGH_BUNDLE, (folder / "in").string(), (folder / "out").string()},
                     {"ZEM_TEST_PLUGIN_DELAY=50", "ZEM_TEST_PLUGIN_CALLS=" + calls()});
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  // The first output file shows that the host is past its start and among the frames; an earlier
  // signal would test something else. The deadline keeps a host that writes nothing from hanging
  // the test.
  while (!fs::exists(folder / "out/1.png") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(folder / "out/1.png"));
  kill(child.pid(), SIGINT);
  const ChildResult result = child.finish(kLimit);
  ASSERT_TRUE(result.exited) << result.err;
  // The shell convention for a process ended by a signal: 128 plus SIGINT's number, 2.
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_EQ(result.out.rfind("Interrupted after writing ", 0), 0u) << result.out;
  EXPECT_NE(result.err.find("interrupted\n"), std::string::npos) << result.err;
  const std::vector<std::string> recorded = recordedCalls();
  ASSERT_GE(recorded.size(), 2u);
  // Even after the interrupt, the last two calls must be the deletion of the instance and then
  // deinitialisation, as in a complete run.
  EXPECT_EQ(recorded[recorded.size() - 2], "19 none");
  EXPECT_EQ(recorded.back(), "2");
  EXPECT_FALSE(fs::exists(folder / "out/200.png"));
}

// --- The effect's plug-in.

ZemHostImage mirrored(const ZemHostImage &image) {
  // The copy supplies the size and the storage. Rows are read from the untouched original, so none
  // is overwritten before it is used.
  ZemHostImage result = image;
  const size_t row = size_t(image.width) * 4;
  for (uint32_t y = 0; y < image.height; ++y)
    std::copy_n(image.pixels.begin() + (image.height - 1 - y) * row, row, result.pixels.begin() + y * row);
  return result;
}

TEST_F(HostProgram, ListsTheEffectsParameters) {
  const ChildResult result = host({"--list", PLUGIN_BUNDLE});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Quabex (ZQBX): an effect, version 1.0, FFGL 1.600\n", 0), 0u) << result.out;
  // Only the first line and this tail are fixed; the descriptive lines between them are left free.
  const std::string parameters =
      "Input images: 1 to 1\n"
      "Parameters (name, type, default):\n"
      "  BlurRadius   standard  0.1\n"
      "  BlurQuality  standard  0.5\n"
      "  ImageScale   standard  1\n";
  // Without this, a shorter output would make the unsigned subtraction wrap and substr throw.
  ASSERT_GE(result.out.size(), parameters.size());
  EXPECT_EQ(result.out.substr(result.out.size() - parameters.size()), parameters) << result.out;
}

TEST_F(HostProgram, RunsTheEffectWithItsParametersSetByName) {
  const std::string in = image("in.png", 64, 48), out = (folder / "out.png").string();
  const ChildResult result =
      host({"--set", "BlurRadius=0.2", "--set", "BlurQuality=1", "--set", "ImageScale=0.5", PLUGIN_BUNDLE, in, out});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Wrote 1 frame to " + out + " in ", 0), 0u) << result.out;
  const ZemHostImage written = readImage(out);
  // The output must keep the input's size although ImageScale is 0.5. The pixels themselves are
  // not judged here.
  EXPECT_EQ(written.width, 64u);
  EXPECT_EQ(written.height, 48u);

  // "Blur" is the beginning of two real names, so this also shows that a name must match in full.
  const ChildResult unknown = host({"--set", "Blur=0.2", PLUGIN_BUNDLE, in, out});
  EXPECT_EQ(unknown.exitStatus, 1);
  EXPECT_NE(unknown.err.find("the plug-in has no parameter named 'Blur'"), std::string::npos) << unknown.err;
}

TEST_F(HostProgram, FailsToInitialiseTheEffectWithoutItsComposition) {
  const fs::path bundle = folder / "Lonely.bundle";
  // Works on a copy, because removing the composition from the built bundle would break the other
  // tests that load it.
  fs::copy(PLUGIN_BUNDLE, bundle, fs::copy_options::recursive);
  const fs::path composition = bundle / "Contents/MacOS/ffglplugin-composition";
  fs::remove(composition);
  const std::string in = image("in.png", 8, 8), out = (folder / "out.png").string();
  const ChildResult result = host({bundle.string(), in, out});
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exitStatus, 1);
  // The message gives the path with symbolic links resolved, hence canonical. The text is searched
  // for, not expected at the start, since the host adds its own line to the same stream.
  EXPECT_NE(result.err.find("Error: The composition executable '" + fs::canonical(bundle).string() +
                            "/Contents/MacOS/ffglplugin-composition' couldn't be started: No such file or directory"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(std::string(HOST_PROGRAM) + ": the plug-in failed to initialise\n"), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(HostProgram, AsArenaMirrorsTheImagesOnTheirWayInAndOut) {
  // Arena keeps its images top row first: its frame is this host's mirrored.
  const fs::path arena = folder / "Arena 7.app/Contents/MacOS/Arena";
  // The same program is copied to a path that looks like Arena's, so the executable's location is
  // what sets the two runs apart.
  fs::create_directories(arena.parent_path());
  fs::copy_file(HOST_PROGRAM, arena);
  const std::string in = image("in.png", 48, 32, 5), out = (folder / "out.png").string();
  const std::string arenaIn = (folder / "arena-in.png").string(), arenaOut = (folder / "arena-out.png").string();
  // If the plug-in mirrors on the way in, it sees the same picture as in the ordinary run;
  // mirroring again on the way out must then give that run's output, mirrored.
  ZemHostPng_write(arenaIn, mirrored(readImage(in)));

  ASSERT_EQ(host({PLUGIN_BUNDLE, in, out}).exitStatus, 0);
  // Calls runChild directly, because host() would put the ordinary program's path first.
  const ChildResult result = runChild({arena.string(), PLUGIN_BUNDLE, arenaIn, arenaOut}, {}, kLimit);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(readImage(arenaOut) == mirrored(readImage(out)));
}

}  // namespace
