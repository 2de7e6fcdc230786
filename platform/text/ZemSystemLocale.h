#pragma once

// The system library's locales, which give the date and time formats of a
// language and the names of months and weekdays that formatting and parsing
// use. Every call takes its locale explicitly: the plug-in runs inside a host
// that may change the process's own locale.

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <string>

namespace ZemSystemLocale {

// True when name may be handed to the system library as a locale name: not
// empty, and only letters, digits and "_", ".", "@", "-". The library reads
// locale files from the path that a name with "/" gives, and the environment
// for an empty name; names come from outside, so neither is allowed.
bool isSafeName(const char *name);

// One locale of the system library with every category, owned by this object.
// A locale is read-only once made and may be used from any thread.
class Locale {
 public:
  // The locale of name; when the library has no such locale and name has no
  // codeset, that of name with ".UTF-8" appended (so that "de_DE" finds
  // "de_DE.UTF-8"); otherwise, and
  // for null or a name that is not safe, the C locale. Only when even the C
  // locale cannot be made (no memory) is the locale missing: see isValid().
  explicit Locale(const char *name);
  ~Locale();
  Locale(const Locale &) = delete;
  Locale &operator=(const Locale &) = delete;

  bool isValid() const { return locale != nullptr; }
  locale_t get() const { return locale; }

  // The library's own name of the locale's time category ("de_DE.UTF-8", "C");
  // "" for a missing locale.
  std::string name() const;

  // The locale's date format, 12-hour time format and 24-hour time format, in
  // the conversions of strftime ("%d.%m.%Y"). Some locales have no 12-hour
  // format: it is then "". A missing locale gives "" for all three.
  std::string dateFormat() const;
  std::string time12Format() const;
  std::string time24Format() const;

  // fields written with format in this locale: at most 1023 bytes. Returns ""
  // when the text does not fit, when it is empty and for a missing locale.
  std::string format(const char *format, const struct tm &fields) const;

  // Reads text with strptime's format in this locale into fields, which it
  // only adds to. Returns the first byte after what the format read, or null
  // when the text does not fit the format or the locale is missing.
  const char *parse(const char *text, const char *format, struct tm *fields) const;

 private:
  std::string item(nl_item which) const;

  locale_t locale;
};

}  // namespace ZemSystemLocale
