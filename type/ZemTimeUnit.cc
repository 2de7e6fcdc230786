/*
 * Keeps one compile-time table with the names and length of each unit, indexed by the unit's
 * enumeration value; the enumeration operations get the names column and ZemTimeUnit_getSeconds
 * reads the lengths.
 */
#include "type/ZemTimeUnit.h"

#include <array>

#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemTimeUnit,
                   "{ \"title\" : \"Time Unit\", \"description\" : \"A delineation of time.\", "
                   "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemList_ZemTimeUnit\" ] }");

namespace {

constexpr int64_t day = 86400;
// No leap days are counted. The 64-bit type matters: 1000 * year is 31536000000, beyond 32 bits.
constexpr int64_t year = 365 * day;

struct Unit {
  ZemEnumerationName names;
  // Scales tolerances in ZemTime's comparisons; ZemTime_round works from calendar fields instead.
  int64_t seconds;
};

// Rows must stand in the order of the enumeration, because lookups use the unit as the index.
constexpr Unit units[] = {
    {{"millennium", "Millennium"}, 1000 * year},
    {{"century", "Century"}, 100 * year},
    {{"decade", "Decade"}, 10 * year},
    {{"year", "Year"}, year},
    {{"quarter", "Quarter"}, 121 * day},
    {{"month", "Month"}, 30 * day},
    {{"week-sunday", "Week (Sunday–Saturday)"}, 7 * day},
    {{"week-monday", "Week (Monday–Sunday)"}, 7 * day},
    {{"day", "Day"}, day},
    {{"hour", "Hour"}, 3600},
    {{"half-hour", "Half Hour"}, 1800},
    {{"quarter-hour", "Quarter Hour"}, 900},
    {{"minute", "Minute"}, 60},
    {{"second", "Second"}, 1},
};
// Checks the count alone (13 + 1 = 14), so two swapped rows would still compile.
static_assert(std::size(units) == ZemTimeUnit_Second + 1, "one row per unit");

constexpr auto names = [] {
  std::array<ZemEnumerationName, std::size(units)> column{};
  for (size_t i = 0; i < column.size(); ++i) column[i] = units[i].names;
  return column;
}();
constexpr ZemEnumerationForms forms{names, names[ZemTimeUnit_Millennium]};

}  // namespace

ZEM_ENUMERATION_OPERATIONS(ZemTimeUnit, forms)

ZEM_ENUMERATION_ORDER_OPERATIONS(ZemTimeUnit)

int64_t ZemTimeUnit_getSeconds(ZemTimeUnit unit) { return unit < std::size(units) ? units[unit].seconds : 1; }
