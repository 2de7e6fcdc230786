/*
 * Runs one table of texts through the case change, each row under its own locale. The locale is
 * set as the current one before the call, so a row depends on no earlier row. The results are
 * compared byte for byte, and the argument must never be handed back as the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/ZemLocale.h"
#include "tests/type/TextTesting.h"
#include "type/ZemText.h"

namespace {

using TextTesting::Argument;
using TextTesting::taken;
using TextTest = TextTesting::TextTest;

struct CaseCase {
  const char *locale;
  std::string text;
  ZemTextCase textCase;
  std::string expected;
};

TEST_F(TextTest, ChangesCaseInTheCurrentLocale) {
  // Turkish capitals show that the ASCII shortcut is for lowering alone: istanbul still gains a
  // dotted capital. Word and sentence case also lower the remaining letters. In the German
  // sentence row, das starts at character 21 of the text but at 23 of an upper-cased copy, as each
  // ß became SS, so a position found in the copy cannot be used on the text unadjusted.
  const CaseCase cases[] = {
      {"en_US.UTF-8", "HeLLo WORLD 42", ZemTextCase_Lower, "hello world 42"},
      // Pure ASCII lowers A-Z alone, even where the locale would lower I to
      // a dotless i.
      {"tr_TR.UTF-8", "ISTANBUL", ZemTextCase_Lower, "istanbul"},
      {"tr_TR.UTF-8", "\xC4\xB0STANBUL", ZemTextCase_Lower, "istanbul"},   // İ
      {"tr_TR.UTF-8", "\xC3\x87" "I", ZemTextCase_Lower, "\xC3\xA7\xC4\xB1"},  // Ç and I: ç, dotless ı
      {"tr_TR.UTF-8", "istanbul", ZemTextCase_Upper, "\xC4\xB0STANBUL"},
      {"en_US.UTF-8", "istanbul", ZemTextCase_Upper, "ISTANBUL"},
      {"en_US.UTF-8", "\xC3\x89" "COLE", ZemTextCase_Lower, "\xC3\xA9" "cole"},
      {"de_DE.UTF-8", "stra\xC3\x9F" "e", ZemTextCase_Upper, "STRASSE"},
      {"en_US.UTF-8", "hello world. this is it", ZemTextCase_Word, "Hello World. This Is It"},
      {"en_US.UTF-8", "hELLO \xC3\xA9T\xC3\xA9", ZemTextCase_Word, "Hello \xC3\x89t\xC3\xA9"},
      {"en_US.UTF-8", "hello world. this is it", ZemTextCase_Sentence, "Hello world. This is it"},
      {"en_US.UTF-8", "HELLO? YES! no.", ZemTextCase_Sentence, "Hello? Yes! No."},
      // Upper-casing ß lengthens the copy in which the sentences are found.
      {"de_DE.UTF-8", "die stra\xC3\x9F" "e ist gro\xC3\x9F. das ist gut.", ZemTextCase_Sentence,
       "Die stra\xC3\x9F" "e ist gro\xC3\x9F. Das ist gut."},
      {"en_US.UTF-8", "aBc", static_cast<ZemTextCase>(7), "aBc"},
      {"en_US.UTF-8", "", ZemTextCase_Upper, ""},
      {"en_US.UTF-8", "\xFF" "AB", ZemTextCase_Upper, "\xFF" "AB"},  // no Unicode form: unchanged
  };
  for (const CaseCase &c : cases) {
    ZemLocale::setCurrentNameForTesting(c.locale);
    const Argument text(c.text);
    ZemText result = ZemText_changeCase(text, c.textCase);
    EXPECT_NE(result, static_cast<ZemText>(text)) << "always a new text";
    EXPECT_EQ(taken(result), c.expected) << c.locale << " " << c.text << " " << c.textCase;
  }
  // Null is the one input that yields no new text.
  EXPECT_EQ(ZemText_changeCase(nullptr, ZemTextCase_Upper), nullptr);
}

}  // namespace
