#pragma once

// Bookkeeping shared by the texture, buffer and surface pools. The recycler and
// the use counts do not lock; ZemGlNamePool holds them under its lock.

#include <stddef.h>

#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gl/ZemGl.h"

// Objects given back, kept to be handed out again for the same key. At most
// capacity of them wait; past that the oldest goes to the disposal list, which
// the pool empties when it has a context to delete objects on.
template <typename Key, typename Item>
class ZemGlRecycler {
 public:
  explicit ZemGlRecycler(size_t capacity) : capacity(capacity) {}

  // The item given back last for key, no longer kept; nothing when none waits.
  std::optional<Item> take(const Key &key) {
    for (auto entry = waiting.rbegin(); entry != waiting.rend(); ++entry) {
      if (entry->key == key) {
        Item item = std::move(entry->item);
        waiting.erase(std::next(entry).base());
        return item;
      }
    }
    return std::nullopt;
  }

  void give(const Key &key, Item item) {
    waiting.push_back({key, std::move(item)});
    while (waiting.size() > capacity) {
      disposable.push_back(std::move(waiting.front().item));
      waiting.pop_front();
    }
  }

  // For an item that cannot be handed out again.
  void dispose(Item item) { disposable.push_back(std::move(item)); }

  // The items to delete, each returned once.
  std::vector<Item> takeDisposable() { return std::exchange(disposable, {}); }

 private:
  struct Entry {
    Key key;
    Item item;
  };
  size_t capacity;
  std::list<Entry> waiting;  // oldest first
  std::vector<Item> disposable;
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

// The pool of one kind of GL object named by a GLuint (textures, buffers):
// the names kept for reuse and the users of every name handed out, under one lock.
template <typename Key, typename Owner>
class ZemGlNamePool {
 public:
  using Release = typename ZemGlUseCounts<GLuint, Owner>::Release;

  explicit ZemGlNamePool(size_t capacity) : recycler(capacity) {}

  // A name kept for key, 0 when none is; *disposed receives the names that
  // are no longer kept, for the caller to delete on its context.
  GLuint take(const Key &key, std::vector<GLuint> *disposed) {
    std::lock_guard<std::mutex> guard(lock);
    *disposed = recycler.takeDisposable();
    return recycler.take(key).value_or(0);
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
    recycler.give(key, name);
  }
  void dispose(GLuint name) {
    std::lock_guard<std::mutex> guard(lock);
    recycler.dispose(name);
  }

 private:
  std::mutex lock;
  ZemGlRecycler<Key, GLuint> recycler;  // guarded by lock
  ZemGlUseCounts<GLuint, Owner> users;  // guarded by lock
};
