/*
 * Picks the locale name from a test override or the environment, then reduces it to an identifier
 * with a fixed fallback.
 */
#include "platform/text/ZemLocale.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

std::mutex testNameLock;
std::optional<std::string> testName;  // guarded by testNameLock

bool isIdentifierCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

namespace ZemLocale {

std::string currentName() {
  {
    std::lock_guard<std::mutex> guard(testNameLock);
    if (testName) return *testName;
  }
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = getenv(variable);
    // A variable set to "" counts as unset, so the next one is tried.
    if (value && *value) return value;
  }
  return "C";
}

std::string currentIdentifier() {
  const std::string name = currentName();
  // Cuts the encoding and modifier: "de_DE.UTF-8@euro" gives "de_DE", while "C.UTF-8" gives "C"
  // and so ends as en_US_POSIX. A hyphen, as in "de-DE", also leads to that fallback.
  const std::string identifier = name.substr(0, name.find_first_of(".@"));
  const bool wellFormed = !identifier.empty() && identifier.front() != '_' &&
                          std::all_of(identifier.begin(), identifier.end(), isIdentifierCharacter);
  if (!wellFormed || identifier == "C" || identifier == "POSIX") return "en_US_POSIX";
  return identifier;
}

void setCurrentNameForTesting(const char *name) {
  std::lock_guard<std::mutex> guard(testNameLock);
  if (name)
    testName = name;
  else
    testName.reset();
}

}  // namespace ZemLocale
