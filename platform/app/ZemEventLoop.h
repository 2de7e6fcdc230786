#pragma once

// The event loop of the composition executable: the thread that calls it (the
// main thread) serves the main dispatch queue and the signals that ask the
// composition to stop.

#include "platform/ZemExport.h"
#include "platform/dispatch/dispatch.h"

enum {
  ZemEventLoopWait = 0,    // handle one event, waiting for it if none is pending
  ZemEventLoopNoWait = 1,  // handle what is pending, never wait
};

// ZemEventLoopWait: handles one event (a main-queue block, or a stop signal
// caught by the handlers below) and returns; waits until there is one, or
// until ZemEventLoop_break is called. A break that came while nobody waited is
// remembered: the next wait returns at once (the event loop's callers check
// their own condition after each return).
// ZemEventLoopNoWait: runs the main-queue blocks and signals pending now, then
// returns without waiting; it may be called inside a main-queue block or inside
// a synchronous call onto the main queue. It leaves a remembered break alone.
// Other modes log and return. Call it from one thread at a time (and from
// main-queue blocks that thread runs).
ZEM_EXPORT void ZemEventLoop_processEvent(int mode);

// Makes a waiting ZemEventLoopWait call return, or the next one if none waits.
// Safe from any thread.
ZEM_EXPORT void ZemEventLoop_break(void);

// SIGINT and SIGTERM ask the running composition to stop itself: the handler
// only records the signal, and the event loop makes the request. SIGPIPE is
// ignored (a peer that went away is seen as a failed write). Interrupted system
// calls restart. Called once by main, before its loop; a second call does no
// harm.
ZEM_EXPORT void ZemEventLoop_installSignalHandlers(void);

// Nothing here throttles background processes: does nothing.
ZEM_EXPORT void ZemEventLoop_disableAppNap(void);

// The attribute for serial queues of interactive work (trigger queues).
ZEM_EXPORT dispatch_queue_attr_t ZemEventLoop_getDispatchInteractiveAttribute(void);

// Whether the process may be force-quit now as far as the app library knows:
// it never forbids it (the runtime keeps its own termination guard).
ZEM_EXPORT bool ZemEventLoop_mayBeTerminated(void);
