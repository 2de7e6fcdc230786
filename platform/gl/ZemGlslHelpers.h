#pragma once

// The GLSL helpers that shader sources pull in with include(Name) lines: the
// files of platform/gl/glsl/, embedded by the build (cmake/ZemEmbedGlsl.cmake)
// under their file names without the extension. Constant data.

#include <stddef.h>

struct ZemGlslHelper {
  const char *name;  // "ZemGlslAlpha"
  const char *text;  // the file's GLSL, without a #version line
};

extern const ZemGlslHelper ZemGlslHelpers[];
extern const size_t ZemGlslHelperCount;
