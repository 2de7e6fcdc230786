/*
 * Forwards five values independently, each with its own event flag, through one shared helper. No
 * state is kept here.
 */
#include "node/zem.in.5.image.time.BlurRadius.BlurQuality.ImageScale.ZemImage.ZemReal.ZemReal.ZemReal.ZemReal.h"

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_in_5_image_time_BlurRadius_BlurQuality_ImageScale_ZemImage_ZemReal_ZemReal_ZemReal_ZemReal,
                   "{}");

namespace {

// One template serves both the image and the real ports.
template <typename T>
void passOn(T value, bool event, T *out, bool *outEvent) {
  // Without an event neither output is touched. The flag is only ever set to true, so the caller
  // has to clear it beforehand.
  if (!event) return;
  *out = value;
  *outEvent = true;
}

}  // namespace

void zem_in_5_image_time_BlurRadius_BlurQuality_ImageScale_ZemImage_ZemReal_ZemReal_ZemReal_ZemReal__nodeEvent(
    ZemImage image, bool imageEvent, ZemReal time, bool timeEvent, ZemReal blurRadius, bool blurRadiusEvent,
    ZemReal blurQuality, bool blurQualityEvent, ZemReal imageScale, bool imageScaleEvent, ZemImage *imageOut,
    bool *imageOutEvent, ZemReal *timeOut, bool *timeOutEvent, ZemReal *blurRadiusOut, bool *blurRadiusOutEvent,
    ZemReal *blurQualityOut, bool *blurQualityOutEvent, ZemReal *imageScaleOut, bool *imageScaleOutEvent) {
  // If only time has an event, only timeOut and timeOutEvent are written.
  passOn(image, imageEvent, imageOut, imageOutEvent);
  passOn(time, timeEvent, timeOut, timeOutEvent);
  passOn(blurRadius, blurRadiusEvent, blurRadiusOut, blurRadiusOutEvent);
  passOn(blurQuality, blurQualityEvent, blurQualityOut, blurQualityOutEvent);
  passOn(imageScale, imageScaleEvent, imageScaleOut, imageScaleOutEvent);
}
