// The composition executable driven by the runner library, as the plug-in
// drives it: published ports listed, values set, an event fired on "time",
// the output event awaited and outputImage fetched, frame after frame; then
// an orderly stop.

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/wait.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunner.h"
#include "tests/support/TelemetryLog.h"
#include "type/ZemImageBuffer.h"
#include "type/ZemImageJson.h"

namespace {

TEST(QuabexRunner, ARunnerSetsTheInputsFiresAndFetchesTheOutputFrameAfterFrame) {
  TelemetryLog heard;
  std::unique_ptr<ZemRunner> runner(
      ZemRunner::newSeparateProcessRunnerFromExecutable(ZEM_COMPOSITION_PROGRAM, ".", false, false));
  runner->setTelemetryObserver([&](const ZemRunnerMessage &message) { heard.take(message); });
  runner->start();

  std::string ports;
  for (ZemRunner::Port *port : runner->getPublishedInputPorts())
    ports +=
        port->getName() + ":" + port->getType() + ":" + json_object_to_json_string_ext(port->getDetails(), 0) + " ";
  EXPECT_EQ(
      ports,
      "image:ZemImage:{} time:ZemReal:{} BlurRadius:ZemReal:{\"default\":5,\"suggestedMin\":0,\"suggestedMax\":50} "
      "BlurQuality:ZemReal:{\"default\":0.5} ImageScale:ZemReal:{\"default\":1} ");
  ASSERT_EQ(runner->getPublishedOutputPorts().size(), 1u);
  ZemRunner::Port *output = runner->getPublishedOutputPortWithName("outputImage");
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->getType(), "ZemImage");

  ZemRunner::Port *time = runner->getPublishedInputPortWithName("time");
  for (int frame = 1; frame <= 5; ++frame) {
    const std::string image =
        "{\"color\":\"#336699\",\"pixelsWide\":" + std::to_string(10 * frame) + ",\"pixelsHigh\":4}";
    json_object *values[] = {json_tokener_parse(image.c_str()), json_object_new_double(frame / 30.0),
                             json_object_new_double(5), json_object_new_double(0.5), json_object_new_double(1)};
    runner->setPublishedInputPortValues({{runner->getPublishedInputPortWithName("image"), values[0]},
                                         {time, values[1]},
                                         {runner->getPublishedInputPortWithName("BlurRadius"), values[2]},
                                         {runner->getPublishedInputPortWithName("BlurQuality"), values[3]},
                                         {runner->getPublishedInputPortWithName("ImageScale"), values[4]}});
    for (json_object *value : values) json_object_put(value);
    const size_t before = heard.size();
    runner->firePublishedInputPortEvent(time);
    runner->waitForAnyPublishedOutputPortEvent();

    // The report carries the image's summary, whatever the runner subscribed to.
    const int report = heard.waitFor(ZemTelemetryPublishedOutputPortsUpdated, before);
    ASSERT_GE(report, 0) << "frame " << frame;
    const ZemRunnerMessage message = heard.since(size_t(report), true).at(0).message;
    EXPECT_EQ(ZemRunnerFrame_readText(message.frames.at(0)), "outputImage");
    EXPECT_TRUE(std::regex_search(ZemRunnerFrame_readText(message.frames.at(2)).value_or(""),
                                  std::regex("Size: " + std::to_string(10 * frame) + "x4 pixels")))
        << "frame " << frame;
    // Fetched in the interprocess form: the frame, handed over in a surface.
    json_object *fetched = runner->getPublishedOutputPortValue(output);
    ZemImage frameImage = ZemImage_makeFromOutsideJson(fetched);
    ZemImage_retain(frameImage);
    json_object_put(fetched);
    ASSERT_NE(frameImage, nullptr) << "frame " << frame;
    EXPECT_EQ(frameImage->pixelsWide, uint64_t(10 * frame));
    EXPECT_EQ(frameImage->pixelsHigh, 4u);
    const uint8_t *pixels = ZemImage_getBuffer(frameImage, GL_BGRA);
    ASSERT_NE(pixels, nullptr);
    // Blurs leave one colour as it is; the colour adjustments and the blends,
    // worked out from their formulas outside the GL, turn #336699 into #3371B3.
    const uint8_t expected[4] = {0xB3, 0x71, 0x33, 0xFF};
    for (size_t i = 0; i < 4 * frameImage->pixelsWide * frameImage->pixelsHigh; ++i)
      ASSERT_NEAR(pixels[i], expected[i % 4], 2) << "byte " << i << " of frame " << frame;
    ZemImage_release(frameImage);
  }

  const ZemRunner::Ending ending = runner->stop();
  EXPECT_TRUE(ending.replied);
  EXPECT_TRUE(WIFEXITED(ending.waitStatus) && WEXITSTATUS(ending.waitStatus) == 0) << ending.waitStatus;
  EXPECT_FALSE(ending.killedByRunner);
}

}  // namespace
