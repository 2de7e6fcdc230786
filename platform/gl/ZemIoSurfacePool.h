#pragma once

// The surface pool of the GL pool library: shared surfaces of 32-bit BGRA
// pixels, each with a GL_TEXTURE_RECTANGLE_ARB texture to draw into, handed
// out, handed over to another process, and taken back once that process has
// signalled that it read the surface.
//
// A surface goes: use (drawn into through its texture) -> getId -> disuse (the
// texture is copied into the shared memory; the identifier may now be sent) ->
// the receiver looks it up, reads it and signals -> handed out again by a later
// use; or getId -> promise (the identifier may be sent) -> disuse, which fills
// it while the identifier travels. A surface whose identifier was never taken
// is handed out again at once.
// A surface handed over is never handed out again before its signal; one
// whose receiver never signals is destroyed after a time-out.
//
// A surface's texture belongs to the share group of the context that use made
// it on (platform/gl/ZemCgl.h), and the surface is handed out again only to
// contexts of that group: the plug-in uses the pool on its hosts' contexts,
// several at once and one after another, on each of which the others' names
// are other textures. When a group ends, the pool forgets its surfaces
// (deleting their textures only when a context of the group is current,
// else without GL calls); one in flight or handed out then is destroyed when
// it comes back. All functions are thread-safe.

#include <stdint.h>

#include "platform/gl/ZemIoSurface.h"

// A surface of width x height pixels with a rectangle texture whose name goes
// to *texture, GL_LINEAR filters and clamp-to-edge wraps; taken from those
// kept for context's share group, or made. context must be current on the
// calling thread. Returns null, logged, for a side of 0 or above the GL
// maximum, or when no surface can be made; *texture is then 0. Deletes what
// the pool no longer keeps of the group.
IOSurfaceRef ZemIoSurfacePool_use(CGLContextObj context, uint16_t width, uint16_t height, GLuint *texture);

// The surface's global identifier, to be sent to a receiver after disuse.
IOSurfaceID ZemIoSurfacePool_getId(IOSurfaceRef surface);

// The sender has drawn into the surface. If its identifier was taken, its
// texture is copied into the shared memory (on the context current on the
// calling thread) and the surface is handed over: true, and the identifier
// may be sent. The surface then waits for its receiver's signal; one whose
// receiver has not signalled 5 s after the hand-over, or has ended, is
// destroyed (never handed out again). False when there is nothing to send:
// the identifier was not taken, or the copy failed (no current context, a
// context outside the texture's share group, a texture no longer of the
// surface's size, a GL error; logged), and the surface is back in the pool
// unsent (destroyed when its texture no longer fits it). A surface not handed
// out by use is logged and left alone.
bool ZemIoSurfacePool_disuse(IOSurfaceRef surface);

// As ZemIoSurfacePool_disuse, with the pixels read from texture (bound to
// target, of the surface's size, any colour format, converted to 8-bit BGRA)
// instead of the surface's own texture, which is left untouched: for a
// sender whose image is in a texture already, which spares it a draw. False,
// with the surface back in the pool unsent, also when texture does not have
// the surface's size or cannot be read (logged).
bool ZemIoSurfacePool_disuseWithTexture(IOSurfaceRef surface, GLenum target, GLuint texture);

// As ZemIoSurfacePool_disuseWithTexture, with the pixels of the lower-left
// corner, of the surface's size, of level 0 of a GL_TEXTURE_2D texture of
// 8-bit RGBA on the current context (read with glGetTextureSubImage, which
// the caller makes sure the GL has), its rows reversed when flipped: for a
// sender whose image fills part of a larger texture, or lies upside down in
// it. False, with the surface back in the pool unsent, when it cannot be read
// (logged).
bool ZemIoSurfacePool_disuseWithTextureCorner(IOSurfaceRef surface, GLuint texture, bool flipped);

// The sender hands the surface over before it fills it, so that the
// identifier (taken by getId) travels while the pixels are copied: then one of
// the disuse functions above fills it, and a receiver that looked it up
// meanwhile waits for the pixels (ZemIoSurface_waitForPixels), or learns that
// none come when the copy fails. False, logged, for a surface not handed out
// by use, whose identifier was not taken, or that was promised already.
bool ZemIoSurfacePool_promise(IOSurfaceRef surface);

// The surface goes back to the pool unsent, unread; a receiver it was
// promised to learns that no pixels come. For a sender whose identifier was
// never sent after all.
void ZemIoSurfacePool_keepUnsent(IOSurfaceRef surface);

// The receiver, with the reference it looked up, has finished reading the
// surface: from then on the sender's pool (in whichever process) may hand it
// out again. The receiver still releases its reference. A surface that was not
// handed over, or a second signal, is logged and changes nothing.
void ZemIoSurfacePool_signal(IOSurfaceRef surface);
