#include "platform/text/ZemSystemTime.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>

namespace {

// The library sets the weekday only when it succeeds, so a weekday out of range
// tells failure apart from the valid result -1 (one second before 1970 UTC).
// fields are normalised in place.
template <typename Convert>
std::optional<int64_t> convertWithSentinel(struct tm *fields, Convert convert) {
  fields->tm_wday = -1;
  const time_t result = convert(fields);
  if (fields->tm_wday < 0) return std::nullopt;
  return static_cast<int64_t>(result);
}

bool sameWallTime(const struct tm &a, const struct tm &b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The wall time that local time reads at instant, in seconds counted as if it
// were UTC; nullopt when the instant cannot be broken down.
std::optional<int64_t> wallTimeAt(int64_t instant) {
  struct tm fields;
  if (!ZemSystemTime::toLocalFields(instant, &fields)) return std::nullopt;
  return instant + fields.tm_gmtoff;
}

// The first instant after the gap that skipped wall, given the instant that
// mktime chose for it (wall read at one side's offset, which lands on the far
// side of the gap) and that instant's own offset: wall read at that offset
// lands on the near side. Between the two, the wall time jumps past wall once.
// chosen when the zone's data does not bear this out.
int64_t firstInstantAfterGap(int64_t wall, int64_t chosen, long chosenOffset) {
  const int64_t other = wall - chosenOffset;
  int64_t before = std::min(chosen, other), after = std::max(chosen, other);
  const std::optional<int64_t> wallBefore = wallTimeAt(before), wallAfter = wallTimeAt(after);
  if (!wallBefore || !wallAfter || *wallBefore >= wall || *wallAfter <= wall) return chosen;
  while (after - before > 1) {
    const int64_t middle = before + (after - before) / 2;
    const std::optional<int64_t> wallMiddle = wallTimeAt(middle);
    if (!wallMiddle) return chosen;
    (*wallMiddle > wall ? after : before) = middle;
  }
  return after;
}

// The conversion letter of each directive of a strptime format, in order
// ("%Ey" and "%-d" give 'y' and 'd'; "%%" is not a directive), passed to
// visit with the directive's position and length.
template <typename Visit>
void forEachDirective(const char *format, Visit visit) {
  for (const char *c = format; *c; ++c) {
    if (*c != '%') continue;
    const char *letter = c + 1;
    while (*letter && strchr("-_0^#", *letter)) ++letter;
    if (*letter == 'E' || *letter == 'O') ++letter;
    if (!*letter) return;
    if (*letter != '%') visit(*letter, c - format, letter + 1 - c);
    c = letter;
  }
}

// format as glibc's strptime can read what strftime wrote with it. strftime
// writes "%r" as the locale's 12-hour format, or as "%I:%M:%S %p" where the
// locale has none, where strptime then reads nothing: "%r" is expanded as
// strftime expands it. strptime has no "%P", the lower-case "am" and "pm"
// that strftime writes in some locales: its "%p" reads them in either case.
std::string readableFormat(const char *format, const ZemSystemLocale::Locale &locale) {
  std::string time12 = locale.time12Format();
  if (time12.empty()) time12 = "%I:%M:%S %p";
  std::string expanded;
  size_t copied = 0;
  forEachDirective(format, [&](char letter, size_t position, size_t length) {
    if (letter != 'r') return;
    expanded.append(format + copied, position - copied).append(time12);
    copied = position + length;
  });
  expanded.append(format + copied);
  std::string readable = expanded;
  forEachDirective(expanded.c_str(), [&](char letter, size_t position, size_t length) {
    if (letter == 'P') readable[position + length - 1] = 'p';
  });
  return readable;
}

// Zone names are matched without regard to case ("gmt" is GMT).
bool namesUtc(const std::string &zone) {
  for (const char *name : {"GMT", "UT", "UTC", "Z"})
    if (strcasecmp(zone.c_str(), name) == 0) return true;
  return false;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A numeric zone at *text, as strftime's "%Z" writes it for zones that have no
// name ("+0545", "-03") and as "+05:30": on success *text moves past it and
// *offset is in seconds east of UTC.
bool readNumericZone(const char **text, long *offset) {
  const char *c = *text;
  if (*c != '+' && *c != '-') return false;
  const long sign = *c++ == '-' ? -1 : 1;
  auto twoDigits = [&c](long *value) {
    if (!isDigit(c[0]) || !isDigit(c[1])) return false;
    *value = (c[0] - '0') * 10 + (c[1] - '0');
    c += 2;
    return true;
  };
  long hours = 0, minutes = 0;
  if (!twoDigits(&hours)) return false;
  const char *afterHours = c;
  if (*c == ':') ++c;
  if (!twoDigits(&minutes)) {
    c = afterHours;
    minutes = 0;
  }
  if (minutes > 59) return false;
  *offset = sign * (hours * 3600 + minutes * 60);
  *text = c;
  return true;
}

// Reads what stands where "%Z" is, after any white space: a numeric zone or a
// word of letters. The library has no table of zone abbreviations, and many
// are ambiguous ("IST"): names other than UTC's are taken as local time.
bool readZone(const char **text, ZemSystemTime::Parsed *parsed) {
  while (isSpace(**text)) ++*text;
  if (readNumericZone(text, &parsed->offset)) {
    parsed->zone = ZemSystemTime::Zone::offset;
    return true;
  }
  const char *word = *text;
  while (isLetter(**text)) ++*text;
  parsed->zoneName.assign(word, *text);
  parsed->zone = namesUtc(parsed->zoneName) ? ZemSystemTime::Zone::utc : ZemSystemTime::Zone::local;
  return !parsed->zoneName.empty();
}

// The abbreviation of the local zone at instant ("CEST"); "" when the instant
// cannot be broken down.
std::string zoneNameAt(int64_t instant) {
  struct tm fields;
  if (!ZemSystemTime::toLocalFields(instant, &fields) || !fields.tm_zone) return "";
  return fields.tm_zone;
}

}  // namespace

namespace ZemSystemTime {

bool toLocalFields(int64_t unixTime, struct tm *fields) {
  // localtime_r reads TZ only once per process; tzset reads it again.
  tzset();
  const time_t time = unixTime;
  return localtime_r(&time, fields) != nullptr;
}

bool toUtcFields(int64_t unixTime, struct tm *fields) {
  const time_t time = unixTime;
  return gmtime_r(&time, fields) != nullptr;
}

std::optional<int64_t> fromLocalFields(struct tm fields) { return convertWithSentinel(&fields, mktime); }

std::optional<int64_t> fromUtcFields(struct tm fields) { return convertWithSentinel(&fields, timegm); }

std::optional<Occurrences> localOccurrences(struct tm fields) {
  const std::optional<int64_t> wall = fromUtcFields(fields);  // normalised as mktime normalises
  fields.tm_isdst = -1;
  const std::optional<int64_t> chosen = convertWithSentinel(&fields, mktime);
  if (!chosen || !wall) return std::nullopt;
  // mktime reads a wall time that the zone skipped at the offset of one side
  // of the gap, which can put it well past the gap's end.
  if (*chosen + fields.tm_gmtoff != *wall) {
    const int64_t first = firstInstantAfterGap(*wall, *chosen, fields.tm_gmtoff);
    return Occurrences{first, first};
  }
  // The same wall time under the other flag: mktime moves a time that does
  // not occur under it by the difference of the offsets.
  struct tm other = fields;
  other.tm_isdst = fields.tm_isdst > 0 ? 0 : 1;
  const std::optional<int64_t> flipped = convertWithSentinel(&other, mktime);
  if (!flipped || !sameWallTime(other, fields)) return Occurrences{*chosen, *chosen};
  return Occurrences{std::min(*chosen, *flipped), std::max(*chosen, *flipped)};
}

int64_t currentUtcOffset() {
  struct tm fields;
  return toLocalFields(time(nullptr), &fields) ? fields.tm_gmtoff : 0;
}

std::optional<Parsed> parse(const char *text, const char *format, const ZemSystemLocale::Locale &locale) {
  Parsed parsed{};
  parsed.zone = Zone::none;
  const std::string pattern = readableFormat(format, locale);
  // strptime skips "%Z" without looking at it: the format is read in pieces
  // between the "%Z" directives, and each zone is taken here. (Directives
  // that act together, "%I" with "%p", must then lie in the same piece.)
  const char *rest = text;
  size_t pieceStart = 0;
  bool readsOffset = false;
  bool failed = false;
  auto readPiece = [&](size_t end) {
    if (failed) return;
    rest = locale.parse(rest, pattern.substr(pieceStart, end - pieceStart).c_str(), &parsed.fields);
    failed = rest == nullptr;
  };
  forEachDirective(pattern.c_str(), [&](char letter, size_t position, size_t length) {
    if (letter == 'z') readsOffset = true;
    if (letter != 'Z') return;
    readPiece(position);
    pieceStart = position + length;
    if (!failed) failed = !readZone(&rest, &parsed);
  });
  readPiece(pattern.size());
  if (failed) return std::nullopt;
  if (readsOffset) {
    parsed.zone = Zone::offset;
    parsed.offset = parsed.fields.tm_gmtoff;
  }
  parsed.end = rest;
  return parsed;
}

std::optional<int64_t> toUnixTime(const Parsed &parsed, bool asUtc) {
  struct tm fields = parsed.fields;
  switch (parsed.zone) {
    case Zone::offset: {
      const std::optional<int64_t> utc = fromUtcFields(fields);
      if (!utc) return std::nullopt;
      return *utc - parsed.offset;
    }
    case Zone::utc:
      return fromUtcFields(fields);
    case Zone::none:
      if (asUtc) return fromUtcFields(fields);
      break;
    case Zone::local: {
      // In the hour that the end of daylight saving repeats, the name tells
      // the two apart ("01:30 BST" and "01:30 GMT" in London).
      const std::optional<Occurrences> both = localOccurrences(fields);
      if (both && both->first != both->last)
        for (int64_t instant : {both->first, both->last})
          if (strcasecmp(zoneNameAt(instant).c_str(), parsed.zoneName.c_str()) == 0) return instant;
      break;
    }
  }
  fields.tm_isdst = -1;
  return fromLocalFields(fields);
}

}  // namespace ZemSystemTime
