#pragma once

// ZemImageBlur: blurs images on the GPU with a kernel of weights computed on
// the CPU: Gaussian, linear and box shapes along lines (two passes, x then y,
// or one pass along an angle, or around a centre), and a disc, a round kernel
// of one pass.
//
// A blur object owns the shaders that do the work and a cache of the kernel
// it used last; the directional-blur node keeps one per node instance. It is
// registered with the heap registry, not retained when made: its owners retain
// and release it, and the last release destroys it with its shaders.
//
// Each operation returns a new image (not retained: the caller retains it),
// or null for no image or a failed render, or the input image itself (no
// reference added) when there is nothing to blur: a radius below 0.0001, or
// one that is not a finite number. The result has the input's wrap mode, and
// its colour depth. Radius is in pixels of the input, quality from 0 to 1
// (values outside are clamped, NaN counts as 0; the disc takes at least
// 0.01): fewer taps spread over the whole kernel, shifted per pixel by a
// random offset below 0.75; at 0 only the centre tap is left, and the image
// with it. A mask image
// scales the blur per pixel by its lightness (HSL). expandBounds grows the
// output by the kernel's reach on every side, so that the blur spreads past
// the input's edges.
//
// Threads: a blur object must not be used by two threads at once (a node
// uses its own from its node's execution only). The GL work runs on the
// shared context, inside the image renderer.

#include <vector>

#include "type/ZemBlurShape.h"
#include "type/ZemImage.h"
#include "type/ZemPoint2d.h"
#include "type/ZemReal.h"

typedef struct _ZemImageBlur *ZemImageBlur;

// A new blur object, not retained. Null when memory runs out.
ZemImageBlur ZemImageBlur_make(void);

// Gaussian, linear and box shapes blur in two passes (x, then y, on both sides
// of each pixel); the disc shape in one pass with a round kernel. mask may be
// null.
ZemImage ZemImageBlur_blur(ZemImageBlur blur, ZemImage image, ZemImage mask, ZemBlurShape shape, ZemReal radius,
                           ZemReal quality, bool expandBounds);

// One pass along angle (degrees, counterclockwise from the x axis), on both
// sides of each pixel when symmetric, else only behind it (the side of -angle).
// The disc shape takes the box weights here.
ZemImage ZemImageBlur_blurDirectionally(ZemImageBlur blur, ZemImage image, ZemImage mask, ZemBlurShape shape,
                                        ZemReal radius, ZemReal quality, ZemReal angle, bool symmetric,
                                        bool expandBounds);

// One pass around center (scene coordinates: x from -1 to 1 across the image):
// a rotational blur when dispersion is 1 (at twice the radius), else a zoom
// blur toward or away from the centre. symmetry: 0 one way, 1 the other way,
// 2 both; any other value keeps only the centre sample. The disc shape takes
// the box weights here.
ZemImage ZemImageBlur_blurRadially(ZemImageBlur blur, ZemImage image, ZemImage mask, ZemBlurShape shape,
                                   ZemPoint2d center, ZemReal radius, ZemReal quality, ZemReal dispersion,
                                   int32_t symmetry, bool expandBounds);

// A two-pass Gaussian blur at quality 1, without mask or bound expansion, by a
// blur object made and dropped for the call.
ZemImage ZemImage_blur(ZemImage image, ZemReal radius);

// --- The kernels, for the blur and its tests.

// The most weights any kernel has.
constexpr int ZemImageBlur_maximumWeightCount = 16384;

// The weights of shape at radius: entry i for a sample i pixels from the
// centre (entry 0 the centre), not normalised.
// - Gaussian (sigma = 0.6 x radius): the share of the bell curve between
//   i - 0.5 and i + 0.5, up to and with the first at or below 1/2550.
// - Linear: 1 - i / r for r = 1.4 x radius + 1 and i below ceil(r).
// - Box, disc and any other value: ceil(radius + 1) weights of 1, the last
//   being the radius's fraction when it has one.
// At most ZemImageBlur_maximumWeightCount entries; none for a radius that is
// negative or not a number.
std::vector<float> ZemImageBlur_calculateWeightValues(ZemBlurShape shape, ZemReal radius);

// The weights as a strip: a new image (not retained) one texel high, one 32-bit
// float luminance texel per weight. Null when there are none.
ZemImage ZemImageBlur_calculateWeights(ZemBlurShape shape, ZemReal radius);
