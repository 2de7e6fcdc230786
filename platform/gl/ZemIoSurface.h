#pragma once

// Shared surfaces: images of 32-bit BGRA pixels in POSIX shared memory that any
// process of the same user finds by a 32-bit global identifier.
//
// A surface is one shared-memory object named from its identifier alone
// ("/zem-surface-<uid>-<identifier in hex>"), made exclusively with mode 0600
// under a random non-zero identifier. It starts with a header (magic number,
// identifier, sizes, owner's process id, hand-over state) followed by the rows
// of pixels. The process that made a surface unlinks its name when it releases
// it or exits; names left by processes that died are removed the next time a
// surface is made. The memory of a surface is reserved when it is made, so
// that writing its pixels never finds /dev/shm full.
//
// A texture does not follow the memory: binding a surface to a texture copies
// the memory into it, and the surface pool copies its texture into the memory
// when it hands the surface over.
//
// Every function is safe to call from any thread; one reference must not be
// released while another thread uses it.

#include <stddef.h>
#include <stdint.h>

#include "platform/gl/ZemCgl.h"

typedef struct __IOSurface *IOSurfaceRef;
typedef uint32_t IOSurfaceID;

// A new surface of width x height pixels (each side 1 to 65535) owned by this
// process, with undefined pixels and rows of width x 4 bytes; null, logged in
// one line, when it cannot be made (also when /dev/shm cannot hold it). The
// caller releases it with CFRelease.
IOSurfaceRef ZemIoSurface_make(uint32_t width, uint32_t height);

// The surface with a global identifier, as a new reference that the caller
// releases with CFRelease; null when there is none. Anything under the name
// that is not a well-formed surface of this user (not a regular file of this
// user, rows that do not fill the object exactly, a side of 0 or above 65535)
// counts as none, and is never waited on. The memory is mapped once per
// surface and kept for its later hand-overs while the surface lives (for a
// few surfaces at a time); a surface whose name is gone is let go at a later
// lookup.
IOSurfaceRef IOSurfaceLookup(IOSurfaceID identifier);

// Releases a reference from ZemIoSurface_make or IOSurfaceLookup; null is
// ignored. Releasing the maker's reference removes the surface's name.
void CFRelease(IOSurfaceRef surface);

IOSurfaceID IOSurfaceGetID(IOSurfaceRef surface);
size_t IOSurfaceGetWidth(IOSurfaceRef surface);
size_t IOSurfaceGetHeight(IOSurfaceRef surface);
size_t IOSurfaceGetBytesPerRow(IOSurfaceRef surface);
// The first row of pixels (the texture's row 0); rows are IOSurfaceGetBytesPerRow apart.
void *IOSurfaceGetBaseAddress(IOSurfaceRef surface);

// Copies the surface's pixels into the texture bound to target on context,
// which must be current on the calling thread: GL_TEXTURE_RECTANGLE_ARB,
// internal format GL_RGBA or GL_RGBA8, format GL_BGRA with type
// GL_UNSIGNED_INT_8_8_8_8_REV or GL_UNSIGNED_BYTE, the surface's width and
// height, plane 0. Anything else fails with kCGLBadValue or kCGLBadMatch (or
// kCGLBadContext) and changes nothing. Pixel-store state is left as it was.
CGLError CGLTexImageIOSurface2D(CGLContextObj context, GLenum target, GLenum internalFormat, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, IOSurfaceRef surface, GLuint plane);

// The hand-over state that every process mapping the surface sees: the maker
// holds it, hands it over (its identifier goes to a receiver), and the
// receiver gives it back.
//
// The maker hands its surface over; a new hand-over begins.
void ZemIoSurface_handOver(IOSurfaceRef surface);
// The maker takes its surface back if the receiver has given it back: true
// then, and the surface is held by its maker again.
bool ZemIoSurface_takeBack(IOSurfaceRef surface);
// The receiver, through its looked-up reference, gives back the hand-over that
// was under way when it looked the surface up. False (nothing changes) when
// there was none or it is over: a second signal never ends a later hand-over.
bool ZemIoSurface_giveBack(IOSurfaceRef surface);
// The maker: whether its surface is handed over and was looked up during that
// hand-over by a process that has ended since (without giving it back). False
// while no receiver has looked it up.
bool ZemIoSurface_receiverHasEnded(IOSurfaceRef surface);

// A maker may hand its surface over before it writes the pixels, so that the
// identifier travels meanwhile; a receiver that looks the surface up then
// waits for the pixels before it reads them.
//
// The hand-over before the fill, which the maker then ends with
// ZemIoSurface_finishFilling.
void ZemIoSurface_handOverBeforeFilling(IOSurfaceRef surface);
// The maker has written the pixels (filled: the hand-over goes on as one made
// by ZemIoSurface_handOver does) or gives the hand-over up (the surface is
// held by its maker again). Wakes the receivers that wait for the pixels.
void ZemIoSurface_finishFilling(IOSurfaceRef surface, bool filled);
// The receiver, through its looked-up reference: whether the pixels of the
// hand-over under way at the look-up are in memory. When that hand-over was
// made before filling, waits until its maker finishes the fill (for at most
// 5 s, and not past the maker's end): false when the maker gave it up or did
// not fill it in time. True at once otherwise.
bool ZemIoSurface_waitForPixels(IOSurfaceRef surface);
