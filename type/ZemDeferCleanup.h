#pragma once

// A scope-exit helper: the variable holds a clean-up closure, or none, that
// runs when the variable leaves its scope, on every path out of it. Several
// such variables run in reverse order of declaration, later ones first.
//
//   ZemText hex = ZemColor_getHex(color, false);
//   ZemRetain(hex);
//   ZemDeferCleanup releaseHex([hex] { ZemRelease(hex); });
//
// The closure must not throw: it runs in a destructor.

#include <functional>
#include <utility>

class ZemDeferCleanup {
 public:
  explicit ZemDeferCleanup(std::function<void()> cleanup = nullptr) : cleanup(std::move(cleanup)) {}
  ~ZemDeferCleanup() {
    if (cleanup) cleanup();
  }
  ZemDeferCleanup(const ZemDeferCleanup &) = delete;
  ZemDeferCleanup &operator=(const ZemDeferCleanup &) = delete;

 private:
  std::function<void()> cleanup;
};
