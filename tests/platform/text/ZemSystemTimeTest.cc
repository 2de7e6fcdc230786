/*
 * Checks conversions between calendar fields and Unix time, in the zone the environment names and
 * in UTC, and the parsing of texts that name a zone. A ScopedZone sets the zone for a block, and
 * the functions under test are expected to follow it on the next call. Parsing yields fields plus
 * the kind of zone found; toUnixTime then turns both into an instant. The last test covers local
 * times that occur twice or not at all.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "platform/text/ZemSystemTime.h"
#include "tests/support/TimeEnvironment.h"

namespace {

TEST(SystemTime, MinusOneIsAValidTime) {
  const ScopedZone zone("UTC");
  // -1 is the second before the epoch, but also what mktime returns on failure. The optional
  // result keeps the two apart.
  EXPECT_EQ(ZemSystemTime::fromLocalFields(calendarFields(1969, 12, 31, 23, 59, 59)), -1);
  EXPECT_EQ(ZemSystemTime::fromUtcFields(calendarFields(1969, 12, 31, 23, 59, 59)), -1);
  struct tm huge = calendarFields(2000, 1, 1, 0, 0, 0);
  // Month 12 carries over into the next year, which is INT_MAX + 1 and no longer fits tm_year.
  huge.tm_year = INT_MAX;
  huge.tm_mon = 12;  // January of a year past the fields' range
  EXPECT_EQ(ZemSystemTime::fromLocalFields(huge), std::nullopt);
  EXPECT_EQ(ZemSystemTime::fromUtcFields(huge), std::nullopt);
}

TEST(SystemTime, ReadsTheZoneAgainOnEveryCall) {
  // The fields are those of instant 0: Kolkata is 5 h 30 min ahead, which is 19800 s, and New York
  // is 5 h behind, so it still shows 19:00 of the day before.
  const std::tuple<const char *, int, int, int64_t> cases[] = {
      {"UTC", 0, 0, 0},
      {"Asia/Kolkata", 5, 30, 19800},
      {"America/New_York", 19, 0, -18000},
  };
  for (const auto &[name, hour, minute, offset] : cases) {
    const ScopedZone zone(name);
    struct tm local;
    ASSERT_TRUE(ZemSystemTime::toLocalFields(0, &local));
    EXPECT_EQ(local.tm_hour, hour) << name;
    EXPECT_EQ(local.tm_min, minute) << name;
    EXPECT_EQ(local.tm_gmtoff, offset) << name;
  }
  const ScopedZone zone("Asia/Kolkata");
  EXPECT_EQ(ZemSystemTime::currentUtcOffset(), 19800);
}

TEST(SystemTime, AppliesTheZoneThatTheTextNames) {
  const ScopedZone zone("Europe/Berlin");  // UTC+1 in November
  const ZemSystemLocale::Locale c("C");
  const int64_t utc = 784887120;  // 1994-11-15 08:12 UTC
  struct Case {
    const char *text, *format;
    // Decides only for texts without a zone. The CET and PST rows set it and are still read as
    // local time.
    bool asUtc;
    ZemSystemTime::Zone zone;
    int64_t expected;
  };
  using Zone = ZemSystemTime::Zone;
  // An offset is subtracted to reach UTC: "+0200" gives utc - 7200, "-0500" gives utc + 18000 and
  // "+0545" gives utc - 20700. Without any zone the text is Berlin time, one hour ahead, so utc -
  // 3600.
  const Case cases[] = {
      {"1994-11-15 08:12 +0200", "%Y-%m-%d %R %z", false, Zone::offset, utc - 7200},
      {"1994-11-15 08:12 -0500", "%Y-%m-%d %R %z", false, Zone::offset, utc + 18000},
      {"1994-11-15 08:12 Z", "%Y-%m-%d %R %z", false, Zone::offset, utc},
      {"1994-11-15 08:12 GMT", "%Y-%m-%d %R %Z", false, Zone::utc, utc},
      {"1994-11-15 08:12 UT", "%Y-%m-%d %R %Z", false, Zone::utc, utc},
      {"1994-11-15 08:12 UTC", "%Y-%m-%d %R %Z", false, Zone::utc, utc},
      {"1994-11-15 08:12 CET", "%Y-%m-%d %R %Z", true, Zone::local, utc - 3600},
      {"1994-11-15 08:12 PST", "%Y-%m-%d %R %Z", true, Zone::local, utc - 3600},
      {"1994-11-15 08:12", "%Y-%m-%d %R", false, Zone::none, utc - 3600},
      {"1994-11-15 08:12", "%Y-%m-%d %R", true, Zone::none, utc},
      {"GMT 1994-11-15 08:12", "%Z %Y-%m-%d %R", false, Zone::utc, utc},  // the rest after the word is read too
      {"1994-11-15 08:12 gmt", "%Y-%m-%d %R %Z", false, Zone::utc, utc},
      // Numbers where a name stands, as strftime writes zones without a name.
      {"1994-11-15 08:12 +0545", "%Y-%m-%d %R %Z", false, Zone::offset, utc - 20700},
      {"1994-11-15 08:12 -03", "%Y-%m-%d %R %Z", false, Zone::offset, utc + 10800},
      {"1994-11-15 08:12 +05:30", "%Y-%m-%d %R %Z", false, Zone::offset, utc - 19800},
      // "%P" reads like "%p".
      {"1994-11-15 09:12 am", "%Y-%m-%d %I:%M %P", true, Zone::none, utc + 3600},
      {"1994-11-15 08:12 PM", "%Y-%m-%d %I:%M %P", true, Zone::none, utc + 12 * 3600},
      // In the hour that Berlin repeats on 2016-10-30, the name tells the two apart.
      {"2016-10-30 02:30 CEST", "%Y-%m-%d %R %Z", false, Zone::local, 1477787400},
      {"2016-10-30 02:30 cet", "%Y-%m-%d %R %Z", false, Zone::local, 1477787400 + 3600},
  };
  for (const Case &c0 : cases) {
    const std::optional<ZemSystemTime::Parsed> parsed = ZemSystemTime::parse(c0.text, c0.format, c);
    ASSERT_TRUE(parsed) << c0.text;
    EXPECT_EQ(parsed->zone, c0.zone) << c0.text;
    EXPECT_STREQ(parsed->end, "") << c0.text;
    EXPECT_EQ(ZemSystemTime::toUnixTime(*parsed, c0.asUtc), c0.expected) << c0.text;
  }
}

TEST(SystemTime, ZoneWordMustBeThere) {
  const ZemSystemLocale::Locale c("C");
  // "%Z" needs a word or a complete number: nothing at all, a bare "+" or the single digit of "+2"
  // makes the whole parse fail. In the last of the four, the seconds stand where the zone should
  // be.
  EXPECT_FALSE(ZemSystemTime::parse("08:12", "%R %Z", c));
  EXPECT_FALSE(ZemSystemTime::parse("08:12 +", "%R %Z", c));
  EXPECT_FALSE(ZemSystemTime::parse("08:12 +2", "%R %Z", c));
  EXPECT_FALSE(ZemSystemTime::parse("08:12:31 GMT", "%R %Z", c));
  const std::optional<ZemSystemTime::Parsed> parsed = ZemSystemTime::parse("08:12 GMT+1", "%R %Z", c);
  ASSERT_TRUE(parsed);
  // The word ends with its letters, and the "+1" is left to the caller instead of being taken as
  // an offset.
  EXPECT_STREQ(parsed->end, "+1");
}

// Local fields read back at an instant, as "02:30:00".
std::string wallClockAt(int64_t instant) {
  // Going back through the local fields lets the next test check wall clock times without fixed
  // instants, which would differ in the zone that counts leap seconds.
  struct tm fields;
  if (!ZemSystemTime::toLocalFields(instant, &fields)) return "(none)";
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d:%02d", fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

// Berlin repeats 02:00 to 03:00 on 2016-10-30 and skips it on 2016-03-27; its
// "right/" form counts leap seconds in its instants.
TEST(SystemTime, FindsBothOccurrencesAndTheEndOfAGap) {
  for (const char *name : {"Europe/Berlin", "right/Europe/Berlin"}) {
    // Not every system installs both zones; a missing one is skipped.
    if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + name)) continue;
    const ScopedZone zone(name);
    const std::optional<ZemSystemTime::Occurrences> repeated =
        ZemSystemTime::localOccurrences(calendarFields(2016, 10, 30, 2, 30, 0));
    ASSERT_TRUE(repeated) << name;
    // 02:30 comes first in summer time and again in winter time, one hour later.
    EXPECT_EQ(repeated->last - repeated->first, 3600) << name;
    EXPECT_EQ(wallClockAt(repeated->first), "02:30:00") << name;
    EXPECT_EQ(wallClockAt(repeated->last), "02:30:00") << name;
    const std::optional<ZemSystemTime::Occurrences> skipped =
        ZemSystemTime::localOccurrences(calendarFields(2016, 3, 27, 2, 30, 0));
    ASSERT_TRUE(skipped) << name;
    // A skipped time has no instant of its own, so both ends give the moment the gap ends: 02:30
    // becomes 03:00:00, and one second earlier the clock shows 01:59:59.
    EXPECT_EQ(skipped->first, skipped->last) << name;
    EXPECT_EQ(wallClockAt(skipped->first), "03:00:00") << name;
    EXPECT_EQ(wallClockAt(skipped->first - 1), "01:59:59") << name;
    const std::optional<ZemSystemTime::Occurrences> plain =
        ZemSystemTime::localOccurrences(calendarFields(2016, 7, 1, 12, 0, 0));
    ASSERT_TRUE(plain) << name;
    EXPECT_EQ(plain->first, plain->last) << name;
    EXPECT_EQ(wallClockAt(plain->first), "12:00:00") << name;
  }
}

}  // namespace
