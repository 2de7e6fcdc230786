// The composition executable as a whole, run as a child process: its command
// line, its licence texts, its start and the ways it stops. The scenario
// program is the same executable with what StartupScenario.cc adds.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string usage =
    std::string("Usage: ") + ZEM_COMPOSITION_PROGRAM +
    " [options]\nOptions:\n"
    "  --help                                   Display this information.\n"
    "  --zem-licenses                           Display license information.\n";
const std::string licenseHeader = "This composition may include software licensed under the following terms:\n\n";
const std::string noLicenses = "(No license information found.)\n";
const char *const killWarning =
    "Warning: Waited 1 seconds for the composition to cleanly shut down, but it's still running. Now I'm "
    "force-quitting it.";

// What a composition that runs and stops in order prints after its set-up.
const std::string afterSetup =
    "zemInstanceInit other\nzemInstanceTriggerStart other\n"
    "zemInstanceTriggerStop other\nzemInstanceFini other\nzemCleanup other\n";
const std::string orderlyRun = "zemSetup main\n" + afterSetup;

// One NAME=value entry; several features share the string, separated by commas, as in
// "own-stop,check-main-thread".
std::string scenario(const std::string &features) { return "ZEM_TEST_SCENARIO=" + features; }

// Both orders of the two options are tried because --help has to win wherever it stands; the exact
// comparison shows that no licence text follows.
TEST(Startup, HelpPrintsOnlyTheUsageWhateverElseIsAsked) {
  const std::vector<std::string> lines[] = {{"--help"}, {"--help", "--zem-licenses"}, {"--zem-licenses", "--help"}};
  for (const auto &options : lines) {
    std::vector<std::string> argv = {ZEM_COMPOSITION_PROGRAM};
    argv.insert(argv.end(), options.begin(), options.end());
    const ChildResult result = runChild(argv, {}, 10s);
    const std::string line = testing::PrintToString(options);
    EXPECT_TRUE(result.exited) << line;
    EXPECT_EQ(result.exitStatus, 0) << line;
    EXPECT_EQ(result.out, usage) << line;
    EXPECT_EQ(result.err, "") << line;
  }
}

TEST(Startup, PrintsTheLicenceTextsInstalledInTheBundle) {
  const ChildResult result = runChild({ZEM_COMPOSITION_PROGRAM, "--zem-licenses"}, {}, 10s);
  EXPECT_EQ(result.exitStatus, 0);
  // With position 0, rfind can match only at the very start, which makes this a test for a prefix;
  // a find would also accept the header further down.
  EXPECT_EQ(result.out.rfind(licenseHeader, 0), 0u);
  for (const char *package : {"libjson-c5", "libzmq5", "libicu72", "libxml2", "libstdc++6"})
    EXPECT_NE(result.out.find(std::string("=== ") + package + " ==="), std::string::npos) << package;
  EXPECT_NE(result.out.find("Copyright"), std::string::npos);
  EXPECT_EQ(result.out.find(noLicenses), std::string::npos);
}

// A copy of the program in a bundle tree of the test's own, with a licence
// folder that holds what the case puts there.
class CopiedBundle {
 public:
  // The process id and the case's name keep the trees of test processes running side by side
  // apart. program and licenses are built from root, which works because root is declared first.
  explicit CopiedBundle(const std::string &name)
      : root(fs::path(testing::TempDir()) / ("bundle-" + std::to_string(getpid()) + "-" + name)),
        program(root / "Contents" / "MacOS" / "ffglplugin-composition"),
        licenses(root / "Contents" / "Frameworks" / "Zem.framework" / "Versions" / "1.3.0" / "Documentation" /
                 "Licenses") {
    // Clears what an earlier process with the same id may have left, which would otherwise turn up
    // in the licence listing.
    fs::remove_all(root);
    fs::create_directories(program.parent_path());
    fs::create_directories(licenses);
    std::error_code linkFailed;
    // The overload with an error code doesn't throw when linking fails, as it does across file
    // systems; the copy below then takes its place. A symbolic link wouldn't do for a program that
    // resolves its own path, since that would lead out of this tree.
    fs::create_hard_link(ZEM_COMPOSITION_PROGRAM, program, linkFailed);
    if (linkFailed) fs::copy_file(ZEM_COMPOSITION_PROGRAM, program);
  }
  ~CopiedBundle() { fs::remove_all(root); }

  const fs::path root, program, licenses;
};

TEST(Startup, PrintsLicenceFilesByteForByteOnAPipe) {
  CopiedBundle bundle("licenses");
  // The first text lacks a final newline and the second has 2501 bytes, so added line ends or a
  // cut-off long text would be noticed.
  const std::string first = "First licence\nwith two lines", other = std::string(2500, 'x') + "\n";
  std::ofstream(bundle.licenses / "first") << first;
  std::ofstream(bundle.licenses / "other") << other;
  std::ofstream(bundle.licenses / ".hidden") << "never printed";
  // The link's target doesn't exist, so opening it fails: the program must still print the
  // heading, with nothing under it.
  fs::create_symlink(bundle.licenses / "missing", bundle.licenses / "unreadable");

  std::string expected = licenseHeader;
  // The order readdir yields isn't specified, so the expected text is built in the order the
  // folder gives here, and the program has to print in that same order.
  DIR *listing = opendir(bundle.licenses.c_str());
  while (const dirent *entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    const std::string bytes = name == "first" ? first : name == "other" ? other : "";
    expected += "=== " + name + " =====================================================\n\n" + bytes + "\n\n\n";
  }
  closedir(listing);

  const ChildResult result = runChild({bundle.program.string(), "--zem-licenses"}, {}, 10s);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, expected);
}

TEST(Startup, AnEmptyLicenceFolderSaysThatNoneWasFound) {
  CopiedBundle bundle("empty");
  const ChildResult result = runChild({bundle.program.string(), "--zem-licenses"}, {}, 10s);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, licenseHeader + noLicenses);
}

TEST(Startup, AMissingNameStartsNothingAndEndsTheProcessWithAnError) {
  const struct {
    const char *program;
    std::string message;
  } cases[] = {
      {ZEM_PROGRAM_WITHOUT_TRIGGER_STOP,
       "The composition couldn't be started because its zemInstanceTriggerStop() function couldn't be found : "},
      {ZEM_PROGRAM_WITHOUT_IDENTIFIER,
       "The composition couldn't be started because its zemTopLevelCompositionIdentifier variable couldn't be "
       "found : "},
  };
  for (const auto &c : cases) {
    const ChildResult result = runChild({c.program}, {scenario("own-stop")}, 10s);
    EXPECT_TRUE(result.exited) << c.program;
    EXPECT_NE(result.exitStatus, 0) << c.program;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The search is case-sensitive: the messages above begin with a capital "The", so this
    // lower-case text has to come from elsewhere in the output.
    EXPECT_NE(result.err.find("the composition couldn't be started"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "nothing of the composition ran";
  }
}

TEST(Startup, TheCompositionsOwnStopEndsTheProcessCleanly) {
  // Well before the 5 s kill timer of the composition's own stop.
  const ChildResult result = runChild({ZEM_SCENARIO_PROGRAM}, {scenario("own-stop,check-main-thread")}, 4s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "zemSetup main\nZemApp_mainThread is this thread\n" + afterSetup);
  EXPECT_EQ(result.err, "");
}

// The paused composition never gets as far as running, so the init, start, stop and fini lines are
// absent, while set-up and clean-up still come as a pair.
TEST(Startup, APsnArgumentMakesTheStartInitialiseTheAppFirst) {
  const ChildResult result =
      runChild({ZEM_SCENARIO_PROGRAM, "--zem-pause", "-psn_0_4711"}, {scenario("own-stop")}, 4s);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "ZemApp_init\nzemSetup main\nzemCleanup other\n") << "started paused, then stopped";
}

TEST(Startup, AStopSignalStopsTheCompositionCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    ChildProcess child({ZEM_SCENARIO_PROGRAM});
    // Until the program has installed its handler, the signal's default action would kill it and
    // the test would fail at random.
    ASSERT_TRUE(child.waitUntilCatching(signal, 10s)) << signal;
    kill(child.pid(), signal);
    const ChildResult result = child.finish(4s);
    EXPECT_TRUE(result.exited) << signal;
    EXPECT_EQ(result.exitStatus, 0) << signal;
    EXPECT_EQ(result.out, orderlyRun) << signal;
  }
}

TEST(Startup, TheKillTimerEndsAStopThatHangs) {
  ChildProcess child({ZEM_SCENARIO_PROGRAM}, {scenario("runner-stop=1,hang-cleanup")});
  const ChildResult result = child.finish(10s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_NE(result.out.find("zemCleanup other\n"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(killWarning), std::string::npos) << result.err;
}

TEST(Startup, TheKillTimerSparesAProcessThatForbidsItOrIsItsOwnRunner) {
  const std::string program = ZEM_SCENARIO_PROGRAM;
  // Both children are started before any waiting, so that one sleep serves both. For the second,
  // sh -c takes the argument after the command as $0, so exec runs program without its path being
  // pasted into the command text.
  ChildProcess guarded({program}, {scenario("runner-stop=1,hang-cleanup,disable-termination")});
  // The shell's process id is the program's once it has replaced the shell.
  ChildProcess ownRunner({"/bin/sh", "-c", "exec \"$0\" --zem-runner-pid=$$", program},
                         {scenario("runner-stop=1,hang-cleanup")});
  // The sleep may start only once both stops hang; begun earlier, it could be over before a timer
  // was due.
  ASSERT_TRUE(guarded.waitForOutput("zemCleanup", 10s));
  ASSERT_TRUE(ownRunner.waitForOutput("zemCleanup", 10s));
  std::this_thread::sleep_for(2s);  // a kill timer of 1 s would have ended them
  EXPECT_TRUE(guarded.isRunning());
  EXPECT_TRUE(ownRunner.isRunning());
  // Both hang for good, so finish gets no time to wait for an end of their own.
  EXPECT_EQ(guarded.finish(0s).err.find("Warning: Waited"), std::string::npos);
  EXPECT_EQ(ownRunner.finish(0s).err.find("Warning: Waited"), std::string::npos);
}

}  // namespace
