#pragma once

// One frame of an instance (code 17), on the host's GL context, current on
// the calling thread: each input texture goes in a pooled shared surface,
// sent with every other kept value and the time to the instance's
// composition, and an event is fired on "time"; the textures are copied into
// their surfaces while the requests travel (the composition waits for the
// pixels if it gets there first). Once the composition reports its output,
// "outputImage" is drawn onto the host's framebuffer.
//
// Images are sent once: the surface of a frame's input is handed over before
// its identifier is sent, so a later frame never sends it again.
// The host's GL state (framebuffer bindings, viewport, program, active
// texture unit, unit 0's bindings and enables, clear colour, current colour)
// is as the host left it when the call returns.

#include <string>
#include <vector>

#include "host/ZemFfgl.h"
#include "plugin/ZemMacFFGLInstance.h"

// imagePorts: input texture i goes to the port named by entry i; textures
// beyond them are not read. flipVertical: the host's textures are stored top
// row first, so inputs and output are mirrored vertically.
//
// False when the frame was not processed: no GL context is current, or the
// composition failed (it ended, did not answer in time, or lacks the port
// "time" or "outputImage"). The first failure is logged, the composition
// process is ended, and every later frame fails at once; the host's
// framebuffer is then left as it was. Every wait is bounded by the runner.
bool ZemMacFFGLInstance_processOpenGl(ZemMacFFGLInstance *instance, const ZemFfglProcessOpenGl &frame,
                                      const std::vector<std::string> &imagePorts, bool flipVertical);
