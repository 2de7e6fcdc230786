/*
 * Hands each event to a blur object that serves as the node instance itself, with no record around
 * it. The object is made once and reused for each event, so whatever it keeps lasts as long as the
 * node does. The event only reorders the arguments and stores the result.
 */
#include "node/zem.image.blur.directional.h"

#include "library/ZemImageBlur.h"
#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_image_blur_directional,
                   "{ \"title\" : \"Blur Image Directionally\", \"version\" : \"1.0.0\", \"dependencies\" : [ "
                   "\"ZemImageBlur\" ], \"exampleCompositions\" : [ \"CompareDirectionalBlurs.zem\" ], "
                   "\"keywords\" : [ \"filter\", \"distort\", \"obscure\", \"smudge\", \"censor\", \"smooth\", "
                   "\"soften\", \"unfocus\", \"defocus\", \"detail\", \"gaussian\", \"linear\", \"ramp\", "
                   "\"triangle\", \"box\", \"motion\", \"linear\", \"horizontal\", \"vertical\", \"diagonal\", "
                   "\"variable\", \"depth of field\", \"DOF\" ] }");

void *zem_image_blur_directional__nodeInstanceInit(void) { return ZemImageBlur_make(); }

void zem_image_blur_directional__nodeInstanceEvent(void **instance, ZemImage image, ZemImage mask, ZemBlurShape shape,
                                                   ZemReal radius, ZemReal angle, ZemBoolean symmetric,
                                                   ZemBoolean expandBounds, ZemReal quality, ZemImage *blurredImage) {
  // Null when the blur object could not be made; each event then gives no image. A missing input
  // image is not tested here but passed on to the blur.
  auto blur = static_cast<ZemImageBlur>(*instance);
  // The blur takes the quality right after the radius.
  *blurredImage = blur ? ZemImageBlur_blurDirectionally(blur, image, mask, shape, radius, quality, angle, symmetric,
                                                        expandBounds)
                       : nullptr;
}
