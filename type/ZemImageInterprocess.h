#pragma once

// Receiving images from another process: interprocess image JSON
// {"ioSurface": identifier, "pixelsWide": w, "pixelsHigh": h, "scaleFactor": s}
// names a shared surface of w x h BGRA pixels that its sender has handed over.
// The receiver looks the surface up, copies or draws it, then signals the
// sender's pool (ZemIoSurfacePool_signal) and releases its reference; only
// then may the sender draw into that surface again.
//
// The JSON comes from another process: nothing of it is trusted. Sizes must
// be 1 to 65535 and fit the surface, which must be one of this user's.
//
// This module needs only the GL layers, not the rest of the image type, so
// that the plug-in can draw the composition's output without linking it.

#include <json-c/json.h>
#include <stdint.h>

#include <functional>

#include "platform/gl/ZemIoSurface.h"

// What an interprocess image JSON describes.
struct ZemImageInterprocessDescription {
  IOSurfaceID surface;
  uint32_t pixelsWide;  // 1 to 65535
  uint32_t pixelsHigh;  // 1 to 65535
  float scaleFactor;    // 1 when the JSON has none
};

// Reads the sizes, the scale factor and the identifier of json. False when
// json is no object, when "pixelsWide" or "pixelsHigh" is missing or 0, or
// when "ioSurface" is missing (silently: that is JSON of another form), and
// when a side is negative or above 65535 (logged).
bool ZemImageInterprocess_read(json_object *json, ZemImageInterprocessDescription *description);

// The sizes alone, checked as by ZemImageInterprocess_read: for the colour
// form, which has sizes but no surface.
bool ZemImageInterprocess_readSize(json_object *json, uint32_t *pixelsWide, uint32_t *pixelsHigh);

// The described surface, looked up, with its pixels in memory (waited for
// when the sender handed it over before filling it): a new reference that the
// caller releases with CFRelease after signalling it. Null with one log line
// when there is no such surface of this user ("Error: IOSurfaceLookup(%d)
// failed."), or when its pixels never came.
IOSurfaceRef ZemImageInterprocess_lookUp(const ZemImageInterprocessDescription &description);

// Copies the surface's pixels into the texture bound to target on context
// (current on the calling thread), sized as described: a rectangle texture
// gets new storage (CGLTexImageIOSurface2D), a GL_TEXTURE_2D texture must
// have storage of that size already. False, logged ("Error in
// CGLTexImageIOSurface2D(): %s"), when the sizes are not the surface's or the
// GL refuses.
bool ZemImageInterprocess_copy(CGLContextObj context, const ZemImageInterprocessDescription &description,
                               IOSurfaceRef surface, GLenum target);

// Gives a texture for a received image of width x height pixels; 0 for none.
typedef std::function<GLuint(uint32_t width, uint32_t height)> ZemImageTextureProvider;

// Receives into a rectangle texture of the caller's: writes the sizes to
// *pixelsWide and *pixelsHigh, asks provider for a texture and, on the shared
// context, copies the surface into it. Returns that texture, also when the
// surface could not be read (logged; its content is then undefined); 0 when
// the JSON does not describe an image or the provider gave none. *surface
// receives the looked-up surface (null when there was none): once the
// texture's content is no longer needed, the caller signals it with
// ZemIoSurfacePool_signal and releases it with CFRelease.
GLuint ZemImage_resolveInterprocessJsonUsingTextureProvider(json_object *json, const ZemImageTextureProvider &provider,
                                                            uint32_t *pixelsWide, uint32_t *pixelsHigh,
                                                            IOSurfaceRef *surface);

// Draws the image onto the framebuffer bound on context, which is the
// caller's and current on the calling thread (not the shared context): a quad
// from (left, bottom) to (right, top) in the caller's coordinates, the image's
// row 0 at the bottom edge, with texture unit 0's rectangle target. Sets no
// viewport, matrix, blending or colour; leaves unit 0 active, its rectangle
// target unbound and disabled. Draws nothing when the JSON does not describe
// an image or the surface cannot be read (logged). Signals and releases the
// surface it read.
void ZemImage_resolveInterprocessJsonOntoFramebuffer(json_object *json, CGLContextObj context, double left,
                                                     double right, double top, double bottom);

// As ZemImage_resolveInterprocessJsonOntoFramebuffer, through texture, a
// rectangle texture of the caller's on context that the image is copied into
// (re-specified to the image's size; a texture kept from frame to frame
// spares the GL an allocation per frame). The caller keeps and deletes it.
void ZemImage_resolveInterprocessJsonOntoFramebufferThroughTexture(json_object *json, CGLContextObj context,
                                                                   GLuint texture, double left, double right,
                                                                   double top, double bottom);
