#include "runtime/ZemThreadManager.h"

#include <stdlib.h>

#include <new>
#include <stdexcept>
#include <type_traits>

#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemEventLoop.h"
#include "platform/app/ZemLog.h"
#include "platform/app/ZemRuntimeUtilities.h"
#include "runtime/ZemQueueLabel.h"
#include "runtime/ZemRuntimePersistentState.h"

namespace {

const char *const returnThreadsError = "Couldn't find worker in thread pool to return its threads.";
const char *const getThreadsClaimedError = "Couldn't find worker in thread pool to get its claimed threads.";
const char *const grantThreadsError = "Not enough threads available in the thread pool to execute the chain.";

const uint64_t noChainIndex = ~0ull;

// How long the scheduler spins for the next signal before it sleeps.
const uint64_t schedulerSpinNanoseconds = 500 * NSEC_PER_USEC;

dispatch_queue_t makeSerialQueue(const char *suffix) {
  dispatch_queue_t queue =
      dispatch_queue_create(zemQueueLabel(suffix).c_str(), ZemEventLoop_getDispatchInteractiveAttribute());
  if (!queue) throw std::bad_alloc();
  return queue;
}

// Runs body synchronously on queue. Unlike dispatch_sync it wraps nothing in a
// std::function, so that the several syncs per worker allocate nothing.
template <typename Body>
void runOn(dispatch_queue_t queue, Body &&body) {
  dispatch_sync_f(queue, &body, [](void *context) { (*static_cast<std::remove_reference_t<Body> *>(context))(); });
}

dispatch_semaphore_t makeSemaphore() {
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
  if (!semaphore) throw std::bad_alloc();
  return semaphore;
}

}  // namespace

// ---- Worker

ZemThreadManager::Worker::Worker(dispatch_queue_t queue, void *context, dispatch_function_t function, bool isTrigger,
                                 int32_t minThreadsNeeded, int32_t maxThreadsNeeded, uint64_t eventId,
                                 uint64_t compositionHash, int32_t chainCount, uint64_t chainIndex,
                                 uint64_t *upstreamChainIndices, int32_t upstreamChainIndicesCount)
    : queue(queue),
      context(context),
      function(function),
      isTrigger(isTrigger),
      minThreadsNeeded(minThreadsNeeded),
      maxThreadsNeeded(maxThreadsNeeded),
      eventId(eventId),
      compositionHash(compositionHash),
      chainCount(chainCount),
      chainIndex(chainIndex),
      upstreamChainIndices(upstreamChainIndices),
      upstreamChainIndicesCount(upstreamChainIndicesCount) {
  // The queue's owner may let it go while the worker waits for admission.
  dispatch_retain(queue);
}

ZemThreadManager::Worker::~Worker() {
  free(upstreamChainIndices);
  dispatch_release(queue);
}

// ---- WorkerQueue

ZemThreadManager::WorkerQueue::~WorkerQueue() {
  while (oldest) dequeue(oldest);
}

void ZemThreadManager::WorkerQueue::enqueue(Worker *worker) {
  Node *node = new Node{worker, newest, nullptr};
  if (newest)
    newest->newer = node;
  else
    oldest = node;
  newest = node;
}

void ZemThreadManager::WorkerQueue::dequeue(Node *node) {
  if (node->older)
    node->older->newer = node->newer;
  else
    oldest = node->newer;
  if (node->newer)
    node->newer->older = node->older;
  else
    newest = node->older;
  delete node;
}

ZemThreadManager::WorkerQueue::Node *ZemThreadManager::WorkerQueue::getOldest() const { return oldest; }

ZemThreadManager::WorkerQueue::Node *ZemThreadManager::WorkerQueue::getNewest() const { return newest; }

ZemThreadManager::WorkerQueue::Node *ZemThreadManager::WorkerQueue::getNextOldest(Node *newest, Node *node) const {
  return node == newest ? nullptr : node->newer;
}

size_t ZemThreadManager::WorkerQueue::size() const {
  size_t count = 0;
  for (Node *node = oldest; node; node = node->newer) ++count;
  return count;
}

// ---- ThreadPool

void ZemThreadManager::ThreadPool::setTotalThreads(int32_t count) {
  totalThreads = count;
  threadsAvailable = count;
}

bool ZemThreadManager::ThreadPool::tryClaimThreads(int32_t minThreads, int32_t maxThreads, uint64_t workerId,
                                                   int32_t &granted) {
  if (threadsAvailable < minThreads) {
    granted = 0;
    return false;
  }
  granted = maxThreads < threadsAvailable ? maxThreads : threadsAvailable;
  threadsAvailable -= granted;
  threadsClaimedForWorker[workerId] = granted;
  return true;
}

int32_t ZemThreadManager::ThreadPool::getThreadsClaimed(uint64_t workerId) const {
  auto claim = threadsClaimedForWorker.find(workerId);
  if (claim == threadsClaimedForWorker.end()) throw std::logic_error(getThreadsClaimedError);
  return claim->second;
}

void ZemThreadManager::ThreadPool::returnThreads(uint64_t workerId) {
  auto claim = threadsClaimedForWorker.find(workerId);
  if (claim == threadsClaimedForWorker.end()) throw std::logic_error(returnThreadsError);
  threadsAvailable += claim->second;
  if (totalWorkers > 0) completedWorkers.insert(workerId);
  threadsClaimedForWorker.erase(claim);
}

// ---- ZemThreadManager: life and scheduling

ZemThreadManager::ZemThreadManager()
    : workersWaitingSync(makeSerialQueue("runtime.workersWaiting")),
      threadPoolSync(makeSerialQueue("runtime.threadPool")),
      workersUpdated(makeSemaphore()),
      schedulerCompleted(makeSemaphore()) {
  mainThreadPool.setTotalThreads(mainThreadPoolSize);
}

ZemThreadManager::~ZemThreadManager() {
  // The scheduler loop uses this object until it ends.
  disableSchedulingWorkers();
  dispatch_release(workersWaitingSync);
  dispatch_release(threadPoolSync);
  dispatch_release(workersUpdated);
  dispatch_release(schedulerCompleted);
  for (WorkerQueue::Node *node = workersWaitingForThreads.getOldest(); node; node = node->newer) delete node->worker;
  for (Worker *worker : workersToLaunch) delete worker;
}

void ZemThreadManager::enableSchedulingWorkers() {
  bool start = false;
  runOn(workersWaitingSync, [&] {
    // A second loop would unlink nodes that the first one is scanning.
    if (isSchedulerRunning) return;
    isSchedulingEnabled = true;
    isSchedulerRunning = true;
    start = true;
  });
  if (start) dispatch_async_f(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), this, runScheduler);
}

void ZemThreadManager::disableSchedulingWorkers() {
  bool wasEnabled = false;
  runOn(workersWaitingSync, [&] {
    wasEnabled = isSchedulingEnabled;
    isSchedulingEnabled = false;
  });
  // Without a loop to end there is nothing to wait for.
  if (!wasEnabled) return;
  dispatch_semaphore_signal(workersUpdated);
  dispatch_semaphore_wait(schedulerCompleted, DISPATCH_TIME_FOREVER);
  runOn(threadPoolSync, [&] { mainThreadPool.completedWorkers.clear(); });
}

void ZemThreadManager::runScheduler(void *manager) {
  auto *self = static_cast<ZemThreadManager *>(manager);
  while (self->isSchedulerRunning) {
    self->dequeueWorkers();
    self->launchAdmittedWorkers();
  }
  // The waiter may delete the manager as soon as it wakes: keep the semaphore
  // alive until the signal has returned.
  dispatch_semaphore_t completed = self->schedulerCompleted;
  dispatch_retain(completed);
  dispatch_semaphore_signal(completed);
  dispatch_release(completed);
}

void ZemThreadManager::scheduleTriggerWorker(dispatch_queue_t queue, void *context, dispatch_function_t function,
                                             int32_t minThreadsNeeded, int32_t maxThreadsNeeded, uint64_t eventId,
                                             const char *compositionIdentifier, int32_t chainCount) {
  // The main pool's total is fixed at creation, so it can be read here.
  if (mainThreadPool.totalThreads < minThreadsNeeded) {
    ZEM_LOG("Warning: Couldn't allocate as many threads to a trigger worker as it requires.");
    minThreadsNeeded = mainThreadPool.totalThreads;
  }
  enqueue(new Worker(queue, context, function, true, minThreadsNeeded, maxThreadsNeeded, eventId,
                     ZemRuntimeUtilities::hash(compositionIdentifier), chainCount, noChainIndex, nullptr, 0));
}

void ZemThreadManager::scheduleChainWorker(dispatch_queue_t queue, void *context, dispatch_function_t function,
                                           int32_t minThreadsNeeded, int32_t maxThreadsNeeded, uint64_t eventId,
                                           const char *compositionIdentifier, uint64_t chainIndex,
                                           uint64_t *upstreamChainIndices, int32_t upstreamChainIndicesCount) {
  enqueue(new Worker(queue, context, function, false, minThreadsNeeded, maxThreadsNeeded, eventId,
                     ZemRuntimeUtilities::hash(compositionIdentifier), -1, chainIndex, upstreamChainIndices,
                     upstreamChainIndicesCount));
}

void ZemThreadManager::enqueue(Worker *worker) {
  // A pass may admit and free the worker as soon as it is queued: what the
  // look below needs is copied first.
  static thread_local std::vector<uint64_t> upstream;
  upstream.assign(worker->upstreamChainIndices, worker->upstreamChainIndices + worker->upstreamChainIndicesCount);
  const bool isTrigger = worker->isTrigger;
  const uint64_t eventId = worker->eventId;
  const uint64_t compositionHash = worker->compositionHash;
  runOn(workersWaitingSync, [&] { workersWaitingForThreads.enqueue(worker); });
  // A chain worker that waits for a chain that runs now cannot be admitted
  // before that chain's return, which comes after this look (the chain is
  // seen running) and makes a pass that sees the worker: a pass now would
  // find nothing to admit.
  bool waitsForARunningChain = false;
  if (!isTrigger)
    runOn(threadPoolSync, [&] { waitsForARunningChain = waitsForRunningChain(eventId, compositionHash, upstream); });
  if (!waitsForARunningChain) admitHere(false);
}

// On threadPoolSync.
bool ZemThreadManager::waitsForRunningChain(uint64_t eventId, uint64_t compositionHash,
                                            const std::vector<uint64_t> &upstream) {
  ThreadPool *pool = findPool(eventId, compositionHash);
  if (!pool) return false;
  for (uint64_t chain : upstream)
    if (pool->threadsClaimedForWorker.count(chain)) return true;
  return false;
}

// ---- admission

const std::vector<ZemThreadManager::Worker *> &ZemThreadManager::dequeueWorkers() {
  while (isSchedulerRunning) {
    // Within an event, chains hand over every few microseconds: spinning a
    // while spares the scheduler most wake-ups, each of which would delay the
    // next chain by tens of microseconds (more on an idle machine).
    zem_dispatch_semaphore_wait_spinning(workersUpdated, DISPATCH_TIME_FOREVER, schedulerSpinNanoseconds);
    // One pass serves every signal given before it starts: it notes the list
    // after them and so sees their changes. Later changes signal again. Under
    // load this spares the passes that would find nothing new, and the syncs
    // they would take from the workers.
    while (dispatch_semaphore_wait(workersUpdated, DISPATCH_TIME_NOW) == 0) {
    }
    if (admitWaitingWorkers()) break;
  }
  return workersToLaunch;
}

bool ZemThreadManager::admitWaitingWorkers() {
  bool schedulingEnabled = false;
  return admitInto(workersToLaunch, true, schedulingEnabled);
}

bool ZemThreadManager::admitInto(std::vector<Worker *> &admitted, bool isSchedulerLoop, bool &schedulingEnabled) {
  const std::lock_guard<std::mutex> pass(admissionLock);
  std::vector<WorkerQueue::Node *> &nodes = admittedNodes;
  nodes.clear();
  schedulingEnabled = false;
  // Without the loop no pass runs but the loop's own (scheduling stays off).
  if (!isSchedulerLoop && !isSchedulerRunning) return false;
  WorkerQueue::Node *oldest = nullptr;
  WorkerQueue::Node *newest = nullptr;
  // Workers enqueued after this moment wait for a later pass.
  runOn(workersWaitingSync, [&] {
    oldest = workersWaitingForThreads.getOldest();
    newest = workersWaitingForThreads.getNewest();
  });
  if (oldest) {
    // The scan holds threadPoolSync only, while other threads enqueue. That is
    // safe: only this pass unlinks nodes, so those from oldest to newest stay
    // where they are; an enqueue writes nothing but the link of the newest node
    // and the nodes after it, and getNextOldest stops at the noted newest
    // before it would read that link.
    runOn(threadPoolSync, [&] {
      bool triggerDenied = false;
      for (WorkerQueue::Node *node = oldest; node; node = workersWaitingForThreads.getNextOldest(newest, node))
        if (admit(*node->worker, triggerDenied)) nodes.push_back(node);
    });
  }
  runOn(workersWaitingSync, [&] {
    for (WorkerQueue::Node *node : nodes) {
      admitted.push_back(node->worker);
      workersWaitingForThreads.dequeue(node);
    }
    schedulingEnabled = isSchedulingEnabled;
    if (isSchedulerLoop && !isSchedulingEnabled && workersWaitingForThreads.size() == 0) isSchedulerRunning = false;
  });
  return !nodes.empty();
}

void ZemThreadManager::admitHere(bool runsNextHere) {
  // Per thread: passes on several threads launch what they admitted at once,
  // and allocate only the first time.
  static thread_local std::vector<Worker *> admitted;
  bool schedulingEnabled = false;
  admitInto(admitted, false, schedulingEnabled);
  // Once scheduling is off, the loop's own passes admit, and the one that finds
  // nothing waiting ends it.
  if (!schedulingEnabled) dispatch_semaphore_signal(workersUpdated);
  bool handedOver = false;
  for (Worker *worker : admitted) {
    if (runsNextHere && !handedOver && zem_dispatch_async_next_f(worker->queue, worker->context, worker->function))
      handedOver = true;
    else
      dispatch_async_f(worker->queue, worker->context, worker->function);
    delete worker;
  }
  admitted.clear();
}

// On threadPoolSync. triggerDenied is set once a trigger that needs threads
// could not have them: younger triggers then wait, so that they are admitted
// strictly oldest first. Chains are held back only by their own event.
bool ZemThreadManager::admit(Worker &worker, bool &triggerDenied) {
  if (worker.isTrigger) {
    if (worker.minThreadsNeeded < 0 || worker.maxThreadsNeeded < 0) {
      // Needs no thread: admitted without a claim on the main pool.
      threadPoolsForTrigger[worker.eventId][worker.compositionHash].totalWorkers = worker.chainCount;
      return true;
    }
    if (triggerDenied) return false;
    int32_t granted = 0;
    // Keyed by event id: a fresh id per trigger (see scheduleTriggerWorker).
    if (!mainThreadPool.tryClaimThreads(worker.minThreadsNeeded, worker.maxThreadsNeeded, worker.eventId, granted)) {
      triggerDenied = true;
      return false;
    }
    ThreadPool &pool = threadPoolsForTrigger[worker.eventId][worker.compositionHash];
    pool.setTotalThreads(granted);
    pool.totalWorkers = worker.chainCount;
    return true;
  }

  ThreadPool &pool = threadPoolsForTrigger[worker.eventId][worker.compositionHash];
  for (int32_t i = 0; i < worker.upstreamChainIndicesCount; ++i)
    if (!pool.completedWorkers.count(worker.upstreamChainIndices[i])) return false;
  int32_t granted = 0;
  if (!pool.tryClaimThreads(worker.minThreadsNeeded, worker.maxThreadsNeeded, worker.chainIndex, granted)) return false;
  free(worker.upstreamChainIndices);
  worker.upstreamChainIndices = nullptr;
  worker.upstreamChainIndicesCount = 0;
  return true;
}

void ZemThreadManager::launchAdmittedWorkers() {
  for (Worker *worker : workersToLaunch) {
    dispatch_async_f(worker->queue, worker->context, worker->function);
    delete worker;
  }
  workersToLaunch.clear();
}

// ---- granting and returning

template <typename Body>
void ZemThreadManager::syncOnThreadPools(Body &&body) {
  std::exception_ptr error;
  runOn(threadPoolSync, [&] {
    try {
      body();
    } catch (...) {
      error = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);
}

ZemThreadManager::ThreadPool *ZemThreadManager::findPool(uint64_t eventId, uint64_t compositionHash) {
  auto event = threadPoolsForTrigger.find(eventId);
  if (event == threadPoolsForTrigger.end()) return nullptr;
  auto pool = event->second.find(compositionHash);
  return pool == event->second.end() ? nullptr : &pool->second;
}

void ZemThreadManager::grantThreadsToChain(int32_t minThreadsNeeded, int32_t maxThreadsNeeded, uint64_t eventId,
                                           const char *compositionIdentifier, uint64_t chainIndex) {
  const uint64_t hash = ZemRuntimeUtilities::hash(compositionIdentifier);
  syncOnThreadPools([&] {
    ThreadPool *pool = findPool(eventId, hash);
    int32_t granted = 0;
    if (!pool || !pool->tryClaimThreads(minThreadsNeeded, maxThreadsNeeded, chainIndex, granted))
      throw std::logic_error(grantThreadsError);
  });
  // A grant only takes threads: it lets no waiting worker in, and needs no pass.
}

void ZemThreadManager::grantThreadsToSubcomposition(uint64_t eventId, const char *compositionIdentifier,
                                                    uint64_t chainIndex, const char *subcompositionIdentifier) {
  const uint64_t hash = ZemRuntimeUtilities::hash(compositionIdentifier);
  const uint64_t subcompositionHash = ZemRuntimeUtilities::hash(subcompositionIdentifier);
  syncOnThreadPools([&] {
    ThreadPool *pool = findPool(eventId, hash);
    if (!pool) throw std::logic_error(getThreadsClaimedError);
    const int32_t count = pool->getThreadsClaimed(chainIndex);
    threadPoolsForTrigger[eventId][subcompositionHash].setTotalThreads(count);
  });
}

void ZemThreadManager::returnThreadsForTriggerWorker(uint64_t eventId) {
  runOn(threadPoolSync, [&] {
    threadPoolsForTrigger.erase(eventId);
    returnTriggerThreadsToMainPool(eventId);
  });
  admitHere(true);
}

void ZemThreadManager::returnThreadsForChainWorker(uint64_t eventId, const char *compositionIdentifier,
                                                   uint64_t chainIndex) {
  const uint64_t hash = ZemRuntimeUtilities::hash(compositionIdentifier);
  syncOnThreadPools([&] {
    ThreadPool *pool = findPool(eventId, hash);
    if (!pool) throw std::logic_error(returnThreadsError);
    pool->returnThreads(chainIndex);
    if (pool->completedWorkers.size() != static_cast<size_t>(pool->totalWorkers)) return;
    PoolsOfEvent &pools = threadPoolsForTrigger[eventId];
    pools.erase(hash);
    if (!pools.empty()) return;
    threadPoolsForTrigger.erase(eventId);
    returnTriggerThreadsToMainPool(eventId);
  });
  admitHere(true);
}

// On threadPoolSync.
void ZemThreadManager::returnTriggerThreadsToMainPool(uint64_t eventId) {
  // A trigger admitted with a negative bound took no thread and holds no claim.
  if (mainThreadPool.threadsClaimedForWorker.count(eventId)) mainThreadPool.returnThreads(eventId);
}

// ---- inspection

ZemThreadManager::ThreadPool ZemThreadManager::copyMainThreadPool() {
  ThreadPool copy;
  runOn(threadPoolSync, [&] { copy = mainThreadPool; });
  return copy;
}

bool ZemThreadManager::copyThreadPool(uint64_t eventId, const char *compositionIdentifier, ThreadPool &pool) {
  const uint64_t hash = ZemRuntimeUtilities::hash(compositionIdentifier);
  bool found = false;
  runOn(threadPoolSync, [&] {
    if (ThreadPool *existing = findPool(eventId, hash)) {
      pool = *existing;
      found = true;
    }
  });
  return found;
}

size_t ZemThreadManager::countEventsWithThreadPools() {
  size_t count = 0;
  runOn(threadPoolSync, [&] { count = threadPoolsForTrigger.size(); });
  return count;
}

size_t ZemThreadManager::countWorkersWaiting() {
  size_t count = 0;
  runOn(workersWaitingSync, [&] { count = workersWaitingForThreads.size(); });
  return count;
}

// ---- entry points for generated code

namespace {

// Calls the thread manager that state reaches with the state's composition
// identifier. Exceptions end here: logged, then the process aborts.
template <typename Call>
void callThreadManager(const char *entryPoint, ZemCompositionState *state, Call &&call) noexcept {
  ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(state);
  if (!persistentState) return;
  try {
    call(*persistentState->getThreadManager(), state->compositionIdentifier);
  } catch (const std::exception &error) {
    ZEM_LOG("%s: %s", entryPoint, error.what());
    abort();
  }
}

}  // namespace

void zemScheduleTriggerWorker(ZemCompositionState *state, dispatch_queue_t queue, void *context,
                              dispatch_function_t function, int32_t minThreadsNeeded, int32_t maxThreadsNeeded,
                              uint64_t eventId, int32_t chainCount) {
  callThreadManager(__func__, state, [&](ZemThreadManager &manager, const char *compositionIdentifier) {
    manager.scheduleTriggerWorker(queue, context, function, minThreadsNeeded, maxThreadsNeeded, eventId,
                                  compositionIdentifier, chainCount);
  });
}

void zemScheduleChainWorker(ZemCompositionState *state, dispatch_queue_t queue, void *context,
                            dispatch_function_t function, int32_t minThreadsNeeded, int32_t maxThreadsNeeded,
                            uint64_t eventId, uint64_t chainIndex, uint64_t *upstreamChainIndices,
                            int32_t upstreamChainIndicesCount) {
  bool scheduled = false;
  callThreadManager(__func__, state, [&](ZemThreadManager &manager, const char *compositionIdentifier) {
    scheduled = true;
    manager.scheduleChainWorker(queue, context, function, minThreadsNeeded, maxThreadsNeeded, eventId,
                                compositionIdentifier, chainIndex, upstreamChainIndices, upstreamChainIndicesCount);
  });
  if (!scheduled) free(upstreamChainIndices);
}

void zemGrantThreadsToChain(ZemCompositionState *state, int32_t minThreadsNeeded, int32_t maxThreadsNeeded,
                            uint64_t eventId, uint64_t chainIndex) {
  callThreadManager(__func__, state, [&](ZemThreadManager &manager, const char *compositionIdentifier) {
    manager.grantThreadsToChain(minThreadsNeeded, maxThreadsNeeded, eventId, compositionIdentifier, chainIndex);
  });
}

void zemGrantThreadsToSubcomposition(ZemCompositionState *state, uint64_t eventId, uint64_t chainIndex,
                                     const char *subcompositionIdentifier) {
  callThreadManager(__func__, state, [&](ZemThreadManager &manager, const char *compositionIdentifier) {
    manager.grantThreadsToSubcomposition(eventId, compositionIdentifier, chainIndex, subcompositionIdentifier);
  });
}

void zemReturnThreadsForTriggerWorker(ZemCompositionState *state, uint64_t eventId) {
  callThreadManager(__func__, state,
                    [&](ZemThreadManager &manager, const char *) { manager.returnThreadsForTriggerWorker(eventId); });
}

void zemReturnThreadsForChainWorker(ZemCompositionState *state, uint64_t eventId, uint64_t chainIndex) {
  callThreadManager(__func__, state, [&](ZemThreadManager &manager, const char *compositionIdentifier) {
    manager.returnThreadsForChainWorker(eventId, compositionIdentifier, chainIndex);
  });
}
