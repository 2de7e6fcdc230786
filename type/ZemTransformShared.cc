/*
 * Converts between JSON arrays and plain numbers for the transforms: reading goes through the C
 * locale and narrows to float, writing keeps doubles.
 */
#include "type/ZemTransformShared.h"

#include "type/ZemValueType.h"

bool ZemTransformShared_readFloats(json_object *object, const char *key, float *values, size_t count) {
  json_object *array = nullptr;
  // The order matters: each test guards the json-c call after it, and values stays untouched until
  // all pass.
  if (!json_object_is_type(object, json_type_object) || !json_object_object_get_ex(object, key, &array) ||
      !json_object_is_type(array, json_type_array))
    return false;
  for (size_t i = 0; i < count; ++i)
    values[i] = static_cast<float>(ZemValue_getDouble(json_object_array_get_idx(array, i)));
  return true;
}

json_object *ZemTransformShared_newArray(std::initializer_list<double> numbers) {
  json_object *array = json_object_new_array_ext(static_cast<int>(numbers.size()));
  for (double number : numbers) json_object_array_add(array, json_object_new_double(number));
  return array;
}
