#pragma once

// What the three point modules share: one implementation of their JSON,
// summary, order and random operations over a description of each point type.
// Internal to the point modules; callers include type/ZemPoint2d.h and its kin.

#include <stdio.h>

#include <array>
#include <cstddef>

#include "type/ZemReal.h"
#include "type/ZemText.h"
#include "type/ZemValueType.h"

template <typename Point, size_t count>
struct ZemPointForm {
  std::array<float Point::*, count> components;  // in the order x, y, z, w
  const char *scanFormat;                        // one "%20g" per component
  const char *summaryFormat;                     // one "%g" per component
  // Object members read with ZemReal_makeFromJson and written with
  // ZemReal_getJson ("nan", "inf", "-inf"); otherwise as plain JSON doubles.
  bool usesRealForms;
};

inline constexpr const char *ZemPointForm_memberNames[] = {"x", "y", "z", "w"};

template <typename Point, size_t count>
Point ZemPointForm_makeFromJson(const ZemPointForm<Point, count> &form, json_object *json) {
  Point point{};
  if (json_object_is_type(json, json_type_string)) {
    // Every format has at most four conversions; sscanf ignores the spare arguments.
    float scanned[4] = {0, 0, 0, 0};
    const ZemCLocaleScope numbersInC;
    sscanf(json_object_get_string(json), form.scanFormat, &scanned[0], &scanned[1], &scanned[2],
           &scanned[3]);
    for (size_t i = 0; i < count; ++i) point.*form.components[i] = scanned[i];
  } else if (json_object_is_type(json, json_type_array)) {
    const size_t length = json_object_array_length(json);
    for (size_t i = 0; i < count && i < length; ++i)
      point.*form.components[i] =
          static_cast<float>(ZemValue_getDouble(json_object_array_get_idx(json, i)));
  } else if (json_object_is_type(json, json_type_object)) {
    for (size_t i = 0; i < count; ++i) {
      json_object *member = nullptr;
      if (!json_object_object_get_ex(json, ZemPointForm_memberNames[i], &member)) continue;
      point.*form.components[i] = static_cast<float>(
          form.usesRealForms ? ZemReal_makeFromJson(member) : ZemValue_getDouble(member));
    }
  }
  return point;
}

template <typename Point, size_t count>
json_object *ZemPointForm_getJson(const ZemPointForm<Point, count> &form, Point point) {
  json_object *json = json_object_new_object();
  for (size_t i = 0; i < count; ++i) {
    const double component = point.*form.components[i];
    json_object_object_add(json, ZemPointForm_memberNames[i],
                           form.usesRealForms ? ZemReal_getJson(component)
                                              : json_object_new_double(component));
  }
  return json;
}

template <typename Point, size_t count>
char *ZemPointForm_getSummary(const ZemPointForm<Point, count> &form, Point point) {
  // As in reading, the format takes as many of the four as the point has.
  double components[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < count; ++i) components[i] = point.*form.components[i];
  return ZemText_format(form.summaryFormat, components[0], components[1], components[2],
                        components[3]);
}

template <typename Point, size_t count>
bool ZemPointForm_componentsAreEqual(const ZemPointForm<Point, count> &form, Point a, Point b) {
  for (float Point::*component : form.components)
    if (!ZemReal_areEqual(a.*component, b.*component)) return false;
  return true;
}

template <typename Point, size_t count>
bool ZemPointForm_isLessThan(const ZemPointForm<Point, count> &form, Point a, Point b) {
  for (float Point::*component : form.components) {
    if (ZemReal_isLessThan(a.*component, b.*component)) return true;
    if (ZemReal_isLessThan(b.*component, a.*component)) return false;
  }
  return false;
}

// draw(minimum, maximum) gives one real; it is called once per component, x first.
template <typename Point, size_t count, typename Draw>
Point ZemPointForm_random(const ZemPointForm<Point, count> &form, Point minimum, Point maximum,
                          Draw draw) {
  Point point{};
  for (float Point::*component : form.components)
    point.*component = static_cast<float>(draw(minimum.*component, maximum.*component));
  return point;
}

// Defines the exported operations that every point type has in the same form,
// all but areEqual, over the point module's form.
#define ZEM_POINT_OPERATIONS(Point, form)                                                        \
  Point Point##_makeFromJson(json_object *json) { return ZemPointForm_makeFromJson(form, json); } \
  json_object *Point##_getJson(Point point) { return ZemPointForm_getJson(form, point); }         \
  char *Point##_getSummary(Point point) { return ZemPointForm_getSummary(form, point); }          \
  Point Point##_makeFromString(const char *json) {                                               \
    return ZemValue_makeFromString(json, Point##_makeFromJson);                                  \
  }                                                                                              \
  char *Point##_getString(Point point) { return ZemValue_printAndRelease(Point##_getJson(point)); } \
  void Point##_retain(Point) {}                                                                  \
  void Point##_release(Point) {}                                                                 \
  bool Point##_isLessThan(Point a, Point b) { return ZemPointForm_isLessThan(form, a, b); }      \
  Point Point##_random(Point minimum, Point maximum) {                                           \
    return ZemPointForm_random(form, minimum, maximum, ZemReal_random);                          \
  }                                                                                              \
  Point Point##_randomWithState(ZemRandomState state, Point minimum, Point maximum) {            \
    return ZemPointForm_random(form, minimum, maximum, [state](double low, double high) {        \
      return ZemReal_randomWithState(state, low, high);                                          \
    });                                                                                          \
  }
