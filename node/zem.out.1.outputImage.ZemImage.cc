/*
 * Registers the output node, whose event function ignores all its arguments.
 */
#include "node/zem.out.1.outputImage.ZemImage.h"

#include "type/ZemValueType.h"

ZEM_MODULE_DETAILS(zem_out_1_outputImage_ZemImage, "{}");

void zem_out_1_outputImage_ZemImage__nodeEvent(ZemImage, bool, bool) {}
