#pragma once

// ZemTransform2d: a 2D transformation made of a scale, a rotation and a
// translation. A plain record passed by value that owns nothing. Follows the
// value-type conventions of type/ZemValueType.h (no areEqual, no isLessThan);
// retain and release do nothing. Every operation is pure and may run on any
// thread.

#include "type/ZemPoint2d.h"
#include "type/ZemReal.h"
#include "type/ZemValueType.h"

typedef struct ZemTransform2d {
  ZemPoint2d translation;
  ZemReal rotation;  // radians
  ZemPoint2d scale;
} ZemTransform2d;

// The record with these fields.
ZEM_EXPORT ZemTransform2d ZemTransform2d_make(ZemPoint2d translation, ZemReal rotation, ZemPoint2d scale);
// Translation (0, 0), rotation 0, scale (1, 1).
ZEM_EXPORT ZemTransform2d ZemTransform2d_makeIdentity(void);

// Starts from the identity; in a JSON object, "rotation" (json-c's double of
// it), "translation" and "scale" (the first two elements of an array; missing
// elements read 0) replace what they name. A "translation" or "scale" that is
// not an array is taken as absent. Anything but an object gives the identity.
ZEM_EXPORT ZemTransform2d ZemTransform2d_makeFromJson(json_object *json);
// The JSON string "identity" for the identity (see below); otherwise an object
// with "translation" [x, y], "rotation" and "scale" [x, y].
ZEM_EXPORT json_object *ZemTransform2d_getJson(ZemTransform2d transform);
// "identity transform (no change)", or the translation, the rotation in
// degrees and the scale in three <div>s.
ZEM_EXPORT char *ZemTransform2d_getSummary(ZemTransform2d transform);
ZEM_EXPORT ZemTransform2d ZemTransform2d_makeFromString(const char *json);
ZEM_EXPORT char *ZemTransform2d_getString(ZemTransform2d transform);
ZEM_EXPORT void ZemTransform2d_retain(ZemTransform2d transform);
ZEM_EXPORT void ZemTransform2d_release(ZemTransform2d transform);

// The identity: |translation x|, |translation y|, |scale x - 1|, |scale y - 1|
// and |rotation| are each below the float 0.00001 (in double). A whole turn is
// not the identity; NaN never is.
bool ZemTransform2d_isIdentity(ZemTransform2d transform);
