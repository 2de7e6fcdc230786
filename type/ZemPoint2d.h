#pragma once

// ZemPoint2d: a position, size or direction of two single-precision numbers,
// and ZemRectangle, the axis-aligned rectangle given by its centre and size.
// Follows the value-type conventions of type/ZemValueType.h; retain and
// release do nothing.

#include "type/ZemInteger.h"
#include "type/ZemValueType.h"

// Packed: the point lists hand out arrays of points that the graphics code
// uploads as they are.
typedef struct ZemPoint2d {
  float x;
  float y;
} ZemPoint2d;
static_assert(sizeof(ZemPoint2d) == 8, "two floats, nothing between them");

// center is the middle; size.x the full width and size.y the full height, so
// the left edge is center.x - size.x / 2 and the top edge center.y + size.y / 2.
typedef struct ZemRectangle {
  ZemPoint2d center;
  ZemPoint2d size;
} ZemRectangle;

// Reads three forms, starting from (0, 0): a JSON string "x, y" (numbers of at
// most 20 characters; scanning stops at the first mismatch and the rest stay
// 0), an array [x, y] (missing items stay 0, further items are ignored), or an
// object with "x" and "y" read as reals (ZemReal_makeFromJson: "nan", "inf"
// and "-inf" are understood, "1.5cm" reads 1.5; missing members stay 0).
// Anything else gives (0, 0). Numbers in text have "." for the decimal point
// whatever the process's locale, here and in the summary.
ZEM_EXPORT ZemPoint2d ZemPoint2d_makeFromJson(json_object *json);
// {"x", "y"}; a non-finite component is written as "nan", "inf" or "-inf".
ZEM_EXPORT json_object *ZemPoint2d_getJson(ZemPoint2d point);
// "%g, %g" ("1.5, -2" in any locale).
ZEM_EXPORT char *ZemPoint2d_getSummary(ZemPoint2d point);
ZEM_EXPORT ZemPoint2d ZemPoint2d_makeFromString(const char *json);
ZEM_EXPORT char *ZemPoint2d_getString(ZemPoint2d point);
ZEM_EXPORT void ZemPoint2d_retain(ZemPoint2d point);
ZEM_EXPORT void ZemPoint2d_release(ZemPoint2d point);
// Both differences, taken in single precision, are strictly below 0.00001 in
// absolute value; so a point with an infinite component equals nothing.
ZEM_EXPORT bool ZemPoint2d_areEqual(ZemPoint2d a, ZemPoint2d b);
// Lexicographic in x, then y, by ZemReal_isLessThan: a NaN component ties.
ZEM_EXPORT bool ZemPoint2d_isLessThan(ZemPoint2d a, ZemPoint2d b);
// Each component ZemReal_random between the two points' components, x first.
ZEM_EXPORT ZemPoint2d ZemPoint2d_random(ZemPoint2d minimum, ZemPoint2d maximum);
// The same from the caller's state, which advances once per component.
ZEM_EXPORT ZemPoint2d ZemPoint2d_randomWithState(ZemRandomState state, ZemPoint2d minimum,
                                                 ZemPoint2d maximum);

// The overlap of a and b, or the zero rectangle when they only touch or
// overlap by less than 0.00001 on either axis.
ZEM_EXPORT ZemRectangle ZemPoint2d_rectangleIntersection(ZemRectangle a, ZemRectangle b);
// The smallest rectangle that holds both; no rectangle counts as empty, so the
// union with the zero rectangle also covers the origin.
ZEM_EXPORT ZemRectangle ZemPoint2d_rectangleUnion(ZemRectangle a, ZemRectangle b);

inline ZemPoint2d ZemPoint2d_make(float x, float y) { return ZemPoint2d{x, y}; }

inline ZemRectangle ZemRectangle_make(float centerX, float centerY, float width, float height) {
  return ZemRectangle{ZemPoint2d{centerX, centerY}, ZemPoint2d{width, height}};
}
