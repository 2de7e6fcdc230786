#pragma once

// Calendar conversions of the system library, in whole seconds of Unix time,
// with its pitfalls taken care of: the zone is read from TZ again on every
// call, a Unix time of -1 is a time like any other, and a zone that a parsed
// text names is applied. Every function may be called from any thread.

#include <stdint.h>
#include <time.h>

#include <optional>
#include <string>

#include "platform/text/ZemSystemLocale.h"

namespace ZemSystemTime {

// Breaks unixTime down into local time of the current zone (TZ), or into UTC.
// False when the year does not fit the library's fields.
bool toLocalFields(int64_t unixTime, struct tm *fields);
bool toUtcFields(int64_t unixTime, struct tm *fields);

// The Unix time of local fields (tm_isdst as given; -1 lets the zone decide)
// or of UTC fields, normalising fields out of range (a day of 0 is the last day
// of the month before). nullopt when the result cannot be represented.
std::optional<int64_t> fromLocalFields(struct tm fields);
std::optional<int64_t> fromUtcFields(struct tm fields);

// The instants at which local fields occur, normalised like fromLocalFields:
// in the hour that the end of daylight saving repeats, the two that the
// daylight-saving flag tells apart, the earlier first; for a wall time that
// the zone skipped (the start of daylight saving), the first instant after the
// gap, twice; otherwise the one instant twice. tm_isdst is ignored. nullopt
// when it cannot be represented.
struct Occurrences {
  int64_t first, last;
};
std::optional<Occurrences> localOccurrences(struct tm fields);

// Seconds by which local time is ahead of UTC at this moment; 0 when the
// moment cannot be broken down.
int64_t currentUtcOffset();

// What a parsed text says about its zone.
enum class Zone {
  none,    // the format reads no zone
  utc,     // "%Z" read GMT, UT, UTC or Z, in any letter case
  offset,  // "%z" read a numeric offset (or Z), or "%Z" one: see Parsed::offset
  local,   // "%Z" read another name, taken as local time
};

struct Parsed {
  struct tm fields;  // as strptime fills a zeroed record
  const char *end;   // the first byte after what the format read
  Zone zone;
  long offset;           // seconds east of UTC, for Zone::offset
  std::string zoneName;  // the name that "%Z" read, for Zone::utc and Zone::local
};

// Reads text with the strptime format in locale. "%z" is read as the library
// reads it; "%P" as "%p" (the library lacks it) and "%r" as the locale's
// 12-hour format, or "%I:%M:%S %p" where it has none (as strftime writes it);
// "%Z" reads, after any white space, a numeric zone ("+0545", "-03", "+05:30",
// as strftime writes zones without a name; Zone::offset) or a word of letters,
// one of which must be there. nullopt when the text does not fit the format.
std::optional<Parsed> parse(const char *text, const char *format, const ZemSystemLocale::Locale &locale);

// The Unix time of what parse read: by its offset or as UTC where the text
// names them, as local time for a zone taken as local (in the hour that the
// end of daylight saving repeats, the occurrence whose zone has that name),
// and for a text that names no zone as UTC when asUtc is set, else as local
// time (with the zone deciding on daylight saving). nullopt when it cannot be
// represented.
std::optional<int64_t> toUnixTime(const Parsed &parsed, bool asUtc);

}  // namespace ZemSystemTime
