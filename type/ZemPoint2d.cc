/*
 * Supplies the 2D point's value-type operations, built by a macro from a description of its
 * coordinates, along with a tolerant comparison and the intersection and union of rectangles.
 * Rectangles are held as centre and size, so both operations turn them into edges, combine those
 * and convert back.
 */
#include "type/ZemPoint2d.h"

#include <math.h>

#include "type/ZemPointForm.h"

ZEM_MODULE_DETAILS(ZemPoint2d,
                   "{ \"title\" : \"2D Point\", "
                   "\"description\" : \"A floating-point 2-dimensional Cartesian spatial location.\", "
                   "\"keywords\" : [ \"coordinate\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemReal\", \"ZemText\" ] }");

namespace {

constexpr ZemPointForm<ZemPoint2d, 2> form{{&ZemPoint2d::x, &ZemPoint2d::y}, "%20g, %20g", "%g, %g", true};

struct Edges {
  double left, right, bottom, top;
};

// Works in double, so halving and adding lose nothing to float rounding before the caller chooses
// its precision.
Edges edgesOf(ZemRectangle rectangle) {
  const double halfWidth = static_cast<double>(rectangle.size.x) / 2;
  const double halfHeight = static_cast<double>(rectangle.size.y) / 2;
  return Edges{rectangle.center.x - halfWidth, rectangle.center.x + halfWidth,
               rectangle.center.y - halfHeight, rectangle.center.y + halfHeight};
}

}  // namespace

ZEM_POINT_OPERATIONS(ZemPoint2d, form)

bool ZemPoint2d_areEqual(ZemPoint2d a, ZemPoint2d b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  // Nearness does not chain: 0 and 0.000008 are equal, as are 0.000008 and 0.000016, but 0 and
  // 0.000016 are not.
  return fabs(static_cast<double>(dx)) < 0.00001 && fabs(static_cast<double>(dy)) < 0.00001;
}

ZemRectangle ZemPoint2d_rectangleIntersection(ZemRectangle a, ZemRectangle b) {
  // The edges are rounded to float, and the ε test is in single precision.
  const Edges wideA = edgesOf(a), wideB = edgesOf(b);
  const float aLeft = wideA.left, aRight = wideA.right, aBottom = wideA.bottom, aTop = wideA.top;
  const float bLeft = wideB.left, bRight = wideB.right, bBottom = wideB.bottom, bTop = wideB.top;
  const float epsilon = 0.00001f;
  // Rectangles that merely touch do not intersect: edges meeting at 1 give 1.00001 > 1 and so the
  // zero rectangle.
  if (bLeft + epsilon > aRight || aLeft + epsilon > bRight || bBottom + epsilon > aTop ||
      aBottom + epsilon > bTop)
    return ZemRectangle_make(0, 0, 0, 0);
  // Spans 0 to 4 and 3 to 7 leave 3 to 4, so centre 3.5 and width 1.
  const float left = fmaxf(aLeft, bLeft), right = fminf(aRight, bRight);
  const float bottom = fmaxf(aBottom, bBottom), top = fminf(aTop, bTop);
  return ZemRectangle_make(static_cast<double>(left + right) / 2, static_cast<double>(bottom + top) / 2,
                           right - left, top - bottom);
}

// Covers any gap too: spans 0 to 2 and 5 to 6 give 0 to 6. A rectangle of size zero still counts
// as a point at its centre.
ZemRectangle ZemPoint2d_rectangleUnion(ZemRectangle a, ZemRectangle b) {
  const Edges ea = edgesOf(a), eb = edgesOf(b);
  const double left = fmin(ea.left, eb.left), right = fmax(ea.right, eb.right);
  const double bottom = fmin(ea.bottom, eb.bottom), top = fmax(ea.top, eb.top);
  return ZemRectangle_make((left + right) / 2, (bottom + top) / 2, right - left, top - bottom);
}
