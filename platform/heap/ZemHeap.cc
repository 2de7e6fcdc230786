#include "platform/heap/ZemHeap.h"

#include <fcntl.h>
#include <stdint.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/app/ZemLog.h"

namespace {

struct Entry {
  int count;
  ZemHeapDestroyFunction destroy;  // null for singletons
  bool isSingleton;
  const char *file;
  unsigned int line;
  const char *function;
};

// The registry is split into shards by pointer so that threads working on
// different values rarely meet on one lock.
struct Shard {
  std::mutex lock;
  std::unordered_map<const void *, Entry> entries;  // guarded by lock
};

constexpr size_t shardCount = 64;

// Never destroyed: values may be released from static destructors and from
// threads that outlive main.
std::array<Shard, shardCount> &shards() {
  static auto *all = new std::array<Shard, shardCount>();
  return *all;
}

Shard &shardFor(const void *pointer) {
  // Low bits are alignment; mix the rest.
  uintptr_t bits = reinterpret_cast<uintptr_t>(pointer) >> 4;
  bits ^= bits >> 17;
  return shards()[bits % shardCount];
}

int registerEntry(const void *pointer, const Entry &entry) {
  if (!pointer) return -1;
  Shard &shard = shardFor(pointer);
  std::lock_guard<std::mutex> guard(shard.lock);
  auto [position, inserted] = shard.entries.emplace(pointer, entry);
  if (!inserted) {
    ZEM_LOG("%p is registered already (at %s:%u %s)", pointer, position->second.file ? position->second.file : "?",
            position->second.line, position->second.function ? position->second.function : "?");
    return -1;
  }
  return 0;
}

}  // namespace

int ZemRegisterF(const void *pointer, ZemHeapDestroyFunction destroy, const char *file, unsigned int line,
                 const char *function, const char *) {
  return registerEntry(pointer, Entry{0, destroy, false, file, line, function});
}

int ZemRegisterSingletonF(const void *pointer, const char *file, unsigned int line, const char *function,
                          const char *) {
  return registerEntry(pointer, Entry{0, nullptr, true, file, line, function});
}

int ZemRetain(const void *pointer) {
  if (!pointer) return 0;
  Shard &shard = shardFor(pointer);
  std::lock_guard<std::mutex> guard(shard.lock);
  auto position = shard.entries.find(pointer);
  if (position == shard.entries.end()) {
    ZEM_LOG("Retained %p, which is not registered", pointer);
    return -1;
  }
  return ++position->second.count;
}

int ZemRelease(const void *pointer) {
  if (!pointer) return 0;
  ZemHeapDestroyFunction destroy = nullptr;
  int count;
  {
    Shard &shard = shardFor(pointer);
    std::lock_guard<std::mutex> guard(shard.lock);
    auto position = shard.entries.find(pointer);
    if (position == shard.entries.end() || position->second.count <= 0) {
      ZEM_LOG("Released %p, which is %s", pointer,
              position == shard.entries.end() ? "not registered" : "not retained");
      return -1;
    }
    Entry &entry = position->second;
    count = --entry.count;
    if (count == 0 && !entry.isSingleton) {
      destroy = entry.destroy;
      // Removed before destroying: the allocator may hand the address out
      // again, and the new owner must be able to register it.
      shard.entries.erase(position);
    }
  }
  if (destroy) destroy(const_cast<void *>(pointer));
  return count;
}

bool ZemHeap_isRegisteredWith(const void *pointer, ZemHeapDestroyFunction destroy) {
  if (!pointer || !destroy) return false;
  Shard &shard = shardFor(pointer);
  std::lock_guard<std::mutex> guard(shard.lock);
  auto position = shard.entries.find(pointer);
  return position != shard.entries.end() && position->second.destroy == destroy;
}

bool ZemHeap_isPointerReadable(const void *pointer) {
  if (!pointer) return false;
  // The kernel reads the byte for us and answers EFAULT where a load would fault.
  char byte;
  iovec local{&byte, 1};
  iovec remote{const_cast<void *>(pointer), 1};
  if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == 1) return true;
  if (errno == EFAULT) return false;

  // process_vm_readv can be refused (seccomp): write the byte into a pipe instead.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const bool readable = write(ends[1], pointer, 1) == 1;
  close(ends[0]);
  close(ends[1]);
  return readable;
}

void ZemHeap_report(void) {
  size_t live = 0, singletons = 0;
  for (Shard &shard : shards()) {
    std::lock_guard<std::mutex> guard(shard.lock);
    for (const auto &[pointer, entry] : shard.entries) {
      if (entry.isSingleton) {
        ++singletons;
        continue;
      }
      ++live;
      if (ZemIsDebugEnabled())
        ZEM_LOG("  %p count %d, registered at %s:%u %s", pointer, entry.count, entry.file ? entry.file : "?",
                entry.line, entry.function ? entry.function : "?");
    }
  }
  ZEM_LOG("Heap registry: %zu live values, %zu singletons", live, singletons);
}

size_t ZemHeap_getLiveCount(void) {
  size_t live = 0;
  for (Shard &shard : shards()) {
    std::lock_guard<std::mutex> guard(shard.lock);
    for (const auto &[pointer, entry] : shard.entries)
      if (!entry.isSingleton) ++live;
  }
  return live;
}
