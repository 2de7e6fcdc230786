#include "tests/support/GlCallCounts.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/gl/ZemGl.h"

GlCallCounts &glCallCounts() {
  static GlCallCounts counts;
  return counts;
}

namespace {

// The GL library's own entry point, found past this program's wrapper.
template <typename Function>
Function next(const char *name) {
  void *found = dlsym(RTLD_NEXT, name);
  if (!found) {
    fprintf(stderr, "no GL entry point %s\n", name);
    abort();
  }
  return reinterpret_cast<Function>(found);
}

}  // namespace

// Defined in the program, these take the place of the GL library's for every
// caller linked into it.
extern "C" {

void glCompileShader(GLuint shader) {
  static const auto real = next<void (*)(GLuint)>("glCompileShader");
  ++glCallCounts().compileShader;
  real(shader);
}

void glLinkProgram(GLuint program) {
  static const auto real = next<void (*)(GLuint)>("glLinkProgram");
  ++glCallCounts().linkProgram;
  real(program);
}

void glUseProgram(GLuint program) {
  static const auto real = next<void (*)(GLuint)>("glUseProgram");
  ++glCallCounts().useProgram;
  real(program);
}

}  // extern "C"
