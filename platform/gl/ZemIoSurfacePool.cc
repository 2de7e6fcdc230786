#include "platform/gl/ZemIoSurfacePool.h"

#include <algorithm>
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

struct PooledSurface {
  IOSurfaceRef surface = nullptr;
  GLuint texture = 0;
  bool identifierTaken = false;
};

SurfaceSize sizeOf(const PooledSurface &pooled) {
  return {uint16_t(IOSurfaceGetWidth(pooled.surface)), uint16_t(IOSurfaceGetHeight(pooled.surface))};
}

// Surfaces back from their receivers wait in the pool; beyond this many the
// oldest are destroyed.
constexpr size_t kKeptSurfaces = 16;

struct SurfacePool {
  std::mutex lock;
  std::unordered_map<IOSurfaceRef, PooledSurface> handedOut;           // guarded by lock
  std::vector<PooledSurface> inFlight;                                 // guarded by lock
  ZemGlRecycler<SurfaceSize, PooledSurface> recycler{kKeptSurfaces};  // guarded by lock
};

// Never destroyed: the names of its surfaces are unlinked at exit by the
// surface layer, and nothing may use the pool during static destruction.
SurfacePool &pool() {
  static SurfacePool *const instance = new SurfacePool;
  return *instance;
}

// Takes back the surfaces whose receivers signalled, and returns those the
// pool no longer keeps.
std::vector<PooledSurface> collectSurfaces() {
  std::lock_guard<std::mutex> guard(pool().lock);
  std::vector<PooledSurface> &inFlight = pool().inFlight;
  for (auto pooled = inFlight.begin(); pooled != inFlight.end();) {
    if (ZemIoSurface_takeBack(pooled->surface)) {
      pool().recycler.give(sizeOf(*pooled), *pooled);
      pooled = inFlight.erase(pooled);
    } else {
      ++pooled;
    }
  }
  return pool().recycler.takeDisposable();
}

void destroySurfaces(const std::vector<PooledSurface> &surfaces) {
  for (const PooledSurface &pooled : surfaces) {
    glDeleteTextures(1, &pooled.texture);
    CFRelease(pooled.surface);
  }
}

PooledSurface makeSurface(SurfaceSize size) {
  PooledSurface pooled{ZemIoSurface_make(size.width, size.height)};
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

void copyTextureIntoSurface(const PooledSurface &pooled) {
  if (!CGLGetCurrentContext()) {
    ZEM_LOG("Error: no current context to copy surface %u from its texture", IOSurfaceGetID(pooled.surface));
    return;
  }
  ZemGlTextureBinding binding(GL_TEXTURE_RECTANGLE_ARB, pooled.texture);
  ZemGlPixelLayout layout(ZemGlPixelLayout::Pack, GLint(IOSurfaceGetBytesPerRow(pooled.surface) / 4), 4);
  glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                IOSurfaceGetBaseAddress(pooled.surface));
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
  destroySurfaces(collectSurfaces());
  const SurfaceSize size{width, height};
  std::optional<PooledSurface> kept;
  {
    std::lock_guard<std::mutex> guard(pool().lock);
    kept = pool().recycler.take(size);
  }
  PooledSurface pooled = kept ? *kept : makeSurface(size);
  if (!pooled.surface) return nullptr;
  pooled.identifierTaken = false;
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

void ZemIoSurfacePool_disuse(IOSurfaceRef surface) {
  PooledSurface pooled;
  {
    std::lock_guard<std::mutex> guard(pool().lock);
    auto found = pool().handedOut.find(surface);
    if (found == pool().handedOut.end()) {
      ZEM_LOG("Error: surface %u was not handed out by the pool", IOSurfaceGetID(surface));
      return;
    }
    pooled = found->second;
    pool().handedOut.erase(found);
  }
  if (pooled.identifierTaken) {
    copyTextureIntoSurface(pooled);
    ZemIoSurface_handOver(pooled.surface);
  }
  std::lock_guard<std::mutex> guard(pool().lock);
  if (pooled.identifierTaken)
    pool().inFlight.push_back(pooled);
  else
    pool().recycler.give(sizeOf(pooled), pooled);
}

void ZemIoSurfacePool_signal(IOSurfaceRef surface) {
  if (!ZemIoSurface_giveBack(surface))
    ZEM_LOG("Error: surface %u is not waiting for its receiver's signal", IOSurfaceGetID(surface));
}
