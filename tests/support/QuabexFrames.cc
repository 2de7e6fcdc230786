/*
 * Sends frames to a composition in a process of its own and takes the output images back, through
 * a runner that is started in the constructor and stopped in the destructor. process() shows the
 * order the steps need: the inputs, then the event, then the fetch. The time carries over between
 * frames, so one object stands for one running sequence.
 */
#include "tests/support/QuabexFrames.h"

#include <stdlib.h>
#include <string.h>

#include <stdexcept>

#include "type/ZemImageBuffer.h"
#include "type/ZemImageJson.h"

QuabexFrames::QuabexFrames(const std::string &program, ZemRunnerTelemetry::Observer observer)
    : runner(ZemRunner::newSeparateProcessRunnerFromExecutable(program, ".", false, false)) {
  // Set before start(), so that the observer is in place for the first telemetry.
  if (observer) runner->setTelemetryObserver(std::move(observer));
  runner->start();
}

QuabexFrames::~QuabexFrames() { runner->stop(); }

json_object *QuabexFrames::handOver(ZemImage frame) { return ZemImage_getInterprocessJson(frame); }

void QuabexFrames::setInputs(json_object *image, const QuabexFrameSettings &settings) {
  // Advanced before it is used: the first frame has time 1/30, the second 2/30.
  time += 1.0 / 30;
  json_object *values[] = {image, json_object_new_double(time), json_object_new_double(settings.blurRadius),
                           json_object_new_double(settings.blurQuality), json_object_new_double(settings.imageScale)};
  const char *names[] = {"image", "time", "BlurRadius", "BlurQuality", "ImageScale"};
  std::map<ZemRunner::Port *, json_object *> inputs;
  for (size_t i = 0; i < std::size(names); ++i) inputs[runner->getPublishedInputPortWithName(names[i])] = values[i];
  try {
    runner->setPublishedInputPortValues(inputs);
  } catch (...) {
    // The map only borrows the JSON objects, so their references are dropped on this path as well
    // as after a successful call.
    for (json_object *value : values) json_object_put(value);
    throw;
  }
  for (json_object *value : values) json_object_put(value);
}

void QuabexFrames::fireAndWait() {
  runner->firePublishedInputPortEvent(runner->getPublishedInputPortWithName("time"));
  runner->waitForAnyPublishedOutputPortEvent();
}

ZemImage QuabexFrames::fetchOutput() {
  json_object *fetched = runner->getPublishedOutputPortValue(runner->getPublishedOutputPortWithName("outputImage"));
  ZemImage output = ZemImage_makeFromOutsideJson(fetched);
  json_object_put(fetched);
  ZemImage_retain(output);
  return output;
}

ZemImage QuabexFrames::process(ZemImage frame, const QuabexFrameSettings &settings) {
  setInputs(handOver(frame), settings);
  fireAndWait();
  return fetchOutput();
}

ZemImage QuabexFrames_readPng(const std::string &path) {
  ZemHostImage png;
  ZemHostPng_read(path, 65535, png);
  ZemHostImage_premultiply(png);
  const size_t bytes = png.pixels.size();
  // From malloc, as the image needs pixels that outlive png and gives them back through the free()
  // callback below.
  auto *pixels = static_cast<uint8_t *>(malloc(bytes));
  if (!pixels) throw std::runtime_error("no memory for the image " + path);
  memcpy(pixels, png.pixels.data(), bytes);
  ZemImage image = ZemImage_makeFromBuffer(pixels, GL_RGBA, png.width, png.height, ZemImageColorDepth_8,
                                           [](void *buffer) { free(buffer); });
  // No image took the buffer over, so it is still ours to free.
  if (!image) {
    free(pixels);
    throw std::runtime_error("cannot make an image of " + path);
  }
  ZemImage_retain(image);
  return image;
}

ZemHostImage QuabexFrames_getPixels(ZemImage image) {
  ZemHostImage straight;
  const uint8_t *pixels = image ? ZemImage_getBuffer(image, GL_RGBA) : nullptr;
  if (!pixels) return straight;
  straight.width = uint32_t(image->pixelsWide);
  straight.height = uint32_t(image->pixelsHigh);
  // A copy, so that undoing the premultiplication leaves the image's own buffer alone. At 4 bytes
  // a pixel, 2 x 3 pixels take 24 bytes.
  straight.pixels.assign(pixels, pixels + size_t(straight.width) * straight.height * 4);
  ZemHostImage_unpremultiply(straight);
  return straight;
}
