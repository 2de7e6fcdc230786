// quabex-frame: one PNG frame through the composition executable, as the
// plug-in sends it, and the output written as PNG. Made the golden image of
// the frame tests (data/make-golden.sh).
//
// The frame goes through twice and the second output is written: llvmpipe
// draws a program's first draw on its general path and later draws of plain
// copies on a faster one that rounds a little differently (a resize's output
// then differs by a few levels), and a running effect is past its first frame.
//
// usage: quabex-frame INPUT.png OUTPUT.png [BlurRadius [BlurQuality [ImageScale]]]

#include <stdio.h>
#include <stdlib.h>

#include <exception>

#include "tests/support/QuabexFrames.h"

int main(int argc, char **argv) {
  if (argc < 3 || argc > 6) {
    fprintf(stderr, "usage: %s INPUT.png OUTPUT.png [BlurRadius [BlurQuality [ImageScale]]]\n", argv[0]);
    return 2;
  }
  QuabexFrameSettings settings;
  double *const values[] = {&settings.blurRadius, &settings.blurQuality, &settings.imageScale};
  for (int i = 3; i < argc; ++i) *values[i - 3] = strtod(argv[i], nullptr);
  try {
    ZemImage frame = QuabexFrames_readPng(argv[1]);
    ZemImage output = nullptr;
    {
      QuabexFrames frames(ZEM_COMPOSITION_PROGRAM);
      ZemImage_release(frames.process(frame, settings));
      output = frames.process(frame, settings);
    }
    const ZemHostImage pixels = QuabexFrames_getPixels(output);
    ZemImage_release(output);
    ZemImage_release(frame);
    if (pixels.pixels.empty()) {
      fprintf(stderr, "%s: the composition gave no image\n", argv[0]);
      return 1;
    }
    ZemHostPng_write(argv[2], pixels);
  } catch (const std::exception &error) {
    fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
