#pragma once

// What the host does with a loaded plug-in: list its parameters, or run it on
// frames. Both make the calls in the order FFGL hosts make them, and end what
// they began (deinstantiate, deinitialise) on every road out, errors included.

#include <stdio.h>

#include <functional>

#include "host/ZemHostOptions.h"
#include "host/ZemHostPlugin.h"

// Codes 0, 1, 10, 13, 4, 5, 6, 15, 2: prints the plug-in's name, kind,
// versions, description, inputs and parameters (name, type, default) to out.
// Throws std::runtime_error with a one-line message.
void ZemHost_listParameters(ZemHostPlugin &plugin, FILE *out);

struct ZemHostRunSummary {
  size_t frames = 0;           // frames written
  double seconds = 0;          // from the first frame read to the last written
  double pluginSeconds = 0;    // of that, in code 17
  bool interrupted = false;    // stopped because stopRequested answered true
};

// Runs the plug-in on the frames of options, with a GL context current:
// codes 0, 1, 10, 13, 4, 5, 6, 15, 18 (viewport of the first frame), 8 for
// each setting, then per frame 20 (when the plug-in takes the time) and 17,
// with 23 before a frame whose size differs from the one before; then 19 and
// 2. progress (null for none) receives a progress line on runs longer than a
// second. stopRequested is asked before each frame. Throws std::runtime_error
// with a one-line message; frames written before the error stay.
ZemHostRunSummary ZemHost_processFrames(ZemHostPlugin &plugin, const ZemHostOptions &options, FILE *progress,
                                        const std::function<bool()> &stopRequested);

// The value word of code 8 for setting text on parameter: a number's float
// bits (boolean parameters also take true/false, yes/no, on/off), or for a
// text parameter a pointer to text, which must outlive the call. Throws
// std::runtime_error for a value that the type does not take.
ZemFfglWord ZemHost_parameterValue(const ZemHostParameter &parameter, const std::string &text);
