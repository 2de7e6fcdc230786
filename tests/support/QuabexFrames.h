#pragma once

// Frames through the composition executable, sent as the plug-in sends them:
// the frame copied into a shared surface, the published inputs set, an event
// fired on "time", the output image fetched from the surface it comes back
// in. For the frame tests, the frame tool and the frame benchmark; each step
// is a call of its own, so that the benchmark can time them apart.
//
// Errors (no program, a composition that does not answer) are the runner's
// std::runtime_errors.

#include <json-c/json.h>

#include <memory>
#include <string>

#include "host/ZemHostPng.h"
#include "platform/runner/ZemRunner.h"
#include "type/ZemImage.h"

// The published inputs besides the image and the time; the composition's
// defaults.
struct QuabexFrameSettings {
  double blurRadius = 5;
  double blurQuality = 0.5;
  double imageScale = 1;
};

class QuabexFrames {
 public:
  // Starts the composition executable at program; observer (if any) hears
  // its telemetry.
  explicit QuabexFrames(const std::string &program, ZemRunnerTelemetry::Observer observer = {});
  // Stops the composition.
  ~QuabexFrames();
  QuabexFrames(const QuabexFrames &) = delete;
  QuabexFrames &operator=(const QuabexFrames &) = delete;

  // The steps of one frame, in order.
  // 1. The frame copied into a shared surface: its interprocess JSON, for setInputs.
  static json_object *handOver(ZemImage frame);
  // 2. The image (released here) and the settings, with a time 1/30 s after
  //    the previous frame's.
  void setInputs(json_object *image, const QuabexFrameSettings &settings);
  // 3. An event on "time"; returns once the output has been reported.
  void fireAndWait();
  // 4. The output image, read from its surface: new and retained (the caller
  //    releases it); null when there is none.
  ZemImage fetchOutput();

  // The four steps: the output of frame, retained.
  ZemImage process(ZemImage frame, const QuabexFrameSettings &settings = {});

  ZemRunner &getRunner() { return *runner; }

 private:
  std::unique_ptr<ZemRunner> runner;
  double time = 0;
};

// An 8-bit image of the PNG file at path (premultiplied, as images are),
// retained; throws std::runtime_error when the file cannot be read.
ZemImage QuabexFrames_readPng(const std::string &path);
// The image's pixels with straight alpha, rows from the bottom: what
// ZemHostPng_write takes. Empty when they cannot be read.
ZemHostImage QuabexFrames_getPixels(ZemImage image);
