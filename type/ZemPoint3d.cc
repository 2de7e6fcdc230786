/*
 * Binds the shared point templates to a three-float point; the member table and format strings
 * here drive reading, printing, ordering and random draws.
 */
#include "type/ZemPoint3d.h"

#include "type/ZemPointForm.h"

ZEM_MODULE_DETAILS(ZemPoint3d,
                   "{ \"title\" : \"3D Point\", "
                   "\"description\" : \"A floating-point 3-dimensional Cartesian spatial location.\", "
                   "\"keywords\" : [ \"coordinate\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemBoolean\", \"ZemReal\", \"ZemText\" ] }");

namespace {

// Component order sets scan order, comparison priority and draw order at once, so it must match
// the formats.
constexpr ZemPointForm<ZemPoint3d, 3> form{{&ZemPoint3d::x, &ZemPoint3d::y, &ZemPoint3d::z},
                                           "%20g, %20g, %20g",
                                           "%g, %g, %g",
                                           false};

}  // namespace

ZEM_POINT_OPERATIONS(ZemPoint3d, form)

bool ZemPoint3d_areEqual(ZemPoint3d a, ZemPoint3d b) { return ZemPointForm_componentsAreEqual(form, a, b); }
