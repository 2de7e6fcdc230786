#include "runtime/ZemCommandLine.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// The options as one line, so that a failing case shows every field.
std::string describe(const ZemCommandLineOptions &options) {
  return "control=" + options.controlAddress.value_or("-") + " telemetry=" + options.telemetryAddress.value_or("-") +
         " paused=" + std::to_string(options.isPaused) + " pipe=" + std::to_string(options.runnerPipe) +
         " pid=" + std::to_string(options.runnerPid) + " continue=" + std::to_string(options.continueIfRunnerDies) +
         " help=" + std::to_string(options.help) + " licenses=" + std::to_string(options.licenses) +
         " psn=" + std::to_string(options.hadPsnArgument);
}

const std::string defaults =
    "control=- telemetry=- paused=0 pipe=-1 pid=0 continue=0 help=0 licenses=0 psn=0";

struct Case {
  std::vector<std::string> words;  // after the program's name
  std::string options;
  std::string diagnostic;  // a text that standard error holds, or "" for nothing
};

const Case cases[] = {
    {{}, defaults, ""},
    {{"--zem-control=ipc:///a", "--zem-control", "ipc:///b"},
     "control=ipc:///b telemetry=- paused=0 pipe=-1 pid=0 continue=0 help=0 licenses=0 psn=0", ""},
    {{"--zem-telemetry", "ipc:///t"},
     "control=- telemetry=ipc:///t paused=0 pipe=-1 pid=0 continue=0 help=0 licenses=0 psn=0", ""},
    // Abbreviations, as long as they name one option.
    {{"--zem-pa", "--he", "--zem-lic", "--zem-conti", "--zem-co=x"},
     "control=- telemetry=- paused=1 pipe=-1 pid=0 continue=1 help=1 licenses=1 psn=0", "ambiguous"},
    // glibc takes the first of several matches that take the same kind of argument.
    {{"--zem-runner-pi=5"}, "control=- telemetry=- paused=0 pipe=5 pid=0 continue=0 help=0 licenses=0 psn=0", ""},
    {{"--zem-runner-pipe=7", "--zem-runner-pid", "4242"},
     "control=- telemetry=- paused=0 pipe=7 pid=4242 continue=0 help=0 licenses=0 psn=0", ""},
    // A trailing option without its value is reported and keeps its default.
    {{"--zem-runner-pipe"}, defaults, "requires an argument"},
    {{"--zem-loader"}, defaults, "requires an argument"},
    {{"--zem-loader", "anything", "--zem-pause"},
     "control=- telemetry=- paused=1 pipe=-1 pid=0 continue=0 help=0 licenses=0 psn=0", ""},
    // Values that are not whole non-negative numbers are refused.
    {{"--zem-runner-pipe=abc"}, defaults, "'--zem-runner-pipe' needs a whole non-negative number, not 'abc'"},
    {{"--zem-runner-pipe=12x"}, defaults, "not '12x'"},
    {{"--zem-runner-pipe=-3"}, defaults, "not '-3'"},
    {{"--zem-runner-pipe="}, defaults, "not ''"},
    {{"--zem-runner-pipe= 4"}, defaults, "not ' 4'"},
    {{"--zem-runner-pipe=99999999999"}, defaults, "not '99999999999'"},
    {{"--zem-runner-pid=x1"}, defaults, "'--zem-runner-pid' needs a whole non-negative number"},
    {{"--zem-runner-pipe=3", "--zem-runner-pipe=bad"},
     "control=- telemetry=- paused=0 pipe=3 pid=0 continue=0 help=0 licenses=0 psn=0", "not 'bad'"},
    // Unknown options, and values for options that take none, are reported and skipped.
    {{"--bogus", "--zem-pause=yes", "--help"},
     "control=- telemetry=- paused=0 pipe=-1 pid=0 continue=0 help=1 licenses=0 psn=0", "unrecognized option"},
    {{"stray", "--zem-pause"}, "control=- telemetry=- paused=1 pipe=-1 pid=0 continue=0 help=0 licenses=0 psn=0", ""},
    // "-psn_" arguments are dropped wherever they stand.
    {{"-psn_0_1", "--zem-pause", "-psn_0_2", "--zem-runner-pipe", "-psn_0_3", "9"},
     "control=- telemetry=- paused=1 pipe=9 pid=0 continue=0 help=0 licenses=0 psn=1", ""},
};

std::vector<char *> argumentVector(std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

TEST(CommandLine, ParsesEachCaseAsTheTableSays) {
  for (const Case &c : cases) {
    std::vector<std::string> words = {"/bundle/ffglplugin-composition"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char *> argv = argumentVector(words);
    const std::vector<char *> before = argv;

    testing::internal::CaptureStderr();
    const ZemCommandLineOptions options =
        zemParseCommandLine(static_cast<int>(words.size()), argv.data(), "/proc/self/exe's path");
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    const std::string line = testing::PrintToString(c.words);
    EXPECT_EQ(describe(options), c.options) << line;
    if (c.diagnostic.empty())
      EXPECT_EQ(diagnostics, "") << line;
    else
      EXPECT_NE(diagnostics.find(c.diagnostic), std::string::npos) << line << ": " << diagnostics;
    EXPECT_EQ(argv, before) << "the caller's vector is left as it was: " << line;
  }
}

// getopt_long takes the first word for the program's name; when that word is
// dropped or missing, a name stands in, so that the first option still counts.
TEST(CommandLine, KeepsAProgramNameWhenTheFirstWordIsDroppedOrMissing) {
  std::vector<std::string> words = {"-psn_0_42", "--zem-pause", "--bogus"};
  std::vector<char *> argv = argumentVector(words);
  testing::internal::CaptureStderr();
  const ZemCommandLineOptions options = zemParseCommandLine(3, argv.data(), "standing-in");
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_EQ(describe(options), "control=- telemetry=- paused=1 pipe=-1 pid=0 continue=0 help=0 licenses=0 psn=1");
  EXPECT_EQ(diagnostics.rfind("standing-in: ", 0), 0u) << diagnostics;

  char *nothing[] = {nullptr};
  EXPECT_EQ(describe(zemParseCommandLine(0, nothing, "standing-in")), defaults);
}

TEST(CommandLine, UsageTextNamesTheProgram) {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  zemPrintUsage(out, "./ffglplugin-composition");
  fclose(out);
  EXPECT_STREQ(text,
               "Usage: ./ffglplugin-composition [options]\nOptions:\n"
               "  --help                                   Display this information.\n"
               "  --zem-licenses                           Display license information.\n");
  free(text);
}

}  // namespace
