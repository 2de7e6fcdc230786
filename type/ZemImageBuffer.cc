/*
 * Serves CPU copies of an image's texture from a per-image JSON object keyed by format name,
 * reading the texture when a format is first asked for. ZemImage_getBuffer makes the cache through
 * the image's once-guard, then does lookup, read and insertion in one block on the image's serial
 * queue, so simultaneous callers for one format share a single read. That block enters a GL
 * perform block while holding the queue, so the order is queue first, GL second. The JSON object
 * holds buffers and free closures as plain integers and owns neither; ZemImageBuffer_freeCache has
 * to free them itself.
 */
#include "type/ZemImageBuffer.h"

#include <stdlib.h>

#include <array>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlConstantNames.h"
#include "platform/gl/ZemGlContext.h"
#include "platform/gl/ZemGlState.h"
#include "runtime/ZemQueueLabel.h"

namespace {

// Channels times bytesPerChannel sizes the allocation, while type and readFormat decide how much
// the GL writes, so the two halves of a row must agree. GL_RGBA16F_ARB, for example, allocates 4 x
// 2 = 8 bytes per pixel and reads four half floats.
constexpr auto kFormats = std::to_array<ZemImageBufferFormat>({
    {GL_LUMINANCE, 1, 1, GL_UNSIGNED_BYTE, GL_LUMINANCE},
    {GL_R16, 1, 2, GL_UNSIGNED_SHORT, GL_RED},
    {GL_DEPTH_COMPONENT16, 1, 2, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT},
    {GL_LUMINANCE_ALPHA, 2, 1, GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA},
    {GL_RGBA, 4, 1, GL_UNSIGNED_BYTE, GL_RGBA},
    {GL_BGRA, 4, 1, GL_UNSIGNED_BYTE, GL_BGRA},
    {GL_RGBA16I_EXT, 4, 2, GL_UNSIGNED_SHORT, GL_BGRA},
    {GL_RGBA16F_ARB, 4, 2, GL_HALF_FLOAT, GL_BGRA},
    {GL_RGBA32F_ARB, 4, 4, GL_FLOAT, GL_BGRA},
});

// The name of a format keys its entry in cpuData.
struct FormatKey {
  explicit FormatKey(uint32_t format) : text(ZemGl_stringForConstant(format)) {}
  ~FormatKey() { free(text); }
  // A copy would free the same text twice.
  FormatKey(const FormatKey &) = delete;
  FormatKey &operator=(const FormatKey &) = delete;
  char *text;
};

// Called only inside the once-guard, so the queue and the object are made together and never
// replaced.
void makeCache(ZemImage image) {
  image->cpuQueue = dispatch_queue_create(zemQueueLabel("image.cpu").c_str(), DISPATCH_QUEUE_SERIAL);
  image->cpuData = json_object_new_object();
}

// Runs on cpuQueue.
void addEntry(ZemImage image, const char *key, void *buffer, const ZemImageBufferFreeCallback &freeCallback) {
  json_object *entry = json_object_new_object();
  json_object_object_add(entry, "buffer", json_object_new_int64(int64_t(intptr_t(buffer))));
  // The closure is copied to the heap because the entry outlives the caller's reference;
  // ZemImageBuffer_freeCache deletes it.
  json_object_object_add(entry, "freeCallback",
                         json_object_new_int64(int64_t(intptr_t(new ZemImageBufferFreeCallback(freeCallback)))));
  json_object_object_add(image->cpuData, key, entry);
}

void *addressIn(json_object *entry, const char *key) {
  json_object *value = nullptr;
  return json_object_object_get_ex(entry, key, &value) ? reinterpret_cast<void *>(intptr_t(json_object_get_int64(value)))
                                                        : nullptr;
}

// Reads the image's texture in a perform block; null (logged) when the GL refuses.
uint8_t *readTexture(ZemImage image, const ZemImageBufferFormat &row) {
  // The product is 64-bit because it can pass 32 bits: 65535 x 65535 pixels of 16 bytes come to
  // about 68.7 billion bytes.
  const uint64_t rowBytes = image->pixelsWide * row.channels * row.bytesPerChannel;
  uint8_t *buffer = static_cast<uint8_t *>(malloc(rowBytes * image->pixelsHigh));
  if (!buffer) return nullptr;
  GLenum error = GL_NO_ERROR;
  ZemGlContext_perform([&](CGLContextObj) {
    // The read is judged by its own error alone, not by what earlier GL work left pending.
    ZemGl_takeErrors();
    // Rows are stored without padding. A GL_LUMINANCE image 3 pixels wide has 3-byte rows; with an
    // alignment of 4 the GL would start each row 4 bytes after the last and write past the
    // allocation.
    ZemGlPixelLayout layout(ZemGlPixelLayout::Pack, 0, rowBytes % 4 == 0 ? 4 : 1);
    const GLenum target = GLenum(image->glTextureTarget);
    ZemGlTextureBinding binding(target, image->glTextureName);
    glGetTexImage(target, 0, row.readFormat, row.type, buffer);
    error = ZemGl_takeErrors();
  });
  if (error == GL_NO_ERROR) return buffer;
  ZEM_LOG("OpenGL Error: %d", error);
  free(buffer);
  return nullptr;
}

}  // namespace

const ZemImageBufferFormat *ZemImageBuffer_findFormat(uint32_t format) {
  for (const ZemImageBufferFormat &row : kFormats)
    if (row.format == format) return &row;
  return nullptr;
}

const uint8_t *ZemImage_getBuffer(ZemImage image, uint32_t format) {
  if (!image) return nullptr;
  if (image->glInternalFormat == GL_DEPTH_COMPONENT && format != GL_DEPTH_COMPONENT16) {
    ZEM_LOG("Error: Image has format GL_DEPTH_COMPONENT, which must be fetched as GL_DEPTH_COMPONENT16.");
    return nullptr;
  }
  dispatch_once(&image->cpuQueueInitialized, [image] { makeCache(image); });
  const uint8_t *result = nullptr;
  // Synchronous, so result is set before the return. The pointer stays good outside the queue
  // because entries are not removed or replaced until the image is destroyed.
  dispatch_sync(image->cpuQueue, [&] {
    const FormatKey key(format);
    json_object *entry = nullptr;
    if (json_object_object_get_ex(image->cpuData, key.text, &entry)) {
      result = static_cast<const uint8_t *>(addressIn(entry, "buffer"));
      return;
    }
    const ZemImageBufferFormat *row = ZemImageBuffer_findFormat(format);
    if (!row) {
      ZEM_LOG("Error: Unknown format %s.", key.text);
      return;
    }
    uint8_t *buffer = readTexture(image, *row);
    if (!buffer) return;
    addEntry(image, key.text, buffer, [](void *copy) { free(copy); });
    result = buffer;
  });
  return result;
}

void ZemImageBuffer_adoptBuffer(ZemImage image, uint32_t format, void *buffer,
                                const ZemImageBufferFreeCallback &freeCallback) {
  // If the guard had already fired, this block would be skipped and the buffer neither kept nor
  // freed; hence the rule that the image is still unused.
  dispatch_once(&image->cpuQueueInitialized, [&] {
    makeCache(image);
    // Off cpuQueue, but the guard has not finished yet, so no reader can have got past it to the
    // cache.
    addEntry(image, FormatKey(format).text, buffer, freeCallback);
  });
}

void ZemImageBuffer_freeCache(ZemImage image) {
  // Without a fired guard, cpuQueue and cpuData were never set.
  if (!dispatch_once_has_fired(&image->cpuQueueInitialized)) return;
  dispatch_release(image->cpuQueue);
  // Walks cpuData off its queue, which relies on the last owner being gone and no read still
  // running.
  json_object_object_foreach(image->cpuData, key, entry) {
    (void)key;
    auto *freeCallback = static_cast<ZemImageBufferFreeCallback *>(addressIn(entry, "freeCallback"));
    (*freeCallback)(addressIn(entry, "buffer"));
    delete freeCallback;
  }
  // Frees the entries and their integers only; the buffers and closures behind them went in the
  // loop above.
  json_object_put(image->cpuData);
}
