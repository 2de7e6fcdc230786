#pragma once

// Comparison and replacement of UTF-16 text by meaning rather than by units:
// canonically equivalent sequences (a precomposed "é" and "e" followed by a
// combining acute accent) are equal, and in comparisons so are the full-width
// and half-width forms and the letters they stand for ("Ａ" and "A").
// Pure functions, safe to call from any thread.

#include <string>
#include <string_view>

namespace ZemUnicodeCompare {

enum class Case { sensitive, insensitive };

// Three-way comparison (negative, 0, positive) after width folding, equal for
// canonically equivalent texts (and, when case is insensitive, for texts that
// differ only by case folding). The order is that of code points, not of any
// language: "B" comes before "a" unless case is ignored. Unpaired surrogates
// compare as code points of their own. Should the Unicode library fail, the
// width-folded texts are compared code point by code point.
int compare(std::u16string_view a, std::u16string_view b, Case sensitivity);

// Every occurrence of a sequence canonically equivalent to find (leftmost
// first, not overlapping), case-sensitive and width-sensitive, replaced by
// replacement. An occurrence ends only where the text can be cut: not before a
// combining mark or a conjoining vowel, so "e" is no occurrence in "e" with a
// combining acute accent, as it is none in the precomposed "é". The text
// between occurrences is kept unit for unit: nothing is normalised that is not
// replaced. An empty find gives the text unchanged, as does a failure of the
// Unicode library.
std::u16string replaceEquivalent(std::u16string_view text, std::u16string_view find,
                                 std::u16string_view replacement);

}  // namespace ZemUnicodeCompare
