// The sending side of the two-process surface tests. Run as
//   surface_writer WIDTH HEIGHT
// it draws the quadrant pattern into a pooled surface, hands it over and prints
// the surface's identifier on a line. Then it reads one line: "signalled" (the
// receiver has signalled) makes it ask the pool for a surface of the same size
// again and print "reused" or "not reused"; "exit" makes it leave at once.
// Either way it exits normally, so its pool unlinks its names.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/gl/ZemIoSurfacePool.h"
#include "tests/support/GlTestSupport.h"

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const uint16_t width = uint16_t(atoi(argv[1])), height = uint16_t(atoi(argv[2]));
  TestGlContext context;
  GLuint texture = 0;
  IOSurfaceRef surface = ZemIoSurfacePool_use(context.get(), width, height, &texture);
  if (!surface) return 3;
  fillQuadrants(GL_TEXTURE_RECTANGLE_ARB, texture, width, height);
  const IOSurfaceID identifier = ZemIoSurfacePool_getId(surface);
  ZemIoSurfacePool_disuse(surface);
  printf("%u\n", identifier);
  fflush(stdout);

  char line[64] = "";
  if (!fgets(line, sizeof line, stdin)) return 4;
  if (strcmp(line, "signalled\n") == 0) {
    IOSurfaceRef again = ZemIoSurfacePool_use(context.get(), width, height, &texture);
    printf("%s\n", again && IOSurfaceGetID(again) == identifier ? "reused" : "not reused");
    fflush(stdout);
  }
  return 0;
}
