/*
 * Checks a time type that counts seconds as a floating-point number from the start of 2001 UTC:
 * making it from local fields, splitting, comparing, rounding, parsing and formatting it. Expected
 * values come from two helpers: utc counts with timegm, apart from the code under test, while make
 * goes through ZemTime_make, which the early tests check against utc before the rounding and
 * parsing tests build on it. Zone and locale are state of the whole process, so a test sets its
 * zone with ScopedZone, and its locale if it is not C, before it makes or reads a time. NaN stands
 * for "no time" throughout.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <initializer_list>
#include <string>

#include "platform/text/ZemLocale.h"
#include "tests/support/FreedText.h"
#include "tests/support/TimeEnvironment.h"
#include "tests/type/TextTesting.h"
#include "type/ZemTime.h"
#include "type/list/ZemList.h"

namespace {

// The ZemTime of UTC fields, computed apart from the module.
ZemTime utc(int year, int month, int day, int hour, int minute, double second) {
  // The seconds go in as 0 and are added at the end, since struct tm holds whole seconds: 9.25
  // stays 9.25. timegm reads the fields as UTC whatever the zone of the process, so the result is
  // the same inside any ScopedZone. Subtracting 978307200 moves the epoch from 1970 to 2001.
  struct tm fields = calendarFields(year, month, day, hour, minute, 0);
  return static_cast<ZemTime>(timegm(&fields) - 978307200) + second;
}

// Each text read by read gives its expected time (NaN: no time).
void expectReadings(ZemTime (*read)(const char *), std::initializer_list<std::pair<const char *, ZemTime>> cases) {
  for (const auto &[text, expected] : cases) {
    const ZemTime parsed = read(text);
    // NaN compares unequal even to itself, so EXPECT_EQ would fail on a correct "no time"; it
    // needs isnan.
    if (isnan(expected))
      EXPECT_TRUE(isnan(parsed)) << (text ? text : "null");
    else
      EXPECT_EQ(parsed, expected) << (text ? text : "null");
  }
}

// Calendar fields without a zone: whether they mean UTC or local time depends on the function that
// takes them. Months and days count from 1. Values may lie outside their range, as in the cases
// that test normalising.
struct Fields {
  ZemInteger year, month, day, hour, minute;
  ZemReal second;
};

// Reads the fields in the zone that is current at the call, so it must run after the ScopedZone of
// the test. Because it uses the module itself, an expected value built with it is right only as
// far as ZemTime_make is; utc is the independent measure.
ZemTime make(const Fields &f) { return ZemTime_make(f.year, f.month, f.day, f.hour, f.minute, f.second); }

// Serves as a comparison as well as a message: tests compare two sets of fields by their texts, so
// one check covers the six fields and a failure shows both in full. "%g" keeps six significant
// digits, which hides the tiny error of a fraction taken from a large count of seconds: 59.75 and
// 59.7500000001 both give "59.75".
std::string describe(const Fields &f) {
  char text[96];
  snprintf(text, sizeof text, "%lld-%lld-%lld %lld:%lld:%g", static_cast<long long>(f.year),
           static_cast<long long>(f.month), static_cast<long long>(f.day), static_cast<long long>(f.hour),
           static_cast<long long>(f.minute), f.second);
  // The std::string is built from the local buffer before that goes out of scope. snprintf has
  // ended the text with a null even if it had to cut it to 95 characters.
  return text;
}


// A list of times, released at the end of the scope.
class TimeList {
 public:
  // Takes one reference with the retain here and gives it back in the destructor, so a failing
  // assertion that leaves the test early still releases the list. An empty initializer gives an
  // empty list, not a null one.
  explicit TimeList(std::initializer_list<ZemTime> times) : list(ZemListCreate_ZemTime()) {
    ZemList_ZemTime_retain(list);
    for (ZemTime time : times) ZemListAppendValue_ZemTime(list, time);
  }
  ~TimeList() { ZemList_ZemTime_release(list); }
  // A copy would hold the same list without a retain of its own, and the two destructors would
  // release it twice.
  TimeList(const TimeList &) = delete;
  TimeList &operator=(const TimeList &) = delete;
  // Hands out the list without retaining it, so the result is good for as long as this object
  // lives unless the caller retains it.
  ZemList_ZemTime get() const { return list; }

 private:
  ZemList_ZemTime list;
};

// Locales generated once for the suite; each test names its zone and the
// user's locale is C unless it says otherwise.
class Time : public ::testing::Test {
 protected:
  // en_GB and he_IL write their 12-hour times with "%P" (and en_GB with "%Z");
  // gd_GB has no 12-hour format but writes "%r" for its 24-hour one.
  static void SetUpTestSuite() {
    // Runs once before the first test of the suite, as localedef is too slow to run for each one.
    // The object stays alive until TearDownTestSuite because the tests load locales from it at any
    // point in between.
    locales = new GeneratedLocales({"de_DE.UTF-8", "en_GB.UTF-8", "he_IL.UTF-8", "gd_GB.UTF-8"});
  }
  static void TearDownTestSuite() { delete locales; }
  // A failed ASSERT here makes googletest skip the test body, so no test goes on to compare German
  // texts without a German locale. The name is set to C for each test anew, whatever the
  // environment of the user says.
  void SetUp() override {
    ASSERT_TRUE(locales->ok()) << "localedef could not generate the test locales";
    ZemLocale::setCurrentNameForTesting("C");
  }
  // googletest calls this after a failed test too, so a locale name that a test has set does not
  // outlast it.
  void TearDown() override { ZemLocale::setCurrentNameForTesting(nullptr); }
  // Static because googletest builds a new fixture object for each test, while the generated
  // locales are shared by the whole suite.
  static GeneratedLocales *locales;
};
GeneratedLocales *Time::locales = nullptr;

// Three kinds of offset: none, one that is not a whole number of hours (+5:30), and one that
// changes with summer time.
const char *const zones[] = {"UTC", "Asia/Kolkata", "Europe/Berlin"};

// The offset can be checked by hand: 1970 to 2000 are 31 years with 8 leap days, so 31 * 365 + 8 =
// 11323 days, and 11323 * 86400 = 978307200.
TEST_F(Time, EpochIsTheStartOf2001) {
  const ScopedZone zone("UTC");
  EXPECT_EQ(ZemUnixTimeOffset, 978307200);
  EXPECT_EQ(ZemTime_make(2001, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(ZemTime_make(1970, 1, 1, 0, 0, 0), -978307200);
  // time() gives whole seconds and the two clocks are read one after the other, so the values may
  // differ by a second or a little more on a correct run.
  EXPECT_NEAR(ZemTime_getCurrent(), static_cast<double>(time(nullptr) - 978307200), 2);
}

TEST_F(Time, MakeAndComponentsRoundTrip) {
  // Fields at which a conversion may slip: 03:00 on 2016-03-27 is the first instant after Berlin's
  // skipped hour, and 01:59:59.75 on 2016-10-30 the last quarter second before its repeated one.
  // 1600 is a leap year as a multiple of 400, 03:14:08 on 2038-01-19 is Unix time 2^31, one more
  // than 32 signed bits hold, and -44 has a negative year. None falls in a repeated hour, where
  // the same fields mean two instants and the round trip would be ambiguous.
  const Fields cases[] = {
      {2001, 1, 1, 0, 0, 0},        {2016, 3, 27, 3, 0, 0},         {2016, 10, 30, 1, 59, 59.75},
      {1969, 12, 31, 23, 59, 59.5}, {1900, 2, 28, 12, 0, 0.25},     {1600, 2, 29, 0, 0, 0},
      {2038, 1, 19, 3, 14, 8},      {2000, 12, 31, 23, 59, 59.999}, {-44, 3, 15, 12, 30, 0},
  };
  for (const char *name : zones) {
    const ScopedZone zone(name);
    for (const Fields &f : cases) {
      Fields back{};
      // Null is passed for the parts that are not wanted: day of year, week and weekday.
      ASSERT_TRUE(ZemTime_getComponents(make(f), &back.year, nullptr, &back.month, &back.day, nullptr, nullptr,
                                        &back.hour, &back.minute, &back.second))
          << name << " " << describe(f);
      EXPECT_EQ(describe(back), describe(f)) << name;
      // The text above compares six digits of the second; this bounds the error that remains.
      EXPECT_NEAR(back.second, f.second, 1e-6) << name << " " << describe(f);
    }
  }
}

TEST_F(Time, MakeTakesFieldsAsLocalTime) {
  struct Case {
    const char *zone;
    Fields local;
    ZemTime expected;
  };
  // Kolkata is 5:30 ahead of UTC, so 05:30 there is midnight UTC. Berlin is one hour ahead in
  // January and two in July, so 01:00 and 02:00 both give midnight UTC. Normalising carries from
  // field to field: 25 hours and -1 minutes are 24:59, which is 00:59 on the next day, and day 0
  // of March is the last of February, the 29th in 2016.
  const Case cases[] = {
      {"UTC", {2016, 3, 6, 14, 5, 9.25}, utc(2016, 3, 6, 14, 5, 9.25)},
      {"Asia/Kolkata", {2016, 1, 1, 5, 30, 0}, utc(2016, 1, 1, 0, 0, 0)},
      {"Europe/Berlin", {2016, 1, 1, 1, 0, 0}, utc(2016, 1, 1, 0, 0, 0)},
      {"Europe/Berlin", {2016, 7, 1, 2, 0, 0}, utc(2016, 7, 1, 0, 0, 0)},
      // Fields out of range are normalised.
      {"UTC", {2016, 3, 0, 0, 0, 0}, utc(2016, 2, 29, 0, 0, 0)},
      {"UTC", {2016, 13, 1, 0, 0, 0}, utc(2017, 1, 1, 0, 0, 0)},
      {"UTC", {2016, 0, 1, 0, 0, 0}, utc(2015, 12, 1, 0, 0, 0)},
      {"UTC", {2016, 1, 1, 25, -1, 0}, utc(2016, 1, 2, 0, 59, 0)},
      // One second before 1970 is Unix time -1, which is no failure: the
      // current offset of Singapore (+8) is not that of 1970 (+7:30).
      {"UTC", {1969, 12, 31, 23, 59, 59}, -978307201},
      {"Asia/Singapore", {1970, 1, 1, 7, 29, 59}, -978307201},
  };
  for (const Case &c : cases) {
    const ScopedZone zone(c.zone);
    EXPECT_EQ(make(c.local), c.expected) << c.zone << " " << describe(c.local);
  }
}

TEST_F(Time, MakeCountsFieldsBeyondTheSystemLibrary) {
  const ScopedZone zone("UTC");
  // struct tm counts years from 1900 in an int, so its last year is 2147483647 + 1900 =
  // 2147485547. The LL matters: in plain int the sum would overflow.
  const ZemInteger lastYear = INT32_MAX + 1900LL;  // the last the library's fields hold
  const double day = 86400;
  // Across the border between the library and the closed-form count.
  EXPECT_NEAR(ZemTime_make(lastYear + 1, 1, 1, 0, 0, 0) - ZemTime_make(lastYear, 1, 1, 0, 0, 0), 365 * day, 16);
  const ZemInteger leap = 3000000000;  // divisible by 400
  EXPECT_NEAR(ZemTime_make(leap, 3, 1, 0, 0, 0) - ZemTime_make(leap, 2, 1, 0, 0, 0), 29 * day, 32);
  EXPECT_NEAR(ZemTime_make(leap + 1, 3, 1, 0, 0, 0) - ZemTime_make(leap + 1, 2, 1, 0, 0, 0), 28 * day, 32);
  // Month 14 is February of the following year, so the two calls name the same instant.
  EXPECT_NEAR(ZemTime_make(leap, 14, 1, 0, 0, 0) - ZemTime_make(leap + 1, 2, 1, 0, 0, 0), 0, 32);
  // 2^40 minutes are about two million years. The minute field must be widened before it is
  // multiplied by 60 and carried, as neither the count nor its seconds fit in 32 bits.
  EXPECT_NEAR(ZemTime_make(2016, 1, 1, 0, INT64_C(1) << 40, 0), utc(2016, 1, 1, 0, 0, 0) + 60.0 * (1LL << 40), 1e6);
  // About 9.2e18 years of 3.16e7 seconds each make some -2.9e26 seconds: far beyond an int64_t but
  // within a double, so this extreme year still has a time.
  EXPECT_LT(ZemTime_make(INT64_MIN, 1, 1, 0, 0, 0), -1e26);
  // Here the month carries past the range of the year itself: month 13 needs the year INT64_MAX +
  // 1, and month 0 the year INT64_MIN - 1. The answer is NaN, not a year that has wrapped round.
  EXPECT_TRUE(isnan(ZemTime_make(INT64_MAX, 13, 1, 0, 0, 0)));
  EXPECT_TRUE(isnan(ZemTime_make(INT64_MIN, 0, 1, 0, 0, 0)));
}

TEST_F(Time, ComponentsOfFractionalTimesBefore1970And2001) {
  const ScopedZone zone("UTC");
  struct Case {
    ZemTime time;
    Fields expected;
  };
  // Negative fractions have to be split downwards. Cutting -0.5 towards zero would give second 0
  // of 2001 instead of 59.5 in the last minute of 2000. In the third case 60.25 seconds before
  // 1970 is 23:58:59.75.
  const Case cases[] = {
      {-0.5, {2000, 12, 31, 23, 59, 59.5}},
      {-978307200.5, {1969, 12, 31, 23, 59, 59.5}},
      {-978307260.25, {1969, 12, 31, 23, 58, 59.75}},
      {-60, {2000, 12, 31, 23, 59, 0}},
      {59.5, {2001, 1, 1, 0, 0, 59.5}},
  };
  for (const Case &c : cases) {
    Fields f{};
    ASSERT_TRUE(ZemTime_getComponents(c.time, &f.year, nullptr, &f.month, &f.day, nullptr, nullptr, &f.hour, &f.minute,
                                      &f.second));
    EXPECT_EQ(describe(f), describe(c.expected)) << c.time;
    // A negative zero would pass a plain comparison with 0 but prints as "-0". The case of -60,
    // whose second is exactly 0, is where it could appear.
    EXPECT_FALSE(signbit(f.second)) << c.time;
  }
  // Just below a whole minute the second stays below 60.
  ZemInteger minute;
  ZemReal second;
  // Adding 978307200 to -1e-12 in a double gives exactly 978307200, because doubles of that size
  // lie about 1e-7 apart. The fraction would vanish and the time would read as 00:00:00, so this
  // holds only if the fraction is taken apart from the whole seconds.
  ASSERT_TRUE(
      ZemTime_getComponents(-1e-12, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &minute, &second));
  EXPECT_EQ(minute, 59);
  EXPECT_GT(second, 59.99);
  EXPECT_LT(second, 60);
}

TEST_F(Time, ComponentsOfTheCalendar) {
  const ScopedZone zone("Europe/Berlin");
  struct Case {
    Fields local;
    ZemInteger dayOfYear, week;
    ZemWeekday weekday;
  };
  // Weeks are those of ISO 8601: they begin on Monday and belong to the year that holds their
  // Thursday. So Friday 2016-01-01 is still in week 53 of 2015, and Monday 2018-12-31 is already
  // in week 1 of 2019; the week may not be paired with the calendar year. Day 66 is 31 + 29 + 6.
  const Case cases[] = {
      {{2016, 1, 1, 12, 0, 0}, 1, 53, ZemWeekday_Friday},
      {{2016, 3, 6, 0, 0, 0}, 66, 9, ZemWeekday_Sunday},
      {{2015, 12, 31, 23, 59, 0}, 365, 53, ZemWeekday_Thursday},
      {{2016, 12, 31, 0, 0, 0}, 366, 52, ZemWeekday_Saturday},
      {{2018, 12, 31, 0, 0, 0}, 365, 1, ZemWeekday_Monday},
  };
  for (const Case &c : cases) {
    ZemInteger dayOfYear = 0, week = 0;
    ZemWeekday weekday = ZemWeekday_Sunday;
    ASSERT_TRUE(ZemTime_getComponents(make(c.local), nullptr, &dayOfYear, nullptr, nullptr, &week, &weekday, nullptr,
                                      nullptr, nullptr));
    EXPECT_EQ(dayOfYear, c.dayOfYear) << describe(c.local);
    EXPECT_EQ(week, c.week) << describe(c.local);
    EXPECT_EQ(weekday, c.weekday) << describe(c.local);
  }
  // The 7 is a marker: a call that fails must leave its outputs as they were. The casts below give
  // the three list elements one type, as NAN and INFINITY are floats.
  ZemInteger year = 7;
  for (ZemTime unknown : {ZemTime(NAN), 1e300, -ZemTime(INFINITY)}) {
    EXPECT_FALSE(
        ZemTime_getComponents(unknown, &year, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(year, 7);
  }
}

TEST_F(Time, SummaryShowsLocalTimeWithTwoDecimals) {
  struct Case {
    const char *zone;
    ZemTime time;
    const char *summary;
  };
  // The whole time is rounded to hundredths before it is split into fields. Rounding the second on
  // its own would turn 59.996 into "60.00" and leave the minute, day and year behind. The unknown
  // time has a text of its own instead of a null result.
  const Case cases[] = {
      {"UTC", utc(2016, 3, 6, 14, 5, 9.25), "2016-03-06 14:05:09.25"},
      {"UTC", utc(2016, 3, 6, 14, 5, 9.004), "2016-03-06 14:05:09.00"},
      // Hundredths that round up to a whole second carry into the minute.
      {"UTC", utc(2016, 12, 31, 23, 59, 59.996), "2017-01-01 00:00:00.00"},
      {"UTC", -0.001, "2001-01-01 00:00:00.00"},
      {"Asia/Kolkata", utc(2016, 3, 6, 14, 5, 9.5), "2016-03-06 19:35:09.50"},
      {"UTC", -0.5, "2000-12-31 23:59:59.50"},
      {"UTC", NAN, "(unknown)"},
  };
  for (const Case &c : cases) {
    const ScopedZone zone(c.zone);
    EXPECT_EQ(freedText(ZemTime_getSummary(c.time)), c.summary) << c.zone;
  }
}

TEST_F(Time, FamilyOperations) {
  EXPECT_EQ(ZemTime_makeFromJson(nullptr), 0);
  EXPECT_EQ(ZemTime_makeFromString("1.5"), 1.5);
  EXPECT_EQ(ZemTime_makeFromString("-3"), -3);
  EXPECT_EQ(ZemTime_makeFromString("not json"), 0);
  EXPECT_EQ(freedText(ZemTime_getString(1.5)), "1.5");
  // -0.1 has no exact binary form, so this holds only if the text carries enough digits to give
  // back the very same double.
  EXPECT_EQ(ZemTime_makeFromString(freedText(ZemTime_getString(-0.1)).c_str()), -0.1);
  EXPECT_TRUE(ZemTime_areEqual(2, 2));
  EXPECT_FALSE(ZemTime_areEqual(NAN, NAN));
  EXPECT_TRUE(ZemTime_isLessThan(1, 2));
  EXPECT_FALSE(ZemTime_isLessThan(2, 2));
  // The day here is a block of 86400 seconds counted from the epoch, not a local calendar day, so
  // no zone has to be set. The remainder takes the sign of the time, as fmod does.
  EXPECT_EQ(ZemTime_removeDate(3 * 86400 + 5.5), 5.5);
  EXPECT_EQ(ZemTime_removeDate(-5), -5);  // keeps the sign before 2001
  // The Gregorian rule: 1900 is a multiple of 100 but not of 400, 2000 is a multiple of both. It
  // runs on through negative years, where -4 is a multiple of 4.
  const std::pair<ZemInteger, bool> years[] = {{2016, true}, {2015, false}, {1900, false}, {2000, true}, {-4, true}};
  for (const auto &[year, leap] : years) EXPECT_EQ(ZemTime_isLeapYear(year), leap) << year;
}

TEST_F(Time, EqualWithinTolerance) {
  struct Case {
    std::initializer_list<ZemTime> times;
    ZemReal tolerance;
    ZemTimeUnit unit;
    bool exactly, byTimeOfDay;
  };
  const ZemTime day = 86400, lateEvening = day - 300, earlyMorning = 2 * day + 300;  // 23:55 and 00:05
  // The spread between the earliest and the latest time counts, not the order or the distance of
  // neighbours: 3600, 0 and 1800 span exactly one hour, and the limit itself still passes. A list
  // with fewer than two times is equal. A NaN makes the list unequal however large the tolerance.
  // By time of day the distance is taken the short way round midnight: 23:55 and 00:05 are 10
  // minutes apart whichever comes first, while 23:50 and 00:05 are 15.
  const Case cases[] = {
      {{}, 0, ZemTimeUnit_Second, true, true},
      {{5}, 0, ZemTimeUnit_Second, true, true},
      {{0, 59}, 1, ZemTimeUnit_Minute, true, true},
      {{0, 61}, 1, ZemTimeUnit_Minute, false, false},
      {{3600, 0, 1800}, 1, ZemTimeUnit_Hour, true, true},
      {{0, 3601}, 1, ZemTimeUnit_Hour, false, false},
      {{0, 0.25 * day}, 0.25, ZemTimeUnit_Day, true, true},
      {{0, NAN}, 1e9, ZemTimeUnit_Millennium, false, false},
      {{lateEvening, earlyMorning}, 10, ZemTimeUnit_Minute, false, true},
      {{earlyMorning, lateEvening}, 10, ZemTimeUnit_Minute, false, true},
      {{lateEvening - 300, earlyMorning}, 10, ZemTimeUnit_Minute, false, false},
      {{0, 3 * day}, 1, ZemTimeUnit_Second, false, true},
      // Before 2001: 00:01:40 on one day and 23:58:20 on the next lie 200 s apart.
      {{-day + 100, day - 100}, 200, ZemTimeUnit_Second, false, true},
      {{-day + 100, day - 100}, 199, ZemTimeUnit_Second, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TimeList list(cases[i].times);
    EXPECT_EQ(ZemTime_areEqualWithinTolerance(list.get(), cases[i].tolerance, cases[i].unit), cases[i].exactly) << i;
    EXPECT_EQ(ZemTime_areTimesOfDayEqualWithinTolerance(list.get(), cases[i].tolerance, cases[i].unit),
              cases[i].byTimeOfDay)
        << i;
  }
  // A null list counts as an empty one, for which both questions are answered with yes.
  EXPECT_TRUE(ZemTime_areEqualWithinTolerance(nullptr, 0, ZemTimeUnit_Second));
  EXPECT_TRUE(ZemTime_areTimesOfDayEqualWithinTolerance(nullptr, 0, ZemTimeUnit_Second));
}

TEST_F(Time, TimeOfDayOrderCountsFromTheStartOfTheDay) {
  struct Case {
    ZemTime a, b, start;
    bool less;
  };
  const ZemTime day = 86400;
  // Both times are measured from the start of the day, modulo 86400, and then compared. With a
  // start at 22:00, 23:00 is one hour in and 01:00 three hours in, so 23:00 is less. With a start
  // of 500, 100 becomes 86000 and 50 becomes 85950, so 100 is the later one. Only the time of day
  // of the start counts too, so it may lie before 2001. Equal times are not less.
  const Case cases[] = {
      {100, 200, 0, true},
      {200, 100, 0, false},
      {100, 100, 0, false},
      {5 * day + 100, 200, 0, true},       // the date does not count
      {23 * 3600, 3600, 22 * 3600, true},  // the day starts at 22:00
      {3600, 23 * 3600, 22 * 3600, false},
      // Times before 2001: -day + 100 is 00:01:40, before the day's start at
      // 00:08:20, so it comes late in the day, after 00:00:50.
      {-day + 100, 50, 500, false},
      {50, -day + 100, 500, true},
      {-100, 100, -day + 50, false},  // 23:58:20 and 00:01:40 from 00:00:50
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZemTime_isTimeOfDayLessThan(c.a, c.b, c.start), c.less) << c.a << " " << c.b << " " << c.start;
}

TEST_F(Time, RoundsAtTheThresholds) {
  // The nearest threshold goes by the next smaller calendar fields, not by half the length of the
  // unit. In the second quarter, May still rounds down and June rounds up, although 1 June lies 61
  // days into 91. Likewise 30:59 rounds down to the hour and 31:00 up, and a day turns at 13:00,
  // not at noon.
  struct Case {
    ZemTimeUnit unit;
    Fields at, past, down, next;  // at: not past the nearest threshold; past: just past it
  };
  auto day = [](ZemInteger year, ZemInteger month, ZemInteger day) { return Fields{year, month, day, 0, 0, 0}; };
  auto last = [](ZemInteger year, ZemInteger month, ZemInteger day) { return Fields{year, month, day, 23, 59, 59}; };
  // Fields on the day of Berlin's change to summer time; the times used with it are 00:00 or lie
  // after the gap that ends at 03:00.
  auto on27 = [](ZemInteger hour, ZemInteger minute, ZemReal second) {
    return Fields{2016, 3, 27, hour, minute, second};
  };
  // clang-format off
  const Case cases[] = {
      {ZemTimeUnit_Millennium,  last(2500, 12, 31),  day(2501, 1, 1),     day(2000, 1, 1),  day(3000, 1, 1)},
      {ZemTimeUnit_Century,     last(2050, 12, 31),  day(2051, 1, 1),     day(2000, 1, 1),  day(2100, 1, 1)},
      {ZemTimeUnit_Decade,      last(2015, 12, 31),  day(2016, 1, 1),     day(2010, 1, 1),  day(2020, 1, 1)},
      {ZemTimeUnit_Year,        last(2016, 6, 30),   day(2016, 7, 1),     day(2016, 1, 1),  day(2017, 1, 1)},
      {ZemTimeUnit_Quarter,     last(2016, 5, 31),   day(2016, 6, 1),     day(2016, 4, 1),  day(2016, 7, 1)},
      {ZemTimeUnit_Month,       last(2016, 3, 15),   day(2016, 3, 16),    day(2016, 3, 1),  day(2016, 4, 1)},
      // 2016-03-23 is a Wednesday.
      {ZemTimeUnit_WeekSunday,  last(2016, 3, 23),   day(2016, 3, 24),    day(2016, 3, 20), day(2016, 3, 27)},
      {ZemTimeUnit_WeekMonday,  last(2016, 3, 24),   day(2016, 3, 25),    day(2016, 3, 21), day(2016, 3, 28)},
      {ZemTimeUnit_WeekMonday,  {2016, 3, 21, 0, 0, 1}, on27(12, 0, 0),   day(2016, 3, 21), day(2016, 3, 28)},
      // Berlin moves to summer time on 2016-03-27: that day has 23 hours.
      {ZemTimeUnit_Day,         on27(12, 59, 59),    on27(13, 0, 0),      on27(0, 0, 0),    day(2016, 3, 28)},
      {ZemTimeUnit_Hour,        on27(3, 30, 59),     on27(3, 31, 0),      on27(3, 0, 0),    on27(4, 0, 0)},
      {ZemTimeUnit_HalfHour,    on27(10, 15, 59),    on27(10, 16, 0),     on27(10, 0, 0),   on27(10, 30, 0)},
      {ZemTimeUnit_QuarterHour, on27(10, 22, 59),    on27(10, 23, 0),     on27(10, 15, 0),  on27(10, 30, 0)},
      {ZemTimeUnit_Minute,      on27(10, 15, 30),    on27(10, 15, 30.25), on27(10, 15, 0),  on27(10, 16, 0)},
      {ZemTimeUnit_Second,      on27(10, 15, 12.25), on27(10, 15, 12.5),  on27(10, 15, 12), on27(10, 15, 13)},
  };
  // clang-format on
  for (const char *name : {"UTC", "Europe/Berlin"}) {
    const ScopedZone zone(name);
    for (const Case &c : cases) {
      const std::string context = std::string(name) + " unit " + std::to_string(c.unit) + " at " + describe(c.at);
      // Made inside the loop because the same local fields are different instants in the two
      // zones. In Berlin the start of 27 March and that of the 28th are 23 hours apart, in UTC 24.
      const ZemTime down = make(c.down), next = make(c.next);
      // Neither time lies on the start of its unit, so rounding up must reach the next one for
      // both, even for the Monday case that is one second past midnight.
      for (const Fields &time : {c.at, c.past}) {
        EXPECT_EQ(ZemTime_round(make(time), c.unit, ZemRoundingMethod_Down), down) << context;
        EXPECT_EQ(ZemTime_round(make(time), c.unit, ZemRoundingMethod_Up), next) << context;
      }
      EXPECT_EQ(ZemTime_round(make(c.at), c.unit, ZemRoundingMethod_Nearest), down) << context;
      EXPECT_EQ(ZemTime_round(make(c.past), c.unit, ZemRoundingMethod_Nearest), next) << context;
      // On the start of a unit, rounding up stays there.
      EXPECT_EQ(ZemTime_round(down, c.unit, ZemRoundingMethod_Up), down) << context;
    }
  }
}

TEST_F(Time, RoundingEdges) {
  const ScopedZone zone("UTC");
  const ZemTime time = utc(2016, 3, 6, 14, 5, 9);
  struct Case {
    ZemTime time;
    ZemTimeUnit unit;
    ZemRoundingMethod method;
    ZemTime expected;
  };
  // Halves of a second go away from zero, as with round(): -12.5 gives -13, where floor(x + 0.5)
  // would give -12. Negative years need division that rounds down: -1500 / 1000 is -1 in C++,
  // which would put the start at -1000, after the time. The nearest threshold is the same as in
  // positive years: -1500 is 500 years past -2000 and goes down, -1499 is 501 past and goes up to
  // -1000.
  const Case cases[] = {
      {12.5, ZemTimeUnit_Second, ZemRoundingMethod_Nearest, 13},
      {-12.5, ZemTimeUnit_Second, ZemRoundingMethod_Nearest, -13},
      {-12.4, ZemTimeUnit_Second, ZemRoundingMethod_Down, -13},
      {-12.4, ZemTimeUnit_Second, ZemRoundingMethod_Up, -12},
      // Before 1970 and 2001, rounding down never goes forward.
      {-0.5, ZemTimeUnit_Minute, ZemRoundingMethod_Down, -60},
      {-0.5, ZemTimeUnit_Day, ZemRoundingMethod_Down, -86400},
      {-978307200.5, ZemTimeUnit_Hour, ZemRoundingMethod_Down, -978307200 - 3600},
      // Years before 1 round down too.
      {ZemTime_make(-1500, 6, 1, 0, 0, 0), ZemTimeUnit_Millennium, ZemRoundingMethod_Down,
       ZemTime_make(-2000, 1, 1, 0, 0, 0)},
      {ZemTime_make(-1500, 6, 1, 0, 0, 0), ZemTimeUnit_Millennium, ZemRoundingMethod_Nearest,
       ZemTime_make(-2000, 1, 1, 0, 0, 0)},
      {ZemTime_make(-1499, 6, 1, 0, 0, 0), ZemTimeUnit_Millennium, ZemRoundingMethod_Nearest,
       ZemTime_make(-1000, 1, 1, 0, 0, 0)},
      {ZemTime_make(-15, 6, 1, 0, 0, 0), ZemTimeUnit_Decade, ZemRoundingMethod_Up, ZemTime_make(-10, 1, 1, 0, 0, 0)},
      // A unit or a method outside the enumeration changes nothing.
      {time + 0.5, static_cast<ZemTimeUnit>(14), ZemRoundingMethod_Down, time + 0.5},
      {time + 0.5, ZemTimeUnit_Day, static_cast<ZemRoundingMethod>(3), time + 0.5},
      {time + 0.5, ZemTimeUnit_Day, static_cast<ZemRoundingMethod>(-1), time + 0.5},
  };
  for (const Case &c : cases) EXPECT_EQ(ZemTime_round(c.time, c.unit, c.method), c.expected) << c.time << " " << c.unit;
  EXPECT_TRUE(isnan(ZemTime_round(NAN, ZemTimeUnit_Second, ZemRoundingMethod_Down)));
  // An unknown unit leaves a time unchanged, but 1e300 has no calendar fields and gives NaN all
  // the same: whether the time is valid is decided before the unit matters.
  EXPECT_TRUE(isnan(ZemTime_round(1e300, static_cast<ZemTimeUnit>(14), ZemRoundingMethod_Down)));
}

// The hour that the end of daylight saving repeats is an hour of its own; a day
// begins at the first midnight. Berlin repeats 02:00 to 03:00 on 2016-10-30
// (summer time 00:00 to 01:00 UTC, winter time 01:00 to 02:00 UTC); New York
// repeats 01:00 to 02:00 on 2016-11-06 (05:00 to 06:00 UTC, then 06:00 to 07:00).
TEST_F(Time, RoundingInTheRepeatedHour) {
  struct Case {
    const char *zone;
    // Given in UTC because the local fields cannot say which of the two equal hours is meant.
    int day, hour, minute, second;  // UTC, in October (Berlin) or November (New York)
    ZemTimeUnit unit;
    ZemRoundingMethod method;
    int expectedDay, expectedHour, expectedMinute;
  };
  // 00:30 and 01:30 UTC both read 02:30 in Berlin, yet they round down to 00:00 and 01:00 UTC, one
  // hour apart. Rounding 00:40 UTC up gives 01:00 UTC, the second 02:00, and not 03:00 local time,
  // which is an hour later. The start of the day is 22:00 UTC on the 29th, as midnight still falls
  // in summer time.
  const Case cases[] = {
      {"Europe/Berlin", 30, 0, 30, 0, ZemTimeUnit_Hour, ZemRoundingMethod_Down, 30, 0, 0},
      {"Europe/Berlin", 30, 1, 30, 0, ZemTimeUnit_Hour, ZemRoundingMethod_Down, 30, 1, 0},
      {"Europe/Berlin", 30, 0, 30, 30, ZemTimeUnit_Minute, ZemRoundingMethod_Down, 30, 0, 30},
      {"Europe/Berlin", 30, 0, 20, 0, ZemTimeUnit_QuarterHour, ZemRoundingMethod_Down, 30, 0, 15},
      {"Europe/Berlin", 30, 0, 40, 0, ZemTimeUnit_Hour, ZemRoundingMethod_Nearest, 30, 1, 0},
      {"Europe/Berlin", 30, 0, 40, 0, ZemTimeUnit_Hour, ZemRoundingMethod_Up, 30, 1, 0},
      {"Europe/Berlin", 30, 1, 0, 0, ZemTimeUnit_Hour, ZemRoundingMethod_Up, 30, 1, 0},
      {"Europe/Berlin", 30, 1, 0, 1, ZemTimeUnit_Hour, ZemRoundingMethod_Up, 30, 2, 0},
      {"Europe/Berlin", 30, 1, 30, 0, ZemTimeUnit_Day, ZemRoundingMethod_Down, 29, 22, 0},
      {"America/New_York", 6, 6, 30, 0, ZemTimeUnit_Hour, ZemRoundingMethod_Down, 6, 6, 0},
      {"America/New_York", 6, 5, 30, 0, ZemTimeUnit_Hour, ZemRoundingMethod_Up, 6, 6, 0},
      {"America/New_York", 6, 6, 20, 0, ZemTimeUnit_HalfHour, ZemRoundingMethod_Nearest, 6, 6, 30},
  };
  for (const Case &c : cases) {
    const ScopedZone zone(c.zone);
    // The month follows from the first letter of the zone, so a case for another zone starting
    // with neither "Europe" nor a November change needs this line changed.
    const int month = c.zone[0] == 'E' ? 10 : 11;
    EXPECT_EQ(ZemTime_round(utc(2016, month, c.day, c.hour, c.minute, c.second), c.unit, c.method),
              utc(2016, month, c.expectedDay, c.expectedHour, c.expectedMinute, 0))
        << c.zone << " " << c.hour << ":" << c.minute << ":" << c.second << " unit " << c.unit << " method "
        << c.method;
  }
}

// Where the start of daylight saving skips the start of a unit, the unit
// starts at the first instant after the gap. Chatham skips 02:45 to 03:45 on
// 2023-09-24 (at 14:00 UTC the day before), St John's 00:01 to 01:01 on
// 2011-03-13 (at 03:31 UTC), Havana midnight to 01:00 on 2023-03-12, a Sunday
// (at 05:00 UTC).
TEST_F(Time, RoundingWhereTheStartWasSkipped) {
  struct Case {
    const char *zone;
    ZemTime time;
    ZemTimeUnit unit;
    ZemTime down, nearest, up;
  };
  // Each of the three is the first instant after its gap, and the cases are offsets from it. Going
  // forward from it, local time starts at 03:45 in Chatham, 01:01 in St John's and 01:00 in
  // Havana.
  const ZemTime chatham = utc(2023, 9, 23, 14, 0, 0), stJohns = utc(2011, 3, 13, 3, 31, 0);
  const ZemTime havana = utc(2023, 3, 12, 5, 0, 0);
  // The nearest choice still goes by the clock, not by the time elapsed since the gap. At 03:50 in
  // Chatham the hour is five minutes old in real time, but minute 50 is past the threshold, so it
  // rounds up to 04:00, 900 seconds after the gap. The day in Havana is 23 hours long and the week
  // one hour short, hence 23 * 3600 and 7 * 86400 - 3600.
  const Case cases[] = {
      // 03:50 local
      {"Pacific/Chatham", chatham + 300, ZemTimeUnit_HalfHour, chatham, chatham + 900, chatham + 900},
      {"Pacific/Chatham", chatham + 300, ZemTimeUnit_Hour, chatham, chatham + 900, chatham + 900},
      {"Pacific/Chatham", chatham + 300, ZemTimeUnit_QuarterHour, chatham, chatham, chatham + 900},
      // 02:40 local, before the gap: 03:00 is skipped.
      {"Pacific/Chatham", chatham - 300, ZemTimeUnit_Hour, chatham - 300 - 40 * 60, chatham, chatham},
      // 01:20 local
      {"America/St_Johns", stJohns + 19 * 60, ZemTimeUnit_HalfHour, stJohns, stJohns + 29 * 60, stJohns + 29 * 60},
      {"America/St_Johns", stJohns + 19 * 60, ZemTimeUnit_Hour, stJohns, stJohns, stJohns + 59 * 60},
      // 00:00:30 local, before the gap: 01:00 is skipped.
      {"America/St_Johns", stJohns - 30, ZemTimeUnit_Hour, stJohns - 60, stJohns - 60, stJohns},
      // 10:00 local on the Sunday whose midnight was skipped, and the Wednesday after.
      {"America/Havana", havana + 9 * 3600, ZemTimeUnit_Day, havana, havana, havana + 23 * 3600},
      {"America/Havana", havana + 3 * 86400, ZemTimeUnit_WeekSunday, havana, havana, havana + 7 * 86400 - 3600},
      // 20:00 local the evening before.
      {"America/Havana", havana - 4 * 3600, ZemTimeUnit_Day, havana - 24 * 3600, havana, havana},
  };
  for (const Case &c : cases) {
    const ScopedZone zone(c.zone);
    const std::string context = std::string(c.zone) + " unit " + std::to_string(c.unit);
    EXPECT_EQ(ZemTime_round(c.time, c.unit, ZemRoundingMethod_Down), c.down) << context;
    EXPECT_EQ(ZemTime_round(c.time, c.unit, ZemRoundingMethod_Nearest), c.nearest) << context;
    EXPECT_EQ(ZemTime_round(c.time, c.unit, ZemRoundingMethod_Up), c.up) << context;
  }
}

// Rounding down never goes past the time, nor up before it, and the nearest is
// one of the two: in every unit, around gaps and repeated hours of several
// zones (Apia skipped the whole of 2011-12-30).
TEST_F(Time, RoundingNeverCrossesTheTime) {
  const std::pair<const char *, ZemTime> transitions[] = {
      {"Pacific/Chatham", utc(2023, 9, 23, 14, 0, 0)}, {"America/St_Johns", utc(2011, 3, 13, 3, 31, 0)},
      {"America/Havana", utc(2023, 3, 12, 5, 0, 0)},   {"Pacific/Apia", utc(2011, 12, 30, 10, 0, 0)},
      {"Europe/Berlin", utc(2016, 10, 30, 1, 0, 0)},
  };
  // Counts the failures but reports the first five in full, as one error in a unit could otherwise
  // print thousands of lines; the check at the end gives the total.
  int violations = 0;
  for (const auto &[name, transition] : transitions) {
    const ScopedZone zone(name);
    // A step of 787.5 seconds divides no minute, hour or day evenly, so the samples fall at
    // varying distances from the starts of units and include half seconds. The window of 36 hours
    // to either side takes in the whole days next to the change.
    for (ZemTime time = transition - 36 * 3600; time < transition + 36 * 3600; time += 13 * 60 + 7.5) {
      // Counts in an integer because an enumeration has no ++; it relies on the units having
      // consecutive values from Millennium to Second.
      for (uint32_t unit = ZemTimeUnit_Millennium; unit <= ZemTimeUnit_Second; ++unit) {
        const ZemTimeUnit u = static_cast<ZemTimeUnit>(unit);
        const ZemTime down = ZemTime_round(time, u, ZemRoundingMethod_Down);
        const ZemTime up = ZemTime_round(time, u, ZemRoundingMethod_Up);
        const ZemTime nearest = ZemTime_round(time, u, ZemRoundingMethod_Nearest);
        // A NaN result is a violation too, since comparisons with NaN are false.
        if (down <= time && time <= up && (nearest == down || nearest == up)) continue;
        if (++violations <= 5)
          ADD_FAILURE() << name << " at " << std::to_string(time) << " unit " << unit << ": down "
                        << std::to_string(down) << ", nearest " << std::to_string(nearest) << ", up "
                        << std::to_string(up);
      }
    }
  }
  EXPECT_EQ(violations, 0);
}

TEST_F(Time, ParsesIso8601AsUtc) {
  // A zone ahead of UTC shows a reading that slips into local time: it would be an hour off.
  const ScopedZone zone("Europe/Berlin");
  const ZemTime instant = utc(2016, 3, 6, 14, 5, 9);
  // Either a T or a space may part date and time, and the zone must be there and mean UTC: "Z" or
  // "+00:00". Another offset is refused and not converted. White space may follow, other text may
  // not. The case of 1969 is Unix time -1, the value by which the library functions report an
  // error, and must still be read as a time.
  expectReadings(ZemTime_makeFromISO8601, {
                                              {"2016-03-06T14:05:09Z", instant},
                                              {"2016-03-06 14:05:09Z", instant},
                                              {"2016-03-06T14:05:09+00:00", instant},
                                              {"2016-03-06 14:05:09+00:00", instant},
                                              {"2016-03-06T14:05:09Z \t\n", instant},
                                              {"1969-12-31T23:59:59Z", -978307201},
                                              {"2016-03-06T14:05:09Zx", NAN},
                                              {"2016-03-06T14:05:09+01:00", NAN},
                                              {"2016-03-06T14:05:09", NAN},
                                              {"", NAN},
                                              {nullptr, NAN},
                                          });
}

TEST_F(Time, ParsesRfc822WithItsZone) {
  const ScopedZone zone("America/New_York");           // UTC-5 in November
  ZemLocale::setCurrentNameForTesting("de_DE.UTF-8");  // English names whatever the locale
  // A numeric offset is subtracted: 08:49:37 at +0530 is 03:19:37 UTC. The form with a number has
  // seconds and the form with a zone name has none, so "08:49:37 GMT" fits neither and gives NaN.
  // CET is not looked up: 08:49 is taken as New York time, which is 13:49 UTC.
  expectReadings(ZemTime_makeFromRFC822,
                 {
                     {"Sun, 06 Nov 1994 08:49:37 +0200", utc(1994, 11, 6, 6, 49, 37)},
                     {"Sun, 06 Nov 1994 08:49:37 -0500", utc(1994, 11, 6, 13, 49, 37)},
                     {"Sun, 06 Nov 1994 08:49:37 +0000", utc(1994, 11, 6, 8, 49, 37)},
                     {"Sun, 06 Nov 1994 08:49:37 +0530 ", utc(1994, 11, 6, 3, 19, 37)},
                     {"Sun, 06 Nov 1994 08:49 GMT", utc(1994, 11, 6, 8, 49, 0)},
                     {"Sun, 06 Nov 1994 08:49 UT", utc(1994, 11, 6, 8, 49, 0)},
                     {"Sun, 06 Nov 1994 08:49 UTC", utc(1994, 11, 6, 8, 49, 0)},
                     {"Sun, 06 Nov 1994 08:49 Z", utc(1994, 11, 6, 8, 49, 0)},
                     // Zone names in any letter case.
                     {"Sun, 06 Nov 1994 08:49 gmt", utc(1994, 11, 6, 8, 49, 0)},
                     {"Sun, 06 Nov 1994 08:49 Ut", utc(1994, 11, 6, 8, 49, 0)},
                     {"Sun, 06 Nov 1994 08:49 uTC", utc(1994, 11, 6, 8, 49, 0)},
                     {"Sun, 06 Nov 1994 08:49 z", utc(1994, 11, 6, 8, 49, 0)},
                     {"Sun, 06 Nov 1994 08:49 CET", utc(1994, 11, 6, 13, 49, 0)},  // other names: local time
                     {"Sun, 06 Nov 1994 08:49:37 GMT", NAN},
                     {"Sun, 06 Nov 1994 08:49:37 +0200 x", NAN},
                     {"Sun, 06 Nov 1994 08:49", NAN},
                 });
}

TEST_F(Time, ParsesTheLocaleFormats) {
  const ScopedZone zone("Europe/Berlin");
  struct Case {
    const char *locale, *text;
    Fields local;  // a year of 0 stands for no result
  };
  // Works as a marker because no case expects the year 0.
  const Fields none = {0, 0, 0, 0, 0, 0};
  // The same text may fit several formats, so the whole text has to match: "03/06/16 14:05:09"
  // must not stop after the date, and "Mar 6, 2016 x" fails for its tail. Two-digit and four-digit
  // years both read as 2016 in the German locale, and "de_DE" without a character set reads like
  // its UTF-8 form. A date alone means midnight local time.
  const Case cases[] = {
      {"C", "03/06/16 02:05:09 PM", {2016, 3, 6, 14, 5, 9}},
      {"C", "03/06/16 14:05:09", {2016, 3, 6, 14, 5, 9}},
      {"C", "Mar  6, 2016 02:05:09 PM", {2016, 3, 6, 14, 5, 9}},
      {"C", "Mar 6, 2016 14:05:09", {2016, 3, 6, 14, 5, 9}},
      {"C", "Sunday, March 6, 2016 02:05:09 AM", {2016, 3, 6, 2, 5, 9}},
      {"C", "Sunday, March 6, 2016 14:05:09", {2016, 3, 6, 14, 5, 9}},
      {"C", "03/06/16", {2016, 3, 6, 0, 0, 0}},
      {"C", "Mar 6, 2016  ", {2016, 3, 6, 0, 0, 0}},
      {"C", "Sunday, March 6, 2016", {2016, 3, 6, 0, 0, 0}},
      {"C", "02:05:09 PM", {1999, 12, 31, 14, 5, 9}},  // a time alone lies on the last day of 1999
      {"C", "14:05:09", {1999, 12, 31, 14, 5, 9}},
      {"C", "Jan 1, 1900", {2000, 1, 1, 0, 0, 0}},  // the year 1900 reads as no year
      {"C", "Mar 6, 2016 x", none},
      {"C", "nonsense", none},
      {"C", "", none},
      {"de_DE.UTF-8", "06.03.16 14:05:09", {2016, 3, 6, 14, 5, 9}},
      {"de_DE.UTF-8", "06.03.2016 14:05:09", {2016, 3, 6, 14, 5, 9}},
      {"de_DE.UTF-8", "06.03.2016", {2016, 3, 6, 0, 0, 0}},
      {"de_DE.UTF-8", "06.03.16", {2016, 3, 6, 0, 0, 0}},
      {"de_DE.UTF-8", "M\u00e4r 6, 2016", {2016, 3, 6, 0, 0, 0}},
      {"de_DE.UTF-8", "14:05:09", {1999, 12, 31, 14, 5, 9}},
      {"de_DE", "06.03.2016", {2016, 3, 6, 0, 0, 0}},
      // The locale has no 12-hour format: that empty format reads nothing.
      {"de_DE.UTF-8", "   ", none},
  };
  for (const Case &c : cases) {
    // The parser takes its formats from the user's locale, so the name is set before each text is
    // read.
    ZemLocale::setCurrentNameForTesting(c.locale);
    const ZemTime parsed = ZemTime_makeFromUnknownFormat(c.text);
    if (c.local.year == 0)
      EXPECT_TRUE(isnan(parsed)) << c.locale << " " << c.text;
    else
      EXPECT_EQ(parsed, make(c.local)) << c.locale << " " << c.text;
  }
}

// The 12-hour form of en_GB is "%l:%M:%S %P %Z": lower-case "am" and "pm",
// and zones that have no name written as numbers.
TEST_F(Time, ParsesLowerCaseHalvesOfTheDayAndNumericZones) {
  const ScopedZone zone("Europe/Berlin");
  ZemLocale::setCurrentNameForTesting("en_GB.UTF-8");
  // In this locale the day comes first, so 06/03/16 is 6 March. Numeric zones may have hours and
  // minutes or hours alone: 14:05:09 at +0545 is 08:20:09 UTC, and at -03 it is 17:05:09 UTC. With
  // Berlin as the local zone, a UTC suffix that was skipped over would show as a result one hour
  // early. A sign without digits is no zone.
  expectReadings(ZemTime_makeFromUnknownFormat, {
                                                    {" 2:05:09 pm UTC", utc(1999, 12, 31, 14, 5, 9)},
                                                    {" 2:05:09 am UTC", utc(1999, 12, 31, 2, 5, 9)},
                                                    {"06/03/16  2:05:09 pm +0545", utc(2016, 3, 6, 8, 20, 9)},
                                                    {"06/03/16  2:05:09 pm -03", utc(2016, 3, 6, 17, 5, 9)},
                                                    {"06/03/16  2:05:09 PM CET", utc(2016, 3, 6, 13, 5, 9)},
                                                    {"06/03/16  2:05:09 pm +", NAN},
                                                });
}

// Every form that formatting writes reads back to what it says: formatting the
// time read gives the same text. In locales whose 12-hour form is lower-case
// (en_GB, he_IL) and names the zone (en_GB), in one whose 24-hour form is the
// 12-hour one that it lacks (gd_GB), in zones whose abbreviations are
// numbers (Kathmandu "+0545", Chatham "+1345", Sao Paulo "-03"), and in the
// hour that London repeats on 2016-10-30 (01:30 BST, then 01:30 GMT).
TEST_F(Time, EveryFormatReadsBack) {
  const char *const localeNames[] = {"C", "de_DE.UTF-8", "en_GB.UTF-8", "he_IL.UTF-8", "gd_GB.UTF-8"};
  const char *const zoneNames[] = {"UTC", "Asia/Kathmandu", "Pacific/Chatham", "America/Sao_Paulo", "Europe/London"};
  const ZemTime times[] = {
      utc(2016, 3, 6, 14, 5, 9.75), utc(2015, 12, 20, 9, 41, 3),  utc(1999, 12, 31, 23, 59, 59),
      utc(2016, 10, 30, 0, 30, 0),  utc(2016, 10, 30, 1, 30, 0), utc(1970, 1, 1, 12, 0, 0),
  };
  for (const char *localeName : localeNames) {
    ZemLocale::setCurrentNameForTesting(localeName);
    for (const char *zoneName : zoneNames) {
      const ScopedZone zone(zoneName);
      // A time of day alone is read on 1999-12-31, whose offset may be another.
      auto offsetAt = [](ZemTime time) {
        struct tm fields;
        // The fraction is dropped before the offset is added; a shift of less than a second does
        // not matter here, as no sample lies that close to a change of offset.
        const time_t unixTime = static_cast<time_t>(time) + 978307200;
        localtime_r(&unixTime, &fields);
        // Seconds east of UTC, daylight saving included: 3600 for London at 00:30 UTC on
        // 2016-10-30, and 0 an hour later.
        return fields.tm_gmtoff;
      };
      const long lastDayOf1999 = offsetAt(utc(1999, 12, 31, 12, 0, 0));
      for (const ZemTime time : times) {
        for (int32_t format = 0; format < 12; ++format) {
          const ZemTimeFormat f = static_cast<ZemTimeFormat>(format);
          const bool timeOfDayAlone = f == ZemTimeFormat_Time12 || f == ZemTimeFormat_Time24;
          // A text such as "01:30:00 am BST" cannot come back the same: it is read on a winter
          // day, where London writes GMT. Such pairs of time and zone are left out for the two
          // forms that have no date; the other forms are still checked.
          if (timeOfDayAlone && offsetAt(time) != lastDayOf1999) continue;
          const std::string text = TextTesting::taken(ZemTime_format(time, f));
          if (text.empty()) continue;  // a 12-hour form in a locale that has none
          const ZemTime parsed = ZemTime_makeFromUnknownFormat(text.c_str());
          // Compares texts and not times, because most forms lose something: a date alone reads
          // back as midnight, and fractions of a second are not written.
          EXPECT_EQ(TextTesting::taken(ZemTime_format(parsed, f)), text)
              << localeName << " " << zoneName << " format " << format << ": \"" << text << "\"";
        }
      }
    }
  }
}

TEST_F(Time, SortableFormatReadsBackInEveryZone) {
  for (const char *name : zones) {
    const ScopedZone zone(name);
    // make runs after the zone is set, so its fields are local to that zone. The two negative
    // times have fractions, for which dropping the fraction and rounding down differ.
    for (const ZemTime time : {make({2016, 3, 27, 3, 30, 15.75}), -0.5, -978307200.5, make({1950, 7, 1, 12, 0, 0})}) {
      const std::string text = TextTesting::taken(ZemTime_format(time, ZemTimeFormat_SortableUtc));
      // The form writes whole seconds, cut downwards: -0.5 is written as 23:59:59 and reads back
      // as -1, which is floor(-0.5). The general parser must agree with the ISO one on this text,
      // whatever the local zone.
      EXPECT_EQ(ZemTime_makeFromISO8601(text.c_str()), floor(time)) << name << " " << text;
      EXPECT_EQ(ZemTime_makeFromUnknownFormat(text.c_str()), floor(time)) << name << " " << text;
    }
  }
}

TEST_F(Time, FormatsInTheTwelveForms) {
  const ScopedZone zone("UTC");
  const ZemTime time = utc(2016, 3, 6, 14, 5, 9.75);
  // The position in the array is the value of the format, so the order must follow the
  // enumeration, and a new form needs an entry here and in the German table as well as a higher
  // loop bound. The second 9.75 is written as 09: the fraction is cut, not rounded. Days below 10
  // are padded with a space, hence the two spaces before the 6.
  const char *const c[] = {
      "2016-03-06 14:05:09Z",
      "03/06/16 02:05:09 PM",
      "03/06/16 14:05:09",
      "Mar  6, 2016 02:05:09 PM",
      "Mar  6, 2016 14:05:09",
      "Sunday, March  6, 2016 02:05:09 PM",
      "Sunday, March  6, 2016 14:05:09",
      "03/06/16",
      "Mar  6, 2016",
      "Sunday, March  6, 2016",
      "02:05:09 PM",
      "14:05:09",
  };
  // The German locale has no 12-hour format: those forms lack the time, and
  // the time alone is the empty text.
  const char *const german[] = {
      "2016-03-06 14:05:09Z",
      "06.03.2016 ",
      "06.03.2016 14:05:09",
      "M\u00e4r  6, 2016 ",
      "M\u00e4r  6, 2016 14:05:09",
      "Sonntag, M\u00e4rz  6, 2016 ",
      "Sonntag, M\u00e4rz  6, 2016 14:05:09",
      "06.03.2016",
      "M\u00e4r  6, 2016",
      "Sonntag, M\u00e4rz  6, 2016",
      "",
      "14:05:09",
  };
  for (int32_t format = 0; format < 12; ++format) {
    const ZemTimeFormat f = static_cast<ZemTimeFormat>(format);
    EXPECT_EQ(TextTesting::taken(ZemTime_formatWithLocale(time, f, "C")), c[format]) << format;
    EXPECT_EQ(TextTesting::taken(ZemTime_formatWithLocale(time, f, "de_DE")), german[format]) << format;
    // Without a locale argument the user's locale applies, which SetUp has set to C, so the same
    // table fits.
    EXPECT_EQ(TextTesting::taken(ZemTime_format(time, f)), c[format]) << format;
  }
  // Changing the user's locale must take effect on the next call, even though the C locale has
  // just been used for formatting.
  ZemLocale::setCurrentNameForTesting("de_DE.UTF-8");
  EXPECT_EQ(TextTesting::taken(ZemTime_format(time, ZemTimeFormat_LongDate)), "Sonntag, M\u00e4rz  6, 2016");
}

TEST_F(Time, FormatsLocalTimeExceptTheSortableForm) {
  const ScopedZone zone("Asia/Kolkata");
  const ZemTime time = utc(2016, 3, 6, 14, 5, 9);
  // The sortable form ends in Z and stays in UTC, while the other forms follow the zone: 14:05:09
  // plus 5:30 is 19:35:09.
  EXPECT_EQ(TextTesting::taken(ZemTime_formatWithLocale(time, ZemTimeFormat_SortableUtc, "C")), "2016-03-06 14:05:09Z");
  EXPECT_EQ(TextTesting::taken(ZemTime_formatWithLocale(time, ZemTimeFormat_Time24, "C")), "19:35:09");
  EXPECT_EQ(TextTesting::taken(ZemTime_formatWithLocale(-0.5, ZemTimeFormat_SortableUtc, "C")), "2000-12-31 23:59:59Z");
}

TEST_F(Time, FormattingFailsOnlyForUnknownFormsAndTimes) {
  const ScopedZone zone("UTC");
  const ZemTime time = utc(2016, 3, 6, 14, 5, 9);
  // Failure is a null result, unlike the empty text that a 12-hour form gives in a locale without
  // one. Values on both sides of the valid range 0 to 11 are tried.
  EXPECT_EQ(ZemTime_formatWithLocale(time, static_cast<ZemTimeFormat>(12), "C"), nullptr);
  EXPECT_EQ(ZemTime_formatWithLocale(time, static_cast<ZemTimeFormat>(-1), "C"), nullptr);
  EXPECT_EQ(ZemTime_formatWithLocale(NAN, ZemTimeFormat_Date, "C"), nullptr);
  EXPECT_EQ(ZemTime_formatWithLocale(1e300, ZemTimeFormat_Date, "C"), nullptr);
  // Locales the library cannot make, and names that are paths, give the C locale.
  const std::string path = locales->path() + "/de_DE.UTF-8";
  // The long date spells out the weekday and the month, so a German locale loaded through one of
  // these names would show as "Sonntag" and "März". An unusable name is not an error: the text is
  // still written, in English.
  for (const char *name : {"xx_XX", "de_DE.ISO-8859-1", "", path.c_str(), "../de_DE.UTF-8"})
    EXPECT_EQ(TextTesting::taken(ZemTime_formatWithLocale(time, ZemTimeFormat_LongDate, name)), "Sunday, March  6, 2016") << name;
  EXPECT_EQ(TextTesting::taken(ZemTime_formatWithLocale(time, ZemTimeFormat_LongDate, nullptr)), "Sunday, March  6, 2016");
}

}  // namespace
