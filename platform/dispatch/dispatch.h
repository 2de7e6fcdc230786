#pragma once

// Queues, semaphores, groups, timers and once-guards: the subset of the
// dispatch library that the system uses, with its names and meaning.
//
// - Serial queues run their blocks one at a time, in the order they were
//   submitted. A serial queue runs on its target queue (a global queue by
//   default, or another serial queue: a timer source's handlers run "on" the
//   queue it was made for).
// - Global queues are concurrent and elastic: a thread is started whenever
//   work waits and none of the queue's threads is idle (at most 512 threads a
//   queue; idle threads end after a few seconds), so blocks that wait for a
//   long time never starve the others.
// - The main queue is serial and is drained only by the event loop of the app
//   library (dispatch_main_queue_* below), on the thread that runs the loop.
// - dispatch_sync runs the block on the caller's thread once the queue is free
//   and everything submitted before it has run; thread-local state stays the
//   caller's. A sync onto a queue that the calling thread is already running
//   on (or that runs on such a queue) would deadlock: it aborts with a message
//   instead. An exception thrown by a sync block leaves the queue free and
//   reaches the caller. A sync onto a global queue runs the block at once; a
//   sync onto the main queue is the exception to "the caller's thread": the
//   block runs on the event loop's thread, which the caller waits for.
// - An exception escaping an asynchronous block, a handler or a notify block
//   is a programming error: it is logged and the process aborts.
// - Objects are reference counted: made with a count of 1, dispatch_retain and
//   dispatch_release change it. A queue, source or group is kept alive while
//   blocks submitted to or through it wait or run.
// - Times are nanoseconds on a monotonic clock (64-bit arithmetic);
//   dispatch_walltime counts on the same clock.
// - Nothing is torn down during static destruction: threads and the timer
//   service live until the process exits.
// Every function is safe to call from any thread.

#include <stdint.h>

#include <functional>

typedef std::function<void()> dispatch_block_t;
typedef void (*dispatch_function_t)(void *context);

typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull
#define USEC_PER_SEC 1000000ull
#define NSEC_PER_USEC 1000ull

typedef struct dispatch_queue_s *dispatch_queue_t;
typedef struct dispatch_queue_attr_s *dispatch_queue_attr_t;
typedef struct dispatch_semaphore_s *dispatch_semaphore_t;
typedef struct dispatch_group_s *dispatch_group_t;
typedef struct dispatch_source_s *dispatch_source_t;
typedef const struct dispatch_source_type_s *dispatch_source_type_t;

// ---- time

// when (DISPATCH_TIME_NOW for now) plus delta nanoseconds; saturates at
// DISPATCH_TIME_FOREVER, and FOREVER stays FOREVER.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
// when (a wall-clock time; null for now) plus delta nanoseconds, as a time on
// the monotonic clock: a wall-clock time is moved onto it as the two clocks
// stand at the call.
dispatch_time_t dispatch_walltime(const struct timespec *when, int64_t delta);

// ---- queues

#define DISPATCH_QUEUE_SERIAL ((dispatch_queue_attr_t) nullptr)
// Attribute of serial queues for interactive work. A scheduling hint only.
dispatch_queue_attr_t dispatch_queue_attr_interactive(void);

#define DISPATCH_QUEUE_PRIORITY_HIGH 2
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0
#define DISPATCH_QUEUE_PRIORITY_LOW (-2)
#define DISPATCH_QUEUE_PRIORITY_BACKGROUND INT16_MIN

// A new serial queue (count 1); label may be null. Its target is the default
// global queue (the high one for interactive queues).
dispatch_queue_t dispatch_queue_create(const char *label, dispatch_queue_attr_t attr);
// The concurrent global queue of that priority (LOW and BACKGROUND share the
// default one); flags must be 0 (null otherwise). Never freed; retain and
// release do nothing.
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);
dispatch_queue_t dispatch_get_main_queue(void);
// The label given at creation ("" for none); valid while the queue lives.
const char *dispatch_queue_get_label(dispatch_queue_t queue);
// Makes target (null: the default global queue) the queue that a serial queue
// runs on. Before first use only; global and main queues keep their place, and
// a target that runs on queue is refused (logged).
void dispatch_set_target_queue(dispatch_queue_t queue, dispatch_queue_t target);

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_async_f(dispatch_queue_t queue, void *context, dispatch_function_t function);
void dispatch_sync(dispatch_queue_t queue, const dispatch_block_t &block);
void dispatch_sync_f(dispatch_queue_t queue, void *context, dispatch_function_t function);
// Submits the block asynchronously at (not before) when; at once when that has
// passed. A block due at DISPATCH_TIME_FOREVER is dropped.
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);
void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void *context,
                      dispatch_function_t function);
// Submits function(context) to a global queue to run on the calling thread
// itself, right after the block that it runs now returns, when the caller is
// a block of that queue (not of a serial queue that runs on it, nor within a
// sync) and has no such submission pending yet; false (nothing submitted)
// otherwise. For work that a block starts as its last step: it then needs no
// other thread, whose wake-up would delay it.
bool zem_dispatch_async_next_f(dispatch_queue_t queue, void *context, dispatch_function_t function);
// Wakes one of a global queue's sleeping idle threads when none of them spins,
// so that a block submitted within a few hundred microseconds finds a thread
// awake; nothing for other queues.
void zem_dispatch_wake_idle_thread(dispatch_queue_t queue);

// ---- semaphores

// A counting semaphore with the given initial value (>= 0; null otherwise).
dispatch_semaphore_t dispatch_semaphore_create(long value);
// Takes one count, waiting until timeout for it. 0 on success, non-zero on time-out.
long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout);
// Gives one count back, waking one waiter. Non-zero when a waiter was woken.
long dispatch_semaphore_signal(dispatch_semaphore_t semaphore);
// This layer's own: dispatch_semaphore_wait, but spinning for up to
// spinNanoseconds (instead of the usual few microseconds) before the waiter
// sleeps. For a waiter whose signals come in quick runs, to which waking from
// sleep would add tens of microseconds each time.
long zem_dispatch_semaphore_wait_spinning(dispatch_semaphore_t semaphore, dispatch_time_t timeout,
                                          uint64_t spinNanoseconds);

// ---- groups

dispatch_group_t dispatch_group_create(void);
void dispatch_group_enter(dispatch_group_t group);
// Must balance an enter; the process aborts on a leave without one.
void dispatch_group_leave(dispatch_group_t group);
// Waits until the group is empty. 0 when it is, non-zero on time-out.
long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout);
// Submits block to queue once the group is empty (at once when it is now).
void dispatch_group_notify(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block);
// Submits block to queue as a member of the group.
void dispatch_group_async(dispatch_group_t group, dispatch_queue_t queue, dispatch_block_t block);

// ---- timer sources

extern const struct dispatch_source_type_s dispatch_source_type_timer;
#define DISPATCH_SOURCE_TYPE_TIMER (&dispatch_source_type_timer)
// Fire on time rather than within the leeway. Timers here always fire on
// time; the flag is accepted for the callers that name it.
#define DISPATCH_TIMER_STRICT 0x1ul

// A new timer source (count 1) whose handlers run on queue (null: the default
// global queue); null for any type but DISPATCH_SOURCE_TYPE_TIMER. It starts
// suspended and unarmed: set_timer arms it, dispatch_resume starts it. While
// armed (until it is cancelled, or a one-shot timer has fired) the source
// stays alive, whoever releases it.
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle, unsigned long mask,
                                         dispatch_queue_t queue);
// First firing at start (DISPATCH_TIME_NOW: now; DISPATCH_TIME_FOREVER: never),
// then every interval nanoseconds (DISPATCH_TIME_FOREVER for a one-shot timer;
// 0 counts as 1). Firings missed while the handler waits or runs are coalesced
// into one. May be called again, from any queue, to re-arm it; firings not yet
// delivered are kept. Nothing after cancellation.
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval,
                               uint64_t leeway);
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_set_event_handler_f(dispatch_source_t source, dispatch_function_t handler);
// Runs once on the source's queue after cancellation, after any event handler
// in progress; no event handler runs after it. It runs also when the source
// was never resumed. The handlers are let go once it has run.
void dispatch_source_set_cancel_handler(dispatch_source_t source, dispatch_block_t handler);
void dispatch_source_set_cancel_handler_f(dispatch_source_t source, dispatch_function_t handler);
// The context passed to the _f handlers.
void dispatch_set_context(dispatch_source_t source, void *context);
// Firings coalesced into the handler now running (1 or more).
uintptr_t dispatch_source_get_data(dispatch_source_t source);
void dispatch_resume(dispatch_source_t source);
void dispatch_source_cancel(dispatch_source_t source);
long dispatch_source_testcancel(dispatch_source_t source);

// ---- reference counting

void dispatch_retain(dispatch_queue_t object);
void dispatch_release(dispatch_queue_t object);
void dispatch_retain(dispatch_semaphore_t object);
void dispatch_release(dispatch_semaphore_t object);
void dispatch_retain(dispatch_group_t object);
void dispatch_release(dispatch_group_t object);
void dispatch_retain(dispatch_source_t object);
void dispatch_release(dispatch_source_t object);

// ---- once

// Zero-initialised guard of dispatch_once.
typedef long dispatch_once_t;
// Runs block exactly once per guard, even under concurrent first calls; the
// others wait until it has run. A block that throws has not fired: the
// exception reaches its caller, and the next call runs the block again.
void dispatch_once(dispatch_once_t *guard, const dispatch_block_t &block);
void dispatch_once_f(dispatch_once_t *guard, void *context, dispatch_function_t function);
// True once the guard's block has run to its end.
bool dispatch_once_has_fired(const dispatch_once_t *guard);

// ---- main queue, for the app library's event loop only

// Called (from any thread, with no lock held) each time a block is submitted
// to the main queue. The event loop sets it once, before it first waits.
void dispatch_main_queue_set_wakeup(void (*wakeup)(void));
// Runs the oldest pending block of the main queue on the calling thread, and
// returns true; false when none is pending. May be called from inside a
// main-queue block (the loop then runs nested).
bool dispatch_main_queue_run_one(void);
