#pragma once

// What the text operations on the Unicode layer share: a text's UTF-16 units,
// texts made from units or bytes, and cuts that never halve a character.
// Internal to the value types; safe on any thread.

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "type/ZemText.h"

// True when no byte of text is above 0x7F (the empty text too); needs a text.
bool ZemText_isASCII7(ZemText text);

namespace ZemTextUnicode {

// The text's UTF-16 units; nullopt for null and for a text without a Unicode form.
std::optional<std::u16string> unitsOf(ZemText text);

// The units of a text that has a Unicode form, and none for any other text.
std::u16string unitsOrNone(ZemText text);

// A new registered text holding the bytes up to the first NUL; function and
// variable name it in the heap registry's records. Null when memory runs out.
ZemText makeFromBytes(std::string_view bytes, const char *function, const char *variable = "text");

// A new registered text of the units, U+FFFD in place of an unpaired
// surrogate; the empty text should the Unicode layer fail.
ZemText makeFromUnits(std::u16string_view units, const char *function);

// index moved to the start of the character it would cut in half.
size_t cutBefore(std::u16string_view units, int64_t index);

// The 0-based range [first, second) of the units that ZemText_substring takes
// for a 1-based start and a length; empty when nothing is left.
std::pair<size_t, size_t> substringRange(std::u16string_view units, int64_t start, int64_t length);

// One retain and one release: disposes of a text that nobody kept.
void dispose(ZemText text);

}  // namespace ZemTextUnicode
