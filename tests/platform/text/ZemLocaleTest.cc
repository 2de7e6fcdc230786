/*
 * Checks how the current locale name is chosen from the environment and how it is cut down to an
 * identifier. The fixture clears the three variables before each test and restores them
 * afterwards, so neither the developer's own locale nor an earlier test has an influence. A name
 * set through the test hook takes precedence until it is cleared.
 */
#include "platform/text/ZemLocale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

// Listed from strongest to weakest; the table in the first test fills its values in the same
// order.
const char *const localeVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

// Clears the locale variables for a test and puts the old values back after it.
class LocaleEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *variable : localeVariables) {
      const char *value = getenv(variable);
      // Unset and empty are stored differently, so that TearDown can restore either exactly.
      saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(variable);
    }
  }
  void TearDown() override {
    // The hook's name outlives a test that fails halfway, so it is cleared here too.
    ZemLocale::setCurrentNameForTesting(nullptr);
    for (size_t i = 0; i < std::size(localeVariables); ++i) {
      if (saved[i])
        setenv(localeVariables[i], saved[i]->c_str(), 1);
      else
        unsetenv(localeVariables[i]);
    }
  }
  std::vector<std::optional<std::string>> saved;
};

TEST_F(LocaleEnvironment, TheFirstVariableSetNamesTheLocale) {
  struct Case {
    const char *all, *messages, *lang;
    const char *name;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "C"},
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE.UTF-8"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"},
      {"tr_TR.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8"},
      {"", "", "de_DE.UTF-8", "de_DE.UTF-8"},  // empty variables count as unset
  };
  for (const Case &c : cases) {
    const char *values[] = {c.all, c.messages, c.lang};
    for (size_t i = 0; i < std::size(localeVariables); ++i) {
      if (values[i])
        setenv(localeVariables[i], values[i], 1);
      else
        unsetenv(localeVariables[i]);
    }
    EXPECT_EQ(ZemLocale::currentName(), c.name);
  }
}

TEST_F(LocaleEnvironment, IdentifierDropsCodesetAndModifier) {
  // The codeset goes first, so "C.UTF-8" is treated like "C". Names that do not begin with a
  // language, such as "_x" or "../../x", also give en_US_POSIX.
  const std::pair<const char *, const char *> cases[] = {
      {"tr_TR.UTF-8", "tr_TR"}, {"de_DE@euro", "de_DE"}, {"sr_RS.UTF-8@latin", "sr_RS"},
      {"en", "en"},             {"C", "en_US_POSIX"},   {"C.UTF-8", "en_US_POSIX"},
      {"POSIX", "en_US_POSIX"}, {"../../x", "en_US_POSIX"}, {"_x", "en_US_POSIX"},
  };
  for (const auto &[name, identifier] : cases) {
    // SetUp cleared the two stronger variables, so LANG alone decides.
    setenv("LANG", name, 1);
    EXPECT_EQ(ZemLocale::currentIdentifier(), identifier) << name;
  }
}

TEST_F(LocaleEnvironment, TestHookOverridesTheEnvironmentUntilCleared) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  ZemLocale::setCurrentNameForTesting("tr_TR.UTF-8");
  EXPECT_EQ(ZemLocale::currentName(), "tr_TR.UTF-8");
  EXPECT_EQ(ZemLocale::currentIdentifier(), "tr_TR");
  ZemLocale::setCurrentNameForTesting(nullptr);
  EXPECT_EQ(ZemLocale::currentName(), "de_DE.UTF-8");
}

}  // namespace
