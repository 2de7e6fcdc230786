#include "runtime/ZemCommandLine.h"

#include <getopt.h>
#include <limits.h>
#include <string.h>

#include <vector>

namespace {

enum Option {
  Help,
  Control,
  Telemetry,
  Pause,
  Loader,
  RunnerPipe,
  ContinueIfRunnerDies,
  Licenses,
  RunnerPid,
};

// In the order of Option. No option stores a flag; each returns 0, and the
// index getopt_long gives says which one it was.
const option longOptions[] = {
    {"help", no_argument, nullptr, 0},
    {"zem-control", required_argument, nullptr, 0},
    {"zem-telemetry", required_argument, nullptr, 0},
    {"zem-pause", no_argument, nullptr, 0},
    {"zem-loader", required_argument, nullptr, 0},
    {"zem-runner-pipe", required_argument, nullptr, 0},
    {"zem-continue-if-runner-dies", no_argument, nullptr, 0},
    {"zem-licenses", no_argument, nullptr, 0},
    {"zem-runner-pid", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

bool isPsnArgument(const char *argument) { return strncmp(argument, "-psn_", 5) == 0; }

// text as a number of decimal digits only, at most INT_MAX; false otherwise,
// reported on standard error.
bool readWholeNonNegative(const char *programName, const char *optionName, const char *text, int &number) {
  long long value = 0;
  const char *digit = text;
  for (; *digit >= '0' && *digit <= '9' && value <= INT_MAX; ++digit) value = value * 10 + (*digit - '0');
  if (digit == text || *digit || value > INT_MAX) {
    fprintf(stderr, "%s: option '--%s' needs a whole non-negative number, not '%s'; ignored\n", programName,
            optionName, text);
    return false;
  }
  number = static_cast<int>(value);
  return true;
}

}  // namespace

ZemCommandLineOptions zemParseCommandLine(int argc, char *const argv[], const char *programName) {
  ZemCommandLineOptions options;

  // getopt_long takes the first word for the program's name: keep one there
  // even when the real one is missing or dropped.
  std::vector<char *> words;
  const bool hasProgramName = argc > 0 && argv[0] && !isPsnArgument(argv[0]);
  words.push_back(const_cast<char *>(hasProgramName ? argv[0] : programName));
  for (int i = 0; i < argc; ++i) {
    if (argv[i] && isPsnArgument(argv[i]))
      options.hadPsnArgument = true;
    else if (i > 0 && argv[i])
      words.push_back(argv[i]);
  }
  const int wordCount = static_cast<int>(words.size());
  words.push_back(nullptr);

  optind = 0;  // start afresh: the parser keeps its state between calls
  opterr = 1;
  int index = -1;
  int result;
  while ((result = getopt_long(wordCount, words.data(), "", longOptions, &index)) != -1) {
    if (result == '?') continue;  // getopt_long has said why
    switch (static_cast<Option>(index)) {
      case Help:
        options.help = true;
        break;
      case Control:
        options.controlAddress = optarg;
        break;
      case Telemetry:
        options.telemetryAddress = optarg;
        break;
      case Pause:
        options.isPaused = true;
        break;
      case Loader:
        break;
      case RunnerPipe:
        readWholeNonNegative(words[0], longOptions[index].name, optarg, options.runnerPipe);
        break;
      case ContinueIfRunnerDies:
        options.continueIfRunnerDies = true;
        break;
      case Licenses:
        options.licenses = true;
        break;
      case RunnerPid: {
        int pid;
        if (readWholeNonNegative(words[0], longOptions[index].name, optarg, pid)) options.runnerPid = pid;
        break;
      }
    }
  }
  return options;
}

void zemPrintUsage(FILE *out, const char *programPath) {
  fprintf(out,
          "Usage: %s [options]\nOptions:\n"
          "  --help                                   Display this information.\n"
          "  --zem-licenses                           Display license information.\n",
          programPath);
}
