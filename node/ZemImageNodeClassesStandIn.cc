// STAND-INS for the image node classes zem.image.blur.directional and
// zem.image.resize, until the filters they stand on exist: the real
// signatures and instances, but each passes its input image through instead
// of processing it, so that whole events run through the graph. The real
// classes replace the bodies of this file, and their module details move with
// them.

#include <stdlib.h>

#include "node/zem.image.blur.directional.h"
#include "node/zem.image.resize.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_image_blur_directional,
                   "{ \"title\" : \"Blur Image Directionally\", \"version\" : \"1.0.0\", \"dependencies\" : [ "
                   "\"ZemImageBlur\" ], \"exampleCompositions\" : [ \"CompareDirectionalBlurs.zem\" ], "
                   "\"keywords\" : [ \"filter\", \"distort\", \"obscure\", \"smudge\", \"censor\", \"smooth\", "
                   "\"soften\", \"unfocus\", \"defocus\", \"detail\", \"gaussian\", \"linear\", \"ramp\", "
                   "\"triangle\", \"box\", \"motion\", \"linear\", \"horizontal\", \"vertical\", \"diagonal\", "
                   "\"variable\", \"depth of field\", \"DOF\" ] }");
ZEM_MODULE_DETAILS(zem_image_resize,
                   "{ \"title\" : \"Resize Image\", \"version\" : \"1.1.2\", \"dependencies\" : [ "
                   "\"ZemImageResize\" ], \"exampleCompositions\" : [ \"EnlargeMovie.zem\" ], \"keywords\" : [ "
                   "\"size\", \"scale\", \"stretch\", \"fill\", \"tile\", \"shrink\", \"blow up\", \"enlarge\", "
                   "\"magnify\" ] }");

namespace {

// A registered placeholder in place of each class's instance record.
void *makeStandInInstance() {
  void *instance = calloc(1, sizeof(void *));
  ZemRegister(instance, free);
  return instance;
}

bool isImageSide(ZemInteger side) { return side >= 1 && side <= 65535; }

}  // namespace

void *zem_image_blur_directional__nodeInstanceInit(void) { return makeStandInInstance(); }

void zem_image_blur_directional__nodeInstanceEvent(void **, ZemImage image, ZemImage, ZemBlurShape, ZemReal, ZemReal,
                                                   ZemBoolean, ZemBoolean, ZemReal, ZemImage *blurredImage) {
  *blurredImage = image;
}

void *zem_image_resize__nodeInstanceInit(void) { return makeStandInInstance(); }

void zem_image_resize__nodeInstanceEvent(void **, ZemImage image, ZemSizingMode, ZemInteger width, ZemInteger height,
                                         ZemImage *resizedImage) {
  *resizedImage = image && isImageSide(width) && isImageSide(height) ? image : nullptr;
}

void zem_image_resize__nodeInstanceFini(void **) {}
