/*
 * Checks upper, lower, word and sentence case on UTF-16 text, where the locale changes the mapping
 * and the result may be longer than the input. Rows of one table type feed both tests; the first
 * calls the function that the row names, the second calls toSentenceCase throughout.
 */
#include "platform/text/ZemUnicodeCase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The three functions in the first table share this signature, so a row can hold any of them.
typedef std::optional<std::u16string> (*CaseFunction)(std::u16string_view, const char *);

struct Case {
  // Null in the sentence case rows, which never call through it.
  CaseFunction function;
  const char *locale;
  std::u16string text;
  std::u16string expected;
};

TEST(ZemUnicodeCase, MapsCaseInTheLocale) {
  const Case cases[] = {
      {ZemUnicodeCase::toLower, "en_US", u"\u00C9COLE", u"\u00E9cole"},
      {ZemUnicodeCase::toLower, "tr_TR", u"I\u0130", u"\u0131i"},
      {ZemUnicodeCase::toLower, "en_US", u"I", u"i"},
      {ZemUnicodeCase::toUpper, "tr_TR", u"istanbul", u"\u0130STANBUL"},
      {ZemUnicodeCase::toUpper, "en_US", u"istanbul", u"ISTANBUL"},
      {ZemUnicodeCase::toUpper, "de_DE", u"stra\u00DFe", u"STRASSE"},
      {ZemUnicodeCase::toUpper, "en_US", u"\U00010428", u"\U00010400"},
      {ZemUnicodeCase::toWordCase, "en_US", u"hello world. this is it", u"Hello World. This Is It"},
      {ZemUnicodeCase::toWordCase, "en_US", u"hELLO wORLD", u"Hello World"},
      {ZemUnicodeCase::toWordCase, "tr_TR", u"izmir", u"\u0130zmir"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.function(c.text, c.locale), c.expected) << c.locale;
}

TEST(ZemUnicodeCase, SentenceCaseCapitalisesEachSentenceStart) {
  const Case cases[] = {
      {nullptr, "en_US", u"hello world. this is it", u"Hello world. This is it"},
      {nullptr, "en_US", u"HELLO? YES! no.", u"Hello? Yes! No."},
      // Upper-casing "ß" to "SS" lengthens the copy the sentences are found on.
      {nullptr, "de_DE", u"die stra\u00DFe ist gro\u00DF. das ist gut.", u"Die stra\u00DFe ist gro\u00DF. Das ist gut."},
      {nullptr, "de_DE", u"\u00DF\u00DF\u00DF\u00DF\u00DF\u00DF. a. b.", u"Ss\u00DF\u00DF\u00DF\u00DF\u00DF. A. B."},
      {nullptr, "en_US", u"\U00010428. \U00010428", u"\U00010400. \U00010400"},  // a letter of two units
      {nullptr, "en_US", u"\U0001F600 hi. \U0001F600 ho", u"\U0001F600 hi. \U0001F600 ho"},
      {nullptr, "tr_TR", u"istanbul. izmir", u"\u0130stanbul. \u0130zmir"},
      {nullptr, "en_US", u"", u""},
  };
  for (const Case &c : cases) EXPECT_EQ(ZemUnicodeCase::toSentenceCase(c.text, c.locale), c.expected);
}

}  // namespace
