#pragma once

// The host's command line.

#include <string>
#include <vector>

// One --set NAME=VALUE, as written; the value is read by the parameter's type.
struct ZemHostSetting {
  std::string name;
  std::string value;
};

struct ZemHostOptions {
  enum class Action { process, list, help };
  Action action = Action::process;
  std::string plugin;  // bundle folder or plug-in file
  std::string input;   // PNG image or folder of them (process only)
  std::string output;  // PNG image or folder (process only)
  std::vector<ZemHostSetting> settings;  // in the order given
  double framesPerSecond = 30;           // frame i is at time i / framesPerSecond
  bool quiet = false;                    // no progress line and no summary
};

// The options of arguments (argv without the program's name). Throws
// std::invalid_argument with a one-line message for a command line that does
// not fit the usage.
ZemHostOptions ZemHostOptions_parse(const std::vector<std::string> &arguments);

// The usage text (--help), for the program named program.
std::string ZemHostOptions_usage(const std::string &program);
