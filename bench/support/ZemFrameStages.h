#pragma once

// How the time of one frame of the effect divides among its stages, from the
// composition's event telemetry: each node's start and end taken as their
// messages arrive. For the frame benchmarks.
//
// The stages:
// - host: the host's own work around the plug-in (upload, read-back), where
//   the frames go through a host;
// - handOverIn: the frame copied into a surface, the inputs set (the
//   composition reads the surface into a texture), the event fired, up to the
//   first node's start;
// - blurs, adjustments, blends, resizes, otherNodes: the event's time while
//   nodes of that kind run, shared evenly among the nodes running at once;
// - waiting: the event's time while no node runs (claims, chains waiting for
//   admission, telemetry);
// - handOverOut: from the last node's end, the output reported, drawn into a
//   surface, fetched and read back (or drawn for the host).
// Run the composition with ZEM_GL_FINISH_RENDERS (platform/gl/ZemGl.h), so
// that each render's time falls to its node, not to the first reader of its
// output.

#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runner/ZemRunnerMessage.h"

enum ZemFrameStage {
  ZemFrameStage_host,
  ZemFrameStage_handOverIn,
  ZemFrameStage_blurs,
  ZemFrameStage_adjustments,
  ZemFrameStage_blends,
  ZemFrameStage_resizes,
  ZemFrameStage_otherNodes,
  ZemFrameStage_waiting,
  ZemFrameStage_handOverOut,
  ZemFrameStage_count
};

// The stage's name, as the benchmarks' counters print it ("handOverIn", ...).
const char *ZemFrameStage_name(ZemFrameStage stage);

// Seconds spent in each stage.
using ZemFrameStageSeconds = std::array<double, ZemFrameStage_count>;

// When each node of the composition started and finished, as heard: give it
// every telemetry message (from any one thread).
class ZemNodeTimes {
 public:
  using Clock = std::chrono::steady_clock;
  struct Span {
    ZemFrameStage stage;
    Clock::time_point start, end;
  };

  void take(const ZemRunnerMessage &message);

  // The spans heard since the last call.
  std::vector<Span> takeSpans();
  // Waits, at most limit, until a node whose identifier begins with prefix
  // has finished since the last takeSpans; false when none did in time.
  bool waitForNode(const std::string &prefix, std::chrono::milliseconds limit);

 private:
  std::mutex lock;
  std::map<std::string, Clock::time_point> started;  // guarded by lock
  std::vector<Span> spans;                           // guarded by lock
  std::vector<std::string> finished;                 // guarded by lock; since the last takeSpans
  std::condition_variable changed;                   // a node finished
};

// Adds one event's time to seconds: from `from` to the first span's start to
// handOverIn, from the last span's end to `to` to handOverOut, and the time
// between them to the stages of the spans running at each moment, evenly,
// and to waiting where none runs. Without spans, all of it is waiting.
void ZemFrameStages_apportion(const std::vector<ZemNodeTimes::Span> &spans, ZemNodeTimes::Clock::time_point from,
                              ZemNodeTimes::Clock::time_point to, ZemFrameStageSeconds &seconds);
