#pragma once

// The effect as an ffmpeg filter graph, for the frames benchmark: ffmpeg from
// the PATH (Debian's package, which scripts/setup.sh installs) runs it over
// raw RGBA frames handed in through one pipe and taken out through another,
// as our host hands frames to the plug-in and reads them back.

#include <string>

#include "host/ZemHostPng.h"

// The graph: the frame in ffmpeg's 4:4:4 YUV with alpha (every pixel's colour
// and alpha kept, as our frames carry them), three directional blurs of radius
// 5 at 40°, 300° and 160°, each through eq, blended two by two in normal mode
// at half opacity, and the frame itself laid over them in screen mode at half
// opacity; back to RGBA.
extern const char *const ZemFfmpegPeer_filterGraph;

struct ZemFfmpegPeerRun {
  double framesPerSecond = 0;  // from the first filtered frame out to the last
  std::string error;           // what went wrong; empty when the run went through
};

// Runs ffmpeg over count (at least 2) copies of frame (rows from the bottom,
// as ZemHostImage keeps them; ffmpeg is given them top row first, as the
// image reads). Bounded: an ffmpeg that takes longer than a minute a frame is
// killed and reported.
ZemFfmpegPeerRun ZemFfmpegPeer_run(const ZemHostImage &frame, int count);
