// The runner link across two processes: the runner library in this process
// drives a composition program that runs the link composition
// (LinkComposition.h) under the real start-up.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunner.h"
#include "tests/support/TelemetryLog.h"

namespace {

using namespace std::chrono_literals;

// A started runner of the link composition, with what it hears.
struct LinkRun {
  LinkRun() : runner(ZemRunner::newSeparateProcessRunnerFromExecutable(LINK_COMPOSITION, ".", false, false)) {
    runner->setTelemetryObserver([this](const ZemRunnerMessage &message) { heard.take(message); });
    runner->start();
  }

  void set(const char *port, const char *json) {
    json_object *value = json_tokener_parse(json);
    runner->setPublishedInputPortValues({{runner->getPublishedInputPortWithName(port), value}});
    json_object_put(value);
  }

  TelemetryLog heard;
  std::unique_ptr<ZemRunner> runner;
};

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

TEST(LinkEndToEnd, ARunnerDrivesTheCompositionThroughAFrameAndStopsIt) {
  LinkRun run;
  ZemRunner &runner = *run.runner;

  std::string ports;
  for (ZemRunner::Port *port : runner.getPublishedInputPorts()) ports += port->getName() + ":" + port->getType() + " ";
  EXPECT_EQ(ports,
            "image:ZemImage time:ZemReal BlurRadius:ZemReal BlurShape:ZemBlurShape ownStop:ZemBoolean "
            "hangInCleanup:ZemBoolean ");
  json_object *radius = runner.getPublishedInputPortWithName("BlurRadius")->getDetails();
  json_object *maximum = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(radius, "suggestedMax", &maximum));
  EXPECT_EQ(json_object_get_int(maximum), 50);
  json_object *menu = nullptr;
  ASSERT_TRUE(
      json_object_object_get_ex(runner.getPublishedInputPortWithName("BlurShape")->getDetails(), "menuItems", &menu));
  EXPECT_EQ(json_object_array_length(menu), 4u);
  ASSERT_NE(runner.getPublishedOutputPortWithName("outputImage"), nullptr);

  runner.sendControlRequest({ZemControlRequestSubscribeToAllTelemetry, {ZemRunnerFrame_text("")}});
  run.set("image", "{\"ioSurface\":12,\"pixelsWide\":640,\"pixelsHigh\":480}");
  run.set("BlurRadius", "7");
  runner.firePublishedInputPortEvent(runner.getPublishedInputPortWithName("time"));
  runner.waitForAnyPublishedOutputPortEvent();
  json_object *output = runner.getPublishedOutputPortValue(runner.getPublishedOutputPortWithName("outputImage"));
  EXPECT_STREQ(json_object_to_json_string_ext(output, JSON_C_TO_STRING_PLAIN),
               "{\"ioSurface\":12,\"pixelsWide\":640,\"pixelsHigh\":480}");
  json_object_put(output);
  ASSERT_TRUE(run.heard.waitFor(ZemTelemetryError, 0) >= 0);
  // The runner counts an output event before its observer hears of it.
  ASSERT_TRUE(run.heard.waitFor(ZemTelemetryPublishedOutputPortsUpdated, 0) >= 0);
  EXPECT_EQ(run.heard.kinds(), (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

  const std::string folder = runner.getPrivateFolder();
  const ZemRunner::Ending ending = runner.stop();
  EXPECT_TRUE(ending.replied);
  EXPECT_FALSE(ending.killedByRunner);
  EXPECT_TRUE(exitedWith(ending.waitStatus, 0)) << ending.waitStatus;
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(LinkEndToEnd, WhenTheRunnerGoesTheCompositionEndsOnItsOwn) {
  LinkRun run;
  run.runner->closePipeToComposition();
  // An exit status of 0: by itself, not by the kill timer (5 s), however long a loaded machine takes.
  const std::optional<int> status = run.runner->waitForCompositionExit(10s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(exitedWith(*status, 0)) << *status;
  EXPECT_FALSE(run.heard.kinds().count(ZemTelemetryStopRequested));
}

TEST(LinkEndToEnd, AStopWhoseCleanUpHangsIsAnsweredAndTheProcessKilledAtItsTimeOut) {
  LinkRun run;
  run.set("hangInCleanup", "true");
  const ZemRunner::Ending ending = run.runner->stop(1);
  EXPECT_TRUE(ending.replied) << "the kill timer answers the stop before it kills";
  EXPECT_FALSE(ending.killedByRunner);
  EXPECT_TRUE(killed(ending.waitStatus)) << ending.waitStatus;
}

TEST(LinkEndToEnd, TheCompositionsOwnStopTellsTheRunnerAndStopsItTwoSecondsLater) {
  LinkRun run;
  // Timed from before the request: the 2 s begin after it, and a late telemetry message cannot shorten them.
  const auto asked = std::chrono::steady_clock::now();
  run.set("ownStop", "true");
  ASSERT_TRUE(run.heard.waitFor(ZemTelemetryStopRequested, 0) >= 0);
  const std::optional<int> status = run.runner->waitForCompositionExit(10s);
  const auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exitedWith(*status, 0)) << *status;
  EXPECT_GT(waited, 1500ms) << "the runner had its 2 s to stop it";
}

TEST(LinkEndToEnd, ASecondOwnStopTellsTheRunnerAgainAndGivesItTwoSecondsFromThen) {
  LinkRun run;
  run.set("ownStop", "true");
  const int first = run.heard.waitFor(ZemTelemetryStopRequested, 0);
  ASSERT_GE(first, 0);
  std::this_thread::sleep_for(500ms);
  const auto asked = std::chrono::steady_clock::now();
  run.set("ownStop", "true");
  EXPECT_GE(run.heard.waitFor(ZemTelemetryStopRequested, first + 1), 0);
  const std::optional<int> status = run.runner->waitForCompositionExit(10s);
  const auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exitedWith(*status, 0)) << *status;
  // The first request's timer would have stopped it 1.5 s after the second.
  EXPECT_GT(waited, 1900ms) << "the second request's timer takes the place of the first's";
}

TEST(LinkEndToEnd, TheRunnerGoingDuringTheFinalCleanUpLeavesItToEndCleanly) {
  LinkRun run;
  // The reply comes as the composition's final clean-up begins; the end of
  // the pipe reaches the composition while it runs.
  const ZemRunnerMessage reply = run.runner->sendControlRequest(
      {ZemControlRequestStopComposition,
       {ZemRunnerFrame_int32(5), ZemRunnerFrame_bool(false), ZemRunnerFrame_bool(true)}});
  EXPECT_EQ(reply.code, ZemControlReplyCompositionStopping);
  run.runner->closePipeToComposition();
  const std::optional<int> status = run.runner->waitForCompositionExit(10s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(exitedWith(*status, 0)) << "a sanitizer that reports ends it otherwise: " << *status;
}

}  // namespace
