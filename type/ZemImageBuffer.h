#pragma once

// CPU copies of an image's pixels, kept in the image's cache (cpuQueue,
// cpuData) per pixel format: read back from the texture at most once per
// image and format, or, for an image made from a client's buffer, that very
// buffer in its own format.
//
// A copy holds pixelsWide x pixelsHigh pixels, rows one after another from the
// texture's row 0 with no padding, each pixel its channels in the order of the
// format read (B, G, R, A for GL_BGRA):
//   format asked          channels  bytes each  read as
//   GL_LUMINANCE          1         1           GL_LUMINANCE, unsigned bytes
//   GL_R16                1         2           GL_RED, unsigned shorts
//   GL_DEPTH_COMPONENT16  1         2           GL_DEPTH_COMPONENT, unsigned shorts
//   GL_LUMINANCE_ALPHA    2         1           GL_LUMINANCE_ALPHA, unsigned bytes
//   GL_RGBA               4         1           GL_RGBA, unsigned bytes
//   GL_BGRA               4         1           GL_BGRA, unsigned bytes
//   GL_RGBA16I_EXT        4         2           GL_BGRA, unsigned shorts
//   GL_RGBA16F_ARB        4         2           GL_BGRA, half floats
//   GL_RGBA32F_ARB        4         4           GL_BGRA, floats

#include <stdint.h>

#include "type/ZemImage.h"

// One row of the table above.
struct ZemImageBufferFormat {
  uint32_t format;
  uint8_t channels;
  uint8_t bytesPerChannel;
  uint32_t type;        // GL type of the read
  uint32_t readFormat;  // GL format of the read
};

// The row of format, or null for a format the table does not list.
const ZemImageBufferFormat *ZemImageBuffer_findFormat(uint32_t format);

// The image's pixels in format, owned by the image and valid until it is
// destroyed; callers never free them. A snapshot: later calls for the same
// format return the same pointer. Null for a null image, a depth image asked
// in a format other than GL_DEPTH_COMPONENT16, a format not in the table, or
// (logged with the GL error, nothing kept, so that the next call reads again)
// a read that the GL refused. Any thread, also several at once for one image;
// never from inside a perform block.
ZEM_EXPORT const uint8_t *ZemImage_getBuffer(ZemImage image, uint32_t format);

// For the image's makers: starts the new image's cache with buffer as its copy
// in format, freed through freeCallback when the image is destroyed. The image
// must not have been used yet.
void ZemImageBuffer_adoptBuffer(ZemImage image, uint32_t format, void *buffer,
                                const ZemImageBufferFreeCallback &freeCallback);

// For the image's destruction: releases the cache's queue and frees every
// copy through its closure, in the cache's order. Nothing when no cache was made.
void ZemImageBuffer_freeCache(ZemImage image);
