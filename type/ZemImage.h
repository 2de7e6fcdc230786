#pragma once

// ZemImage: the image value of the composition's cables, a reference-counted
// record around one OpenGL texture that lives in the share group of the GL
// context library's shared context. All GL work of the image runs in perform
// blocks on that context; every function here may be called from any thread,
// the makers and the destruction also from inside a perform block.
//
// A record is immutable once made, except for its texture's wrap mode (which
// lives in the GL texture, so every image around it sees it) and its cache of
// CPU copies (type/ZemImageBuffer.h). Owners retain and release it; the last
// release destroys it and releases its texture once:
// - a pool texture (ZemImage_make and the buffer makers) goes back to the
//   texture pool when no image wraps it any more;
// - a client's texture (ZemImage_makeClientOwned...) goes to the client's free
//   callback then.
// Every side of an image is 1 to min(65535, the GL maximum texture size): the
// pools take sides as 16-bit values.

#include <json-c/json.h>
#include <stdint.h>

#include <functional>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"
#include "platform/gl/ZemGlTexturePool.h"
#include "type/ZemColor.h"
#include "type/ZemImageColorDepth.h"
#include "type/ZemImageWrapMode.h"
#include "type/ZemPoint2d.h"

typedef struct _ZemImage {
  // First: free callbacks that receive a pointer read the name from its first 32-bit word.
  uint32_t glTextureName;
  uint32_t glInternalFormat;  // GL_RGBA, GL_RGBA16F_ARB, GL_LUMINANCE8, ...
  uint64_t glTextureTarget;   // GL_TEXTURE_2D, or GL_TEXTURE_RECTANGLE_ARB for the rectangle maker
  uint64_t pixelsWide;        // 1 to 65535
  uint64_t pixelsHigh;        // 1 to 65535
  float scaleFactor;          // 1.0 when made; carried by the interprocess form
  void *freeCallbackContext;  // the client's callback context, or null
  // The CPU cache (type/ZemImageBuffer.h): the once-guard makes cpuQueue and
  // cpuData once; they are read only after it has fired, cpuData only on cpuQueue.
  dispatch_once_t cpuQueueInitialized;
  dispatch_queue_t cpuQueue;
  json_object *cpuData;
} *ZemImage;

// Frees a client's pixel buffer; given the buffer's address.
typedef std::function<void(void *buffer)> ZemImageBufferFreeCallback;

// A new image (not retained) around a pool texture of internalFormat and that
// size. Null when the name or a side is 0, and (logged) when a side is above
// the limit; nothing is registered then.
ZEM_EXPORT ZemImage ZemImage_make(uint32_t glTextureName, uint32_t glInternalFormat, uint64_t pixelsWide,
                                  uint64_t pixelsHigh);

// A new image around a client's GL_TEXTURE_2D texture: when no image wraps it
// any more, freeCallback receives a pointer whose first 32-bit word is the
// texture name (a ZemGlTextureFreeRecord holding freeCallbackContext). Null
// when the callback is missing (logged, whatever the sizes), when the name or a
// side is 0, and (logged) when a side is above the limit.
ZEM_EXPORT ZemImage ZemImage_makeClientOwned(uint32_t glTextureName, uint32_t glInternalFormat, uint64_t pixelsWide,
                                             uint64_t pixelsHigh, ZemGlTextureFreeCallback freeCallback,
                                             void *freeCallbackContext);
// The same around a GL_TEXTURE_RECTANGLE_ARB texture.
ZEM_EXPORT ZemImage ZemImage_makeClientOwnedGlTextureRectangle(uint32_t glTextureName, uint32_t glInternalFormat,
                                                               uint64_t pixelsWide, uint64_t pixelsHigh,
                                                               ZemGlTextureFreeCallback freeCallback,
                                                               void *freeCallbackContext);

// The longest side an image may have: min(65535, the GL maximum texture size),
// asked once of the shared context; 0 while that cannot be had.
unsigned int ZemImage_getMaximumSide(void);

// ZemImage_makeFromBufferWithStride with tightly packed rows.
ZemImage ZemImage_makeFromBuffer(void *pixels, uint32_t pixelFormat, uint32_t pixelsWide, uint32_t pixelsHigh,
                                 ZemImageColorDepth colorDepth, ZemImageBufferFreeCallback freeCallback);

// A new image on a pool texture holding the pixels of a client's buffer: rows
// of pixelsWide pixels from the texture's row 0, bytesPerRow apart (0: tightly
// packed), each pixel the channels of pixelFormat at colorDepth (8-bit
// unsigned, 16-bit or 32-bit float; another depth counts as 8-bit).
//
// On success the image owns the buffer and frees it through freeCallback,
// exactly once: at its destruction when the buffer is the image's CPU copy in
// pixelFormat (tight rows of the layout that type/ZemImageBuffer.h reads for
// that format), else right after the upload.
//
// Null, with the buffer left to the caller: no pixels or a side of 0
// (silently); no freeCallback (logged once per process with the call stack);
// a side above the limit, a format of unknown channels, a row shorter than
// one row of pixels or longer than 2^31 - 1 bytes, no texture from the pool
// (logged by the pool), a stride that is no whole number of pixels (five
// lines), or an upload that the GL refuses (a pixel format or type it does
// not take with the internal format; logged).
ZemImage ZemImage_makeFromBufferWithStride(void *pixels, uint32_t pixelFormat, uint32_t pixelsWide,
                                           uint32_t pixelsHigh, uint32_t bytesPerRow, ZemImageColorDepth colorDepth,
                                           ZemImageBufferFreeCallback freeCallback);

// --- Images made by drawing with the image renderer (type/ZemImageDrawing.cc);
// each is new and not retained, null when the draw fails.

// An 8-bit image of pixelsWide x pixelsHigh filled with color (straight
// alpha; stored premultiplied). Null when a side is 0.
ZemImage ZemImage_makeColorImage(ZemColor color, uint32_t pixelsWide, uint32_t pixelsHigh);

// A GL_TEXTURE_2D pool image of the same size, colour depth and pixels,
// upside down when flip is set. Null for a null image and (logged) for a
// texture target other than 2D and rectangle.
ZemImage ZemImage_makeCopy(ZemImage image, bool flip);

// A copy on a new GL_TEXTURE_RECTANGLE_ARB texture of the image's colour
// depth, deleted with the copy; it keeps the image's internal format.
// Transparent pixels come out transparent black. Null for a null image.
ZemImage ZemImage_makeGlTextureRectangleCopy(ZemImage image);

// The wrap mode of the image's texture, read from its S wrap: clamp to edge,
// repeat, mirrored repeat, and none for anything else (a null image too).
ZEM_EXPORT ZemImageWrapMode ZemImage_getWrapMode(ZemImage image);
// Sets the S and T wraps of the image's texture: clamp to edge, repeat,
// mirrored repeat, and clamp to border for none and any other value. Does
// nothing for a null image.
ZEM_EXPORT void ZemImage_setWrapMode(ZemImage image, ZemImageWrapMode wrapMode);

// The colour depth of the image's internal format; 8 bits per channel for a
// null image, and (logged) for an internal format it does not know.
ZEM_EXPORT ZemImageColorDepth ZemImage_getColorDepth(ZemImage image);

// Deletes the texture whose name is the first 32-bit word at pointer, on the
// shared context: the free callback of the rectangle textures this system makes.
ZEM_EXPORT void ZemImage_deleteImage(void *pointer);

// Whether a and b hold the same pixels within tolerance per 8-bit channel.
// Both null: equal; one null, or different sizes: not equal; the same texture:
// equal. Otherwise their GL_BGRA copies are compared: a 4-channel image
// against a 1-channel one compares its B, G and R each with the other's
// intensity, and the alphas; any other pair compares every byte. Images
// whose copies cannot be read are not equal. With debug logging on, the first
// difference is logged. Reads CPU copies: never from inside a perform block.
ZEM_EXPORT bool ZemImage_areEqualWithinTolerance(ZemImage a, ZemImage b, uint8_t tolerance);
ZEM_EXPORT bool ZemImage_areEqual(ZemImage a, ZemImage b);

// Order by width, then height; null after every image. Reads no pixels.
ZEM_EXPORT bool ZemImage_isLessThan(ZemImage a, ZemImage b);

// True for null, a zero size, or an image whose every pixel has alpha 0
// (false when its pixels cannot be read). Reads the GL_BGRA copy: never from
// inside a perform block.
ZEM_EXPORT bool ZemImage_isEmpty(ZemImage image);
// True for an image with both sides nonzero; reads no pixels.
ZEM_EXPORT bool ZemImage_isPopulated(ZemImage image);

// Centred at the origin, 2 wide, with the image's aspect ratio; the zero
// rectangle for a null image.
ZEM_EXPORT ZemRectangle ZemImage_getRectangle(ZemImage image);

// The heap registry's retain and release; null is ignored.
ZEM_EXPORT void ZemImage_retain(ZemImage image);
ZEM_EXPORT void ZemImage_release(ZemImage image);
