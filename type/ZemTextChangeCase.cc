// The text type's case styles, in the current locale.

#include <string>

#include "platform/text/ZemLocale.h"
#include "platform/text/ZemUnicodeCase.h"
#include "type/ZemText.h"
#include "type/ZemTextUnicode.h"

namespace {

// Lower case of pure ASCII without the Unicode layer: A-Z alone change, as in
// the C locale, whatever locale the host process may have set.
ZemText lowerAscii(ZemText text) {
  std::string lower(text);
  for (char &byte : lower)
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  return ZemTextUnicode::makeFromBytes(lower, "ZemText_changeCase", "processedString");
}

std::optional<std::u16string> changed(const std::u16string &units, ZemTextCase textCase, const char *locale) {
  switch (textCase) {
    case ZemTextCase_Lower: return ZemUnicodeCase::toLower(units, locale);
    case ZemTextCase_Upper: return ZemUnicodeCase::toUpper(units, locale);
    case ZemTextCase_Word: return ZemUnicodeCase::toWordCase(units, locale);
    case ZemTextCase_Sentence: return ZemUnicodeCase::toSentenceCase(units, locale);
  }
  return units;
}

}  // namespace

ZemText ZemText_changeCase(ZemText text, ZemTextCase textCase) noexcept {
  if (!text) return nullptr;
  if (textCase == ZemTextCase_Lower && ZemText_isASCII7(text)) return lowerAscii(text);
  const std::optional<std::u16string> units = ZemTextUnicode::unitsOf(text);
  // Without a Unicode form, or should the Unicode layer fail, the text stays as it was.
  if (!units) return ZemTextUnicode::makeFromBytes(text, __func__);
  const std::string locale = ZemLocale::currentIdentifier();
  const std::optional<std::u16string> result = changed(*units, textCase, locale.c_str());
  return ZemTextUnicode::makeFromUnits(result.value_or(*units), __func__);
}
