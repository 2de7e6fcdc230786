#pragma once

// zem.out.1.outputImage.ZemImage: the composition's published output. The
// composition reports what reaches it; the class itself does nothing.

#include "type/ZemImage.h"

void zem_out_1_outputImage_ZemImage__nodeEvent(ZemImage outputImage, bool outputImageEvent, bool gatherEvent);
