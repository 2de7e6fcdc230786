/*
 * Converts doubles to and from JSON and text, and finds extremes, averages, wrapped values and
 * random draws. The string functions go through the JSON ones, so both share the same spellings
 * for non-finite values. The two random functions differ just in where their integer comes from;
 * one helper scales it. No state is kept here.
 */
#include "type/ZemReal.h"

#include <float.h>

#include "type/ZemText.h"
#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemReal,
                   "{ \"title\" : \"Real\", \"description\" : \"A floating-point number.\", "
                   "\"keywords\" : [ \"double\", \"float\", \"number\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemList_ZemReal\", \"ZemInteger\", \"ZemText\" ] }");

namespace {

// Dividing first brings k into 0 to 1. With limits 5 and 1 the span is -4, so k = 0 gives 5 and k
// = 2147483647 gives 1.
ZemReal fromDraw(ZemInteger k, ZemReal minimum, ZemReal maximum) {
  return static_cast<ZemReal>(k) / 2147483647.0 * (maximum - minimum) + minimum;
}

}  // namespace

ZemReal ZemReal_makeFromJson(json_object *json) {
  if (!json) return 0;
  // json-c holds an integer above INT64_MAX as unsigned: get_double converts
  // either form, where get_int64 would saturate.
  if (json_object_is_type(json, json_type_double) || json_object_is_type(json, json_type_int))
    return json_object_get_double(json);
  // The text belongs to the json object and must not be freed here.
  const char *text = json_object_get_string(json);
  return text ? ZemValue_readDouble(text) : 0;
}

json_object *ZemReal_getJson(ZemReal value) {
  // JSON has no literal for NaN or the infinities, so strings stand for them and
  // ZemReal_makeFromJson reads them back.
  if (isnan(value)) return json_object_new_string("nan");
  if (isinf(value)) return json_object_new_string(value > 0 ? "inf" : "-inf");
  return json_object_new_double(value);
}

char *ZemReal_getSummary(ZemReal value) { return ZemText_format("%g", value); }

ZemReal ZemReal_makeFromString(const char *json) { return ZemValue_makeFromString(json, ZemReal_makeFromJson); }

char *ZemReal_getString(ZemReal value) { return ZemValue_printAndRelease(ZemReal_getJson(value)); }

void ZemReal_retain(ZemReal) {}

void ZemReal_release(ZemReal) {}

ZemReal ZemReal_min(const ZemReal *values, uint64_t count, uint64_t *position) {
  return ZemValue_extreme(values, count, position, DBL_MAX, ZemReal_isLessThan);
}

ZemReal ZemReal_max(const ZemReal *values, uint64_t count, uint64_t *position) {
  return ZemValue_extreme(values, count, position, -DBL_MAX,
                          [](ZemReal value, ZemReal running) { return value > running; });
}

ZemReal ZemReal_average(ZemList_ZemReal list) {
  const uint64_t count = ZemListGetCount_ZemReal(list);
  if (count == 0) return 0;
  ZemReal sum = 0;
  // List positions start at 1, so the loop includes count itself.
  for (uint64_t index = 1; index <= count; ++index) sum += ZemListGetValue_ZemReal(list, index);
  return sum / static_cast<ZemReal>(count);
}

// With limits 0 and 360, 370 gives 0 + fmod(10, 360) = 10 and -30 gives 360 - fmod(30, 360) = 330.
// A value already on a limit is returned as it is, and NaN fails both comparisons.
ZemReal ZemReal_wrap(ZemReal value, ZemReal minimum, ZemReal maximum) {
  const bool outside = value > maximum || value < minimum;
  // fmod by a zero period is NaN: an interval of one point holds only its minimum.
  if (outside && maximum == minimum) return minimum;
  if (value > maximum) return minimum + fmod(value - maximum, maximum - minimum);
  if (value < minimum) return maximum - fmod(minimum - value, maximum - minimum);
  return value;
}

ZemReal ZemReal_random(ZemReal minimum, ZemReal maximum) {
  return fromDraw(ZemInteger_random(0, 2147483647), minimum, maximum);
}

ZemReal ZemReal_randomWithState(ZemRandomState state, ZemReal minimum, ZemReal maximum) {
  return fromDraw(ZemInteger_randomWithState(state, 0, 2147483647), minimum, maximum);
}
