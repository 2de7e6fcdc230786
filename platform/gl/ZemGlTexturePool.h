#pragma once

// The texture pool of the GL pool library: GL_TEXTURE_2D textures kept by
// (internal format, width, height) and handed out again, and the count of users
// of every texture that images wrap.
//
// Textures are counted and given back by name alone, without a context, so
// the pool serves one share group: that of the first context it hands a
// texture to (in this system the shared context, which lives as long as the
// process, and contexts made to share with it). A context of another group
// gets no texture. All functions are thread-safe. Those that take a context
// need it current on the calling thread; the others make no GL call and can
// be called anywhere, without a context.

#include <stdint.h>

#include "platform/gl/ZemCgl.h"

// Called when the last user of a client's texture releases it, with a pointer
// to a ZemGlTextureFreeRecord (valid during the call); its first 32-bit word is
// the texture name.
typedef void (*ZemGlTextureFreeCallback)(void *record);
struct ZemGlTextureFreeRecord {
  GLuint texture;
  void *context;  // the context given with the callback
};

// The longest side a texture may have on context: min(65535, GL_MAX_TEXTURE_SIZE).
// Sides reach the pools as 16-bit values; check against this before narrowing.
unsigned int ZemGlTexturePool_getMaximumSide(CGLContextObj context);

// A GL_TEXTURE_2D texture with storage of internalFormat and width x height
// (content undefined), taken from the pool or made with pixel format format,
// with GL_LINEAR filters and clamp-to-edge wraps whatever its previous user set.
// No user is counted yet (see ZemGlTexture_retain). Returns 0, logged, for a
// side of 0 or above the maximum, a context that is not current or not of the
// pool's share group, or storage that the GL refuses. Deletes the textures the
// pool no longer keeps.
GLuint ZemGlTexturePool_use(CGLContextObj context, GLuint internalFormat, uint16_t width, uint16_t height,
                            GLuint format);

// One user more of texture. freeCallback (may be null) and its context are
// those of the count's first user; they are kept until the count is back at zero.
void ZemGlTexture_retain(GLuint texture, ZemGlTextureFreeCallback freeCallback, void *freeCallbackContext);

// One user less. At zero, a texture counted with a free callback is handed to
// it (on the calling thread); any other GL_TEXTURE_2D texture goes back to the
// pool for (internalFormat, width, height), and a texture of another target is
// deleted at the pool's next use. A texture without users is logged and left alone.
void ZemGlTexture_release(GLuint internalFormat, uint16_t width, uint16_t height, GLuint texture, GLuint target);

// Channels of a pixel format or an internal format: 4 for the RGBA and BGRA
// kinds, 3 for RGB and BGR, 2 for luminance with alpha and RG, 1 for
// luminance, red, alpha and depth; 0 for a value that is none of these.
uint8_t ZemGlTexture_getChannelCount(GLuint format);

// The pixel type of 8-bit-per-channel data of a pixel format: unsigned bytes,
// the same layout for every format on this platform.
GLuint ZemGlTexture_getType(GLuint format);
