#pragma once

// Colour mapping: each pixel takes the colour at its luminance along a
// gradient through a list of colours (the first at luminance 0, the last at
// 1, the texture's filtering between them), mixed with its own colour by an
// amount. Makes its shader for each call, so that calls on several threads
// never share one.

#include <stdint.h>

#include <vector>

#include "type/ZemImage.h"
#include "type/ZemReal.h"
#include "type/list/ZemListHandle.h"

ZEM_LIST_HANDLE(ZemColor);

// A new image (not retained) of the image's size and colour depth: each
// pixel's gradient colour mixed with its own by amount (0 keeps the pixel's
// colour, 1 takes the gradient's; not clamped), times its alpha. The image
// itself (no reference added) for no colour list or an empty one; null for no
// image or a failed render.
ZemImage ZemImage_mapColors(ZemImage image, ZemList_ZemColor colors, ZemReal amount);

// The gradient's texels: for each colour, premultiplied, the bytes blue,
// green, red and alpha, each component x 255 truncated toward zero, of which
// the low 8 bits are kept (components outside 0 to 1 wrap; NaN gives 0).
std::vector<uint8_t> ZemImage_mapColorsStrip(ZemList_ZemColor colors);
