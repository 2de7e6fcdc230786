#pragma once

// Bookkeeping shared by the texture, buffer and surface pools. The recycler and
// the use counts do not lock; ZemGlNamePool holds them under its lock.
//
// Every pooled object belongs to the share group of the context it was made
// on (platform/gl/ZemCgl.h) and is handed out again only to a context of that
// group: on another its name is another object, or none.

#include <stddef.h>

#include <atomic>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/app/ZemLog.h"
#include "platform/gl/ZemCgl.h"

// Objects given back, kept to be handed out again for the same key to a
// context of the share group they were made in. At most capacity of them wait
// (of all groups); past that the oldest goes to its group's disposal list,
// which the pool empties when it has a context of that group to delete
// objects on.
template <typename Key, typename Item>
class ZemGlRecycler {
 public:
  explicit ZemGlRecycler(size_t capacity) : capacity(capacity) {}

  // The item of group given back last for key, no longer kept; nothing when none waits.
  std::optional<Item> take(ZemCglShareGroup group, const Key &key) {
    for (auto entry = waiting.rbegin(); entry != waiting.rend(); ++entry) {
      if (entry->group == group && entry->key == key) {
        Item item = std::move(entry->item);
        waiting.erase(std::next(entry).base());
        return item;
      }
    }
    return std::nullopt;
  }

  void give(ZemCglShareGroup group, const Key &key, Item item) {
    waiting.push_back({group, key, std::move(item)});
    while (waiting.size() > capacity) {
      disposable.push_back({waiting.front().group, std::move(waiting.front().item)});
      waiting.pop_front();
    }
  }

  // For an item that cannot be handed out again.
  void dispose(ZemCglShareGroup group, Item item) { disposable.push_back({group, std::move(item)}); }

  // The items of group to delete, each returned once.
  std::vector<Item> takeDisposable(ZemCglShareGroup group) { return takeOf(group, false); }

  // Every item of group, waiting or to delete, no longer kept: for a group that ended.
  std::vector<Item> takeGroup(ZemCglShareGroup group) { return takeOf(group, true); }

 private:
  struct Entry {
    ZemCglShareGroup group;
    Key key;
    Item item;
  };
  struct Disposable {
    ZemCglShareGroup group;
    Item item;
  };

  std::vector<Item> takeOf(ZemCglShareGroup group, bool waitingToo) {
    std::vector<Item> taken;
    std::vector<Disposable> others;
    for (Disposable &entry : disposable) {
      if (entry.group == group)
        taken.push_back(std::move(entry.item));
      else
        others.push_back(std::move(entry));
    }
    disposable = std::move(others);
    for (auto entry = waiting.begin(); waitingToo && entry != waiting.end();) {
      if (entry->group != group) {
        ++entry;
        continue;
      }
      taken.push_back(std::move(entry->item));
      entry = waiting.erase(entry);
    }
    return taken;
  }

  size_t capacity;
  std::list<Entry> waiting;  // oldest first
  std::vector<Disposable> disposable;
};

// Users per GL object name, with what the first user registered (a texture's
// free callback) kept until the count is back at zero.
template <typename Name, typename Owner>
class ZemGlUseCounts {
 public:
  enum class Release { stillUsed, lastUser, notRetained };

  void retain(Name name, const Owner &owner) {
    auto entry = counts.try_emplace(name, Count{0, owner}).first;
    ++entry->second.users;
  }

  // One user less; at the last one the entry is dropped and its owner stored in *owner.
  Release release(Name name, Owner *owner) {
    auto entry = counts.find(name);
    if (entry == counts.end()) return Release::notRetained;
    if (--entry->second.users > 0) return Release::stillUsed;
    *owner = entry->second.owner;
    counts.erase(entry);
    return Release::lastUser;
  }

 private:
  struct Count {
    size_t users;
    Owner owner;
  };
  std::unordered_map<Name, Count> counts;
};

// The one share group served by a pool whose objects are known by name alone
// (textures and buffers, given back without a context; compiled shaders and
// programs, which shader records keep): the group of the first context that
// uses it, for the life of the process (in this system the shared context's,
// which lives as long as the process). Equal names of two groups are
// different objects that nothing known by name can tell apart.
class ZemGlServedShareGroup {
 public:
  // Whether context is of the served group (the first one asked becomes it);
  // otherwise logged with the caller's function, false.
  bool admits(CGLContextObj context, const char *caller) {
    const ZemCglShareGroup group = ZemCglContext_getShareGroup(context);
    ZemCglShareGroup current = served.load();
    if (current == 0 && served.compare_exchange_strong(current, group)) return true;
    if (current == group) return true;
    ZemLog(__FILE_NAME__, __LINE__, caller,
           "Error: the pool serves the contexts of share group %llu only; context %p is of group %llu",
           (unsigned long long)current, static_cast<void *>(context), (unsigned long long)group);
    return false;
  }

  ZemCglShareGroup group() const { return served.load(); }

 private:
  std::atomic<ZemCglShareGroup> served{0};
};

// The pool of one kind of GL object named by a GLuint (textures, buffers) for
// one share group: the names kept for reuse and the users of every name
// handed out, under one lock.
template <typename Key, typename Owner>
class ZemGlNamePool {
 public:
  using Release = typename ZemGlUseCounts<GLuint, Owner>::Release;

  explicit ZemGlNamePool(size_t capacity) : recycler(capacity) {}

  // Whether context may use the pool (see ZemGlServedShareGroup).
  bool admits(CGLContextObj context, const char *caller) { return servedGroup.admits(context, caller); }

  // A name kept for key, 0 when none is; *disposed receives the names that
  // are no longer kept, for the caller to delete on its context, which the
  // pool admits.
  GLuint take(const Key &key, std::vector<GLuint> *disposed) {
    std::lock_guard<std::mutex> guard(lock);
    *disposed = recycler.takeDisposable(servedGroup.group());
    return recycler.take(servedGroup.group(), key).value_or(0);
  }

  void retain(GLuint name, const Owner &owner) {
    std::lock_guard<std::mutex> guard(lock);
    users.retain(name, owner);
  }

  Release release(GLuint name, Owner *owner) {
    std::lock_guard<std::mutex> guard(lock);
    return users.release(name, owner);
  }

  // After its last user: name waits for key, or (dispose) only for deletion.
  void keep(const Key &key, GLuint name) {
    std::lock_guard<std::mutex> guard(lock);
    recycler.give(servedGroup.group(), key, name);
  }
  void dispose(GLuint name) {
    std::lock_guard<std::mutex> guard(lock);
    recycler.dispose(servedGroup.group(), name);
  }

 private:
  ZemGlServedShareGroup servedGroup;
  std::mutex lock;
  ZemGlRecycler<Key, GLuint> recycler;  // guarded by lock
  ZemGlUseCounts<GLuint, Owner> users;  // guarded by lock
};
