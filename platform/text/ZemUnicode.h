#pragma once

// Unicode text in UTF-16, the form in which lengths and positions count, and
// its conversions. Every function is pure and safe to call from any thread.
// Texts longer than 2^31 - 1 units (or bytes) are beyond the Unicode library
// that does the work: the functions that return an optional give nullopt then.

#include <optional>
#include <string>
#include <string_view>

namespace ZemUnicode {

// Strict UTF-8 to UTF-16: nullopt for ill-formed UTF-8 (overlong forms,
// encoded surrogates, values above U+10FFFF, a sequence cut short).
std::optional<std::u16string> fromUtf8(std::string_view utf8);

// Strict UTF-16 to UTF-8: nullopt when the text holds an unpaired surrogate.
std::optional<std::string> toUtf8(std::u16string_view text);

// UTF-16 to UTF-8 with U+FFFD in place of each unpaired surrogate.
std::optional<std::string> toUtf8Replacing(std::u16string_view text);

// Code points to UTF-16; a value that is no Unicode scalar value (a surrogate
// or above U+10FFFF) becomes "?".
std::optional<std::u16string> fromUtf32(std::u32string_view codePoints);

// UTF-16 to code points; an unpaired surrogate becomes "?".
std::optional<std::u32string> toUtf32(std::u16string_view text);

// Mac OS Roman bytes to UTF-16. nullopt when a byte has no mapping or the
// converter is missing.
std::optional<std::u16string> fromMacRoman(std::string_view bytes);

// index, moved back by one when it falls between the two halves of a
// surrogate pair, so that cutting the text there never splits a code point.
// Indexes at or past the end are returned unchanged.
size_t codePointStart(std::u16string_view text, size_t index);

// Number of units of the code point that starts at index (1 or 2; 1 for an
// unpaired surrogate). index must be below text.size().
size_t codePointLength(std::u16string_view text, size_t index);

}  // namespace ZemUnicode
