#pragma once

// Fires events through the thread manager's entry points with workers that
// keep to the calling pattern of the generated composition: a trigger worker
// claims a thread for chain 0 and runs it, every chain schedules the chains
// that follow it in the published-input trigger's table of 17 chains and then
// returns its thread. An observer may do (or record) each worker's work.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "platform/app/ZemCompositionState.h"
#include "runtime/ZemThreadManager.h"

class ChainTableDriver {
 public:
  static constexpr uint64_t chainCount = 17;
  // The work of a trigger worker that runs no chain.
  static constexpr uint64_t noChain = ~0ull;

  struct Chain {
    std::vector<uint64_t> upstream;   // chains that must have returned first, in the order passed
    std::vector<uint64_t> schedules;  // chains it schedules when its work is done
  };
  static const std::vector<Chain> &chains() {
    static const std::vector<Chain> table = {
        {{}, {1, 4, 5, 6, 7, 8}},      // 0: runs in the trigger worker
        {{0}, {2, 3, 15}},             // 1
        {{1}, {}},                     // 2
        {{1}, {}},                     // 3
        {{0, 2}, {}},                  // 4
        {{0, 3}, {}},                  // 5
        {{0, 4, 5}, {9, 10, 11, 14}},  // 6
        {{0}, {}},                     // 7
        {{0}, {}},                     // 8
        {{6, 7, 8}, {12}},             // 9
        {{6, 7, 8}, {}},               // 10
        {{6, 7, 8}, {}},               // 11
        {{9, 10}, {13}},               // 12
        {{11, 12}, {}},                // 13
        {{6, 13}, {}},                 // 14
        {{1, 14}, {16}},               // 15
        {{15}, {}},                    // 16
    };
    return table;
  }

  // What a trigger asks of the manager and does once admitted.
  struct Trigger {
    int32_t minThreads;
    int32_t maxThreads;
    int32_t chainCount;  // 0: the trigger worker only does its own work
    bool dropsEvent;     // returns at once, as a trigger worker does while paused
  };
  static constexpr Trigger publishedInputs{1, 12, 17, false};
  static constexpr Trigger manuallyFirable{1, 1, 0, false};
  static constexpr Trigger needsNoThread{-1, -1, 0, false};
  static constexpr Trigger wantsMoreThanTheBudget{100, 100, 17, false};
  static constexpr Trigger paused{1, 12, 17, true};

  class Observer {
   public:
    virtual ~Observer() = default;
    // The work of one worker; chain is noChain for a trigger without chains.
    virtual void work(uint64_t /*eventId*/, uint64_t /*chain*/) {}
    // A worker has given its threads back, as its last call to the manager.
    virtual void returned(uint64_t /*eventId*/, uint64_t /*chain*/) {}
  };

  // state (not owned) names the runtime and the composition of every call.
  explicit ChainTableDriver(ZemCompositionState *state, Observer *observer = nullptr)
      : state(state), observer(observer), workers(dispatch_group_create()) {}
  ~ChainTableDriver() { dispatch_release(workers); }
  ChainTableDriver(const ChainTableDriver &) = delete;
  ChainTableDriver &operator=(const ChainTableDriver &) = delete;

  // Schedules the trigger worker of a new event; eventId must be fresh.
  void fire(const Trigger &trigger, uint64_t eventId, dispatch_queue_t triggerQueue) {
    dispatch_group_enter(workers);
    zemScheduleTriggerWorker(state, triggerQueue, new Call{this, trigger, eventId, noChain}, runTriggerWorker,
                             trigger.minThreads, trigger.maxThreads, eventId, trigger.chainCount);
  }

  // True once every worker of the events fired so far has returned its threads.
  bool waitUntilIdle(int64_t timeoutNanoseconds) {
    return dispatch_group_wait(workers, dispatch_time(DISPATCH_TIME_NOW, timeoutNanoseconds)) == 0;
  }

 private:
  struct Call {
    ChainTableDriver *driver;
    Trigger trigger;
    uint64_t eventId;
    uint64_t chain;
  };

  static void runTriggerWorker(void *context) {
    std::unique_ptr<Call> call(static_cast<Call *>(context));
    ChainTableDriver &driver = *call->driver;
    const uint64_t eventId = call->eventId;
    if (call->trigger.dropsEvent || call->trigger.chainCount == 0) {
      if (!call->trigger.dropsEvent) driver.work(eventId, noChain);
      zemReturnThreadsForTriggerWorker(driver.state, eventId);
      driver.returned(eventId, noChain);
    } else {
      zemGrantThreadsToChain(driver.state, 1, 1, eventId, 0);
      driver.runChain(eventId, 0);
    }
    dispatch_group_leave(driver.workers);
  }

  static void runChainWorker(void *context) {
    std::unique_ptr<Call> call(static_cast<Call *>(context));
    ChainTableDriver &driver = *call->driver;
    driver.runChain(call->eventId, call->chain);
    dispatch_group_leave(driver.workers);
  }

  void work(uint64_t eventId, uint64_t chain) {
    if (observer) observer->work(eventId, chain);
  }
  void returned(uint64_t eventId, uint64_t chain) {
    if (observer) observer->returned(eventId, chain);
  }

  void runChain(uint64_t eventId, uint64_t chain) {
    work(eventId, chain);
    for (uint64_t next : chains()[chain].schedules) schedule(eventId, next);
    zemReturnThreadsForChainWorker(state, eventId, chain);
    returned(eventId, chain);
  }

  void schedule(uint64_t eventId, uint64_t chain) {
    const std::vector<uint64_t> &upstream = chains()[chain].upstream;
    auto *indices = static_cast<uint64_t *>(malloc(upstream.size() * sizeof(uint64_t)));
    memcpy(indices, upstream.data(), upstream.size() * sizeof(uint64_t));
    dispatch_group_enter(workers);
    zemScheduleChainWorker(state, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                           new Call{this, publishedInputs, eventId, chain}, runChainWorker, 1, 1, eventId, chain,
                           indices, static_cast<int32_t>(upstream.size()));
  }

  ZemCompositionState *state;
  Observer *observer;
  dispatch_group_t workers;  // every worker scheduled and not yet returned
};
