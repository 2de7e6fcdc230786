/*
 * Checks the wrapper around the C library's locales: which names it accepts, what it falls back
 * to, and how it formats and parses dates. The locales are generated once for the suite, so
 * results do not depend on those installed on the machine.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/ZemSystemLocale.h"
#include "tests/support/TimeEnvironment.h"

namespace {

class SystemLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { locales = new GeneratedLocales({"de_DE.UTF-8", "en_US.UTF-8"}); }
  static void TearDownTestSuite() { delete locales; }
  // A fatal failure in SetUp keeps the test body from running, so no test works with locales that
  // were not built.
  void SetUp() override { ASSERT_TRUE(locales->ok()) << "localedef could not generate the test locales"; }
  static GeneratedLocales *locales;
};
GeneratedLocales *SystemLocale::locales = nullptr;

TEST(SystemLocaleName, OnlyPlainNamesAreSafe) {
  const std::pair<const char *, bool> cases[] = {
      {"de_DE.UTF-8", true}, {"sr_RS@latin", true}, {"C", true},        {"en-US", true},
      {nullptr, false},      {"", false},           {"/tmp/x", false},  {"../de_DE", false},
      {"de DE", false},      {"de_DE;x", false},    {"de_DE\n", false},
  };
  for (const auto &[name, safe] : cases) EXPECT_EQ(ZemSystemLocale::isSafeName(name), safe) << (name ? name : "null");
}

TEST_F(SystemLocale, NamesFallBackToUtf8AndThenToC) {
  // The path leads to a generated locale that exists, so ending up with "C" shows that the name
  // was refused, not that nothing was found.
  const std::string absolute = locales->path() + "/de_DE.UTF-8";
  const std::pair<const char *, const char *> cases[] = {
      {"de_DE.UTF-8", "de_DE.UTF-8"},
      {"de_DE", "de_DE.UTF-8"},
      {"en_US", "en_US.UTF-8"},
      {"C", "C"},
      {"xx_YY", "C"},
      {"de_DE.ISO-8859-15", "C"},  // has a codeset: no ".UTF-8" is appended
      {"", "C"},
      {nullptr, "C"},
      {absolute.c_str(), "C"},  // a path is never loaded, even where a locale lies
  };
  for (const auto &[name, expected] : cases) {
    const ZemSystemLocale::Locale locale(name);
    // Even unknown or null names give a usable object, because "C" is the last resort.
    ASSERT_TRUE(locale.isValid());
    EXPECT_EQ(locale.name(), expected) << (name ? name : "null");
  }
}

TEST_F(SystemLocale, GivesTheLocaleFormats) {
  struct Case {
    const char *name, *date, *time12, *time24;
  };
  const Case cases[] = {
      {"C", "%m/%d/%y", "%I:%M:%S %p", "%H:%M:%S"}, {"de_DE", "%d.%m.%Y", "", "%T"},  // no 12-hour format here
  };
  for (const Case &c : cases) {
    const ZemSystemLocale::Locale locale(c.name);
    EXPECT_EQ(locale.dateFormat(), c.date) << c.name;
    EXPECT_EQ(locale.time12Format(), c.time12) << c.name;
    EXPECT_EQ(locale.time24Format(), c.time24) << c.name;
  }
}

TEST_F(SystemLocale, FormatsInItsLanguageAndGivesEmptyForNoResult) {
  struct tm march {};
  // tm counts years from 1900 and months from 0, so 116 and 2 mean March 2016. The weekday is
  // filled in by hand because formatting does not derive it from the date.
  march.tm_year = 116;
  march.tm_mon = 2;
  march.tm_mday = 1;
  march.tm_hour = 14;
  march.tm_wday = 2;
  const ZemSystemLocale::Locale german("de_DE"), c("C");
  // "%e" pads a single digit with a space, hence two spaces after the comma.
  EXPECT_EQ(german.format("%A, %e. %B %Y", march), "Dienstag,  1. M\u00e4rz 2016");
  EXPECT_EQ(c.format("%A, %e %B %Y %p", march), "Tuesday,  1 March 2016 PM");
  EXPECT_EQ(german.format("%p", march), "");                       // no AM/PM: the library writes nothing and returns 0
  EXPECT_EQ(c.format(std::string(1024, 'x').c_str(), march), "");  // does not fit
  // 1023 characters are the longest result; one more leaves no room for the terminating NUL and
  // gives an empty string.
  EXPECT_EQ(c.format(std::string(1023, 'x').c_str(), march), std::string(1023, 'x'));
}

TEST_F(SystemLocale, ParsesInItsLanguage) {
  const ZemSystemLocale::Locale german("de_DE");
  struct tm fields {};
  const char *text = "1. M\u00e4rz 2016 rest";
  // The result points into text just behind the part that was matched, so the caller can go on
  // from there.
  const char *end = german.parse(text, "%e. %B %Y", &fields);
  ASSERT_NE(end, nullptr);
  EXPECT_STREQ(end, " rest");
  EXPECT_EQ(fields.tm_mon, 2);
  EXPECT_EQ(fields.tm_year, 116);
  EXPECT_EQ(german.parse("1. Marx 2016", "%e. %B %Y", &fields), nullptr);
}

}  // namespace
