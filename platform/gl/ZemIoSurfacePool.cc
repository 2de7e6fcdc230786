#include "platform/gl/ZemIoSurfacePool.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemGlObjectPool.h"
#include "platform/gl/ZemGlState.h"

namespace {

struct SurfaceSize {
  uint16_t width;
  uint16_t height;
  bool operator==(const SurfaceSize &) const = default;
};

using Clock = std::chrono::steady_clock;

struct PooledSurface {
  IOSurfaceRef surface = nullptr;
  // On the contexts of group. 0 once the group has ended while the surface
  // was in flight or handed out: it is destroyed when it comes back.
  GLuint texture = 0;
  ZemCglShareGroup group = 0;
  bool identifierTaken = false;
  bool promised = false;           // handed over before its pixels
  Clock::time_point handedOverAt;  // while in flight
};

SurfaceSize sizeOf(const PooledSurface &pooled) {
  return {uint16_t(IOSurfaceGetWidth(pooled.surface)), uint16_t(IOSurfaceGetHeight(pooled.surface))};
}

// Surfaces back from their receivers wait in the pool; beyond this many the
// oldest are destroyed.
constexpr size_t kKeptSurfaces = 16;

// A receiver reads a surface within milliseconds of its hand-over. One that
// has not signalled by this time (killed before it looked the surface up, or
// stuck) never will: its surface is destroyed, never handed out again, since
// the receiver might still be reading it.
constexpr Clock::duration kReceiverTimeout = std::chrono::seconds(5);

struct SurfacePool {
  std::mutex lock;
  std::unordered_map<IOSurfaceRef, PooledSurface> handedOut;           // guarded by lock
  std::vector<PooledSurface> inFlight;                                 // guarded by lock
  ZemGlRecycler<SurfaceSize, PooledSurface> recycler{kKeptSurfaces};  // guarded by lock
};

void forgetShareGroup(ZemCglShareGroup group, bool current);

// Never destroyed: the names of its surfaces are unlinked at exit by the
// surface layer, and nothing may use the pool during static destruction.
SurfacePool &pool() {
  static SurfacePool *const instance = [] {
    ZemCglShareGroup_addEndHandler(forgetShareGroup);
    return new SurfacePool;
  }();
  return *instance;
}

// With the pool's lock held: a surface done with, back to the pool, or
// (dispose) only to be destroyed by a context of its group; one whose group
// ended goes to *ended, to be destroyed without GL calls.
void keepSurface(const PooledSurface &pooled, bool dispose, std::vector<PooledSurface> *ended) {
  if (!pooled.texture)
    ended->push_back(pooled);
  else if (dispose)
    pool().recycler.dispose(pooled.group, pooled);
  else
    pool().recycler.give(pooled.group, sizeOf(pooled), pooled);
}

// Takes back the surfaces whose receivers signalled, gives up on those whose
// receivers ended or timed out, and returns those the pool no longer keeps
// that a context of group may destroy.
std::vector<PooledSurface> collectSurfaces(ZemCglShareGroup group) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> guard(pool().lock);
  std::vector<PooledSurface> destroyed;
  std::vector<PooledSurface> &inFlight = pool().inFlight;
  for (auto pooled = inFlight.begin(); pooled != inFlight.end();) {
    if (ZemIoSurface_takeBack(pooled->surface)) {
      keepSurface(*pooled, false, &destroyed);
    } else if (now - pooled->handedOverAt >= kReceiverTimeout || ZemIoSurface_receiverHasEnded(pooled->surface)) {
      ZEM_LOG("Warning: surface %u was not signalled by its receiver; it is destroyed",
              IOSurfaceGetID(pooled->surface));
      keepSurface(*pooled, true, &destroyed);
    } else {
      ++pooled;
      continue;
    }
    pooled = inFlight.erase(pooled);
  }
  for (PooledSurface &pooled : pool().recycler.takeDisposable(group)) destroyed.push_back(pooled);
  return destroyed;
}

// Deletes the textures (on the current context, which is of their group) and
// releases the surfaces.
void destroySurfaces(const std::vector<PooledSurface> &surfaces) {
  for (const PooledSurface &pooled : surfaces) {
    if (pooled.texture) glDeleteTextures(1, &pooled.texture);
    CFRelease(pooled.surface);
  }
}

// The handler of share groups that end. The surfaces kept for the group are
// destroyed, with those whose receivers are done; those still in flight or
// handed out are destroyed when they come back (a receiver or their user may
// still read them). Textures are deleted only on a current context of the
// group: otherwise they went with it.
void forgetShareGroup(ZemCglShareGroup group, bool current) {
  std::vector<PooledSurface> surfaces = collectSurfaces(group);
  std::vector<GLuint> textures;
  {
    std::lock_guard<std::mutex> guard(pool().lock);
    for (const PooledSurface &pooled : pool().recycler.takeGroup(group)) surfaces.push_back(pooled);
    auto forgetTexture = [&](PooledSurface &pooled) {
      if (pooled.group != group || !pooled.texture) return;
      textures.push_back(pooled.texture);
      pooled.texture = 0;
    };
    for (PooledSurface &pooled : surfaces) forgetTexture(pooled);
    for (PooledSurface &pooled : pool().inFlight) forgetTexture(pooled);
    for (auto &[surface, pooled] : pool().handedOut) forgetTexture(pooled);
  }
  if (current && !textures.empty()) glDeleteTextures(GLsizei(textures.size()), textures.data());
  destroySurfaces(surfaces);
}

PooledSurface makeSurface(ZemCglShareGroup group, SurfaceSize size) {
  PooledSurface pooled;
  pooled.group = group;
  pooled.surface = ZemIoSurface_make(size.width, size.height);
  if (!pooled.surface) return {};
  glGenTextures(1, &pooled.texture);
  ZemGlTextureBinding binding(GL_TEXTURE_RECTANGLE_ARB, pooled.texture);
  ZemGl_takeErrors();
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, size.width, size.height, 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  const GLenum error = ZemGl_takeErrors();
  if (error == GL_NO_ERROR) return pooled;
  ZEM_LOG("Error: cannot make the %ux%u texture of a surface: OpenGL Error: %d", size.width, size.height, error);
  destroySurfaces({pooled});
  return {};
}

enum class ReadBack { copied, failed, textureUnfit };

// Runs read (a GL read into the memory it is given) into the surface's memory,
// with the surface's rows as the pack layout: the GL's error, or GL_NO_ERROR.
template <typename Read>
GLenum readIntoMemoryOf(IOSurfaceRef surface, Read read) {
  ZemGlPixelLayout layout(ZemGlPixelLayout::Pack, GLint(IOSurfaceGetBytesPerRow(surface) / 4), 4);
  ZemGl_takeErrors();
  read(IOSurfaceGetBaseAddress(surface));
  return ZemGl_takeErrors();
}

// Copies texture (bound to target) into the surface's memory on the current
// context, which must be of group when it is not 0 (the surface's own
// texture). A texture that does not have the surface's size (the surface's
// own, re-specified by its user) is not read: its pixels would not fit the
// memory.
ReadBack copyTextureIntoSurface(IOSurfaceRef surface, GLenum target, GLuint texture, ZemCglShareGroup group) {
  const IOSurfaceID identifier = IOSurfaceGetID(surface);
  const CGLContextObj current = CGLGetCurrentContext();
  if (!current) {
    ZEM_LOG("Error: no current context to copy surface %u from its texture", identifier);
    return ReadBack::failed;
  }
  // On a context of another share group the name is another texture, or none;
  // and glBindTexture alone would make an empty texture of a name it lacks.
  if ((group && ZemCglContext_getShareGroup(current) != group) || !glIsTexture(texture)) {
    ZEM_LOG("Error: the texture of surface %u is not on the current context", identifier);
    return ReadBack::failed;
  }
  ZemGlTextureBinding binding(target, texture);
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
  if (size_t(width) != IOSurfaceGetWidth(surface) || size_t(height) != IOSurfaceGetHeight(surface)) {
    ZEM_LOG("Error: the texture of surface %u is %dx%d, not the surface's size", identifier, width, height);
    return ReadBack::textureUnfit;
  }
  const GLenum error = readIntoMemoryOf(surface, [&](void *pixels) {
    glGetTexImage(target, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  });
  if (error == GL_NO_ERROR) return ReadBack::copied;
  ZEM_LOG("Error: cannot copy surface %u from its texture: OpenGL Error: %d", identifier, error);
  return ReadBack::failed;
}

// Turns RGBA pixels into BGRA in place, four at a time in a vector of the
// compiler's.
void swapRedAndBlue(uint8_t *row, size_t pixels) {
  using Pixels = uint32_t __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    Pixels four;
    memcpy(&four, row + i * 4, sizeof four);
    four = (four & 0xFF00FF00u) | ((four >> 16) & 0xFFu) | ((four & 0xFFu) << 16);
    memcpy(row + i * 4, &four, sizeof four);
  }
  for (; i < pixels; ++i) std::swap(row[i * 4], row[i * 4 + 2]);
}

// Reads the lower-left of level 0 of the 2D texture, of the surface's size,
// into the surface's memory, its rows reversed when flipped. Read as RGBA,
// the order in which hosts store 8-bit textures (a plain copy then), and put
// in BGRA order here: faster than the GL's conversion on a loaded machine.
ReadBack copyTextureCornerIntoSurface(IOSurfaceRef surface, GLuint texture, bool flipped) {
  const IOSurfaceID identifier = IOSurfaceGetID(surface);
  if (!CGLGetCurrentContext()) {
    ZEM_LOG("Error: no current context to copy surface %u from a texture", identifier);
    return ReadBack::failed;
  }
  const size_t width = IOSurfaceGetWidth(surface), height = IOSurfaceGetHeight(surface);
  const size_t bytesPerRow = IOSurfaceGetBytesPerRow(surface);
  const GLenum error = readIntoMemoryOf(surface, [&](void *memory) {
    glGetTextureSubImage(texture, 0, 0, 0, 0, GLsizei(width), GLsizei(height), 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         GLsizei(bytesPerRow * height), memory);
  });
  if (error != GL_NO_ERROR) {
    ZEM_LOG("Error: cannot copy surface %u from texture %u: OpenGL Error: %d", identifier, texture, error);
    return ReadBack::failed;
  }
  auto *pixels = static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface));
  for (size_t y = 0; y < height; ++y) swapRedAndBlue(pixels + y * bytesPerRow, width);
  if (flipped)
    for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(pixels + top * bytesPerRow, pixels + (top + 1) * bytesPerRow, pixels + bottom * bytesPerRow);
  return ReadBack::copied;
}

// The sender is done with the surface: hands it over with the pixels that
// read (ReadBack(const PooledSurface &)) puts into its memory when its
// identifier was taken, else (or when the copy fails) gives it back to the
// pool unsent; disposes of it when its own texture no longer fits it.
template <typename Read>
bool handOver(IOSurfaceRef surface, Read read) {
  PooledSurface pooled;
  {
    std::lock_guard<std::mutex> guard(pool().lock);
    auto found = pool().handedOut.find(surface);
    if (found == pool().handedOut.end()) {
      ZEM_LOG("Error: surface %u was not handed out by the pool", IOSurfaceGetID(surface));
      return false;
    }
    pooled = found->second;
    pool().handedOut.erase(found);
  }
  const ReadBack readBack = pooled.identifierTaken ? read(pooled) : ReadBack::failed;
  if (readBack == ReadBack::copied) pooled.handedOverAt = Clock::now();
  if (pooled.promised)
    ZemIoSurface_finishFilling(pooled.surface, readBack == ReadBack::copied);
  else if (readBack == ReadBack::copied)
    ZemIoSurface_handOver(pooled.surface);
  std::vector<PooledSurface> ended;
  {
    std::lock_guard<std::mutex> guard(pool().lock);
    if (readBack == ReadBack::copied)
      pool().inFlight.push_back(pooled);
    else
      keepSurface(pooled, readBack == ReadBack::textureUnfit, &ended);
  }
  destroySurfaces(ended);
  return readBack == ReadBack::copied;
}

unsigned int maximumSide() {
  GLint maximum = 0;
  glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &maximum);
  return unsigned(std::clamp<GLint>(maximum, 0, 65535));
}

}  // namespace

IOSurfaceRef ZemIoSurfacePool_use(CGLContextObj context, uint16_t width, uint16_t height, GLuint *texture) {
  if (!texture) {
    ZEM_LOG("Error: no place for the surface's texture name");
    return nullptr;
  }
  *texture = 0;
  if (!ZemCglContext_isCurrent(context, __func__)) return nullptr;
  const unsigned int maximum = maximumSide();
  if (width == 0 || height == 0 || width > maximum || height > maximum) {
    ZEM_LOG("Error: cannot make a %ux%u surface: each side must be 1 to %u pixels", width, height, maximum);
    return nullptr;
  }
  const ZemCglShareGroup group = ZemCglContext_getShareGroup(context);
  destroySurfaces(collectSurfaces(group));
  const SurfaceSize size{width, height};
  std::optional<PooledSurface> kept;
  {
    std::lock_guard<std::mutex> guard(pool().lock);
    kept = pool().recycler.take(group, size);
  }
  PooledSurface pooled = kept ? *kept : makeSurface(group, size);
  if (!pooled.surface) return nullptr;
  pooled.identifierTaken = false;
  pooled.promised = false;
  ZemGl_resetSampling(GL_TEXTURE_RECTANGLE_ARB, pooled.texture);
  {
    std::lock_guard<std::mutex> guard(pool().lock);
    pool().handedOut[pooled.surface] = pooled;
  }
  *texture = pooled.texture;
  return pooled.surface;
}

IOSurfaceID ZemIoSurfacePool_getId(IOSurfaceRef surface) {
  std::lock_guard<std::mutex> guard(pool().lock);
  auto pooled = pool().handedOut.find(surface);
  if (pooled != pool().handedOut.end()) pooled->second.identifierTaken = true;
  return IOSurfaceGetID(surface);
}

bool ZemIoSurfacePool_promise(IOSurfaceRef surface) {
  std::lock_guard<std::mutex> guard(pool().lock);
  auto found = pool().handedOut.find(surface);
  if (found == pool().handedOut.end() || !found->second.identifierTaken || found->second.promised) {
    ZEM_LOG("Error: surface %u cannot be promised: it is not handed out, its identifier was not taken, or it "
            "was promised already",
            IOSurfaceGetID(surface));
    return false;
  }
  found->second.promised = true;
  ZemIoSurface_handOverBeforeFilling(surface);
  return true;
}

void ZemIoSurfacePool_keepUnsent(IOSurfaceRef surface) {
  handOver(surface, [](const PooledSurface &) { return ReadBack::failed; });
}

bool ZemIoSurfacePool_disuse(IOSurfaceRef surface) {
  return handOver(surface, [](const PooledSurface &pooled) {
    return copyTextureIntoSurface(pooled.surface, GL_TEXTURE_RECTANGLE_ARB, pooled.texture, pooled.group);
  });
}

bool ZemIoSurfacePool_disuseWithTexture(IOSurfaceRef surface, GLenum target, GLuint texture) {
  return handOver(surface, [&](const PooledSurface &pooled) {
    // Another texture that does not fit leaves the surface's own as it was.
    const ReadBack readBack = copyTextureIntoSurface(pooled.surface, target, texture, 0);
    return readBack == ReadBack::textureUnfit ? ReadBack::failed : readBack;
  });
}

bool ZemIoSurfacePool_disuseWithTextureCorner(IOSurfaceRef surface, GLuint texture, bool flipped) {
  return handOver(surface, [&](const PooledSurface &pooled) {
    return copyTextureCornerIntoSurface(pooled.surface, texture, flipped);
  });
}

void ZemIoSurfacePool_signal(IOSurfaceRef surface) {
  if (!ZemIoSurface_giveBack(surface))
    ZEM_LOG("Error: surface %u is not waiting for its receiver's signal", IOSurfaceGetID(surface));
}
