#pragma once

// Counts of some GL calls made by the whole test program, through wrappers of
// the GL entry points (GlCallCounts.cc, linked into the test) that count and
// pass each call on to the GL. For tests of what is called how often.

#include <atomic>

struct GlCallCounts {
  std::atomic<long> compileShader{0};
  std::atomic<long> linkProgram{0};
  std::atomic<long> useProgram{0};
};

GlCallCounts &glCallCounts();
