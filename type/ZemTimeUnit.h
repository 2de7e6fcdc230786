#pragma once

// ZemTimeUnit: the calendar and clock units that date-times are rounded to and
// measured in. An enumeration with the operations of type/ZemEnumeration.h,
// an order and each unit's length.
//
// value  key             summary                   seconds
// 0      "millennium"    "Millennium"              31536000000 (1000 years of 365 days)
// 1      "century"       "Century"                 3153600000
// 2      "decade"        "Decade"                  315360000
// 3      "year"          "Year"                    31536000 (365 days)
// 4      "quarter"       "Quarter"                 10454400 (121 days)
// 5      "month"         "Month"                   2592000 (30 days)
// 6      "week-sunday"   "Week (Sunday–Saturday)"  604800
// 7      "week-monday"   "Week (Monday–Sunday)"    604800
// 8      "day"           "Day"                     86400
// 9      "hour"          "Hour"                    3600
// 10     "half-hour"     "Half Hour"               1800
// 11     "quarter-hour"  "Quarter Hour"            900
// 12     "minute"        "Minute"                  60
// 13     "second"        "Second"                  1
// Any other value is written as "millennium" and summarised as "Millennium",
// but is 1 second long.

#include "type/ZemEnumeration.h"

typedef enum : uint32_t {
  ZemTimeUnit_Millennium = 0,
  ZemTimeUnit_Century = 1,
  ZemTimeUnit_Decade = 2,
  ZemTimeUnit_Year = 3,
  ZemTimeUnit_Quarter = 4,
  ZemTimeUnit_Month = 5,
  ZemTimeUnit_WeekSunday = 6,
  ZemTimeUnit_WeekMonday = 7,
  ZemTimeUnit_Day = 8,
  ZemTimeUnit_Hour = 9,
  ZemTimeUnit_HalfHour = 10,
  ZemTimeUnit_QuarterHour = 11,
  ZemTimeUnit_Minute = 12,
  ZemTimeUnit_Second = 13,
} ZemTimeUnit;

ZEM_ENUMERATION_DECLARATIONS(ZemTimeUnit);
ZEM_ENUMERATION_ORDER_DECLARATIONS(ZemTimeUnit);
// The unit's length in seconds, from the table above; 1 for any other value.
ZEM_EXPORT int64_t ZemTimeUnit_getSeconds(ZemTimeUnit unit);
