/*
 * Binds the shared point templates to a four-float point, adding just its description and its
 * tolerant equality.
 */
#include "type/ZemPoint4d.h"

#include "type/ZemPointForm.h"

ZEM_MODULE_DETAILS(ZemPoint4d,
                   "{ \"title\" : \"4D Point\", "
                   "\"description\" : \"A floating-point 4-dimensional Cartesian spatial location.\", "
                   "\"keywords\" : [ \"coordinate\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemReal\", \"ZemText\" ] }");

namespace {

// Four is the most the templates can take: their scan and print buffers and the member-name table
// have four entries each.
constexpr ZemPointForm<ZemPoint4d, 4> form{
    {&ZemPoint4d::x, &ZemPoint4d::y, &ZemPoint4d::z, &ZemPoint4d::w},
    "%20g, %20g, %20g, %20g",
    "%g, %g, %g, %g",
    true};

}  // namespace

ZEM_POINT_OPERATIONS(ZemPoint4d, form)

bool ZemPoint4d_areEqual(ZemPoint4d a, ZemPoint4d b) { return ZemPointForm_componentsAreEqual(form, a, b); }
