/*
 * Reads the image's pixel dimensions into two integers, returning before either write when there
 * is no image, so the outputs change together or not at all.
 */
#include "node/zem.image.get.size.h"

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_image_get_size,
                   "{ \"title\" : \"Get Image Size\", \"version\" : \"1.0.0\", \"exampleCompositions\" : [ ], "
                   "\"keywords\" : [ \"width\", \"height\", \"dimensions\" ] }");

void zem_image_get_size__nodeEvent(ZemImage image, ZemInteger *width, ZemInteger *height) {
  if (!image) return;
  *width = static_cast<ZemInteger>(image->pixelsWide);
  *height = static_cast<ZemInteger>(image->pixelsHigh);
}
