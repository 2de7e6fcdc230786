/*
 * Instantiates the list operations for images and adds an interprocess form, whose string version
 * prints and releases the array that the JSON version builds.
 */
#include "type/list/ZemImageList.h"

#include "type/list/ZemListTemplate.h"

ZEM_LIST_DEFINE(ZemImage, ordered, owned)

json_object *ZemList_ZemImage_getInterprocessJson(ZemList_ZemImage list) {
  json_object *array = json_object_new_array();
  const uint64_t count = ZemListOf_ZemImage::getCount(list);
  // getValue counts from 1; index 0 would give item 1 again.
  for (uint64_t index = 1; index <= count; ++index)
    json_object_array_add(array, ZemImage_getInterprocessJson(ZemListOf_ZemImage::getValue(list, index)));
  return array;
}

char *ZemList_ZemImage_getInterprocessString(ZemList_ZemImage list) {
  return ZemValue_printAndRelease(ZemList_ZemImage_getInterprocessJson(list));
}
