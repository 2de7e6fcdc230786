#pragma once

// UTF-8 checks of the text type, by the Unicode standard's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above
// U+10FFFF. Internal to the value types; safe on any thread.

#include <stddef.h>

namespace ZemTextUtf8 {

// True unless a byte among the first size bytes, before the first NUL, cannot
// continue a well-formed sequence. A sequence cut short by the NUL or by the
// end of the bytes passes: texts made from data may end in half a character.
bool isWellFormedPrefix(const char *bytes, size_t size);

// True when the NUL-terminated text is well formed to its end, its last
// character complete: the texts that have a Unicode form.
bool isWellFormed(const char *text);

// The prefix of a well-formed text that holds at most maxUnits UTF-16 units of
// whole characters (a character beyond the BMP is two units and is never cut
// in half).
struct Prefix {
  size_t byteCount;  // bytes of the prefix
  bool isWhole;      // the prefix is the whole text
};
Prefix prefixOfUnits(const char *text, size_t maxUnits);

}  // namespace ZemTextUtf8
