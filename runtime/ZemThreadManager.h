#pragma once

// Admission of the composition's workers against a budget of threads.
//
// Every event starts with a trigger worker, which runs the event's first chain
// itself and schedules one chain worker per further chain. A trigger worker is
// admitted, oldest first, once the main pool has its minimum free; it takes as
// many as are free up to its maximum, and those threads become the event's
// pool. A chain worker is admitted once every chain upstream of it has returned
// its threads and the event's pool has a thread for it. Admitted workers are
// launched asynchronously on the queue they name. Each change that may let a
// worker in is followed by one admission pass, made by the thread that made
// the change while the scheduler loop runs (see admitHere), otherwise by the
// loop, which runs on the high-priority global queue and serves by one pass
// the signals that come while it is busy. One pass runs at a time.
//
// Locking: workersWaitingSync guards the waiting list and the scheduling flag;
// threadPoolSync guards the main pool and every event pool. The two are never
// held at once. Scheduling, granting and returning may be called from any
// thread, and none of them waits for threads to become free.

#include <stdint.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"

struct ZemCompositionState;

class ZemThreadManager {
 public:
  // One waiting worker. Owns its upstream array (from scheduling until
  // admission) and holds a reference to its queue until it is deleted.
  struct Worker {
    Worker(dispatch_queue_t queue, void *context, dispatch_function_t function, bool isTrigger,
           int32_t minThreadsNeeded, int32_t maxThreadsNeeded, uint64_t eventId, uint64_t compositionHash,
           int32_t chainCount, uint64_t chainIndex, uint64_t *upstreamChainIndices, int32_t upstreamChainIndicesCount);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    dispatch_queue_t queue;        // where the worker is launched
    void *context;                 // argument of function
    dispatch_function_t function;  // the worker
    bool isTrigger;
    int32_t minThreadsNeeded;
    int32_t maxThreadsNeeded;
    uint64_t eventId;
    uint64_t compositionHash;  // ZemRuntimeUtilities::hash of the composition identifier
    int32_t chainCount;        // trigger: chains of its event; chain: -1
    uint64_t chainIndex;       // chain: its index; trigger: all bits set
    // Chain: the chains that must have returned their threads first; a heap
    // block (malloc) freed at admission. Trigger: null.
    uint64_t *upstreamChainIndices;
    int32_t upstreamChainIndicesCount;  // 0 for a trigger
  };

  // Doubly linked list of waiting workers, oldest to newest. Not thread-safe:
  // the manager guards it with workersWaitingSync, except for the admission
  // scan (see admitWaitingWorkers). Nodes are owned by the list; workers are not.
  class WorkerQueue {
   public:
    struct Node {
      Worker *worker;
      Node *older;
      Node *newer;
    };

    WorkerQueue() = default;
    ~WorkerQueue();  // deletes the remaining nodes, not their workers
    WorkerQueue(const WorkerQueue &) = delete;
    WorkerQueue &operator=(const WorkerQueue &) = delete;

    // Appends worker at the newest end.
    void enqueue(Worker *worker);
    // Unlinks node, wherever it is, and deletes it (not its worker).
    void dequeue(Node *node);
    Node *getOldest() const;  // null when empty
    Node *getNewest() const;  // null when empty
    // node's newer neighbour, or null when node is newest. Compares with newest
    // before it reads node's link, so that the link of the newest node, which
    // an enqueue may be writing, is never read.
    Node *getNextOldest(Node *newest, Node *node) const;
    size_t size() const;

   private:
    Node *newest = nullptr;
    Node *oldest = nullptr;
  };

  // A number of threads and the workers that claimed them. In the main pool a
  // worker id is a trigger's event id; in an event's pool it is a chain index.
  // A plain record, not thread-safe: the manager guards every pool with
  // threadPoolSync. A new pool is all zero and empty.
  class ThreadPool {
   public:
    // Sets totalThreads and threadsAvailable to count.
    void setTotalThreads(int32_t count);
    // Claims up to max threads, at least min, for workerId. False (granted 0)
    // when fewer than min are available; otherwise granted is the smaller of
    // max and threadsAvailable, and it replaces any earlier claim of workerId.
    bool tryClaimThreads(int32_t minThreads, int32_t maxThreads, uint64_t workerId, int32_t &granted);
    // The claim of workerId. Throws std::logic_error when there is none.
    int32_t getThreadsClaimed(uint64_t workerId) const;
    // Gives the claim of workerId back and, when the pool counts workers
    // (totalWorkers > 0), marks workerId completed. Throws std::logic_error when
    // the pool holds no claim for workerId.
    void returnThreads(uint64_t workerId);

    int32_t totalThreads = 0;
    int32_t threadsAvailable = 0;
    std::map<uint64_t, int32_t> threadsClaimedForWorker;
    int32_t totalWorkers = 0;  // chains of the event; 0 in the main pool
    std::set<uint64_t> completedWorkers;
  };

  static constexpr int32_t mainThreadPoolSize = 60;

  // Scheduling starts off. Throws std::bad_alloc when a queue or semaphore
  // cannot be made.
  ZemThreadManager();
  // Ends scheduling first (see disableSchedulingWorkers), then frees the
  // workers still waiting, unlaunched, and their upstream arrays.
  ~ZemThreadManager();
  ZemThreadManager(const ZemThreadManager &) = delete;
  ZemThreadManager &operator=(const ZemThreadManager &) = delete;

  // Starts the scheduler loop on the high-priority global queue. A no-op while
  // a loop runs.
  void enableSchedulingWorkers();
  // Turns scheduling off and waits until the scheduler loop has admitted and
  // launched every waiting worker and ended. A no-op when scheduling is off.
  void disableSchedulingWorkers();

  // Queues a trigger worker that launches function(context) on queue once it is
  // admitted. A minimum above the main pool's total is lowered to it, with a
  // warning; a negative minimum or maximum means the worker needs no thread.
  // eventId must be fresh: it keys the event's claim on the main pool, and a
  // second trigger with the same id would replace the first one's claim.
  void scheduleTriggerWorker(dispatch_queue_t queue, void *context, dispatch_function_t function,
                             int32_t minThreadsNeeded, int32_t maxThreadsNeeded, uint64_t eventId,
                             const char *compositionIdentifier, int32_t chainCount);
  // Queues a chain worker of an event. Takes over upstreamChainIndices (a malloc
  // block of upstreamChainIndicesCount entries, or null), freed at admission.
  void scheduleChainWorker(dispatch_queue_t queue, void *context, dispatch_function_t function,
                           int32_t minThreadsNeeded, int32_t maxThreadsNeeded, uint64_t eventId,
                           const char *compositionIdentifier, uint64_t chainIndex, uint64_t *upstreamChainIndices,
                           int32_t upstreamChainIndicesCount);
  // Claims threads for a chain that the trigger worker runs itself, from the
  // event's pool. Throws std::logic_error "Not enough threads available in the
  // thread pool to execute the chain." when the pool lacks min threads.
  void grantThreadsToChain(int32_t minThreadsNeeded, int32_t maxThreadsNeeded, uint64_t eventId,
                           const char *compositionIdentifier, uint64_t chainIndex);
  // Gives a subcomposition's pool of the event the threads that the chain
  // claimed. Throws std::logic_error when the chain holds no claim.
  void grantThreadsToSubcomposition(uint64_t eventId, const char *compositionIdentifier, uint64_t chainIndex,
                                    const char *subcompositionIdentifier);
  // Drops the event's pools and gives the trigger's threads back to the main
  // pool (when it holds any: a trigger that needed no thread holds none).
  void returnThreadsForTriggerWorker(uint64_t eventId);
  // Gives a chain's threads back to the event's pool and marks it completed.
  // When every chain of the pool has completed the pool is dropped, and with
  // the event's last pool the trigger's threads go back to the main pool.
  // Throws std::logic_error when the chain holds no claim.
  void returnThreadsForChainWorker(uint64_t eventId, const char *compositionIdentifier, uint64_t chainIndex);

  // The scheduler's pass loop: waits for a signal and runs one admission pass
  // for the signals given so far, until a pass admits a worker or the loop
  // ends. Returns the admitted workers, in order of admission;
  // launchAdmittedWorkers launches them.
  const std::vector<Worker *> &dequeueWorkers();
  // One admission pass over the workers waiting now, on the state as it is:
  // appends the admitted workers to the launch list and unlinks them. True when
  // it admitted any. Called by dequeueWorkers; callable directly while
  // scheduling is off.
  bool admitWaitingWorkers();
  // Launches every admitted worker asynchronously on its queue, in order, and
  // deletes its record. Called by the scheduler loop; callable directly while
  // scheduling is off.
  void launchAdmittedWorkers();

  // Snapshots for inspection, each taken on the queue that guards it.
  ThreadPool copyMainThreadPool();
  // False when the event has no pool for that composition.
  bool copyThreadPool(uint64_t eventId, const char *compositionIdentifier, ThreadPool &pool);
  size_t countEventsWithThreadPools();
  size_t countWorkersWaiting();

 private:
  using PoolsOfEvent = std::map<uint64_t, ThreadPool>;  // composition hash to pool

  static void runScheduler(void *manager);
  void enqueue(Worker *worker);
  // Runs body synchronously on threadPoolSync; an exception thrown by body is
  // carried out of the block and rethrown here, on the caller's side.
  template <typename Body>
  void syncOnThreadPools(Body &&body);
  // The pool of the event for that composition hash, or null. On threadPoolSync.
  ThreadPool *findPool(uint64_t eventId, uint64_t compositionHash);
  bool admit(Worker &worker, bool &triggerDenied);
  // Whether one of a chain worker's upstream chains holds its threads now
  // (runs, and has not returned). On threadPoolSync.
  bool waitsForRunningChain(uint64_t eventId, uint64_t compositionHash, const std::vector<uint64_t> &upstream);
  // One admission pass (under admissionLock): appends what it admitted to
  // admitted and unlinks their nodes; the scheduler loop's own pass also ends
  // the loop once scheduling is off and nothing waits. True when it admitted
  // any; schedulingEnabled tells what the pass found.
  bool admitInto(std::vector<Worker *> &admitted, bool isSchedulerLoop, bool &schedulingEnabled);
  // After a change that may let a worker in: the pass that the scheduler loop
  // would make for it, made on the calling thread, so that the scheduler need
  // not wake up for it. After a return of threads (runsNextHere), the calling
  // thread is about to finish its worker: the first admitted worker that the
  // dispatch layer lets it run next runs there, the others are launched as
  // usual, and a worker that waited for the return needs no pool thread's
  // wake-up either.
  // Only while the loop runs (otherwise the loop is signalled, as for every
  // other change); once scheduling is off the loop is signalled as well, so
  // that its own pass can end it.
  void admitHere(bool runsNextHere);
  void returnTriggerThreadsToMainPool(uint64_t eventId);

  WorkerQueue workersWaitingForThreads;                    // guarded by workersWaitingSync
  ThreadPool mainThreadPool;                               // guarded by threadPoolSync; totalThreads fixed at creation
  std::map<uint64_t, PoolsOfEvent> threadPoolsForTrigger;  // event id to its pools; threadPoolSync
  dispatch_queue_t workersWaitingSync;
  dispatch_queue_t threadPoolSync;
  dispatch_semaphore_t workersUpdated;      // one signal per change that may let a worker in
  dispatch_semaphore_t schedulerCompleted;  // signalled when the scheduler loop has ended
  bool isSchedulingEnabled = false;         // guarded by workersWaitingSync
  // Written on workersWaitingSync, read by the scheduler loop outside it.
  std::atomic<bool> isSchedulerRunning{false};
  // Held by every admission pass, so that only one unlinks nodes at a time.
  std::mutex admissionLock;
  // What the scheduler loop's passes (or a direct call) admitted, to launch.
  std::vector<Worker *> workersToLaunch;
  // Scratch of every admission pass: the nodes it admitted. Under admissionLock.
  std::vector<WorkerQueue::Node *> admittedNodes;
};

// ---- Entry points for generated code
//
// Each reaches the thread manager through the state's runtime state and its
// persistent state and passes the state's composition identifier; when the
// state reaches no runtime it logs and does nothing (a chain's upstream array
// is freed). A logic error of the manager, which marks a caller that broke the
// calling pattern, is logged with the entry point's name and ends the process:
// no exception reaches the generated code. Thread-safe.

// scheduleTriggerWorker. Every trigger worker needs an event id of its own,
// drawn with zemGetNextEventId: the id keys the event's claim on the budget.
ZEM_EXPORT void zemScheduleTriggerWorker(ZemCompositionState *state, dispatch_queue_t queue, void *context,
                                         dispatch_function_t function, int32_t minThreadsNeeded,
                                         int32_t maxThreadsNeeded, uint64_t eventId, int32_t chainCount);
// scheduleChainWorker; takes over upstreamChainIndices (a malloc block).
ZEM_EXPORT void zemScheduleChainWorker(ZemCompositionState *state, dispatch_queue_t queue, void *context,
                                       dispatch_function_t function, int32_t minThreadsNeeded, int32_t maxThreadsNeeded,
                                       uint64_t eventId, uint64_t chainIndex, uint64_t *upstreamChainIndices,
                                       int32_t upstreamChainIndicesCount);
// grantThreadsToChain.
ZEM_EXPORT void zemGrantThreadsToChain(ZemCompositionState *state, int32_t minThreadsNeeded, int32_t maxThreadsNeeded,
                                       uint64_t eventId, uint64_t chainIndex);
// grantThreadsToSubcomposition.
ZEM_EXPORT void zemGrantThreadsToSubcomposition(ZemCompositionState *state, uint64_t eventId, uint64_t chainIndex,
                                                const char *subcompositionIdentifier);
// returnThreadsForTriggerWorker.
ZEM_EXPORT void zemReturnThreadsForTriggerWorker(ZemCompositionState *state, uint64_t eventId);
// returnThreadsForChainWorker.
ZEM_EXPORT void zemReturnThreadsForChainWorker(ZemCompositionState *state, uint64_t eventId, uint64_t chainIndex);
