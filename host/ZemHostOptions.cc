/*
 * Turns the command line into a ZemHostOptions and fills in the usage text. The parser walks the
 * arguments once, sorting them into options, which act on the result at once, and operands, which
 * are collected and counted only at the end because their number depends on whether --list was
 * seen. Option values may be attached with "=" or follow as the next argument, and the helper that
 * fetches them moves the parser's index forward. Anything that does not fit leaves as
 * std::invalid_argument, so a caller gets either a complete result or none.
 */
#include "host/ZemHostOptions.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

const char *const kUsage =
    "Usage: %1 [options] PLUGIN INPUT OUTPUT\n"
    "       %1 --list PLUGIN\n"
    "\n"
    "Runs an FFGL plug-in on PNG images the way an FFGL host runs it on video, and\n"
    "writes what it draws as PNG images.\n"
    "\n"
    "  PLUGIN  the plug-in's bundle folder (such as ffglplugin.bundle), or the plug-in\n"
    "          file in the bundle's Contents/MacOS folder\n"
    "  INPUT   a PNG image, or a folder of numbered PNG images (frame1.png,\n"
    "          frame2.png, ...) processed as frames in the order of their numbers\n"
    "  OUTPUT  the PNG image to write, or for a folder of images the folder to write\n"
    "          the results to, each under the name of its input\n"
    "\n"
    "Options:\n"
    "  --list              list the plug-in's parameters with their types and\n"
    "                      defaults, and its inputs, then stop\n"
    "  --set NAME=VALUE    set the parameter NAME before the first frame: a number\n"
    "                      (0 to 1 for most types, as --list shows the defaults),\n"
    "                      true or false for a boolean, any text for a text\n"
    "                      parameter; may be given more than once\n"
    "  --fps RATE          frames per second of the input (default 30): frame n is\n"
    "                      given the time n / RATE seconds\n"
    "  --quiet             print no progress line and no summary\n"
    "  --help              print this text\n";

// True for "--name" and "--name=...".
bool isOption(const std::string &argument, const std::string &option) {
  // The character after the name decides: "--set=a=1" matches "--set", but "--settle" has a "t"
  // there and does not.
  return argument.rfind(option, 0) == 0 && (argument.size() == option.size() || argument[option.size()] == '=');
}

// The value of option name: the rest of "--name=value", or the next argument.
std::string valueOf(const std::string &name, const std::string &argument, const std::vector<std::string> &arguments,
                    size_t &index) {
  // Only the first "=" separates, so "--set=gain=0.5" yields "gain=0.5". An argument without one
  // takes the next argument whatever it looks like, even one that starts with a dash; index is the
  // parser's own loop counter, so the value is not read again as an operand.
  const size_t equals = argument.find('=');
  if (equals != std::string::npos) return argument.substr(equals + 1);
  if (index + 1 >= arguments.size()) throw std::invalid_argument("option --" + name + " needs a value");
  return arguments[++index];
}

double framesPerSecond(const std::string &text) {
  double rate = 0;
  // from_chars ignores the locale, so the decimal sign is always a point, and it stops at the
  // first character that does not belong. Comparing end with the end of the text therefore refuses
  // "30fps", and an empty text fails with an error. It also accepts "inf" and "nan", which is why
  // isfinite is needed: a NaN would pass the test rate <= 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(rate) || rate <= 0)
    throw std::invalid_argument("--fps needs a positive number of frames per second, not '" + text + "'");
  return rate;
}

}  // namespace

// When an option is repeated, --fps keeps the last value while --set collects them all in order.
ZemHostOptions ZemHostOptions_parse(const std::vector<std::string> &arguments) {
  ZemHostOptions options;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    // A lone "-" and an empty argument count as operands. After "--" so does everything else,
    // which lets a file name start with a dash.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      options.action = ZemHostOptions::Action::help;
      // Returns before the operands are counted, so --help works without them; a bad option placed
      // before it still throws.
      return options;
    } else if (argument == "--list") {
      options.action = ZemHostOptions::Action::list;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else if (isOption(argument, "--set")) {
      const std::string setting = valueOf("set", argument, arguments, i);
      const size_t equals = setting.find('=');
      // The name must not be empty, but the value may be: "title=" sets an empty text. The split
      // is at the first "=", so "title=a=b" gives the value "a=b".
      if (equals == std::string::npos || equals == 0)
        throw std::invalid_argument("--set needs NAME=VALUE, not '" + setting + "'");
      options.settings.push_back({setting.substr(0, equals), setting.substr(equals + 1)});
    } else if (isOption(argument, "--fps")) {
      options.framesPerSecond = framesPerSecond(valueOf("fps", argument, arguments, i));
    } else {
      throw std::invalid_argument("unknown option '" + argument + "'");
    }
  }
  const size_t wanted = options.action == ZemHostOptions::Action::list ? 1 : 3;
  if (operands.size() != wanted) {
    throw std::invalid_argument(options.action == ZemHostOptions::Action::list
                                    ? "--list takes one PLUGIN"
                                    : "expected PLUGIN INPUT OUTPUT, got " + std::to_string(operands.size()) +
                                          (operands.size() == 1 ? " argument" : " arguments"));
  }
  // The count was checked above, so these indexes exist; with --list, input and output stay empty.
  options.plugin = operands[0];
  if (wanted == 3) {
    options.input = operands[1];
    options.output = operands[2];
  }
  return options;
}

std::string ZemHostOptions_usage(const std::string &program) {
  std::string usage = kUsage;
  // The search resumes behind the inserted name. A program name that itself contains "%1" would
  // otherwise be found and replaced without end.
  for (size_t at = usage.find("%1"); at != std::string::npos; at = usage.find("%1", at + program.size()))
    usage.replace(at, 2, program);
  return usage;
}
