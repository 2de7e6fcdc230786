/*
 * Pins the numeric values of ZemTimeUnit to their JSON keys, summaries and lengths in seconds, and
 * checks parsing, the allowed-values list and ordering. A table drives the first test: a number is
 * cast to the enum, passed through the getters and, where the key is its own, read back from its
 * string. Strings and JSON objects from the library go through two helpers that copy the text and
 * give up the original.
 */
#include "type/ZemTimeUnit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "type/list/ZemList.h"

namespace {

std::string take(char *text) {
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}

// The text belongs to the JSON object, so it is copied before json_object_put drops the reference.
std::string keyOf(ZemTimeUnit unit) {
  json_object *json = ZemTimeUnit_getJson(unit);
  std::string key = json_object_get_string(json);
  json_object_put(json);
  return key;
}

TEST(TimeUnit, KeysSummariesAndSeconds) {
  const struct {
    uint32_t value;
    const char *key, *summary;
    int64_t seconds;
  } units[] = {
      {0, "millennium", "Millennium", 31536000000},
      {1, "century", "Century", 3153600000},
      {2, "decade", "Decade", 315360000},
      {3, "year", "Year", 31536000},
      {4, "quarter", "Quarter", 10454400},
      {5, "month", "Month", 2592000},
      {6, "week-sunday", "Week (Sunday–Saturday)", 604800},
      {7, "week-monday", "Week (Monday–Sunday)", 604800},
      {8, "day", "Day", 86400},
      {9, "hour", "Hour", 3600},
      {10, "half-hour", "Half Hour", 1800},
      {11, "quarter-hour", "Quarter Hour", 900},
      {12, "minute", "Minute", 60},
      {13, "second", "Second", 1},
      // Outside the table: millennium's forms, but one second long.
      {14, "millennium", "Millennium", 1},
      {UINT32_MAX, "millennium", "Millennium", 1},
  };
  for (const auto &u : units) {
    const ZemTimeUnit unit = static_cast<ZemTimeUnit>(u.value);
    EXPECT_EQ(keyOf(unit), u.key) << u.value;
    EXPECT_EQ(take(ZemTimeUnit_getSummary(unit)), u.summary) << u.value;
    EXPECT_EQ(ZemTimeUnit_getSeconds(unit), u.seconds) << u.value;
    // From 14 up the key is millennium's, which would read back as 0 and not as the value itself.
    if (u.value < 14) {
      EXPECT_EQ(take(ZemTimeUnit_getString(unit)), std::string("\"") + u.key + "\"");
      EXPECT_EQ(ZemTimeUnit_makeFromString(take(ZemTimeUnit_getString(unit)).c_str()), unit);
    }
  }
}

TEST(TimeUnit, ReadingIsExact) {
  EXPECT_EQ(ZemTimeUnit_makeFromString("\"hour\""), ZemTimeUnit_Hour);
  for (const char *input : {"\"Hour\"", "\"hours\"", "\"\"", "9", "null", "hour"})
    EXPECT_EQ(ZemTimeUnit_makeFromString(input), ZemTimeUnit_Millennium) << input;
}

TEST(TimeUnit, AllowedValuesAreTheFourteenInOrder) {
  ZemList_ZemTimeUnit list = ZemTimeUnit_getAllowedValues();
  ZemList_ZemTimeUnit_retain(list);
  ASSERT_EQ(ZemListGetCount_ZemTimeUnit(list), 14u);
  // List positions count from 1: position 1 holds Millennium (0), position 14 Second (13).
  for (uint64_t i = 1; i <= 14; ++i) EXPECT_EQ(ZemListGetValue_ZemTimeUnit(list, i), i - 1);
  ZemList_ZemTimeUnit_release(list);
}

TEST(TimeUnit, OrderComparesUnsignedValues) {
  EXPECT_TRUE(ZemTimeUnit_isLessThan(ZemTimeUnit_Millennium, ZemTimeUnit_Second));
  // As a signed number this value would be -1 and sort before Second.
  EXPECT_TRUE(ZemTimeUnit_isLessThan(ZemTimeUnit_Second, static_cast<ZemTimeUnit>(UINT32_MAX)));
  EXPECT_FALSE(ZemTimeUnit_isLessThan(ZemTimeUnit_Day, ZemTimeUnit_Day));
  EXPECT_TRUE(ZemTimeUnit_areEqual(ZemTimeUnit_Day, ZemTimeUnit_Day));
  EXPECT_FALSE(ZemTimeUnit_areEqual(ZemTimeUnit_WeekSunday, ZemTimeUnit_WeekMonday));
}

}  // namespace
