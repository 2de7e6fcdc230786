/*
 * Guards a reusable resize object with cheap checks, so that a render happens only for a valid
 * size that differs from the image's own. The object is made with the instance, shared by all its
 * events and released by the finalisation.
 */
#include "node/zem.image.resize.h"

#include <stdlib.h>

#include "library/ZemImageResize.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_image_resize,
                   "{ \"title\" : \"Resize Image\", \"version\" : \"1.1.2\", \"dependencies\" : [ "
                   "\"ZemImageResize\" ], \"exampleCompositions\" : [ \"EnlargeMovie.zem\" ], \"keywords\" : [ "
                   "\"size\", \"scale\", \"stretch\", \"fill\", \"tile\", \"shrink\", \"blow up\", \"enlarge\", "
                   "\"magnify\" ] }");

namespace {

// Sizes come from arithmetic on outside values (NaN, huge and negative
// products included): those no image can have give no image, silently, frame
// after frame.
bool isImageSide(ZemInteger side) { return side >= 1 && side <= 65535; }

// The instance: the resize object, made once.
struct ResizeInstance {
  // Null after finalisation, which makes later events give no image.
  ZemImageResize resize;  // retained
};

}  // namespace

void *zem_image_resize__nodeInstanceInit(void) {
  auto *instance = static_cast<ResizeInstance *>(malloc(sizeof(ResizeInstance)));
  if (!instance) return nullptr;
  instance->resize = ZemImageResize_make();
  // The object comes unretained, so the instance takes its own reference to keep it and its
  // shaders between events.
  ZemRetain(instance->resize);
  ZemRegister(instance, free);
  return instance;
}

void zem_image_resize__nodeInstanceEvent(void **instance, ZemImage image, ZemSizingMode sizingMode, ZemInteger width,
                                         ZemInteger height, ZemImage *resizedImage) {
  auto *resize = static_cast<ResizeInstance *>(*instance);
  // The range test comes first, so the casts below compare positive numbers only. An image already
  // of the requested size is returned as it is, without a copy.
  if (!image || !resize || !resize->resize || !isImageSide(width) || !isImageSide(height))
    *resizedImage = nullptr;
  else if (uint64_t(width) == image->pixelsWide && uint64_t(height) == image->pixelsHigh)
    *resizedImage = image;
  else
    *resizedImage = ZemImageResize_resize(image, resize->resize, sizingMode, width, height);
}

void zem_image_resize__nodeInstanceFini(void **instance) {
  auto *resize = static_cast<ResizeInstance *>(*instance);
  if (!resize) return;
  // Must happen before the record is freed, as its registered destructor is plain free.
  ZemRelease(resize->resize);
  resize->resize = nullptr;
}
