#pragma once

// Case mapping of UTF-16 text in a locale (an identifier such as "tr_TR", as
// ZemLocale::currentIdentifier() gives it; "" for the root rules). Full case
// mapping: the result may be longer or shorter than the text ("ß" upper-cases
// to "SS"). Pure functions, safe to call from any thread; nullopt when the
// Unicode library fails (for instance on text beyond 2^31 - 1 units).

#include <optional>
#include <string>
#include <string_view>

namespace ZemUnicodeCase {

std::optional<std::u16string> toLower(std::u16string_view text, const char *locale);
std::optional<std::u16string> toUpper(std::u16string_view text, const char *locale);

// Word case: the first letter of every word in title case, the rest lower-case.
std::optional<std::u16string> toWordCase(std::u16string_view text, const char *locale);

// Sentence case: the whole text lower-case, then the first code point of every
// sentence in title case. Sentences are found on an upper-cased copy (a
// sentence break needs the next sentence not to begin in lower case), and their
// starts are mapped back to the lower-cased text through the edits of that
// upper-casing, so that letters that change length do not shift them.
std::optional<std::u16string> toSentenceCase(std::u16string_view text, const char *locale);

}  // namespace ZemUnicodeCase
