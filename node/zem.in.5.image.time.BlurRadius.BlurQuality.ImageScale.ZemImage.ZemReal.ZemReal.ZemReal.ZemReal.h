#pragma once

// zem.in.5.image.time.BlurRadius.BlurQuality.ImageScale.ZemImage.ZemReal.ZemReal.ZemReal.ZemReal:
// the composition's five published inputs, each passed on to the output of
// the same name with "Out" appended.

#include "type/ZemImage.h"
#include "type/ZemReal.h"

// For each input whose event flag is set, in port order: the matching output
// takes its value (an image pointer is copied without a retain: the caller
// retains it) and its event flag becomes true. The other outputs are left as
// they are.
void zem_in_5_image_time_BlurRadius_BlurQuality_ImageScale_ZemImage_ZemReal_ZemReal_ZemReal_ZemReal__nodeEvent(
    ZemImage image, bool imageEvent, ZemReal time, bool timeEvent, ZemReal blurRadius, bool blurRadiusEvent,
    ZemReal blurQuality, bool blurQualityEvent, ZemReal imageScale, bool imageScaleEvent, ZemImage *imageOut,
    bool *imageOutEvent, ZemReal *timeOut, bool *timeOutEvent, ZemReal *blurRadiusOut, bool *blurRadiusOutEvent,
    ZemReal *blurQualityOut, bool *blurQualityOutEvent, ZemReal *imageScaleOut, bool *imageScaleOutEvent);
