/*
 * Drives a loaded plug-in through its calls, either to print what it reports about itself or to
 * run it over a list of image files. Both entry points take the plug-in's info first, then hold a
 * guard object whose destructor undoes initialisation, and gather the plug-in's answers into one
 * struct that later decisions read. The frame run adds a second guard for the instance and turns
 * the settings' text into value words before that instance exists. Each frame then goes from file
 * to premultiplied pixels, to a texture, through the plug-in into a framebuffer, and back to a
 * file. The guards rely on C++ destroying locals in reverse order, so the order of declarations is
 * part of the protocol.
 */
#include "host/ZemHostRun.h"

#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "host/ZemHostFrames.h"
#include "host/ZemHostGl.h"
#include "host/ZemHostPng.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Code 2 on every road out once code 1 has succeeded.
class Initialised {
 public:
  // If initialise throws, the object was never completed, so its destructor does not run and
  // deinitialise is not called.
  explicit Initialised(ZemHostPlugin &plugin) : plugin(plugin) { plugin.initialise(); }
  ~Initialised() { plugin.deinitialise(); }
  Initialised(const Initialised &) = delete;
  Initialised &operator=(const Initialised &) = delete;

 private:
  ZemHostPlugin &plugin;
};

// Code 19 on every road out once code 18 has succeeded.
class Instance {
 public:
  // As with Initialised, a throw from instantiate leaves no object behind, so deinstantiate is
  // never called without a handle from a finished instantiate.
  Instance(ZemHostPlugin &plugin, const ZemFfglViewport &viewport)
      : plugin(plugin), handle(plugin.instantiate(viewport)) {}
  ~Instance() { plugin.deinstantiate(handle); }
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  void *get() const { return handle; }

 private:
  ZemHostPlugin &plugin;
  void *const handle;
};

// What the plug-in tells a host before it makes an instance.
struct Features {
  ZemHostDescription description;
  std::vector<ZemHostParameter> parameters;
  bool processesOpenGl = false;
  bool takesTime = false;
  uint32_t minInputs = 0;
  uint32_t maxInputs = 0;
};

// Codes 10, 13, 4, 5, 6 and 15, after 0 and 1.
Features askFeatures(ZemHostPlugin &plugin, ZemHostDescription description) {
  // The two yes/no capabilities count as present only when the answer is exactly 1; any other
  // number reads as no.
  Features features;
  features.processesOpenGl = plugin.capability(kZemFfglCapProcessOpenGl) == 1;
  features.takesTime = plugin.capability(kZemFfglCapSetTime) == 1;
  features.minInputs = plugin.capability(kZemFfglCapMinInputFrames);
  features.maxInputs = plugin.capability(kZemFfglCapMaxInputFrames);
  // Completes the description that info() began, so it has to run before the move below.
  plugin.extendedInfo(description);
  features.description = std::move(description);
  features.parameters = plugin.parameters();
  return features;
}

std::string kindOf(uint32_t pluginType) {
  switch (pluginType) {
    case kZemFfglPluginEffect: return "an effect";
    case kZemFfglPluginSource: return "a source";
    default: return "of type " + std::to_string(pluginType);
  }
}

std::string defaultText(const ZemHostParameter &parameter) {
  if (parameter.type == kZemFfglTypeText) return "\"" + parameter.defaultText + "\"";
  if (parameter.type == kZemFfglTypeBoolean) return parameter.defaultValue != 0 ? "true" : "false";
  char number[32];
  snprintf(number, sizeof number, "%g", parameter.defaultValue);
  return number;
}

// The result refers into the caller's vector, which must outlive it unchanged. The comparison is
// case-sensitive, and the first of several equal names wins.
const ZemHostParameter &parameterNamed(const std::vector<ZemHostParameter> &parameters, const std::string &name) {
  for (const ZemHostParameter &parameter : parameters)
    if (parameter.name == name) return parameter;
  throw std::runtime_error("the plug-in has no parameter named '" + name + "' (--list shows its parameters)");
}

// One line, rewritten in place on a terminal, at most once a second and only
// once the run has lasted a second.
class Progress {
 public:
  // A null out short-circuits before fileno, which must not be given null.
  Progress(FILE *out, size_t total) : out(out), total(total), inPlace(out && isatty(fileno(out))) {}
  ~Progress() {
    if (printed && inPlace) fputc('\n', out);
  }

  void frameDone(size_t done) {
    if (!out) return;
    const Clock::time_point now = Clock::now();
    // With frames done at 0.4, 1.1, 1.9 and 2.2 seconds, lines appear at 1.1 and 2.2: 1.9 is only
    // 0.8 after the last one. The final frame may therefore go unreported.
    if (now - started < std::chrono::seconds(1) || now - lastPrinted < std::chrono::seconds(1)) return;
    lastPrinted = now;
    printed = true;
    fprintf(out, inPlace ? "\rframe %zu of %zu" : "frame %zu of %zu\n", done, total);
    fflush(out);
  }

 private:
  FILE *const out;
  const size_t total;
  const bool inPlace;
  const Clock::time_point started = Clock::now();
  // Members are initialised in declaration order, so this must stay below started.
  Clock::time_point lastPrinted = started;
  bool printed = false;
};

ZemFfglViewport viewportOf(const ZemHostImage &image) { return {0, 0, image.width, image.height}; }

}  // namespace

ZemFfglWord ZemHost_parameterValue(const ZemHostParameter &parameter, const std::string &text) {
  if (parameter.type == kZemFfglTypeText) return ZemFfgl_pointerWord(text.c_str());
  float value = 0;
  bool read = false;
  if (parameter.type == kZemFfglTypeBoolean) {
    // Words match in any letter case. Other text falls through to the number parser, so a boolean
    // also takes "1" or "0".
    for (const char *yes : {"true", "yes", "on"})
      if (strcasecmp(text.c_str(), yes) == 0) value = 1, read = true;
    for (const char *no : {"false", "no", "off"})
      if (strcasecmp(text.c_str(), no) == 0) value = 0, read = true;
  }
  if (!read) {
    // The end check refuses trailing characters such as "0.5x", empty text gives an error code,
    // and isfinite refuses "inf" and "nan", which from_chars accepts.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
      throw std::runtime_error("the parameter " + parameter.name + " takes " +
                               (parameter.type == kZemFfglTypeBoolean ? "true or false" : "a number") + ", not '" +
                               text + "'");
  }
  // Copies the representation instead of converting the number: 1.0 becomes 0x3F800000, not 1.
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return ZemFfgl_word(bits);
}

void ZemHost_listParameters(ZemHostPlugin &plugin, FILE *out) {
  ZemHostDescription description = plugin.info();
  const Initialised initialised(plugin);
  const Features features = askFeatures(plugin, std::move(description));
  const ZemHostDescription &about = features.description;

  fprintf(out, "%s (%s): %s, version %u.%u, FFGL %u.%u\n", about.name.c_str(), about.uniqueId.c_str(),
          kindOf(about.pluginType).c_str(), about.majorVersion, about.minorVersion, about.apiMajorVersion,
          about.apiMinorVersion);
  if (!about.description.empty()) fprintf(out, "%s\n", about.description.c_str());
  if (!about.about.empty()) fprintf(out, "%s\n", about.about.c_str());
  fprintf(out, "Input images: %u to %u\n", features.minInputs, features.maxInputs);
  if (features.parameters.empty()) {
    fprintf(out, "Parameters: none\n");
    return;
  }
  fprintf(out, "Parameters (name, type, default):\n");
  // The longest name sets the width of the first column, so that the types line up.
  size_t width = 0;
  for (const ZemHostParameter &parameter : features.parameters) width = std::max(width, parameter.name.size());
  for (const ZemHostParameter &parameter : features.parameters)
    fprintf(out, "  %-*s  %-9s %s\n", int(width), parameter.name.c_str(),
            ZemHostPlugin_typeName(parameter.type).c_str(), defaultText(parameter).c_str());
}

ZemHostRunSummary ZemHost_processFrames(ZemHostPlugin &plugin, const ZemHostOptions &options, FILE *progressOut,
                                        const std::function<bool()> &stopRequested) {
  // Listed before the plug-in is called, so a throw here leaves nothing to undo.
  const std::vector<ZemHostFrame> frames = ZemHostFrames_list(options.input, options.output);

  ZemHostDescription description = plugin.info();
  const Initialised initialised(plugin);
  const Features features = askFeatures(plugin, std::move(description));
  if (!features.processesOpenGl) throw std::runtime_error("the plug-in does not process frames with OpenGL");
  if (features.minInputs > 1)
    throw std::runtime_error("the plug-in needs " + std::to_string(features.minInputs) +
                             " input images; this host gives it one");
  // Converted before the instance exists, so an unknown name or a bad value fails early. Words for
  // text parameters point into the strings of options, hence the loop by reference: a copy would
  // be gone before setParameter runs. Entry i here matches options.settings[i], which the refusal
  // message below relies on.
  std::vector<std::pair<uint32_t, ZemFfglWord>> settings;
  for (const ZemHostSetting &setting : options.settings) {
    const ZemHostParameter &parameter = parameterNamed(features.parameters, setting.name);
    settings.emplace_back(parameter.index, ZemHost_parameterValue(parameter, setting.value));
  }

  ZemHostRunSummary summary;
  const Clock::time_point started = Clock::now();
  // Declared before the instance, so the targets are destroyed only after the plug-in has let its
  // instance go.
  ZemHostFrameTargets targets;
  ZemHostImage image;
  // The first frame is read outside the loop because its size is needed to instantiate the
  // plug-in.
  ZemHostPng_read(frames[0].input, targets.maxSide(), image);
  ZemHostImage_premultiply(image);
  targets.setSize(image.width, image.height);
  const Instance instance(plugin, viewportOf(image));
  for (size_t i = 0; i < settings.size(); ++i)
    if (!plugin.setParameter(instance.get(), settings[i].first, settings[i].second))
      throw std::runtime_error("the plug-in refuses " + options.settings[i].name + "=" + options.settings[i].value);

  ZemFfglTexture texture;
  // Points at the local above, so assigning texture in the loop is enough to give the plug-in the
  // current one.
  ZemFfglTexture *textures[] = {&texture};
  ZemHostImage result;
  Progress progress(progressOut, frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (stopRequested && stopRequested()) {
      summary.interrupted = true;
      break;
    }
    if (i > 0) {
      // Saved first, because reading the next frame overwrites image.
      const uint32_t width = image.width, height = image.height;
      ZemHostPng_read(frames[i].input, targets.maxSide(), image);
      ZemHostImage_premultiply(image);
      if (image.width != width || image.height != height) {
        targets.setSize(image.width, image.height);
        plugin.resize(instance.get(), viewportOf(image));
      }
    }
    targets.upload(image);
    // Time counts from 0 at the first frame: at 30 frames per second, frame index 45 gets 1.5.
    if (features.takesTime) plugin.setTime(instance.get(), double(i) / options.framesPerSecond);
    targets.prepareFramebuffer();
    texture = targets.texture();
    // A plug-in that takes no input gets a count of 0, and one that takes up to 3 gets 1.
    const ZemFfglProcessOpenGl frame = {std::min<uint32_t>(features.maxInputs, 1), textures,
                                        targets.framebufferName()};
    const Clock::time_point called = Clock::now();
    const bool processed = plugin.processOpenGl(instance.get(), frame);
    summary.pluginSeconds += secondsSince(called);
    if (!processed) throw std::runtime_error("the plug-in failed to process " + frames[i].input);
    targets.read(result);
    ZemHostImage_unpremultiply(result);
    ZemHostPng_write(frames[i].output, result);
    // Set only after the write returned, so an interrupted run reports just the frames that were
    // written.
    summary.frames = i + 1;
    progress.frameDone(summary.frames);
  }
  summary.seconds = secondsSince(started);
  return summary;
}
