#include "platform/gl/ZemIoSurface.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/app/ZemLog.h"
#include "platform/dispatch/Spin.h"
#include "platform/gl/ZemGlState.h"

namespace {

constexpr uint32_t kMagic = 0x5A535246;  // "FRSZ" in memory
constexpr uint64_t kMaximumSide = 65535;
constexpr uint64_t kPixelOffset = 64;  // the header, padded to a cache line
constexpr int kIdentifierAttempts = 16;

// The hand-over word: a generation counted up at each hand-over, and the
// state of that hand-over in the two low bits. A hand-over made before its
// pixels are written is filling until the maker ends the fill.
enum HandOverState : uint64_t { heldByMaker = 0, inFlight = 1, givenBack = 2, filling = 3 };
constexpr uint64_t handOverWord(uint64_t generation, HandOverState state) { return generation << 2 | state; }
constexpr uint64_t generationOf(uint64_t word) { return word >> 2; }
constexpr HandOverState stateOf(uint64_t word) { return HandOverState(word & 3); }

// The fixed part of the header, read before an object is mapped.
struct SurfaceLayout {
  uint32_t magic;
  IOSurfaceID identifier;
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerRow;
  int32_t ownerProcess;
};

// The receiver of a hand-over: the low 32 bits of the hand-over's generation
// and the process id of whoever looked the surface up during it.
constexpr uint64_t receiverWord(uint64_t generation, pid_t process) {
  return generation << 32 | uint32_t(process);
}

struct SurfaceHeader {
  SurfaceLayout layout;
  std::atomic<uint64_t> handOver;
  std::atomic<uint64_t> receiver;
  // Counted up at the end of each fill: the futex on which receivers wait.
  std::atomic<uint32_t> fills;
};
static_assert(sizeof(SurfaceHeader) <= kPixelOffset, "the pixels start after the header");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the state words are shared between processes");
static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free,
              "the fill count is a futex");

// A maker fills a surface within milliseconds of its hand-over (a copy of one
// frame): receivers spin that long before they sleep. One that has not filled
// it after the limit never will.
constexpr std::chrono::milliseconds kFillSpin{2};
constexpr std::chrono::seconds kFillLimit{5};
// How often a sleeping receiver looks whether the maker still runs.
constexpr std::chrono::milliseconds kMakerCheck{10};

// The futex calls are not the private kind: the word is in memory that
// other processes map.
void waitForChange(std::atomic<uint32_t> *word, uint32_t seen, std::chrono::nanoseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec relative{time_t(seconds.count()), long((timeout - seconds).count())};
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT, seen, &relative, nullptr, 0);
}

void wakeAllWaiting(std::atomic<uint32_t> *word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool hasEnded(pid_t process) { return process > 0 && kill(process, 0) != 0 && errno == ESRCH; }

std::string namePrefix() { return "/zem-surface-" + std::to_string(geteuid()) + "-"; }

std::string nameOf(IOSurfaceID identifier) {
  char hexadecimal[9];
  snprintf(hexadecimal, sizeof hexadecimal, "%08x", identifier);
  return namePrefix() + hexadecimal;
}

// Names of the surfaces this process made and has not released: unlinked at exit.
struct MadeNames {
  std::mutex lock;
  std::unordered_set<IOSurfaceID> identifiers;  // guarded by lock
};

MadeNames &madeNames() {
  static MadeNames *const instance = [] {
    atexit([] {
      std::lock_guard<std::mutex> guard(madeNames().lock);
      for (IOSurfaceID identifier : madeNames().identifiers) shm_unlink(nameOf(identifier).c_str());
      madeNames().identifiers.clear();
    });
    return new MadeNames;
  }();
  return *instance;
}

void forgetName(IOSurfaceID identifier) {
  std::lock_guard<std::mutex> guard(madeNames().lock);
  madeNames().identifiers.erase(identifier);
}

// Opens a shared-memory object that may be a surface: a regular file of this
// user holding at least a header. The folder is writable by every user, so
// the name may stand for anything: a FIFO must not block the open, nor a link
// lead elsewhere. The descriptor, with the object's status in *status, or -1.
int openObject(const std::string &name, int flags, struct stat *status) {
  const int descriptor = shm_open(name.c_str(), flags | O_NONBLOCK | O_NOFOLLOW, 0);
  if (descriptor < 0) return -1;
  if (fstat(descriptor, status) == 0 && S_ISREG(status->st_mode) && status->st_uid == geteuid() &&
      uint64_t(status->st_size) >= kPixelOffset)
    return descriptor;
  close(descriptor);
  return -1;
}

bool readLayout(int descriptor, SurfaceLayout *layout) {
  return pread(descriptor, layout, sizeof *layout, 0) == ssize_t(sizeof *layout);
}

// Whether the layout read from an object of size bytes is that of surface
// identifier, its rows filling the object exactly. 64-bit arithmetic: no
// product of 32-bit sides wraps.
bool isWellFormed(const SurfaceLayout &layout, IOSurfaceID identifier, uint64_t size) {
  const uint64_t width = layout.width, height = layout.height, bytesPerRow = layout.bytesPerRow;
  return layout.magic == kMagic && layout.identifier == identifier && width >= 1 && width <= kMaximumSide &&
         height >= 1 && height <= kMaximumSide && bytesPerRow >= width * 4 && bytesPerRow % 4 == 0 &&
         kPixelOffset + bytesPerRow * height == size;
}

// Surfaces whose maker died without unlinking them (killed) would hold their
// memory until the machine restarts.
void removeNamesOfDeadMakers() {
  DIR *folder = opendir("/dev/shm");
  if (!folder) return;
  const std::string prefix = namePrefix().substr(1);  // directory entries have no slash
  while (const dirent *entry = readdir(folder)) {
    if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string name = std::string("/") + entry->d_name;
    struct stat status;
    const int descriptor = openObject(name, O_RDONLY, &status);
    if (descriptor < 0) continue;
    SurfaceLayout layout;
    const bool dead = readLayout(descriptor, &layout) && layout.magic == kMagic &&
                      layout.ownerProcess != getpid() && hasEnded(layout.ownerProcess);
    close(descriptor);
    if (dead) shm_unlink(name.c_str());
  }
  closedir(folder);
}

IOSurfaceID randomIdentifier() {
  IOSurfaceID identifier = 0;
  while (identifier == 0)
    if (getrandom(&identifier, sizeof identifier, 0) != ssize_t(sizeof identifier)) identifier = 0;
  return identifier;
}

// Gives the new object its size with the memory behind it: an object only
// sized would take its pages at the first write, and a full /dev/shm would
// then kill the writer with SIGBUS. An error number, 0 on success.
int reserve(int descriptor, uint64_t size) {
  // fchmod: the creation mode passes through the umask.
  if (fchmod(descriptor, 0600) != 0) return errno;
  int error;
  while ((error = posix_fallocate(descriptor, 0, off_t(size))) == EINTR) {
  }
  return error;
}

// A receiver's mapping of one surface object, shared by the references looked
// up while the object lives: mapping it afresh for every frame would cost
// more than copying it. The descriptor stays open so that its link count
// tells when the maker has removed the name.
struct Mapping {
  IOSurfaceID identifier;
  dev_t device;
  ino_t inode;
  uint64_t size;
  int descriptor;
  void *address;
  size_t references = 0;  // looked-up references not yet released
  bool kept = true;       // in the cache; otherwise freed at the last release
};

// At most this many mappings are kept beyond their references: a sender
// hands over a few surfaces in turn.
constexpr size_t kKeptMappings = 8;

struct MappingCache {
  std::mutex lock;
  std::vector<Mapping *> kept;  // guarded by lock; oldest first
};

MappingCache &mappingCache() {
  static MappingCache *const instance = new MappingCache;
  return *instance;
}

void freeMapping(Mapping *mapping) {
  munmap(mapping->address, size_t(mapping->size));
  close(mapping->descriptor);
  delete mapping;
}

bool isUnlinked(const Mapping *mapping) {
  struct stat status;
  return fstat(mapping->descriptor, &status) != 0 || status.st_nlink == 0;
}

// Called with the cache locked: stops keeping the mappings that shouldDrop
// (called once for each, oldest first) picks; each is freed now or at its
// last release.
template <typename Predicate>
void dropKeptIf(Predicate shouldDrop) {
  std::erase_if(mappingCache().kept, [&](Mapping *mapping) {
    if (!shouldDrop(mapping)) return false;
    mapping->kept = false;
    if (mapping->references == 0) freeMapping(mapping);
    return true;
  });
}

// The mapping of the object open on descriptor (a well-formed surface of
// status.st_size bytes), kept or made; one more reference to it. Takes the
// descriptor over. Null when it cannot be mapped.
Mapping *useMapping(IOSurfaceID identifier, int descriptor, const struct stat &status) {
  std::lock_guard<std::mutex> guard(mappingCache().lock);
  std::vector<Mapping *> &kept = mappingCache().kept;
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const Mapping *mapping) {
    return mapping->identifier == identifier && mapping->device == status.st_dev &&
           mapping->inode == status.st_ino && mapping->size == uint64_t(status.st_size);
  });
  Mapping *mapping = found != kept.end() ? *found : nullptr;
  // Surfaces whose names were removed, and an earlier object under this name.
  dropKeptIf([&](const Mapping *other) {
    return other != mapping && (other->identifier == identifier || isUnlinked(other));
  });
  if (mapping) {
    close(descriptor);
  } else {
    void *address = mmap(nullptr, size_t(status.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
      close(descriptor);
      return nullptr;
    }
    mapping = new Mapping{identifier, status.st_dev, status.st_ino, uint64_t(status.st_size), descriptor, address};
    kept.push_back(mapping);
    size_t excess = kept.size() > kKeptMappings ? kept.size() - kKeptMappings : 0;
    dropKeptIf([&](const Mapping *other) {
      if (excess == 0 || other->references > 0) return false;
      --excess;
      return true;
    });
  }
  ++mapping->references;
  return mapping;
}

void releaseMapping(Mapping *mapping) {
  std::lock_guard<std::mutex> guard(mappingCache().lock);
  if (--mapping->references == 0 && !mapping->kept) freeMapping(mapping);
}

}  // namespace

struct __IOSurface {
  IOSurfaceID identifier;
  uint32_t width;
  uint32_t height;
  uint32_t bytesPerRow;
  void *mapping;
  size_t mappingSize;         // of the maker's own mapping
  uint64_t handOverAtLookup;  // the hand-over word when a receiver looked it up
  Mapping *shared;            // a receiver's mapping; null for the maker's reference, which owns the name

  SurfaceHeader *header() const { return static_cast<SurfaceHeader *>(mapping); }
};

IOSurfaceRef ZemIoSurface_make(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaximumSide || height > kMaximumSide) {
    ZEM_LOG("Error: cannot make a %ux%u surface: each side must be 1 to %llu pixels", width, height,
            (unsigned long long)kMaximumSide);
    return nullptr;
  }
  static std::once_flag swept;
  std::call_once(swept, removeNamesOfDeadMakers);

  const uint64_t bytesPerRow = uint64_t(width) * 4;
  const uint64_t size = kPixelOffset + bytesPerRow * height;
  for (int attempt = 0; attempt < kIdentifierAttempts; ++attempt) {
    const IOSurfaceID identifier = randomIdentifier();
    const std::string name = nameOf(identifier);
    const int descriptor = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (descriptor < 0 && errno == EEXIST) continue;
    if (descriptor < 0) {
      ZEM_LOG("Error: cannot make a surface: shm_open: %s", strerror(errno));
      return nullptr;
    }
    int error = reserve(descriptor, size);
    void *mapping = MAP_FAILED;
    if (error == 0) {
      mapping = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
      if (mapping == MAP_FAILED) error = errno;
    }
    close(descriptor);
    if (mapping == MAP_FAILED) {
      shm_unlink(name.c_str());
      ZEM_LOG("Error: cannot make a %ux%u surface: %s", width, height, strerror(error));
      return nullptr;
    }
    {
      std::lock_guard<std::mutex> guard(madeNames().lock);
      madeNames().identifiers.insert(identifier);
    }
    new (mapping) SurfaceHeader{{kMagic, identifier, width, height, uint32_t(bytesPerRow), int32_t(getpid())},
                                {handOverWord(0, heldByMaker)},
                                {0},
                                {0}};
    return new __IOSurface{identifier, width, height, uint32_t(bytesPerRow), mapping, size_t(size), 0, nullptr};
  }
  ZEM_LOG("Error: cannot make a surface: no free identifier after %d attempts", kIdentifierAttempts);
  return nullptr;
}

IOSurfaceRef IOSurfaceLookup(IOSurfaceID identifier) {
  if (identifier == 0) return nullptr;
  struct stat status;
  const int descriptor = openObject(nameOf(identifier), O_RDWR, &status);
  if (descriptor < 0) return nullptr;
  // Checked before mapping, and copied once: the sizes used later are the
  // ones checked here, whatever the memory says afterwards.
  SurfaceLayout layout;
  if (!readLayout(descriptor, &layout) || !isWellFormed(layout, identifier, uint64_t(status.st_size))) {
    close(descriptor);
    return nullptr;
  }
  Mapping *mapping = useMapping(identifier, descriptor, status);
  if (!mapping) return nullptr;
  SurfaceHeader *header = static_cast<SurfaceHeader *>(mapping->address);
  const uint64_t handOver = header->handOver.load(std::memory_order_acquire);
  // Tells the maker which process reads this hand-over, should it end unsignalled.
  if (stateOf(handOver) == inFlight || stateOf(handOver) == filling)
    header->receiver.store(receiverWord(generationOf(handOver), getpid()), std::memory_order_relaxed);
  return new __IOSurface{identifier, layout.width, layout.height, layout.bytesPerRow, mapping->address, 0, handOver,
                         mapping};
}

void CFRelease(IOSurfaceRef surface) {
  if (!surface) return;
  if (surface->shared) {
    releaseMapping(surface->shared);
  } else {
    munmap(surface->mapping, surface->mappingSize);
    shm_unlink(nameOf(surface->identifier).c_str());
    forgetName(surface->identifier);
  }
  delete surface;
}

IOSurfaceID IOSurfaceGetID(IOSurfaceRef surface) { return surface ? surface->identifier : 0; }
size_t IOSurfaceGetWidth(IOSurfaceRef surface) { return surface ? surface->width : 0; }
size_t IOSurfaceGetHeight(IOSurfaceRef surface) { return surface ? surface->height : 0; }
size_t IOSurfaceGetBytesPerRow(IOSurfaceRef surface) { return surface ? surface->bytesPerRow : 0; }
void *IOSurfaceGetBaseAddress(IOSurfaceRef surface) {
  return surface ? static_cast<uint8_t *>(surface->mapping) + kPixelOffset : nullptr;
}

CGLError CGLTexImageIOSurface2D(CGLContextObj context, GLenum target, GLenum internalFormat, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, IOSurfaceRef surface, GLuint plane) {
  if (!context || context != CGLGetCurrentContext()) return kCGLBadContext;
  if (!surface || target != GL_TEXTURE_RECTANGLE_ARB || plane != 0) return kCGLBadValue;
  const bool formatsFit = (internalFormat == GL_RGBA || internalFormat == GL_RGBA8) && format == GL_BGRA &&
                          (type == GL_UNSIGNED_INT_8_8_8_8_REV || type == GL_UNSIGNED_BYTE);
  if (!formatsFit || int64_t(width) != surface->width || int64_t(height) != surface->height) return kCGLBadMatch;
  ZemGlPixelLayout layout(ZemGlPixelLayout::Unpack, GLint(surface->bytesPerRow / 4), 4);
  ZemGl_takeErrors();
  glTexImage2D(target, 0, GLint(internalFormat), width, height, 0, format, type, IOSurfaceGetBaseAddress(surface));
  const GLenum error = ZemGl_takeErrors();
  if (error == GL_OUT_OF_MEMORY) return kCGLBadAlloc;
  return error == GL_NO_ERROR ? kCGLNoError : kCGLBadMatch;
}

void ZemIoSurface_handOver(IOSurfaceRef surface) {
  if (!surface) return;
  const uint64_t word = surface->header()->handOver.load(std::memory_order_relaxed);
  // Release: the pixels written before are visible to whoever sees the new state.
  surface->header()->handOver.store(handOverWord(generationOf(word) + 1, inFlight), std::memory_order_release);
}

bool ZemIoSurface_takeBack(IOSurfaceRef surface) {
  if (!surface) return false;
  uint64_t word = surface->header()->handOver.load(std::memory_order_acquire);
  return stateOf(word) == givenBack &&
         surface->header()->handOver.compare_exchange_strong(word, handOverWord(generationOf(word), heldByMaker),
                                                             std::memory_order_acq_rel);
}

bool ZemIoSurface_giveBack(IOSurfaceRef surface) {
  if (!surface) return false;
  uint64_t expected = surface->handOverAtLookup;
  return stateOf(expected) == inFlight &&
         surface->header()->handOver.compare_exchange_strong(
             expected, handOverWord(generationOf(expected), givenBack), std::memory_order_acq_rel);
}

bool ZemIoSurface_receiverHasEnded(IOSurfaceRef surface) {
  if (!surface) return false;
  const uint64_t word = surface->header()->handOver.load(std::memory_order_acquire);
  const uint64_t receiver = surface->header()->receiver.load(std::memory_order_relaxed);
  const pid_t process = pid_t(uint32_t(receiver));
  return stateOf(word) == inFlight && receiver == receiverWord(generationOf(word), process) && hasEnded(process);
}

void ZemIoSurface_handOverBeforeFilling(IOSurfaceRef surface) {
  if (!surface) return;
  const uint64_t word = surface->header()->handOver.load(std::memory_order_relaxed);
  surface->header()->handOver.store(handOverWord(generationOf(word) + 1, filling), std::memory_order_relaxed);
}

void ZemIoSurface_finishFilling(IOSurfaceRef surface, bool filled) {
  if (!surface) return;
  SurfaceHeader *header = surface->header();
  const uint64_t word = header->handOver.load(std::memory_order_relaxed);
  if (stateOf(word) != filling) return;
  // Release: the pixels written before are visible to whoever sees the new state.
  header->handOver.store(handOverWord(generationOf(word), filled ? inFlight : heldByMaker),
                         std::memory_order_release);
  header->fills.fetch_add(1, std::memory_order_release);
  wakeAllWaiting(&header->fills);
}

bool ZemIoSurface_waitForPixels(IOSurfaceRef surface) {
  if (!surface || stateOf(surface->handOverAtLookup) != filling) return true;
  SurfaceHeader *header = surface->header();
  const uint64_t unfilled = surface->handOverAtLookup;
  const auto stillFilling = [&] { return header->handOver.load(std::memory_order_acquire) == unfilled; };
  const auto start = std::chrono::steady_clock::now();
  if (!zem_dispatch::spinUntil([&] { return !stillFilling(); }, kFillSpin)) {
    for (;;) {
      // Read before the state: a fill that ends after the look at the state
      // changes the count, and the wait returns at once.
      const uint32_t fills = header->fills.load(std::memory_order_acquire);
      if (!stillFilling()) break;
      const auto waited = std::chrono::steady_clock::now() - start;
      if (waited >= kFillLimit || hasEnded(header->layout.ownerProcess)) break;
      waitForChange(&header->fills, fills, std::min<std::chrono::nanoseconds>(kFillLimit - waited, kMakerCheck));
    }
  }
  const uint64_t word = header->handOver.load(std::memory_order_acquire);
  if (word != handOverWord(generationOf(unfilled), inFlight)) return false;
  // Its signal gives back the hand-over that is now under way.
  surface->handOverAtLookup = word;
  return true;
}
