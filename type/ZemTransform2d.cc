/*
 * Builds, tests, parses and prints 2D transforms held as a translation, a rotation in radians and
 * a scale. Parsing starts from the identity and overwrites the members it finds, while the JSON
 * and summary writers first ask the identity test whether a fixed text will do. The string
 * functions are thin wrappers around the JSON ones. Nothing is shared between calls.
 */
#include "type/ZemTransform2d.h"

#include <math.h>
#include <string.h>

#include "type/ZemText.h"
#include "type/ZemTransformShared.h"

ZEM_MODULE_DETAILS(ZemTransform2d,
                   "{ \"title\" : \"2D Transform\", "
                   "\"description\" : \"A 2D transformation (scale, rotation, translation).\", "
                   "\"keywords\" : [ ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemPoint2d\", \"ZemReal\", \"ZemText\" ] }");

ZemTransform2d ZemTransform2d_make(ZemPoint2d translation, ZemReal rotation, ZemPoint2d scale) {
  // The braces fill the fields in declaration order, so reordering the struct's fields would break
  // this line.
  return ZemTransform2d{translation, rotation, scale};
}

ZemTransform2d ZemTransform2d_makeIdentity(void) {
  return ZemTransform2d_make(ZemPoint2d_make(0, 0), 0, ZemPoint2d_make(1, 1));
}

bool ZemTransform2d_isIdentity(ZemTransform2d transform) {
  // The rotation is compared as a number, so a full turn of 2 pi is not the identity.
  return ZemTransformShared_isNear(transform.translation.x, 0) &&
         ZemTransformShared_isNear(transform.translation.y, 0) && ZemTransformShared_isNear(transform.scale.x, 1) &&
         ZemTransformShared_isNear(transform.scale.y, 1) && ZemTransformShared_isNear(transform.rotation, 0);
}

ZemTransform2d ZemTransform2d_makeFromJson(json_object *json) {
  ZemTransform2d transform = ZemTransform2d_makeIdentity();
  json_object *rotation = nullptr;
  // The type check skips the lookup for JSON that is not an object, such as the string that
  // getJson writes for the identity; the rotation then stays 0.
  if (json_object_is_type(json, json_type_object) && json_object_object_get_ex(json, "rotation", &rotation))
    transform.rotation = ZemValue_getDouble(rotation);
  ZemTransformShared_readPoint(json, "translation", &transform.translation);
  ZemTransformShared_readPoint(json, "scale", &transform.scale);
  return transform;
}

json_object *ZemTransform2d_getJson(ZemTransform2d transform) {
  if (ZemTransform2d_isIdentity(transform)) return json_object_new_string(ZemTransformShared_identityText);
  json_object *json = json_object_new_object();
  json_object_object_add(json, "translation",
                         ZemTransformShared_newArray({transform.translation.x, transform.translation.y}));
  // Written in radians, as makeFromJson reads it back; only the summary uses degrees.
  json_object_object_add(json, "rotation", json_object_new_double(transform.rotation));
  json_object_object_add(json, "scale", ZemTransformShared_newArray({transform.scale.x, transform.scale.y}));
  return json;
}

char *ZemTransform2d_getSummary(ZemTransform2d transform) {
  if (ZemTransform2d_isIdentity(transform)) return strdup(ZemTransformShared_identitySummary);
  // Multiplying by 180 / pi gives degrees, so a rotation of pi / 2 prints as 90.
  return ZemText_format("<div>translation (%g, %g)</div><div>rotation %g\u00b0</div><div>scale (%g, %g)</div>",
                        transform.translation.x, transform.translation.y, transform.rotation * 180 / 3.141592653589793,
                        transform.scale.x, transform.scale.y);
}

ZemTransform2d ZemTransform2d_makeFromString(const char *json) {
  return ZemValue_makeFromString(json, ZemTransform2d_makeFromJson);
}

char *ZemTransform2d_getString(ZemTransform2d transform) {
  // The object made by getJson is passed straight on, leaving nothing to release here.
  return ZemValue_printAndRelease(ZemTransform2d_getJson(transform));
}

void ZemTransform2d_retain(ZemTransform2d) {}

void ZemTransform2d_release(ZemTransform2d) {}
