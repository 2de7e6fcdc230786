#pragma once

// The image renderer: runs a shader once over a quad that covers the whole
// output and keeps what it drew, as a new image (ZemImageRenderer_render,
// what every filter and image node uses), or in a new rectangle texture, a
// shared surface or a texture of the caller's (ZemImageRenderer_draw_internal).
//
// Texture coordinate (0, 0) lands on the output's row 0, column 0 (the
// bottom-left corner), (1, 1) on the top-right. The shader's triangle program
// gets identity "projectionMatrix", "cameraMatrixInverse" and
// "modelviewMatrix", "useFisheyeProjection" 0, and where it declares them
// "aspectRatio" (width / height) and "viewportSize" (width, height). The
// output is cleared to transparent black first.
//
// One framebuffer, one vertex array and one 128-byte quad buffer serve every
// draw of the process: made on the shared context at the first draw, deleted
// when the composition stops (the next draw, if any, makes them again).
// Output textures come from the texture pool, so a stream of renders of one
// size allocates no GL storage. Draws end with a flush, never a finish.
//
// Every draw runs in a perform block on the shared context and may be called
// from any thread, also from inside a perform block. It leaves the viewport
// set to the output's size and no framebuffer, vertex array or array buffer
// bound. The shader's lock is held from its activation to its deactivation.

#include <stdint.h>

#include "type/ZemImage.h"
#include "type/ZemShader.h"

// Carries no state: every renderer is null, and draws ignore it.
typedef void *ZemImageRenderer;
ZemImageRenderer ZemImageRenderer_make(void);

// ZemImageRenderer_render of the same.
ZemImage ZemImageRenderer_draw(ZemImageRenderer renderer, ZemShader shader, uint32_t pixelsWide, uint32_t pixelsHigh,
                               ZemImageColorDepth colorDepth);

// A new image (not retained) on a pool GL_TEXTURE_2D texture of
// pixelsWide x pixelsHigh with internal format GL_RGBA, GL_RGBA16F_ARB or
// GL_RGBA32F_ARB by colorDepth, holding what shader drew; scale factor 1.
// Null when a side is 0 (without any GL work) and when the draw fails.
ZemImage ZemImageRenderer_render(ZemShader shader, uint32_t pixelsWide, uint32_t pixelsHigh,
                                 ZemImageColorDepth colorDepth);

// Draws shader into, by the first that applies:
// - outputToIOSurface: a shared surface of the surface pool (8-bit BGRA),
//   which is then handed over: returns its identifier, to be sent to the
//   receiver, which signals the pool once it has read the surface;
// - outputToSpecificTexture (nonzero): that texture of the caller's (a
//   rectangle texture when outputToGlTextureRectangle, else a 2D one), with
//   storage of the output's size; returns it;
// - outputToGlTextureRectangle: a new GL_TEXTURE_RECTANGLE_ARB texture of the
//   colorDepth's internal format, owned by the caller (who deletes it);
//   returns it;
// - otherwise a pool GL_TEXTURE_2D texture, with no user counted yet (wrap it
//   with ZemImage_make); returns it.
// Returns 0 on failure: a side of 0 or above the GL's limit, no texture or
// surface to be had, a shader whose program cannot be built or activated
// (logged), a surface whose pixels could not be handed over (logged by the
// pool). What was taken for the draw is then given back: a surface goes back
// to its pool unsent, a new texture is deleted, a pool texture returns to
// the pool; the caller's texture stays the caller's.
uint32_t ZemImageRenderer_draw_internal(ZemShader shader, uint32_t pixelsWide, uint32_t pixelsHigh,
                                        ZemImageColorDepth colorDepth, bool outputToIOSurface,
                                        bool outputToGlTextureRectangle, uint32_t outputToSpecificTexture);
