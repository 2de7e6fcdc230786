#pragma once

// The value forms of ZemImage (type/ZemValueType.h): JSON, text and summary.
//
// Three JSON forms:
// - in-process: {"pointer": the record's address}. Valid only inside this
//   process while an owner keeps the image; neither side takes a reference.
// - colour (read only): {"pixelsWide": w, "pixelsHigh": h, "color": colour
//   JSON}, an image to be made of that colour; "scaleFactor" is not applied.
// - interprocess: {"ioSurface": identifier, "pixelsWide": w, "pixelsHigh": h,
//   "scaleFactor": s}, the image handed to another process in a shared
//   surface (type/ZemImageInterprocess.h).
//
// JSON from outside this process (a runner's set requests, files) must be
// read with ZemImage_makeFromOutsideJson, which never takes an address
// from the text.
//
// GL work runs in perform blocks on the shared context; every function may
// be called from any thread.

#include <json-c/json.h>

#include "platform/ZemExport.h"
#include "type/ZemImage.h"

// The image json describes, or null:
// - the in-process form gives the image at that address, not retained, and
//   only when that address is a live image of this process (null otherwise);
// - otherwise as ZemImage_makeFromOutsideJson.
// json is only read.
ZEM_EXPORT ZemImage ZemImage_makeFromJson(json_object *json);

// The image of json in the colour or the interprocess form, new and not
// retained; null for anything else (the in-process form too), for a side of
// 0 (silently) or above 65535 (logged), and (logged) when the surface does
// not exist, is not this user's or does not have the described size. An image read
// from a surface is an 8-bit GL_TEXTURE_2D image of its own with the scale
// factor of the JSON (1 when absent); its surface is signalled as read.
ZEM_EXPORT ZemImage ZemImage_makeFromOutsideJson(json_object *json);

// {"pointer": address}, new, the caller releases it; null for a null image.
ZEM_EXPORT json_object *ZemImage_getJson(ZemImage image);

// Copies the image into a shared surface of the surface pool, as 8-bit BGRA
// (1- and 2-channel and depth images are drawn, as grey), and hands the
// surface over: {"ioSurface", "pixelsWide", "pixelsHigh", "scaleFactor"} in
// that order, new, the caller releases it and sends it to one receiver,
// which must signal the surface once it has read it. Null for a null image
// and when no surface could be drawn and handed over (logged).
ZEM_EXPORT json_object *ZemImage_getInterprocessJson(ZemImage image);

// The text forms: parsed with json-c and read by the JSON readers above
// (null for text that is not JSON); printed in json-c's plain form into a
// malloc'd text that the caller frees ("null" for no JSON).
ZEM_EXPORT ZemImage ZemImage_makeFromString(const char *json);
ZEM_EXPORT ZemImage ZemImage_makeFromOutsideString(const char *json);
ZEM_EXPORT char *ZemImage_getString(ZemImage image);
ZEM_EXPORT char *ZemImage_getInterprocessString(ZemImage image);

// "<div>GL Texture (ID n)</div><div>Size: wxh pixels</div><div>Scale Factor:
// sx</div><div>Type: what the internal format holds</div>", malloc'd, the
// caller frees it; "(no image)" for a null image.
ZEM_EXPORT char *ZemImage_getSummary(ZemImage image);
