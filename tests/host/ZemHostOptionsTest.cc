/*
 * Checks the host's command line parser and usage text as plain functions, with no plug-in, image
 * or OpenGL context. Two tables of argument lists drive the parser: one gives the options that
 * must come back, the other the exact text of the std::invalid_argument that a bad list throws.
 * The usage text is built from a program name and then searched for the command forms and option
 * names. The tests share no state, so their order does not matter.
 */
#include "host/ZemHostOptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Action = ZemHostOptions::Action;

TEST(HostOptions, ReadTheCommandForms) {
  const struct {
    std::vector<std::string> arguments;
    Action action;
    std::string plugin, input, output;
    // Settings keep their command line order, even when they stand on both sides of the positional
    // arguments. Each splits at its first '=': Caption=a=b gives the name Caption and the value
    // a=b, and Mirror= gives an empty value.
    std::vector<std::pair<std::string, std::string>> settings;
    // Without --fps the parser must give 30. A double holds 25, 0.5 and 30 exactly, so the
    // comparison below needs no tolerance.
    double framesPerSecond;
    bool quiet;
  } cases[] = {
      {{"p.bundle", "in.png", "out.png"}, Action::process, "p.bundle", "in.png", "out.png", {}, 30, false},
      {{"--list", "p.bundle"}, Action::list, "p.bundle", "", "", {}, 30, false},
      {{"p.bundle", "--list"}, Action::list, "p.bundle", "", "", {}, 30, false},
      {{"--help"}, Action::help, "", "", "", {}, 30, false},
      {{"-h", "anything", "--bogus"}, Action::help, "", "", "", {}, 30, false},
      {{"--set", "Fade=0.5", "--set=Caption=a=b", "p", "i", "o", "--set", "Mirror="},
       Action::process, "p", "i", "o", {{"Fade", "0.5"}, {"Caption", "a=b"}, {"Mirror", ""}}, 30, false},
      {{"--fps", "25", "--quiet", "p", "i", "o"}, Action::process, "p", "i", "o", {}, 25, true},
      {{"p", "--fps=0.5", "i", "o"}, Action::process, "p", "i", "o", {}, 0.5, false},
      {{"--", "-odd", "-", "--set"}, Action::process, "-odd", "-", "--set", {}, 30, false},
  };
  for (const auto &c : cases) {
    const std::string what = ::testing::PrintToString(c.arguments);
    const ZemHostOptions options = ZemHostOptions_parse(c.arguments);
    EXPECT_EQ(options.action, c.action) << what;
    // Help wins over what follows it: -h with --bogus behind it must not throw. The other fields
    // are not compared for help.
    if (c.action == Action::help) continue;
    EXPECT_EQ(options.plugin, c.plugin) << what;
    EXPECT_EQ(options.input, c.input) << what;
    EXPECT_EQ(options.output, c.output) << what;
    // Ends the test on a mismatch, because the loop below indexes the parsed settings by the
    // expected count.
    ASSERT_EQ(options.settings.size(), c.settings.size()) << what;
    for (size_t i = 0; i < c.settings.size(); ++i) {
      EXPECT_EQ(options.settings[i].name, c.settings[i].first) << what;
      EXPECT_EQ(options.settings[i].value, c.settings[i].second) << what;
    }
    EXPECT_EQ(options.framesPerSecond, c.framesPerSecond) << what;
    EXPECT_EQ(options.quiet, c.quiet) << what;
  }
}

TEST(HostOptions, RefuseWhatDoesNotFitTheUsageWithOneLine) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "expected PLUGIN INPUT OUTPUT, got 0 arguments"},
      {{"p", "i"}, "expected PLUGIN INPUT OUTPUT, got 2 arguments"},
      {{"p", "i", "o", "extra"}, "expected PLUGIN INPUT OUTPUT, got 4 arguments"},
      {{"--list"}, "--list takes one PLUGIN"},
      {{"--list", "p", "i"}, "--list takes one PLUGIN"},
      {{"--bogus", "p", "i", "o"}, "unknown option '--bogus'"},
      {{"--settings=x", "p", "i", "o"}, "unknown option '--settings=x'"},
      {{"-x", "p", "i", "o"}, "unknown option '-x'"},
      {{"p", "i", "o", "--set"}, "option --set needs a value"},
      {{"--set", "Fade", "p", "i", "o"}, "--set needs NAME=VALUE, not 'Fade'"},
      {{"--set", "=1", "p", "i", "o"}, "--set needs NAME=VALUE, not '=1'"},
      {{"--fps", "0", "p", "i", "o"}, "--fps needs a positive number of frames per second, not '0'"},
      {{"--fps=-5", "p", "i", "o"}, "--fps needs a positive number of frames per second, not '-5'"},
      {{"--fps", "30x", "p", "i", "o"}, "--fps needs a positive number of frames per second, not '30x'"},
      {{"--fps", "inf", "p", "i", "o"}, "--fps needs a positive number of frames per second, not 'inf'"},
      {{"--fps", "", "p", "i", "o"}, "--fps needs a positive number of frames per second, not ''"},
  };
  for (const auto &c : cases) {
    try {
      ZemHostOptions_parse(c.arguments);
      // Reached when the parser returns instead of throwing; the loop still goes on to the next
      // row.
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.arguments);
    } catch (const std::invalid_argument &error) {
      // The std::string on the right makes this compare the text, not two addresses.
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(HostOptions, UsageNamesTheProgramInEachForm) {
  const std::string usage = ZemHostOptions_usage("ffglhost");
  // With position 0, rfind can match at the very start alone, so a result of 0 means the text
  // begins with both forms.
  EXPECT_EQ(usage.rfind("Usage: ffglhost [options] PLUGIN INPUT OUTPUT\n       ffglhost --list PLUGIN\n", 0), 0u);
  for (const char *option : {"--list", "--set NAME=VALUE", "--fps RATE", "--quiet", "--help"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  EXPECT_EQ(usage.find("%1"), std::string::npos);
}

}  // namespace
