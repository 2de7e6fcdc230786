/*
 * Prepares the interprocess JSON of a published image as soon as it is reported, so that a
 * runner's fetch can take it ready-made. Each output port has a record of how it is fetched and at
 * most one pending hand-over. Fetches teach the record whether preparing is worthwhile, and one
 * hand-over that goes unused ends it for that port until the records are forgotten.
 */
#include "composition/QuabexOutputHandOvers.h"

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "composition/QuabexGraph.h"
#include "type/ZemImageJson.h"
#include "type/ZemValueType.h"

namespace Quabex {

namespace {

using Clock = std::chrono::steady_clock;

// A runner fetches the image within milliseconds of its report; a hand-over
// this old is not taken, so that its surface is never handed out near the
// pool's time-out for its receiver.
constexpr Clock::duration kTakenWithin = std::chrono::seconds(1);

struct HandOver {
  ZemImage image = nullptr;  // retained: no other image can come to have its address
  json_object *json = nullptr;
  Clock::time_point madeAt;
};

// For example, the first interprocess fetch finds nothing but sets interprocess, so the next image
// is prepared. If that one is still pending when another image arrives, the port turns to
// skipsImages, which no later fetch changes.
enum class Fetches { notYet, interprocess, otherwise, skipsImages };

struct Output {
  Fetches fetches = Fetches::notYet;
  HandOver pending;
};

struct Outputs {
  std::mutex lock;
  std::map<uint64_t, Output> byPort;  // guarded by lock
};

Outputs &outputs() {
  static Outputs instance;
  return instance;
}

// Also called with an empty hand-over, whose pointers are both null.
void letGo(const HandOver &handOver) {
  json_object_put(handOver.json);
  ZemImage_release(handOver.image);
}

}  // namespace

void handOverPublishedImage(uint64_t port, const void *slot) {
  const ZemImage image = *static_cast<const ZemImage *>(slot);
  HandOver untaken;
  bool wanted = false;
  {
    std::lock_guard<std::mutex> guard(outputs().lock);
    Output &output = outputs().byPort[port];
    untaken = std::exchange(output.pending, {});
    if (untaken.json) output.fetches = Fetches::skipsImages;
    wanted = image && output.fetches == Fetches::interprocess;
  }
  letGo(untaken);
  if (!wanted) return;
  // Made outside the lock, so other ports need not wait for it.
  json_object *json = ZemImage_getInterprocessJson(image);
  if (!json) return;
  ZemImage_retain(image);
  std::lock_guard<std::mutex> guard(outputs().lock);
  // Overwrites pending without letting go of it. It was emptied above, and as the caller holds the
  // node, no other hand-over can have filled it since.
  outputs().byPort[port].pending = {image, json, Clock::now()};
}

char *takePublishedImage(ZemCompositionState *state, const PublishedPort &output, bool isInterprocess) {
  if (zemGetTypeIndexForPort(state, output.portIdentifier) != imageType) return nullptr;
  const void *slot = zemGetDataForPort(state, output.portIdentifier);
  dispatch_semaphore_t semaphore = zemGetNodeSemaphoreForPort(state, output.portIdentifier);
  if (!slot || !semaphore) return nullptr;
  HandOver pending;
  bool taken = false;
  // The node's holder may be handing the image over right now.
  dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER);
  // Read while the node is held, so that the slot cannot change before it is compared with the
  // pending image.
  const ZemImage current = *static_cast<const ZemImage *>(slot);
  {
    std::lock_guard<std::mutex> guard(outputs().lock);
    Output &record = outputs().byPort[output.port];
    pending = std::exchange(record.pending, {});
    // Age must be under one second: a hand-over made 1.5 seconds ago is refused, and the port then
    // counts as skipping images.
    taken = isInterprocess && pending.json && pending.image == current && Clock::now() - pending.madeAt < kTakenWithin;
    if (pending.json && !taken)
      record.fetches = Fetches::skipsImages;
    else if (record.fetches != Fetches::skipsImages)
      record.fetches = isInterprocess ? Fetches::interprocess : Fetches::otherwise;
  }
  dispatch_semaphore_signal(semaphore);
  if (!taken) {
    letGo(pending);
    return nullptr;
  }
  // Only the image is released here, since printing releases the JSON.
  ZemImage_release(pending.image);
  return ZemValue_printAndRelease(pending.json);
}

// Clears what was learnt about fetches too, so each port starts again at notYet. Swapping the map
// out lets the releases happen outside the lock.
void forgetPublishedImageHandOvers() {
  std::map<uint64_t, Output> forgotten;
  {
    std::lock_guard<std::mutex> guard(outputs().lock);
    forgotten.swap(outputs().byPort);
  }
  for (const auto &[port, output] : forgotten) letGo(output.pending);
}

}  // namespace Quabex
