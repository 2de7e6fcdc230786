#pragma once

// Shaders of a test's own fragment stage, and images read back, for the tests
// of the renderer and of what draws through it.

#include <vector>

#include "platform/gl/ZemGlContext.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/QuadDrawing.h"
#include "tests/support/ShaderTestSupport.h"
#include "type/ZemImageBuffer.h"

// A shader whose triangle program is the default vertex stage and fragment.
inline HeldShader fragmentShader(const char *fragment) {
  ZemShader shader = ZemShader_make("test");
  ZemShader_addSource(shader, ZemMesh_IndividualTriangles, nullptr, nullptr, fragment);
  return holdShader(shader);
}

// Writes the texture coordinate as colour: red across, green up.
constexpr const char *kCoordinateFragment =
    "#version 120\nvarying vec4 fragmentTextureCoordinate;\n"
    "void main() { gl_FragColor = vec4(fragmentTextureCoordinate.xy, 0.0, 1.0); }\n";

// Level 0 of a texture as floats, rows from row 0.
inline std::vector<Rgba> floatPixels(GLenum target, GLuint texture, uint64_t width, uint64_t height) {
  std::vector<Rgba> pixels(width * height);
  ZemGlContext_perform([&](CGLContextObj) {
    glBindTexture(target, texture);
    glGetTexImage(target, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glBindTexture(target, 0);
  });
  return pixels;
}

inline std::vector<Rgba> floatPixels(ZemImage image) {
  return floatPixels(GLenum(image->glTextureTarget), image->glTextureName, image->pixelsWide, image->pixelsHigh);
}

// The image's pixels as 8-bit BGRA, rows from row 0; empty when they cannot be read.
inline std::vector<Bgra> bgraPixels(ZemImage image) {
  const auto *bytes = reinterpret_cast<const Bgra *>(ZemImage_getBuffer(image, GL_BGRA));
  if (!bytes) return {};
  return std::vector<Bgra>(bytes, bytes + image->pixelsWide * image->pixelsHigh);
}

// An image of the four quadrant colours of GlTestSupport.h.
inline HeldImage quadrantImage(uint16_t width, uint16_t height) {
  HeldImage image = bgraImage(width, height, nullptr);
  ZemGlContext_perform([&](CGLContextObj) { fillQuadrants(GL_TEXTURE_2D, image->glTextureName, width, height); });
  return image;
}
