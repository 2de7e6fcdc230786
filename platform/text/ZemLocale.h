#pragma once

// The user's current locale, as the environment names it. It is read again on
// every call, so a change of the environment takes effect at once.

#include <string>

namespace ZemLocale {

// The locale name the environment gives: the first non-empty one of LC_ALL,
// LC_MESSAGES and LANG (for instance "tr_TR.UTF-8"), or "C" when none is set.
// This is the form that newlocale() takes.
std::string currentName();

// The identifier of the current locale for the Unicode services: language and
// territory of currentName() without codeset or modifier ("tr_TR" for
// "tr_TR.UTF-8@euro"). "C", "POSIX" and names that are not of the form
// language[_territory][.codeset][@modifier] give "en_US_POSIX".
std::string currentIdentifier();

// For tests: while a name is set, currentName() returns it instead of reading
// the environment; null restores the environment. Safe from any thread.
void setCurrentNameForTesting(const char *name);

}  // namespace ZemLocale
