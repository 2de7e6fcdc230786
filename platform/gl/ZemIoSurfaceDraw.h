#pragma once

// Drawing a surface onto a framebuffer straight from its shared memory: the
// GL reads the pixels where the surface lies (GL_AMD_pinned_memory, a buffer
// texture over the mapping) rather than from a copy of them in a texture,
// which on a software GL costs about half as much as the draw itself.

#include "platform/gl/ZemIoSurface.h"

// Draws each pixel of surface onto one pixel of the viewport of the draw
// framebuffer bound on context, current: a viewport of the surface's size,
// row 0 at its bottom, or at its top when flipped. The draw is a quad over
// the whole viewport, as a fixed-function one drawn with identity matrices
// would be (clip planes, culling and polygon mode apply to it alike); its
// fragments are the surface's colours, and go through the framebuffer's
// per-fragment state (blending and the like). Returns once the GL has read
// the surface, so that it may be signalled; the binding of unit 0's buffer
// texture, the active unit and the current program are left as they were.
// False, with nothing drawn, when the GL has no pinned memory, buffer
// textures or GLSL 1.50 compatibility, or refuses the surface's memory.
bool ZemIoSurface_drawFromMemory(CGLContextObj context, IOSurfaceRef surface, bool flipped);
