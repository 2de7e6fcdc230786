// STAND-INS for the image node classes zem.image.blend, zem.image.blur.directional,
// zem.image.color.adjust and zem.image.resize, until the filters they stand on
// exist: the real signatures and instances, but each passes its input image
// through (blend: the background, else the foreground) instead of processing
// it, so that whole events run through the graph. The real classes replace
// the bodies of this file, and their module details move with them.

#include <stdlib.h>

#include "node/zem.image.blend.h"
#include "node/zem.image.blur.directional.h"
#include "node/zem.image.color.adjust.h"
#include "node/zem.image.resize.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_image_blend,
                   "{ \"title\" : \"Blend Images\", \"version\" : \"1.2.1\", \"dependencies\" : [ "
                   "\"ZemImageRenderer\" ], \"exampleCompositions\" : [ \"BlendImages.zem\", "
                   "\"SimulateFilmProjector.zem\" ], \"keywords\" : [ \"combine\", \"mix\", \"fade\", \"merge\", "
                   "\"layer\", \"composite\", \"channel\", \"normal\", \"add\", \"additive\", \"alpha\", \"opacity\", "
                   "\"transparent\", \"transparency\", \"multiply\", \"darker\", \"linear burn\", \"color burn\", "
                   "\"burn\", \"screen\", \"lighter\", \"linear dodge\", \"color dodge\", \"dodge\", \"overlay\", "
                   "\"soft light\", \"hard light\", \"vivid light\", \"linear light\", \"pin light\", \"light\", "
                   "\"hard mix\", \"difference\", \"exclusion\", \"subtract\", \"divide\", \"power\", \"hue\", "
                   "\"saturation\", \"desaturate\", \"grayscale\", \"greyscale\", \"color\", \"luminosity\", "
                   "\"filter\" ] }");
ZEM_MODULE_DETAILS(zem_image_blur_directional,
                   "{ \"title\" : \"Blur Image Directionally\", \"version\" : \"1.0.0\", \"dependencies\" : [ "
                   "\"ZemImageBlur\" ], \"exampleCompositions\" : [ \"CompareDirectionalBlurs.zem\" ], "
                   "\"keywords\" : [ \"filter\", \"distort\", \"obscure\", \"smudge\", \"censor\", \"smooth\", "
                   "\"soften\", \"unfocus\", \"defocus\", \"detail\", \"gaussian\", \"linear\", \"ramp\", "
                   "\"triangle\", \"box\", \"motion\", \"linear\", \"horizontal\", \"vertical\", \"diagonal\", "
                   "\"variable\", \"depth of field\", \"DOF\" ] }");
ZEM_MODULE_DETAILS(zem_image_color_adjust,
                   "{ \"title\" : \"Adjust Image Colors\", \"version\" : \"1.3.0\", \"exampleCompositions\" : [ "
                   "\"EnhanceBlue.zem\" ], \"keywords\" : [ \"saturation\", \"desaturate\", \"grayscale\", "
                   "\"greyscale\", \"tone\", \"chroma\", \"white balance\", \"filter\" ] }");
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

void *zem_image_blend__nodeInstanceInit(void) { return makeStandInInstance(); }

void zem_image_blend__nodeInstanceEvent(void **, ZemImage background, ZemImage foreground, ZemBlendMode, ZemReal,
                                        ZemBoolean, ZemImage *blended) {
  *blended = background ? background : foreground;
}

void zem_image_blend__nodeInstanceFini(void **) {}

void *zem_image_blur_directional__nodeInstanceInit(void) { return makeStandInInstance(); }

void zem_image_blur_directional__nodeInstanceEvent(void **, ZemImage image, ZemImage, ZemBlurShape, ZemReal, ZemReal,
                                                   ZemBoolean, ZemBoolean, ZemReal, ZemImage *blurredImage) {
  *blurredImage = image;
}

void *zem_image_color_adjust__nodeInstanceInit(void) { return makeStandInInstance(); }

void zem_image_color_adjust__nodeInstanceEvent(void **, ZemImage image, ZemReal, ZemReal, ZemReal, ZemReal, ZemReal,
                                               ZemReal, ZemReal, ZemReal, ZemReal, ZemImage *adjustedImage) {
  *adjustedImage = image;
}

void zem_image_color_adjust__nodeInstanceFini(void **) {}

void *zem_image_resize__nodeInstanceInit(void) { return makeStandInInstance(); }

void zem_image_resize__nodeInstanceEvent(void **, ZemImage image, ZemSizingMode, ZemInteger width, ZemInteger height,
                                         ZemImage *resizedImage) {
  *resizedImage = image && isImageSide(width) && isImageSide(height) ? image : nullptr;
}

void zem_image_resize__nodeInstanceFini(void **) {}
