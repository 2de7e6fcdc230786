#pragma once

// ZemImageResize: scales an image on the GPU to a width and height by a
// sizing mode: stretch to the size, fit inside it (transparent bands at the
// sides the image does not reach) or fill it (cropping equal parts on both
// sides). Takes images on 2D and on rectangle textures.
//
// A resize object owns its shaders (for 2D and rectangle inputs) and is made
// once for many calls; the resize node keeps one per node instance. It is
// registered with the heap registry, not retained when made: its owners
// retain and release it, and the last release destroys it with its shaders.
// Each call leaves the last input retained by the shader it used, until the
// next call or the object's end.
//
// Threads: a resize object must not be used by two threads at once. The GL
// work runs on the shared context, inside the image renderer.

#include "type/ZemImage.h"
#include "type/ZemInteger.h"
#include "type/ZemPoint2d.h"
#include "type/ZemSizingMode.h"

typedef struct _ZemImageResize *ZemImageResize;

// A new resize object, not retained. Null when memory runs out.
ZemImageResize ZemImageResize_make(void);

// A new image (not retained) of width x height pixels at the image's colour
// depth, even when that is its own size. Null for no image, for a width or
// height outside 1 to the largest side an image may have (logged), for a
// texture target other than 2D and rectangle (logged) and when the render
// fails. The result's wrap mode is the renderer's.
ZemImage ZemImageResize_resize(ZemImage image, ZemImageResize resize, ZemSizingMode sizingMode, ZemInteger width,
                               ZemInteger height);

// Where the image lands in the output: an output fragment at normalised
// coordinate t samples the input at (t - offset) x scale, per component.
struct ZemImageResizePlacement {
  ZemPoint2d scale;
  ZemPoint2d offset;
};

// The placement of an image of imageWidth x imageHeight in an output of
// width x height by sizingMode (stretch for any unknown mode).
ZemImageResizePlacement ZemImageResize_place(ZemSizingMode sizingMode, float width, float height, float imageWidth,
                                             float imageHeight);
