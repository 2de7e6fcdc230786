#pragma once

// The text forms of an image that the composition's ports use: read from a
// JSON text that came from outside the process, written as JSON (in-process),
// as interprocess JSON, and as a summary. Every function is safe on any
// thread; none changes the reference count of an image it is given.
//
// STAND-IN (type/ZemImageJsonStandIn.cc) until the image's JSON forms and the
// interprocess exchange exist: the colour form, the in-process form and the
// summary work; the interprocess form reads and writes no image.

#include "platform/ZemExport.h"
#include "type/ZemImage.h"

// A new image (registered, not retained) from a JSON text that came from
// outside the process: only the interprocess form {"ioSurface", "pixelsWide",
// "pixelsHigh", "scaleFactor"} and the solid-colour form {"color",
// "pixelsWide", "pixelsHigh"} are read, with sides of 1 to 65535. The
// in-process form {"pointer": address} is refused: an address taken from a
// text is never used as an image. No image for "", for text that is not JSON
// and for any other form.
ZEM_EXPORT ZemImage ZemImage_makeFromOutsideString(const char *json);

// The in-process JSON text {"pointer": address} of the image, "null" for no
// image; malloc'd, the caller frees it.
ZEM_EXPORT char *ZemImage_getString(ZemImage image);

// The interprocess JSON text of the image, "null" for no image; malloc'd, the
// caller frees it.
ZEM_EXPORT char *ZemImage_getInterprocessString(ZemImage image);

// "(no image)", or the texture name, size, scale factor and internal format
// as HTML; malloc'd, the caller frees it.
ZEM_EXPORT char *ZemImage_getSummary(ZemImage image);
