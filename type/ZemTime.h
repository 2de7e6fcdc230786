#pragma once

// ZemTime: a point in time as seconds since 2001-01-01 00:00:00 UTC, with
// fractions; NaN stands for no time. Follows the value-type conventions of
// type/ZemValueType.h; retain and release do nothing.
//
// Calendar fields are those of local time in the zone that TZ names, read
// again on every call. Locale-dependent text (formatting, parsing an unknown
// format) uses the system library's locales, whatever the process's own
// locale is. Every operation may run on any thread; only the first formatting
// call logs (two lines naming the locale, once per process).

#include <stdint.h>

#include "type/ZemInteger.h"
#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemTimeUnit.h"
#include "type/ZemValueType.h"
#include "type/list/ZemListHandle.h"

typedef double ZemTime;
ZEM_LIST_HANDLE(ZemTime);

// Seconds from 1970-01-01 to 2001-01-01 UTC: Unix time minus this is a ZemTime.
ZEM_EXPORT const int32_t ZemUnixTimeOffset;  // a declaration: the linkage makes it extern

typedef enum : int32_t {
  ZemWeekday_Sunday = 0,
  ZemWeekday_Monday = 1,
  ZemWeekday_Tuesday = 2,
  ZemWeekday_Wednesday = 3,
  ZemWeekday_Thursday = 4,
  ZemWeekday_Friday = 5,
  ZemWeekday_Saturday = 6,
} ZemWeekday;

typedef enum : int32_t {
  ZemRoundingMethod_Nearest = 0,
  ZemRoundingMethod_Down = 1,
  ZemRoundingMethod_Up = 2,
} ZemRoundingMethod;

// The text forms of ZemTime_format. D, T12 and T24 are the locale's date,
// 12-hour time and 24-hour time formats; a locale without a 12-hour format
// gives "" for it.
typedef enum : int32_t {
  ZemTimeFormat_SortableUtc = 0,       // "2016-03-06 14:05:09Z", always in UTC
  ZemTimeFormat_DateTime12 = 1,        // D and T12
  ZemTimeFormat_DateTime24 = 2,        // D and T24
  ZemTimeFormat_MediumDateTime12 = 3,  // "Mar  6, 2016 " and T12
  ZemTimeFormat_MediumDateTime24 = 4,  // "Mar  6, 2016 " and T24
  ZemTimeFormat_LongDateTime12 = 5,    // "Sunday, March  6, 2016 " and T12
  ZemTimeFormat_LongDateTime24 = 6,    // "Sunday, March  6, 2016 " and T24
  ZemTimeFormat_Date = 7,              // D
  ZemTimeFormat_MediumDate = 8,        // "Mar  6, 2016"
  ZemTimeFormat_LongDate = 9,          // "Sunday, March  6, 2016"
  ZemTimeFormat_Time12 = 10,           // T12
  ZemTimeFormat_Time24 = 11,           // T24
} ZemTimeFormat;

// --- Family operations.

// json-c's double of the value; no value gives 0.
ZEM_EXPORT ZemTime ZemTime_makeFromJson(json_object *json);
// A JSON double.
ZEM_EXPORT json_object *ZemTime_getJson(ZemTime time);
// The local date and time, "2016-03-06 15:05:09.25", the seconds rounded to
// two decimals (59.996 carries into the next minute); "(unknown)" when the
// time cannot be broken down.
ZEM_EXPORT char *ZemTime_getSummary(ZemTime time);
ZEM_EXPORT ZemTime ZemTime_makeFromString(const char *json);
ZEM_EXPORT char *ZemTime_getString(ZemTime time);
ZEM_EXPORT void ZemTime_retain(ZemTime time);
ZEM_EXPORT void ZemTime_release(ZemTime time);
// Exact equality; NaN equals nothing.
ZEM_EXPORT bool ZemTime_areEqual(ZemTime a, ZemTime b);
ZEM_EXPORT bool ZemTime_isLessThan(ZemTime a, ZemTime b);

// --- Calendar.

// The local calendar fields of time: each out-pointer may be null. The whole
// seconds are those of floor(time), so that a time before 1970 (or 2001) with
// a fraction lies in the second that holds it; second is in [0, 60) with the
// fraction. week is the ISO week (1 to 53). False, with nothing written, for
// NaN and a time whose year the fields cannot hold.
ZEM_EXPORT bool ZemTime_getComponents(ZemTime time, ZemInteger *year, ZemInteger *dayOfYear, ZemInteger *month,
                                      ZemInteger *dayOfMonth, ZemInteger *week, ZemWeekday *weekday, ZemInteger *hour,
                                      ZemInteger *minute, ZemReal *second);
// The time of local calendar fields, normalising fields out of range (a day of
// 0 is the last day of the month before, a month of 13 January of the next
// year), with the zone deciding on daylight saving. Fields beyond what the
// system library converts are counted in the Gregorian calendar at the
// current UTC offset. NaN only when the year (after carrying months) exceeds
// 64 bits.
ZEM_EXPORT ZemTime ZemTime_make(ZemInteger year, ZemInteger month, ZemInteger dayOfMonth, ZemInteger hour,
                                ZemInteger minute, ZemReal second);
// The current time, to the microsecond.
ZEM_EXPORT ZemTime ZemTime_getCurrent(void);
// The time of day in UTC: the remainder of time divided by 86400, negative
// for a time before 2001.
ZEM_EXPORT ZemTime ZemTime_removeDate(ZemTime time);
// Gregorian: divisible by 4 and not by 100, or by 400.
bool ZemTime_isLeapYear(ZemInteger year);

// --- Comparisons.

// True when no item is NaN and every item lies within tolerance units
// (ZemTimeUnit_getSeconds) of the smallest; an empty list and no list are.
ZEM_EXPORT bool ZemTime_areEqualWithinTolerance(ZemList_ZemTime times, ZemReal tolerance, ZemTimeUnit unit);
// The same for the items' times of day (in [0, 86400)), where two times of
// day may also be close across midnight.
ZEM_EXPORT bool ZemTime_areTimesOfDayEqualWithinTolerance(ZemList_ZemTime times, ZemReal tolerance, ZemTimeUnit unit);
// Whether a's time of day comes before b's in a day that begins at start's
// time of day (times of day in UTC, wrapping at 24 hours).
ZEM_EXPORT bool ZemTime_isTimeOfDayLessThan(ZemTime a, ZemTime b, ZemTime start);

// --- Parsing: NaN for null, empty text and text that no format fits; white
// space may follow the text, nothing else. Fields a format does not read are
// 0, so a time alone lies on 1999-12-31 (a year of 1900 also reads as 2000).

// "Sun, 06 Nov 1994 08:49:37 +0200" (numeric zone or Z) or "Sun, 06 Nov 1994
// 08:49 GMT" (GMT, UT, UTC and Z, in any letter case, are UTC; other zone
// names are read as local time). English names whatever the locale.
ZEM_EXPORT ZemTime ZemTime_makeFromRFC822(const char *text);
// "2016-03-06T14:05:09Z", with a space for the T, or with "+00:00" for the Z.
ZEM_EXPORT ZemTime ZemTime_makeFromISO8601(const char *text);
// The formats of ZemTimeFormat in the user's current locale, those with a
// year also in two-digit form first: format 0 as UTC, the others as local time
// or at the zone they name. What ZemTime_format writes reads back: "am" and
// "pm" in either case, zones written as numbers ("+0545"), and in the hour that
// the end of daylight saving repeats, the occurrence whose zone name it gives.
ZEM_EXPORT ZemTime ZemTime_makeFromUnknownFormat(const char *text);

// --- Text out and rounding.

// A new registered text (see type/ZemText.h) of time in the format, in the
// user's current locale; null for a format outside the table and a time that
// cannot be broken down. A format that gives no text (T12 where the locale has
// none) or more than 1023 bytes gives the empty text.
ZEM_EXPORT ZemText ZemTime_format(ZemTime time, ZemTimeFormat format);
// The same in the named locale ("de_DE", "de_DE.UTF-8"); a locale that the
// system library does not have, or a name with other characters than letters,
// digits and "_.@-", gives the C locale.
ZEM_EXPORT ZemText ZemTime_formatWithLocale(ZemTime time, ZemTimeFormat format, ZemText localeName);
// time rounded to a calendar unit in local time: down to the start of the
// unit that holds it, up to the start of the next unless it lies on a start,
// to the nearest by the one field the unit looks at (the day by the hour, a
// month by the day...). Years before 1 round down like the others. In the
// hour that the end of daylight saving repeats, units shorter than a day
// round within the occurrence that holds the time, and a day begins at the
// first midnight; a start that the start of daylight saving skipped is the
// first instant after the gap. So rounding down never goes past time, nor up
// before it. Seconds round the time itself. NaN when time cannot be broken
// down; a unit or method outside the enumeration gives time unchanged.
ZEM_EXPORT ZemTime ZemTime_round(ZemTime time, ZemTimeUnit unit, ZemRoundingMethod method);
