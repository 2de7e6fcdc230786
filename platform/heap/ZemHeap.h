#pragma once

// The heap registry: reference counting by pointer for the system's values
// (texts, lists, images, shaders, filter objects, instance data, states).
//
// A value is registered with the function that destroys it, then retained by
// each owner; the release that brings the count back to zero removes the entry
// and calls the destroy function, outside the registry's lock (destroy
// functions release nested values). Singletons are never destroyed.
// Every function is safe to call from any thread at any time; null is ignored.

#include <stddef.h>

#include "platform/ZemExport.h"

typedef void (*ZemHeapDestroyFunction)(void *);

// Registers pointer with an owner count of 0. The last four arguments serve
// diagnostics only (they may be null / 0). Returns 0, or -1 when the pointer
// is null or registered already (the earlier entry is kept).
ZEM_EXPORT int ZemRegisterF(const void *pointer, ZemHeapDestroyFunction destroy,
                            const char *file, unsigned int line, const char *function,
                            const char *expression);

// Registers pointer as a value that no release ever destroys.
ZEM_EXPORT int ZemRegisterSingletonF(const void *pointer, const char *file, unsigned int line,
                                     const char *function, const char *expression);

// One owner more. Returns the new count, or -1 (logged) for an unregistered pointer.
ZEM_EXPORT int ZemRetain(const void *pointer);

// One owner less; destroys the value at zero. Returns the new count, or -1
// (logged, nothing else happens) for an unregistered or already-zero pointer.
ZEM_EXPORT int ZemRelease(const void *pointer);

// True when pointer is registered, not yet destroyed, with the destroy
// function destroy: a value of the kind that destroy frees. For reading an
// address from outside (a JSON pointer form) only where it names a live value.
ZEM_EXPORT bool ZemHeap_isRegisteredWith(const void *pointer, ZemHeapDestroyFunction destroy);

// True when the byte at pointer can be read without a fault. Never dereferences it.
ZEM_EXPORT bool ZemHeap_isPointerReadable(const void *pointer);

// Writes a summary of the registry (live values, where each was registered) to the log.
ZEM_EXPORT void ZemHeap_report(void);

// Number of registered values that are not singletons and not yet destroyed.
ZEM_EXPORT size_t ZemHeap_getLiveCount(void);

// Registers with the caller's file name, line, function and expression text.
#define ZemRegister(pointer, destroy) \
  ZemRegisterF((pointer), (destroy), __FILE_NAME__, __LINE__, __func__, #pointer)
#define ZemRegisterSingleton(pointer) \
  ZemRegisterSingletonF((pointer), __FILE_NAME__, __LINE__, __func__, #pointer)
