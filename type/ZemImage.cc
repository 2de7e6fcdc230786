/*
 * Makes, compares and frees reference-counted images, each a heap record that names a GL texture
 * with its size and internal format. The makers end in ZemImage_make_internal, which registers the
 * record with ZemImage_free and retains the texture; freeing the record gives the texture up
 * again. Pixels from a client's buffer first go into a pool texture, after which the buffer either
 * becomes the image's CPU copy or is handed to its free callback. GL calls run inside
 * ZemGlContext_perform, and the pixel tests read images back as GL_BGRA through
 * ZemImage_getBuffer.
 */
#include "type/ZemImage.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlConstantNames.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlState.h"
#include "platform/heap/ZemHeap.h"
#include "type/ZemImageBuffer.h"
#include "type/ZemImageInternal.h"

namespace {

// Sides of 0 are the callers' (silent) case; this refuses the sides above the
// limit, which the pools' 16-bit sizes would otherwise cut short.
bool sidesFit(uint64_t pixelsWide, uint64_t pixelsHigh) {
  const unsigned int maximum = ZemImage_getMaximumSide();
  if (pixelsWide <= maximum && pixelsHigh <= maximum) return true;
  ZEM_LOG("Error: an image of %llux%llu pixels cannot be made: each side must be 1 to %u pixels",
          (unsigned long long)pixelsWide, (unsigned long long)pixelsHigh, maximum);
  return false;
}

// The clean-up that ZemRegister ties to the record. The record's own memory goes last, because the
// steps before it still use its fields.
void ZemImage_free(void *record) {
  ZemImage image = static_cast<ZemImage>(record);
  // Uploads copy (no client storage), so no texture refers to a cached buffer
  // and the texture, which other images may still wrap, is left as it is.
  ZemGlTexture_release(image->glInternalFormat, uint16_t(image->pixelsWide), uint16_t(image->pixelsHigh),
                       image->glTextureName, GLuint(image->glTextureTarget));
  ZemImageBuffer_freeCache(image);
  free(image);
}

// Null means that the sides were too large or the allocation failed. Both exits come before the
// texture is retained, so on null the caller still owns the texture and the free callback has not
// been passed on.
ZemImage ZemImage_make_internal(uint32_t glTextureName, uint32_t glInternalFormat, uint64_t pixelsWide,
                                uint64_t pixelsHigh, ZemGlTextureFreeCallback freeCallback, void *freeCallbackContext) {
  if (!sidesFit(pixelsWide, pixelsHigh)) return nullptr;
  ZemImage image = static_cast<ZemImage>(calloc(1, sizeof(*image)));
  if (!image) return nullptr;
  ZemRegister(image, ZemImage_free);
  image->glTextureName = glTextureName;
  // Only a default: ZemImage_makeClientOwnedGlTextureRectangle overwrites it once the image
  // exists.
  image->glTextureTarget = GL_TEXTURE_2D;
  image->glInternalFormat = glInternalFormat;
  image->pixelsWide = pixelsWide;
  image->pixelsHigh = pixelsHigh;
  image->scaleFactor = 1.0f;
  image->freeCallbackContext = freeCallbackContext;
  image->cpuQueueInitialized = 0;
  ZemGlTexture_retain(glTextureName, freeCallback, freeCallbackContext);
  return image;
}

// How a client's buffer is laid out: bytes per pixel and the GL type of the upload.
struct BufferLayout {
  ZemImageColorDepth depth;
  // 0 marks a pixel format that cannot be uploaded.
  unsigned int bytesPerPixel;
  GLenum type;
};

// With four channels, 16-bit depth gives 2 * 4 = 8 bytes per pixel, 32-bit depth 16 and 8-bit
// depth 4. The returned depth is the one to use from here on, since an unknown colorDepth has
// become 8-bit in it.
BufferLayout layoutOf(uint32_t pixelFormat, ZemImageColorDepth colorDepth) {
  const unsigned int channels = ZemGlTexture_getChannelCount(pixelFormat);
  switch (colorDepth) {
    case ZemImageColorDepth_16: return {colorDepth, 2 * channels, GL_HALF_FLOAT};
    case ZemImageColorDepth_32: return {colorDepth, 4 * channels, GL_FLOAT};
    // An unknown depth reads as 8-bit here as it does for the internal format.
    default: return {ZemImageColorDepth_8, channels, ZemGlTexture_getType(pixelFormat)};
  }
}

// Whether a tightly packed buffer is exactly what the CPU copy in its own
// format would hold, so that it can serve as that copy.
bool servesAsCopy(uint32_t pixelFormat, const BufferLayout &layout) {
  const ZemImageBufferFormat *row = ZemImageBuffer_findFormat(pixelFormat);
  // Format, component type and pixel size must all agree. A row of 4 channels with 1 byte each
  // matches an 8-bit buffer of 4 bytes per pixel, but not a half-float one of 8.
  return row && row->readFormat == pixelFormat && row->type == layout.type &&
         unsigned(row->channels) * row->bytesPerChannel == layout.bytesPerPixel;
}

// Set by the first call that lacks a free callback, so that the warning and its backtrace are
// logged once per process, even with several threads calling.
std::atomic<bool> freeCallbackWarningEmitted{false};

// Uploads the client's pixels into a pool texture on the shared context; the
// texture, or 0 when the pool had none, the stride is no whole number of
// pixels (logged) or the GL refused the upload. A texture left without the
// client's pixels goes back to the pool: it still holds an earlier image.
GLuint uploadBuffer(const void *pixels, uint32_t pixelFormat, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                    GLenum internalFormat, const BufferLayout &layout) {
  // Filled in by the block through its reference capture; the return below relies on the block
  // having run by the time ZemGlContext_perform comes back.
  GLuint texture = 0;
  ZemGlContext_perform([&](CGLContextObj context) {
    texture = ZemGlTexturePool_use(context, internalFormat, uint16_t(width), uint16_t(height), pixelFormat);
    if (!texture) return;
    const uint64_t tightRow = uint64_t(layout.bytesPerPixel) * width;
    // 0 tells the GL that rows are exactly width pixels long. Other strides are converted to
    // pixels: at 100 pixels of 4 bytes a tight row is 400 bytes, a stride of 416 gives a row
    // length of 104, and 418 is refused because 2 bytes are left over.
    GLint rowLength = 0;
    if (bytesPerRow != 0 && bytesPerRow != tightRow) {
      if (bytesPerRow % layout.bytesPerPixel != 0) {
        ZEM_LOG("Not sure how to handle this stride:");
        ZEM_LOG("\t%dx%d", int(width), int(height));
        ZEM_LOG("\tbytesPerRow   = %d", int(bytesPerRow));
        ZEM_LOG("\tbytesPerPixel = %d", int(layout.bytesPerPixel));
        ZEM_LOG("\tleftoverBytes = %d", int(int64_t(bytesPerRow) - int64_t(tightRow)));
        ZemImage_returnPoolTexture(internalFormat, width, height, texture);
        texture = 0;
        return;
      }
      rowLength = GLint(bytesPerRow / layout.bytesPerPixel);
    }
    // Judged by its own errors alone, not by what earlier GL work left pending.
    ZemGl_takeErrors();
    GLenum error = GL_NO_ERROR;
    {
      // Alignment 1: tight rows of any byte count, and strides of whole pixels.
      ZemGlPixelLayout rows(ZemGlPixelLayout::Unpack, rowLength, 1);
      ZemGlTextureBinding binding(GL_TEXTURE_2D, texture);
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(width), GLsizei(height), 0, pixelFormat,
                   layout.type, pixels);
      // Taken before the two guards leave their scope, so that nothing done on their exit counts
      // against the upload.
      error = ZemGl_takeErrors();
    }
    if (error != GL_NO_ERROR) {
      char *name = ZemGl_stringForConstant(pixelFormat);
      ZEM_LOG("Error: cannot make a %ux%u image from a buffer of pixel format %s: OpenGL Error: %d", width, height,
              name, error);
      free(name);
      ZemImage_returnPoolTexture(internalFormat, width, height, texture);
      texture = 0;
      return;
    }
    // Other contexts that share the texture can rely on the new pixels only after the commands
    // have been flushed.
    glFlushRenderAPPLE();
  });
  return texture;
}

}  // namespace

// No lock: racing first calls ask twice, which is harmless, whereas a lock
// held across a perform could deadlock with a block that makes an image.
unsigned int ZemImage_getMaximumSide(void) {
  // 0 stands for "not asked yet", so an answer of 0 is not remembered and the next call asks
  // again. Relaxed order is enough because the number guards no other data.
  static std::atomic<unsigned int> known{0};
  if (const unsigned int side = known.load(std::memory_order_relaxed)) return side;
  unsigned int side = 0;
  ZemGlContext_perform([&](CGLContextObj context) { side = ZemGlTexturePool_getMaximumSide(context); });
  known.store(side, std::memory_order_relaxed);
  return side;
}

// A texture fresh from the pool has no reference yet. Taking one without a callback and dropping
// it at once sends the texture down the ordinary release path, back to the pool. The sides must
// fit 16 bits, which sidesFit has checked for the callers here.
void ZemImage_returnPoolTexture(uint32_t internalFormat, uint64_t pixelsWide, uint64_t pixelsHigh, uint32_t texture) {
  ZemGlTexture_retain(texture, nullptr, nullptr);
  ZemGlTexture_release(internalFormat, uint16_t(pixelsWide), uint16_t(pixelsHigh), texture, GL_TEXTURE_2D);
}

// The clean-up function doubles as a type mark: ZemImage_make_internal registers its records with
// ZemImage_free.
bool ZemImage_isLive(const void *pointer) { return ZemHeap_isRegisteredWith(pointer, ZemImage_free); }

// A texture name or side of 0 gives null without a log message, whereas a side above the limit is
// logged.
ZemImage ZemImage_make(uint32_t glTextureName, uint32_t glInternalFormat, uint64_t pixelsWide, uint64_t pixelsHigh) {
  if (glTextureName == 0 || pixelsWide == 0 || pixelsHigh == 0) return nullptr;
  return ZemImage_make_internal(glTextureName, glInternalFormat, pixelsWide, pixelsHigh, nullptr, nullptr);
}

ZemImage ZemImage_makeClientOwned(uint32_t glTextureName, uint32_t glInternalFormat, uint64_t pixelsWide,
                                  uint64_t pixelsHigh, ZemGlTextureFreeCallback freeCallback,
                                  void *freeCallbackContext) {
  // Checked before the sizes, so a missing callback is logged even when a zero side would have
  // given null anyway. On every null return the client keeps the texture and its callback is not
  // called.
  if (!freeCallback) {
    ZEM_LOG("Error: freeCallback may not be NULL.");
    return nullptr;
  }
  if (glTextureName == 0 || pixelsWide == 0 || pixelsHigh == 0) return nullptr;
  return ZemImage_make_internal(glTextureName, glInternalFormat, pixelsWide, pixelsHigh, freeCallback,
                                freeCallbackContext);
}

ZemImage ZemImage_makeClientOwnedGlTextureRectangle(uint32_t glTextureName, uint32_t glInternalFormat,
                                                    uint64_t pixelsWide, uint64_t pixelsHigh,
                                                    ZemGlTextureFreeCallback freeCallback,
                                                    void *freeCallbackContext) {
  ZemImage image = ZemImage_makeClientOwned(glTextureName, glInternalFormat, pixelsWide, pixelsHigh, freeCallback,
                                            freeCallbackContext);
  // Must be set before the image is used, because binding, wrap modes and the final release all go
  // by the stored target.
  if (image) image->glTextureTarget = GL_TEXTURE_RECTANGLE_ARB;
  return image;
}

ZemImage ZemImage_makeFromBuffer(void *pixels, uint32_t pixelFormat, uint32_t pixelsWide, uint32_t pixelsHigh,
                                 ZemImageColorDepth colorDepth, ZemImageBufferFreeCallback freeCallback) {
  // A stride of 0 stands for tightly packed rows.
  return ZemImage_makeFromBufferWithStride(pixels, pixelFormat, pixelsWide, pixelsHigh, 0, colorDepth,
                                           std::move(freeCallback));
}

// All arguments are checked before any GL work. Every null return comes before the buffer is
// adopted or freed, so in those cases pixels still belongs to the caller and freeCallback has not
// run.
ZemImage ZemImage_makeFromBufferWithStride(void *pixels, uint32_t pixelFormat, uint32_t pixelsWide,
                                           uint32_t pixelsHigh, uint32_t bytesPerRow, ZemImageColorDepth colorDepth,
                                           ZemImageBufferFreeCallback freeCallback) {
  if (!pixels || pixelsWide == 0 || pixelsHigh == 0) return nullptr;
  if (!freeCallback) {
    if (!freeCallbackWarningEmitted.exchange(true)) {
      ZEM_LOG("ZemImage_makeFromBuffer() and ZemImage_makeFromBufferWithStride() now take ownership of `pixels`, "
              "and therefore `freeCallback` is required.  Since there's no `freeCallback`, I'm giving up and "
              "outputting an empty image.  Please update the plugin listed in the backtrace below.");
      ZemLog_backtrace();
    }
    return nullptr;
  }
  if (!sidesFit(pixelsWide, pixelsHigh)) return nullptr;
  const BufferLayout layout = layoutOf(pixelFormat, colorDepth);
  // Also keeps uploadBuffer from dividing by zero when it checks the stride.
  if (layout.bytesPerPixel == 0) {
    char *name = ZemGl_stringForConstant(pixelFormat);
    ZEM_LOG("Error: cannot make an image from a buffer of pixel format %s", name);
    free(name);
    return nullptr;
  }
  // The GL takes row lengths as signed integers.
  if (bytesPerRow > uint32_t(INT32_MAX)) {
    ZEM_LOG("Error: cannot make an image from rows of %u bytes: a row may hold at most %d bytes", bytesPerRow,
            INT32_MAX);
    return nullptr;
  }
  const uint64_t tightRow = uint64_t(layout.bytesPerPixel) * pixelsWide;
  // Shorter rows would overlap: 100 pixels of 4 bytes need 400, so a stride of 399 is refused,
  // while 0 passes as tight.
  if (bytesPerRow != 0 && bytesPerRow < tightRow) {
    ZEM_LOG("Error: cannot make an image from rows of %u bytes: %ux%u pixels of %u bytes need %llu", bytesPerRow,
            pixelsWide, pixelsHigh, layout.bytesPerPixel, (unsigned long long)tightRow);
    return nullptr;
  }

  // Takes layout.depth, not colorDepth, so that an unknown depth picks the same 8-bit form for the
  // texture as for the upload.
  const GLenum internalFormat = ZemImageColorDepth_getGlInternalFormat(pixelFormat, layout.depth);
  const GLuint texture =
      uploadBuffer(pixels, pixelFormat, pixelsWide, pixelsHigh, bytesPerRow, internalFormat, layout);
  if (!texture) return nullptr;
  ZemImage image = ZemImage_make(texture, internalFormat, pixelsWide, pixelsHigh);
  if (!image) {
    // Nothing holds a reference to the texture at this point; without this call it would be lost
    // to the pool.
    ZemImage_returnPoolTexture(internalFormat, pixelsWide, pixelsHigh, texture);
    return nullptr;
  }
  // A stride spelled out in full, such as 400 for 100 pixels of 4 bytes, counts as tight too.
  // Padded rows cannot serve as the CPU copy, whose readers step from pixel to pixel without gaps.
  const bool tight = bytesPerRow == 0 || bytesPerRow == tightRow;
  if (tight && servesAsCopy(pixelFormat, layout))
    ZemImageBuffer_adoptBuffer(image, pixelFormat, pixels, freeCallback);
  else
    freeCallback(pixels);  // the texture holds its own copy, and the buffer is no CPU copy
  return image;
}

// Asks the texture itself, as the record keeps no wrap mode. Reading the S direction is enough
// because ZemImage_setWrapMode gives S and T the same value. Clamping to the border, like any mode
// not listed, reads as None.
ZemImageWrapMode ZemImage_getWrapMode(ZemImage image) {
  if (!image) return ZemImageWrapMode_None;
  GLint wrap = 0;
  ZemGlContext_perform([&](CGLContextObj) {
    const GLenum target = GLenum(image->glTextureTarget);
    ZemGlTextureBinding binding(target, image->glTextureName);
    glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &wrap);
  });
  switch (wrap) {
    case GL_CLAMP_TO_EDGE: return ZemImageWrapMode_Clamp;
    case GL_REPEAT: return ZemImageWrapMode_Repeat;
    case GL_MIRRORED_REPEAT: return ZemImageWrapMode_Mirror;
    default: return ZemImageWrapMode_None;
  }
}

// The mode is stored in the texture, so it also changes for other images that wrap the same one.
// None and unknown modes clamp to the border.
void ZemImage_setWrapMode(ZemImage image, ZemImageWrapMode wrapMode) {
  if (!image) return;
  GLint wrap = GL_CLAMP_TO_BORDER;
  switch (wrapMode) {
    case ZemImageWrapMode_Clamp: wrap = GL_CLAMP_TO_EDGE; break;
    case ZemImageWrapMode_Repeat: wrap = GL_REPEAT; break;
    case ZemImageWrapMode_Mirror: wrap = GL_MIRRORED_REPEAT; break;
    default: break;
  }
  ZemGlContext_perform([&](CGLContextObj) {
    const GLenum target = GLenum(image->glTextureTarget);
    {
      ZemGlTextureBinding binding(target, image->glTextureName);
      glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
      glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    }
    glFlushRenderAPPLE();
  });
}

// Judged by the internal format alone. Unsized names such as GL_RGBA count as 8-bit, 16-bit
// integer and half-float formats both count as 16, and an unknown format is logged and taken as
// 8-bit. A null image gives 8-bit silently.
ZemImageColorDepth ZemImage_getColorDepth(ZemImage image) {
  if (!image) return ZemImageColorDepth_8;
  switch (image->glInternalFormat) {
    case GL_LUMINANCE8:
    case GL_LUMINANCE8_ALPHA8:
    case GL_RGB:
    case GL_RGBA:
    case GL_RGBA8:
    case GL_BGRA:
      return ZemImageColorDepth_8;
    case GL_LUMINANCE16F_ARB:
    case GL_LUMINANCE_ALPHA16F_ARB:
    case GL_DEPTH_COMPONENT:
    case GL_RGB16:
    case GL_RGBA16:
    case GL_RGB16F_ARB:
    case GL_RGBA16F_ARB:
      return ZemImageColorDepth_16;
    case GL_LUMINANCE32F_ARB:
    case GL_LUMINANCE_ALPHA32F_ARB:
    case GL_RGB32F_ARB:
    case GL_RGBA32F_ARB:
      return ZemImageColorDepth_32;
    default: {
      char *name = ZemGl_stringForConstant(image->glInternalFormat);
      ZEM_LOG("Error: Unknown glInternalFormat %x (%s)", image->glInternalFormat, name);
      free(name);
      return ZemImageColorDepth_8;
    }
  }
}

// pointer leads to a stored texture name, not to a ZemImage. The name is copied out bytewise,
// which needs no alignment, and the texture is deleted outright, without consulting its references
// or the pool.
void ZemImage_deleteImage(void *pointer) {
  GLuint texture = 0;
  memcpy(&texture, pointer, sizeof texture);
  ZemGlContext_perform([&](CGLContextObj) { glDeleteTextures(1, &texture); });
}

namespace {

// Offsets of the channels in a GL_BGRA pixel.
enum { B = 0, G = 1, R = 2, A = 3 };

struct Rgba {
  int r, g, b, a;
};

// The channels that the comparison of a 1-channel image with a 4-channel one
// sets against each other: a 1-channel image gives its intensity three times.
Rgba comparedChannels(const uint8_t *pixel, bool oneChannel) {
  // Red carries the intensity: a pixel with red 90 and alpha 255 becomes 90, 90, 90, 255 and so
  // equals the same grey in a 4-channel image, whatever its own green and blue hold.
  if (oneChannel) return {pixel[R], pixel[R], pixel[R], pixel[A]};
  return {pixel[R], pixel[G], pixel[B], pixel[A]};
}

// The bound is included: with tolerance 2, 10 and 12 agree while 10 and 13 differ. As int, the
// difference can go negative before abs.
bool differ(int a, int b, uint8_t tolerance) { return abs(a - b) > tolerance; }

}  // namespace

// The cheap answers come first: two nulls are equal, one null or another size is not, and a shared
// texture is equal without reading any pixels. If either read-back fails, the images count as
// different.
bool ZemImage_areEqualWithinTolerance(ZemImage a, ZemImage b, uint8_t tolerance) {
  if (!a || !b) return !a && !b;
  if (a->pixelsWide != b->pixelsWide || a->pixelsHigh != b->pixelsHigh) return false;
  if (a->glTextureName == b->glTextureName) return true;
  const uint8_t *pixelsA = ZemImage_getBuffer(a, GL_BGRA);
  const uint8_t *pixelsB = ZemImage_getBuffer(b, GL_BGRA);
  if (!pixelsA || !pixelsB) return false;

  const unsigned int channelsA = ZemGlTexture_getChannelCount(a->glInternalFormat);
  const unsigned int channelsB = ZemGlTexture_getChannelCount(b->glInternalFormat);
  // Only this pairing gets the grey expansion; two 1-channel images, or one channel against three,
  // are compared byte by byte.
  const bool oneAgainstFour = (channelsA == 4 && channelsB == 1) || (channelsA == 1 && channelsB == 4);
  const uint64_t width = a->pixelsWide;
  const uint64_t pixelCount = width * a->pixelsHigh;
  for (uint64_t index = 0; index < pixelCount; ++index) {
    const uint8_t *pixelA = pixelsA + 4 * index, *pixelB = pixelsB + 4 * index;
    // Used for the log only: at width 100, index 250 is column 50 of row 2.
    const long column = long(index % width), row = long(index / width);
    if (oneAgainstFour) {
      const Rgba x = comparedChannels(pixelA, channelsA == 1), y = comparedChannels(pixelB, channelsB == 1);
      if (!differ(x.r, y.r, tolerance) && !differ(x.g, y.g, tolerance) && !differ(x.b, y.b, tolerance) &&
          !differ(x.a, y.a, tolerance))
        continue;
      if (ZemIsDebugEnabled())
        ZEM_LOG("Difference found at pixel coordinate (%ld,%ld): RGBA %d,%d,%d,%d vs %d,%d,%d,%d", column, row, x.r,
                x.g, x.b, x.a, y.r, y.g, y.b, y.a);
      return false;
    }
    // All four bytes are compared, alpha included, and the first one beyond the tolerance settles
    // the answer.
    for (int channel = 0; channel < 4; ++channel) {
      if (!differ(pixelA[channel], pixelB[channel], tolerance)) continue;
      if (ZemIsDebugEnabled())
        ZEM_LOG("Difference found at pixel coordinate (%ld,%ld): abs(%d - %d) > %d (RGBA %d,%d,%d,%d vs %d,%d,%d,%d)",
                column, row, pixelA[channel], pixelB[channel], tolerance, pixelA[R], pixelA[G], pixelA[B], pixelA[A],
                pixelB[R], pixelB[G], pixelB[B], pixelB[A]);
      return false;
    }
  }
  return true;
}

bool ZemImage_areEqual(ZemImage a, ZemImage b) { return ZemImage_areEqualWithinTolerance(a, b, 0); }

// Orders by width, then by height, and puts an image before null. 100x50 comes before 100x60, and
// both before 200x10. Pixels play no part, so two different images of one size are each not less
// than the other.
bool ZemImage_isLessThan(ZemImage a, ZemImage b) {
  if (!a || !b) return a && !b;
  if (a->pixelsWide != b->pixelsWide) return a->pixelsWide < b->pixelsWide;
  return a->pixelsHigh < b->pixelsHigh;
}

// True for an image without area and for one whose every pixel has alpha 0, whatever its colours.
// The scan stops at the first pixel that is not fully transparent.
bool ZemImage_isEmpty(ZemImage image) {
  if (!image || image->pixelsWide == 0 || image->pixelsHigh == 0) return true;
  const uint8_t *pixels = ZemImage_getBuffer(image, GL_BGRA);
  // Without pixels nothing shows that the image is transparent, so it counts as not empty.
  if (!pixels) return false;
  const uint64_t pixelCount = image->pixelsWide * image->pixelsHigh;
  for (uint64_t index = 0; index < pixelCount; ++index)
    if (pixels[4 * index + A] != 0) return false;
  return true;
}

// Looks at the size alone and reads no pixels, so a fully transparent image is populated and, by
// ZemImage_isEmpty, empty as well.
bool ZemImage_isPopulated(ZemImage image) { return image && image->pixelsWide && image->pixelsHigh; }

// The width is always 2 and the height follows the aspect ratio: 1920x1080 gives 1080 * 2 / 1920 =
// 1.125. A width of 0 is caught first, as it would be the divisor.
ZemRectangle ZemImage_getRectangle(ZemImage image) {
  if (!image || image->pixelsWide == 0) return ZemRectangle_make(0, 0, 0, 0);
  return ZemRectangle_make(0, 0, 2, float(double(image->pixelsHigh) * 2 / double(image->pixelsWide)));
}

// Null passes as "no image", so callers need not test for it.
void ZemImage_retain(ZemImage image) {
  if (image) ZemRetain(image);
}

// Dropping the last reference runs ZemImage_free.
void ZemImage_release(ZemImage image) {
  if (image) ZemRelease(image);
}
