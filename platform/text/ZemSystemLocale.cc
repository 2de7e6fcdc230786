/*
 * Builds a locale_t from a checked name and runs the library's langinfo, strftime and strptime
 * calls against it. The constructor settles the handle once, trying ever more general names; the
 * other methods only read it. A null handle makes them return an empty string or null before the
 * library is reached.
 */
#include "platform/text/ZemSystemLocale.h"

#include <string.h>

namespace {

locale_t makeLocale(const char *name) {
  if (!ZemSystemLocale::isSafeName(name)) return nullptr;
  return newlocale(LC_ALL_MASK, name, nullptr);
}

}  // namespace

namespace ZemSystemLocale {

bool isSafeName(const char *name) {
  if (!name || !*name) return false;
  for (const char *c = name; *c; ++c) {
    const bool allowed =
        (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || strchr("_.@-", *c);
    if (!allowed) return false;
  }
  return true;
}

Locale::Locale(const char *name) : locale(makeLocale(name)) {
  const bool hasCodeset = name && strpbrk(name, ".@");
  // The safety check comes first, as a null name must not reach std::string. A name with "@" is
  // not retried either: "de_DE@euro" would get its codeset behind the modifier.
  if (!locale && isSafeName(name) && !hasCodeset) locale = makeLocale((std::string(name) + ".UTF-8").c_str());
  if (!locale) locale = newlocale(LC_ALL_MASK, "C", nullptr);
}

Locale::~Locale() {
  if (locale) freelocale(locale);
}

std::string Locale::item(nl_item which) const { return locale ? nl_langinfo_l(which, locale) : ""; }

// glibc has no querylocale; the name of each category is an item of its own.
std::string Locale::name() const { return item(_NL_LOCALE_NAME(LC_TIME)); }

std::string Locale::dateFormat() const { return item(D_FMT); }
std::string Locale::time12Format() const { return item(T_FMT_AMPM); }
std::string Locale::time24Format() const { return item(T_FMT); }

std::string Locale::format(const char *format, const struct tm &fields) const {
  if (!locale) return "";
  char text[1024];
  // A result that does not fit gives 0 and leaves the buffer undefined.
  const size_t length = strftime_l(text, sizeof text, format, &fields, locale);
  // A length of 0 reads no byte of the undefined buffer.
  return std::string(text, length);
}

const char *Locale::parse(const char *text, const char *format, struct tm *fields) const {
  if (!locale) return nullptr;
  return strptime_l(text, format, fields, locale);
}

}  // namespace ZemSystemLocale
