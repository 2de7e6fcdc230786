#pragma once

// The hosts' GL contexts that instances' frames run on. What the plug-in
// keeps on a host's context between calls (the shared surfaces that frames
// are copied into, with their textures: platform/gl/ZemIoSurfacePool.h) is
// let go once no instance's frames run on it any more, that is when the last
// instance that drew on it is deinstantiated: deleted on it when it is current
// then (hosts deinstantiate on the context they drew on), else forgotten
// without GL calls. So a host may destroy a context once the instances that
// drew on it are deinstantiated, and a new context, even one that gets the
// old one's handle, starts with nothing of the old one; two contexts in use at
// once, shared or not, never get each other's objects (the surface pool keeps
// each context's apart).
//
// Thread-safe. contexts is an instance's own list, guarded by its lock.

#include <vector>

#include "platform/gl/ZemCgl.h"

// A frame of the instance runs on context, current on the calling thread.
void ZemMacFFGLHostContexts_use(std::vector<CGLContextObj> &contexts, CGLContextObj context);

// The instance is done: the contexts that no other instance drew on are let
// go (ZemCglContext_letGo), and contexts is emptied.
void ZemMacFFGLHostContexts_release(std::vector<CGLContextObj> &contexts);
