#include "type/ZemTime.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/ZemLog.h"
#include "platform/text/ZemLocale.h"
#include "platform/text/ZemSystemLocale.h"
#include "platform/text/ZemSystemTime.h"
#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(
    ZemTime,
    "{ \"title\" : \"Date-Time\", \"description\" : \"A date and time.\", \"keywords\" : [ ], "
    "\"version\" : \"1.0.0\", \"dependencies\" : [ \"ZemText\", \"ZemTimeUnit\", \"ZemList_ZemTime\" ] }");

const int32_t ZemUnixTimeOffset = 978307200;

namespace {

const uint8_t monthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const double secondsPerDay = 86400;

std::once_flag localeLogged;

// Division and remainder that round toward minus infinity, for positive divisors.
template <typename Integer>
Integer floorDivide(Integer value, Integer divisor) {
  return value / divisor - (value % divisor < 0);
}
template <typename Integer>
Integer floorRemainder(Integer value, Integer divisor) {
  return value - floorDivide(value, divisor) * divisor;
}

// The Unix time of the second that holds time (floor, so that a time before
// 2001 with a fraction lies in the right second); nullopt for NaN and times
// too far out for any calendar field.
std::optional<int64_t> unixSecond(ZemTime time) {
  const double whole = floor(time);
  if (!(fabs(whole) < 4.6e18)) return std::nullopt;
  return static_cast<int64_t>(whole) + ZemUnixTimeOffset;
}

// --- Making times from fields.

// Calendar fields as the system library takes them; false when one does not
// fit its fields.
bool toSystemFields(ZemInteger year, ZemInteger month, ZemInteger day, ZemInteger hour, ZemInteger minute,
                    struct tm *fields) {
  // value - offset fits an int.
  auto fits = [](ZemInteger value, ZemInteger offset) {
    return value >= INT32_MIN + offset && value <= INT32_MAX + offset;
  };
  if (!fits(year, 1900) || !fits(month, 1) || !fits(day, 0) || !fits(hour, 0) || !fits(minute, 0)) return false;
  *fields = {};
  fields->tm_year = static_cast<int>(year - 1900);
  fields->tm_mon = static_cast<int>(month - 1);
  fields->tm_mday = static_cast<int>(day);
  fields->tm_hour = static_cast<int>(hour);
  fields->tm_min = static_cast<int>(minute);
  fields->tm_isdst = -1;
  return true;
}

// Leap days in the years 1 to year (negative for years before 1).
__int128 leapDaysThrough(__int128 year) {
  return floorDivide<__int128>(year, 4) - floorDivide<__int128>(year, 100) + floorDivide<__int128>(year, 400);
}

// The Unix time of the fields in the Gregorian calendar, taken as local time
// at the current UTC offset: for fields the system library cannot convert.
// Closed-form in 128 bits, so that no field overflows; months outside 1 to 12
// carry into the year. nullopt when the year then exceeds 64 bits.
std::optional<double> calendarFallback(ZemInteger year, ZemInteger month, ZemInteger day, ZemInteger hour,
                                       ZemInteger minute) {
  using Wide = __int128;
  const Wide months = Wide(month) - 1;
  const Wide carried = Wide(year) + floorDivide<Wide>(months, 12);
  if (carried < INT64_MIN || carried > INT64_MAX) return std::nullopt;
  const int monthIndex = static_cast<int>(floorRemainder<Wide>(months, 12));
  Wide days = (carried - 1970) * 365 + leapDaysThrough(carried - 1) - leapDaysThrough(1969);
  for (int m = 0; m < monthIndex; ++m) days += monthLengths[m];
  if (monthIndex > 1 && ZemTime_isLeapYear(static_cast<ZemInteger>(carried))) days += 1;
  days += Wide(day) - 1;
  const Wide seconds = days * 86400 + Wide(hour) * 3600 + Wide(minute) * 60 - ZemSystemTime::currentUtcOffset();
  return static_cast<double>(seconds);
}

// --- Parsing.

bool onlySpaceIn(const char *text) {
  for (; *text; ++text)
    if (!isspace(static_cast<unsigned char>(*text))) return false;
  return true;
}

bool endsWith(const std::string &text, const char *end) {
  const size_t length = strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// The first of formats that reads the whole text (white space may follow).
// Empty formats are skipped: locales that lack one give "".
ZemTime makeFromFormats(const char *text, const std::vector<std::string> &formats,
                        const ZemSystemLocale::Locale &locale) {
  if (!text || !*text) return NAN;
  for (const std::string &format : formats) {
    if (format.empty()) continue;
    std::optional<ZemSystemTime::Parsed> parsed = ZemSystemTime::parse(text, format.c_str(), locale);
    if (!parsed || !onlySpaceIn(parsed->end)) continue;
    if (parsed->fields.tm_year == 0) parsed->fields.tm_year = 100;  // no year read: 2000
    const bool utc = endsWith(format, "Z") || endsWith(format, "+00:00");
    const std::optional<int64_t> unixTime = ZemSystemTime::toUnixTime(*parsed, utc);
    if (unixTime) return static_cast<ZemTime>(*unixTime - ZemUnixTimeOffset);
  }
  return NAN;
}

ZemTime makeFromCFormats(const char *text, const std::vector<std::string> &formats) {
  // Month and day names are English in these forms, whatever the process's locale.
  const ZemSystemLocale::Locale c("C");
  return makeFromFormats(text, formats, c);
}

// --- Formatting.

std::optional<std::string> stringForFormat(int32_t format, const ZemSystemLocale::Locale &locale) {
  const std::string mediumDate = "%b %e, %Y", longDate = "%A, %B %e, %Y";
  switch (format) {
    case ZemTimeFormat_SortableUtc:
      return "%Y-%m-%d %H:%M:%SZ";
    case ZemTimeFormat_DateTime12:
      return locale.dateFormat() + " " + locale.time12Format();
    case ZemTimeFormat_DateTime24:
      return locale.dateFormat() + " " + locale.time24Format();
    case ZemTimeFormat_MediumDateTime12:
      return mediumDate + " " + locale.time12Format();
    case ZemTimeFormat_MediumDateTime24:
      return mediumDate + " " + locale.time24Format();
    case ZemTimeFormat_LongDateTime12:
      return longDate + " " + locale.time12Format();
    case ZemTimeFormat_LongDateTime24:
      return longDate + " " + locale.time24Format();
    case ZemTimeFormat_Date:
      return locale.dateFormat();
    case ZemTimeFormat_MediumDate:
      return mediumDate;
    case ZemTimeFormat_LongDate:
      return longDate;
    case ZemTimeFormat_Time12:
      return locale.time12Format();
    case ZemTimeFormat_Time24:
      return locale.time24Format();
  }
  return std::nullopt;
}

std::string changeTo2DigitYear(std::string format) {
  std::replace(format.begin(), format.end(), 'Y', 'y');
  return format;
}

// --- Comparisons.

// The time of day in [0, 86400): before 2001 the remainder is negative.
double timeOfDay(ZemTime time) { return fmod(fmod(time, secondsPerDay) + secondsPerDay, secondsPerDay); }

// Whether the items of times (read through value) lie within allowed seconds
// of the smallest; acrossMidnight also lets an item lie within allowed of the
// smallest one day later.
template <typename Value>
bool itemsWithin(ZemList_ZemTime times, ZemReal tolerance, ZemTimeUnit unit, Value value, bool acrossMidnight) {
  const uint64_t count = ZemListGetCount_ZemTime(times);
  double smallest = INFINITY;
  for (uint64_t i = 1; i <= count; ++i) {
    const double item = value(ZemListGetValue_ZemTime(times, i));
    if (isnan(item)) return false;
    smallest = std::min(smallest, item);
  }
  const double allowed = tolerance * static_cast<double>(ZemTimeUnit_getSeconds(unit));
  for (uint64_t i = 1; i <= count; ++i) {
    const double item = value(ZemListGetValue_ZemTime(times, i));
    const bool far = fabs(item - smallest) > allowed;
    const bool farAcrossMidnight = !acrossMidnight || fabs(item - secondsPerDay - smallest) > allowed;
    if (far && farAcrossMidnight) return false;
  }
  return true;
}

// --- Rounding.

struct Fields {
  ZemInteger year, month, day, hour, minute;
};

// Where rounding to a unit may go: the start of the unit that holds the time,
// the start of the next one, whether the time lies on a start, and whether
// the nearest start is the next one.
struct Candidates {
  Fields start, next;
  bool onStart, nextIsNearest;
};

struct Components {
  ZemInteger year, month, day, hour, minute;
  ZemWeekday weekday;
  ZemReal second;
};

Candidates candidatesFor(ZemTimeUnit unit, const Components &c) {
  const bool onMinute = c.second == 0, onHour = onMinute && c.minute == 0, onDay = onHour && c.hour == 0;
  const bool onMonth = onDay && c.day == 1, onYear = onMonth && c.month == 1;
  auto years = [&](ZemInteger span) {
    const ZemInteger start = floorDivide<ZemInteger>(c.year, span) * span;
    return Candidates{{start, 1, 1, 0, 0},
                      {start + span, 1, 1, 0, 0},
                      onYear && c.year == start,
                      floorRemainder<ZemInteger>(c.year, span) > span / 2};
  };
  auto minutes = [&](ZemInteger span) {
    const ZemInteger start = c.minute / span * span;
    return Candidates{{c.year, c.month, c.day, c.hour, start},
                      {c.year, c.month, c.day, c.hour, start + span},
                      onMinute && c.minute == start,
                      c.minute % span > span / 2};
  };
  // Weeks that begin on the day with weekday number first (0 Sunday, 1 Monday).
  auto weeks = [&](int first) {
    const ZemInteger sinceStart = (c.weekday - first + 7) % 7;
    return Candidates{{c.year, c.month, c.day - sinceStart, 0, 0},
                      {c.year, c.month, c.day - sinceStart + 7, 0, 0},
                      onDay && sinceStart == 0,
                      sinceStart > 3};
  };
  switch (unit) {
    case ZemTimeUnit_Millennium:
      return years(1000);
    case ZemTimeUnit_Century:
      return years(100);
    case ZemTimeUnit_Decade:
      return years(10);
    case ZemTimeUnit_Year:
      return {{c.year, 1, 1, 0, 0}, {c.year + 1, 1, 1, 0, 0}, onYear, c.month > 6};
    case ZemTimeUnit_Quarter: {
      const ZemInteger first = (c.month - 1) / 3 * 3 + 1;
      return {
          {c.year, first, 1, 0, 0}, {c.year, first + 3, 1, 0, 0}, onMonth && c.month == first, (c.month - 1) % 3 > 1};
    }
    case ZemTimeUnit_Month:
      return {{c.year, c.month, 1, 0, 0}, {c.year, c.month + 1, 1, 0, 0}, onMonth, c.day > 15};
    case ZemTimeUnit_WeekSunday:
      return weeks(ZemWeekday_Sunday);
    case ZemTimeUnit_WeekMonday:
      return weeks(ZemWeekday_Monday);
    case ZemTimeUnit_Day:
      return {{c.year, c.month, c.day, 0, 0}, {c.year, c.month, c.day + 1, 0, 0}, onDay, c.hour > 12};
    case ZemTimeUnit_Hour:
      return {{c.year, c.month, c.day, c.hour, 0}, {c.year, c.month, c.day, c.hour + 1, 0}, onHour, c.minute > 30};
    case ZemTimeUnit_HalfHour:
      return minutes(30);
    case ZemTimeUnit_QuarterHour:
      return minutes(15);
    default:  // minute
      return {{c.year, c.month, c.day, c.hour, c.minute},
              {c.year, c.month, c.day, c.hour, c.minute + 1},
              onMinute,
              c.second > 30};
  }
}

// The instants at which fields occur as local time: two in the hour that the
// end of daylight saving repeats, the first instant after the gap for fields
// that its start skipped (see ZemSystemTime::localOccurrences).
struct Instants {
  ZemTime first, last;
};

Instants instantsOf(const Fields &f) {
  struct tm fields;
  if (toSystemFields(f.year, f.month, f.day, f.hour, f.minute, &fields))
    if (const std::optional<ZemSystemTime::Occurrences> o = ZemSystemTime::localOccurrences(fields))
      return {static_cast<ZemTime>(o->first - ZemUnixTimeOffset), static_cast<ZemTime>(o->last - ZemUnixTimeOffset)};
  const ZemTime instant = ZemTime_make(f.year, f.month, f.day, f.hour, f.minute, 0);  // beyond the system library
  return {instant, instant};
}

// The start of the unit that holds time and the start of the next. Where a
// start occurs twice, a unit of a day or more begins at the first; for shorter
// units the repeated hour is one of its own: the start is the last occurrence
// not after time, the next start the first occurrence after it.
struct Starts {
  ZemTime current, following;
};

Starts startsAround(ZemTime time, const Candidates &candidates, bool shorterThanDay) {
  const Instants start = instantsOf(candidates.start), next = instantsOf(candidates.next);
  if (!shorterThanDay) return {start.first, next.first};
  ZemTime following = next.last;
  for (ZemTime instant : {start.first, start.last, next.first})
    if (instant > time && instant < following) following = instant;
  return {start.last <= time ? start.last : start.first, following};
}

}  // namespace

// --- Family operations.

ZemTime ZemTime_makeFromJson(json_object *json) { return ZemValue_getDouble(json); }

json_object *ZemTime_getJson(ZemTime time) { return json_object_new_double(time); }

char *ZemTime_getSummary(ZemTime time) {
  // The second is shown to the hundredth: a time that rounds up to a whole
  // second is shown as that second, not as second 60 of the minute before.
  const double whole = floor(time);
  const ZemTime shown = round((time - whole) * 100) == 100 ? whole + 1 : time;
  ZemInteger year, month, day, hour, minute;
  ZemReal second;
  if (!ZemTime_getComponents(shown, &year, nullptr, &month, &day, nullptr, nullptr, &hour, &minute, &second))
    return strdup("(unknown)");
  return ZemText_format("%04lld-%02lld-%02lld %02lld:%02lld:%05.02f", static_cast<long long>(year),
                        static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(hour),
                        static_cast<long long>(minute), second);
}

ZemTime ZemTime_makeFromString(const char *json) { return ZemValue_makeFromString(json, ZemTime_makeFromJson); }

char *ZemTime_getString(ZemTime time) { return ZemValue_printAndRelease(ZemTime_getJson(time)); }

void ZemTime_retain(ZemTime) {}

void ZemTime_release(ZemTime) {}

bool ZemTime_areEqual(ZemTime a, ZemTime b) { return a == b; }

bool ZemTime_isLessThan(ZemTime a, ZemTime b) { return a < b; }

// --- Calendar.

bool ZemTime_getComponents(ZemTime time, ZemInteger *year, ZemInteger *dayOfYear, ZemInteger *month,
                           ZemInteger *dayOfMonth, ZemInteger *week, ZemWeekday *weekday, ZemInteger *hour,
                           ZemInteger *minute, ZemReal *second) {
  const std::optional<int64_t> unixTime = unixSecond(time);
  struct tm fields;
  if (!unixTime || !ZemSystemTime::toLocalFields(*unixTime, &fields)) return false;
  if (year) *year = static_cast<ZemInteger>(fields.tm_year) + 1900;
  if (dayOfYear) *dayOfYear = fields.tm_yday + 1;
  if (month) *month = fields.tm_mon + 1;
  if (dayOfMonth) *dayOfMonth = fields.tm_mday;
  if (week) {
    char text[3] = "";
    strftime(text, sizeof text, "%V", &fields);
    *week = strtol(text, nullptr, 10);
  }
  if (weekday) *weekday = static_cast<ZemWeekday>(fields.tm_wday);
  if (hour) *hour = fields.tm_hour;
  if (minute) *minute = fields.tm_min;
  if (second) {
    // The broken-down second with the time's fraction: the remainder of the
    // time by 60 would be the same but in zones whose offset has seconds
    // (local mean time before standard zones), where it would disagree with
    // the minute. Just below a whole second the sum rounds up to the next:
    // it stays in the second that floor chose.
    const double end = std::min(fields.tm_sec + 1, 60);  // a leap second counts as the minute's last
    *second = std::min(fields.tm_sec + (time - floor(time)), std::nextafter(end, 0.0));
  }
  return true;
}

ZemTime ZemTime_make(ZemInteger year, ZemInteger month, ZemInteger dayOfMonth, ZemInteger hour, ZemInteger minute,
                     ZemReal second) {
  struct tm fields;
  if (toSystemFields(year, month, dayOfMonth, hour, minute, &fields)) {
    const std::optional<int64_t> unixTime = ZemSystemTime::fromLocalFields(fields);
    if (unixTime) return static_cast<ZemTime>(*unixTime - ZemUnixTimeOffset) + second;
  }
  const std::optional<double> unixTime = calendarFallback(year, month, dayOfMonth, hour, minute);
  if (!unixTime) return NAN;
  return (*unixTime - ZemUnixTimeOffset) + second;
}

bool ZemTime_isLeapYear(ZemInteger year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

ZemTime ZemTime_getCurrent(void) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<ZemTime>(now.tv_sec - ZemUnixTimeOffset) + now.tv_usec / 1000000.0;
}

ZemTime ZemTime_removeDate(ZemTime time) { return fmod(time, secondsPerDay); }

// --- Comparisons.

bool ZemTime_areEqualWithinTolerance(ZemList_ZemTime times, ZemReal tolerance, ZemTimeUnit unit) {
  return itemsWithin(
      times, tolerance, unit, [](ZemTime time) { return time; }, false);
}

bool ZemTime_areTimesOfDayEqualWithinTolerance(ZemList_ZemTime times, ZemReal tolerance, ZemTimeUnit unit) {
  return itemsWithin(times, tolerance, unit, timeOfDay, true);
}

bool ZemTime_isTimeOfDayLessThan(ZemTime a, ZemTime b, ZemTime start) {
  const double startOfDay = timeOfDay(start);
  auto sinceStart = [&](ZemTime time) { return fmod(secondsPerDay + timeOfDay(time) - startOfDay, secondsPerDay); };
  return sinceStart(a) < sinceStart(b);
}

// --- Parsing.

ZemTime ZemTime_makeFromRFC822(const char *text) {
  return makeFromCFormats(text, {"%a, %d %b %Y %T %z", "%a, %d %b %Y %R %Z"});
}

ZemTime ZemTime_makeFromISO8601(const char *text) {
  return makeFromCFormats(
      text, {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%SZ", "%Y-%m-%dT%H:%M:%S+00:00", "%Y-%m-%d %H:%M:%S+00:00"});
}

ZemTime ZemTime_makeFromUnknownFormat(const char *text) {
  const ZemSystemLocale::Locale locale(ZemLocale::currentName().c_str());
  // A two-digit year form reads only two digits: a four-digit year leaves
  // text over, and the four-digit form that follows reads it.
  std::vector<std::string> formats;
  auto add = [&](int32_t format, bool twoDigitYearFirst) {
    const std::string pattern = stringForFormat(format, locale).value_or("");
    if (twoDigitYearFirst) formats.push_back(changeTo2DigitYear(pattern));
    formats.push_back(pattern);
  };
  add(ZemTimeFormat_SortableUtc, false);
  add(ZemTimeFormat_DateTime12, true);
  add(ZemTimeFormat_DateTime24, true);
  for (int32_t format = ZemTimeFormat_MediumDateTime12; format <= ZemTimeFormat_LongDateTime24; ++format)
    add(format, false);
  add(ZemTimeFormat_Date, true);
  for (int32_t format = ZemTimeFormat_MediumDate; format <= ZemTimeFormat_Time24; ++format) add(format, false);
  return makeFromFormats(text, formats, locale);
}

// --- Text out and rounding.

ZemText ZemTime_format(ZemTime time, ZemTimeFormat format) {
  const ZemText name = ZemText_make(ZemLocale::currentName().c_str());
  ZemText_retain(name);
  const ZemText text = ZemTime_formatWithLocale(time, format, name);
  ZemText_release(name);
  return text;
}

ZemText ZemTime_formatWithLocale(ZemTime time, ZemTimeFormat format, ZemText localeName) {
  const ZemSystemLocale::Locale locale(localeName);
  const char *const function = __func__;
  std::call_once(localeLogged, [&] {
    ZemLog("ZemTime", __LINE__, function, "macOS Locale: %s", localeName ? localeName : "(null)");
    ZemLog("ZemTime", __LINE__, function, "    C Locale: %s", locale.name().c_str());
  });
  const std::optional<std::string> pattern = stringForFormat(format, locale);
  const std::optional<int64_t> unixTime = unixSecond(time);
  if (!pattern || !unixTime) return nullptr;
  struct tm fields;
  const bool brokenDown = format == ZemTimeFormat_SortableUtc ? ZemSystemTime::toUtcFields(*unixTime, &fields)
                                                              : ZemSystemTime::toLocalFields(*unixTime, &fields);
  if (!brokenDown) return nullptr;
  return ZemText_make(locale.format(pattern->c_str(), fields).c_str());
}

ZemTime ZemTime_round(ZemTime time, ZemTimeUnit unit, ZemRoundingMethod method) {
  Components c;
  if (!ZemTime_getComponents(time, &c.year, nullptr, &c.month, &c.day, nullptr, &c.weekday, &c.hour, &c.minute,
                             &c.second))
    return NAN;
  if (unit > ZemTimeUnit_Second || method < ZemRoundingMethod_Nearest || method > ZemRoundingMethod_Up) return time;
  if (unit == ZemTimeUnit_Second) {
    if (method == ZemRoundingMethod_Down) return floor(time);
    return method == ZemRoundingMethod_Up ? ceil(time) : round(time);  // halves away from zero
  }
  const Candidates candidates = candidatesFor(unit, c);
  const Starts starts = startsAround(time, candidates, unit >= ZemTimeUnit_Hour);
  switch (method) {
    case ZemRoundingMethod_Down:
      return starts.current;
    case ZemRoundingMethod_Up:
      return candidates.onStart ? time : starts.following;
    default:
      return candidates.nextIsNearest ? starts.following : starts.current;
  }
}
