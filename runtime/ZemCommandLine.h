#pragma once

// The command line of the composition executable: long options only, read
// with getopt_long.
//
//   --help                          print the usage text (before the licences)
//   --zem-licenses                  print the licence texts
//   --zem-control=ADDRESS           ZeroMQ address of the control socket
//   --zem-telemetry=ADDRESS         ZeroMQ address of the telemetry socket
//   --zem-pause                     start paused
//   --zem-loader=ANY                accepted and ignored
//   --zem-runner-pipe=DESCRIPTOR    read end of the runner's pipe
//   --zem-runner-pid=PID            the runner's process id
//   --zem-continue-if-runner-dies   do not watch the runner's pipe
//
// An argument may follow as the next word or after "="; an unambiguous
// abbreviation of a name is accepted; a repeated option replaces the earlier
// value. Arguments beginning "-psn_" are dropped wherever they stand.

#include <stdio.h>
#include <sys/types.h>

#include <optional>
#include <string>

struct ZemCommandLineOptions {
  std::optional<std::string> controlAddress;
  std::optional<std::string> telemetryAddress;
  bool isPaused = false;
  int runnerPipe = -1;
  pid_t runnerPid = 0;
  bool continueIfRunnerDies = false;
  bool help = false;
  bool licenses = false;
  bool hadPsnArgument = false;  // an argument beginning "-psn_" was dropped
};

// Parses argv (argc words; argv itself is left as it was). Unknown options,
// missing arguments and arguments given to options without one are reported
// on standard error by getopt_long and skipped; a pipe descriptor or process
// id that is not a whole non-negative number is reported there too, and the
// option keeps its default. Diagnostics name argv[0], or programName when
// argv[0] is missing or was dropped. Not thread-safe (getopt's state is
// global).
ZemCommandLineOptions zemParseCommandLine(int argc, char *const argv[], const char *programName);

// Prints the usage text to out, naming programPath.
void zemPrintUsage(FILE *out, const char *programPath);
