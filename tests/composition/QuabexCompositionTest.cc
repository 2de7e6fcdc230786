// The composition Quabex running in this process under the runtime: set-up
// and registration, events through all chains with their telemetry, port
// values and data-only updates, the trigger ports, the instance lifecycle and
// the trigger barriers, and concurrent use.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "composition/QuabexEvents.h"
#include "composition/QuabexGraph.h"
#include "composition/QuabexPortValues.h"
#include "composition/QuabexRegistration.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/heap/ZemHeap.h"
#include "runtime/ZemCompositionDiff.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "tests/composition/RunningQuabex.h"
#include "type/ZemImage.h"
#include "type/ZemImageJson.h"

// The composition's exports, called as the runtime and the runner link call them.
extern "C" {
void zemInstanceInit(void);
void zemInstanceFini(void);
void zemInstanceTriggerStart(void);
void zemInstanceTriggerStop(void);
void setPublishedInputPortValue(const char *portName, const char *valueAsJson);
void firePublishedInputPortEvent(const char *const *portNames, uint32_t count);
char *getPublishedInputPortValue(const char *portName, int32_t isInterprocess);
char *getPublishedOutputPortValue(const char *portName, int32_t isInterprocess);
}

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

std::string takeText(char *text) {
  std::string taken = text ? text : "(null)";
  free(text);
  return taken;
}

void fire(std::vector<const char *> names) { firePublishedInputPortEvent(names.data(), uint32_t(names.size())); }

std::string colorImage(int width, int height) {
  return "{\"color\":\"#ff8000\",\"pixelsWide\":" + std::to_string(width) +
         ",\"pixelsHigh\":" + std::to_string(height) + "}";
}

// The width in an image summary, or 0 for "(no image)".
int summarisedWidth(const std::string &summary) {
  std::smatch match;
  return std::regex_search(summary, match, std::regex("Size: ([0-9]+)x")) ? std::stoi(match[1]) : 0;
}

Lines only(const Lines &lines, const std::string &prefix) {
  Lines selected;
  for (const std::string &line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) selected.push_back(line);
  return selected;
}

// The heap's live count once every event has ended: an event's workers may
// still be releasing what it made after its published output has been heard.
size_t liveCountWhenIdle() {
  Quabex::waitForEventWorkers();
  return ZemHeap_getLiveCount();
}

class Composition : public ::testing::Test {
 protected:
  ZemCompositionState *top() { return &topState; }
  NodeContext *node(uint64_t index) { return zemGetNodeContext(top(), index); }

  // Fires an event and waits for its published output report; the lines
  // sent from before the fire to the report.
  Lines fireAndWaitForOutput(std::vector<const char *> names) {
    const size_t from = composition.mark();
    fire(names);
    const size_t after = composition.waitForPublishedOutput(from);
    EXPECT_GT(after, 0u) << "no published output";
    return composition.linesUntilFlushed(from);
  }

  enum class Fetch { interprocess, pointerThenInterprocess, afterAPortSet, none };

  // Runs one event per fetch, on an image 10 pixels wider each time, and
  // fetches its output image as the fetch says: each interprocess fetch must
  // give the pixels that the output holds then (the event's own, or those of
  // an image 3 pixels wide set into it before the fetch). Between the second
  // event and the last, nothing may be left alive.
  void runEventsFetching(const std::vector<Fetch> &fetches) {
    size_t live = 0;
    for (size_t i = 0; i < fetches.size(); ++i) {
      const int width = int(i + 1) * 10;
      setPublishedInputPortValue("image", colorImage(width, 2).c_str());
      fireAndWaitForOutput({"image"});
      if (fetches[i] == Fetch::afterAPortSet) composition.setPort("PublishedOutputs__outputImage", colorImage(3, 2));
      if (fetches[i] == Fetch::pointerThenInterprocess) {
        EXPECT_NE(takeText(getPublishedOutputPortValue("outputImage", false)).find("\"pointer\""), std::string::npos);
      }
      if (fetches[i] != Fetch::none) {
        json_object *handedOver = json_tokener_parse(takeText(getPublishedOutputPortValue("outputImage", true)).c_str());
        ZemImage received = ZemImage_makeFromOutsideJson(handedOver);
        ZemImage_retain(received);
        json_object_put(handedOver);
        // Read through the port, not the published output: no fetch of it.
        json_object *own = json_tokener_parse(composition.getPort("PublishedOutputs__outputImage").c_str());
        ASSERT_NE(received, nullptr) << "event " << i;
        EXPECT_EQ(received->pixelsWide, uint64_t(fetches[i] == Fetch::afterAPortSet ? 3 : width)) << "event " << i;
        EXPECT_TRUE(ZemImage_areEqual(received, ZemImage_makeFromJson(own))) << "event " << i;
        json_object_put(own);
        ZemImage_release(received);
      }
      if (i == 1) live = liveCountWhenIdle();
    }
    EXPECT_EQ(liveCountWhenIdle(), live);
  }

  RunningQuabex composition;
  ZemCompositionState topState = {zemRuntimeState, "Top"};
};

TEST_F(Composition, SetUpRegistersEveryNodeAndPortWithItsInitialValue) {
  ZemNodeRegistry *registry = composition.runtime->getPersistentState()->getNodeRegistry();
  for (const Quabex::Node &graphNode : Quabex::nodes()) {
    NodeContext *context = node(graphNode.index);
    ASSERT_NE(context, nullptr) << graphNode.identifier;
    EXPECT_EQ(context->portContextCount, graphNode.ports.size());
    EXPECT_EQ(zemGetNodeContextInstanceData(context) != nullptr, graphNode.isStateful()) << graphNode.identifier;
    EXPECT_EQ(registry->getNodeIdentifierForIndex("Top", graphNode.index), graphNode.identifier);
    for (size_t p = 0; p < graphNode.ports.size(); ++p) {
      const Quabex::Port &port = graphNode.ports[p];
      const char *id = port.identifier.c_str();
      EXPECT_EQ(zemGetNodeIndexForPort(top(), id), graphNode.index) << id;
      EXPECT_EQ(zemGetTypeIndexForPort(top(), id), port.spec->type) << id;
      EXPECT_EQ(zemGetDataForPort(top(), id), zemGetPortContextData(zemGetNodeContextPortContext(context, p))) << id;
      EXPECT_EQ(zemGetDataForPort(top(), id) != nullptr, port.spec->type != Quabex::eventType) << id;
      dispatch_queue_t queue = zemGetPortContextTriggerQueue(zemGetNodeContextPortContext(context, p));
      const bool isTrigger =
          port.identifier == "PublishedInputsTrigger__spunOff" || port.identifier == "ManuallyFirableTrigger__spunOff";
      ASSERT_EQ(queue != nullptr, isTrigger) << id;
      if (isTrigger) {
        EXPECT_EQ(std::string(dispatch_queue_get_label(queue)), "org.zem.composition." + port.identifier);
      }
    }
  }
  EXPECT_EQ(Quabex__compositionCreateContextForNode(26), nullptr);

  const std::map<std::string, std::string> values = {
      {"ResizeImage__image", "null"},
      {"GetImageSize__image", "null"},
      {"GetImageSize__width", "0"},
      {"GetImageSize__height", "0"},
      {"ShareValue5__value", "5.0"},
      {"ShareValue__value", "0.5"},
      {"MakeList__2", "1.0"},
      {"MakeList2__2", "1.0"},
      {"Multiply__values", "[0.0,1.0]"},
      {"Multiply2__values", "[0.0,1.0]"},
      {"ResizeImage__width", "640"},
      {"ResizeImage__sizingMode", "\"fit\""},
      {"BlendImages3__blendMode", "\"screen\""},
      {"BlendImages__replaceOpacity", "true"},
      {"BlurImageDirectionally2__angle", "160.0"},
      {"BlurImageDirectionally3__angle", "300.0"},
      {"BlurImageDirectionally__shape", "\"gaussian\""},
      {"PublishedInputs__BlurRadius", "5.0"},
      {"PublishedInputs__time", "0.0"},
      {"PublishedInputsTrigger__spunOff", "(absent)"},
      {"ResizeImage__refresh", "(absent)"},
      {"Nowhere__value", "(absent)"},
  };
  for (const auto &[port, value] : values) EXPECT_EQ(composition.getPort(port), value) << port;
  // The interprocess form differs for images only.
  EXPECT_EQ(composition.getPort("ShareValue__value", true), "0.5");
  EXPECT_EQ(takeText(getPublishedInputPortValue("BlurRadius", false)), "5.0");
  EXPECT_EQ(takeText(getPublishedInputPortValue("Image", false)), "(null)");
  EXPECT_EQ(takeText(getPublishedOutputPortValue("outputImage", true)), "null");
  EXPECT_EQ(takeText(getPublishedOutputPortValue("image", true)), "(null)");
}

// Every node after the nodes feeding it, each run reported once as started and
// finished, and exactly one published output, after the last node.
TEST_F(Composition, OneEventRunsEveryNodeAfterTheNodesFeedingIt) {
  composition.subscribeToAllTelemetry();
  setPublishedInputPortValue("image", colorImage(8, 6).c_str());
  const Lines lines = fireAndWaitForOutput({"time"});

  std::map<std::string, size_t> startedAt, finishedAt;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("started ", 0) == 0) {
      EXPECT_TRUE(startedAt.emplace(lines[i].substr(8), i).second) << lines[i];
    }
    if (lines[i].rfind("finished ", 0) == 0) {
      EXPECT_TRUE(finishedAt.emplace(lines[i].substr(9), i).second) << lines[i];
    }
  }
  EXPECT_EQ(startedAt.size(), 23u);
  EXPECT_EQ(finishedAt.size(), 23u);
  for (const Quabex::Node &graphNode : Quabex::nodes()) {
    const bool runs =
        graphNode.nodeClass->behaviour != Quabex::Behaviour::trigger && graphNode.index != Quabex::publishedOutputsNode;
    ASSERT_EQ(startedAt.count(graphNode.identifier), size_t(runs)) << graphNode.identifier;
    if (!runs) continue;
    EXPECT_LT(startedAt[graphNode.identifier], finishedAt[graphNode.identifier]);
    for (uint64_t downstream : graphNode.claims)
      if (downstream != Quabex::publishedOutputsNode) {
        EXPECT_LT(finishedAt[graphNode.identifier], startedAt[Quabex::nodes()[downstream].identifier])
            << graphNode.identifier << " before " << Quabex::nodes()[downstream].identifier;
      }
  }
  const Lines published = only(lines, "published ");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(summarisedWidth(published[0]), 8) << published[0];
  EXPECT_GT(std::find(lines.begin(), lines.end(), published[0]) - lines.begin(),
            std::ptrdiff_t(finishedAt["ResizeImage2"]));

  // The image travels by reference: every image input holds it.
  EXPECT_EQ(summarisedWidth(composition.getSummary("ResizeImage2__image")), 8);
  EXPECT_EQ(composition.getPort("GetImageSize__width"), "8");
  EXPECT_EQ(composition.getPort("ResizeImage__height"), "6");
}

TEST_F(Composition, AnEventOnTimeAloneRunsOnlyThePublishedInputs) {
  fireAndWaitForOutput({"time"});  // takes the events that the set-up left
  composition.subscribeToAllTelemetry();
  const size_t from = composition.mark();
  fire({"time", "time", "nothing"});
  fire({});
  const Lines lines = composition.linesUntilFlushed(from);
  EXPECT_EQ(lines,
            (Lines{"started PublishedInputs", "finished PublishedInputs", "output PublishedInputs__timeOut ed 0"}))
      << ::testing::PrintToString(lines);
}

// Setting published values leaves the events of the published inputs set, and
// the plug-in fires on "time" alone: a frame reaches the image nodes only so.
TEST_F(Composition, PublishedValuesSetBeforeAFireOnTimeTravelWithIt) {
  fireAndWaitForOutput({"time"});
  composition.subscribeToAllTelemetry();
  setPublishedInputPortValue("BlurRadius", "7");
  setPublishedInputPortValue("image", colorImage(5, 3).c_str());
  const Lines lines = fireAndWaitForOutput({"time"});
  EXPECT_EQ(only(lines, "started ").size(), 23u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "input BlurImageDirectionally3__radius ed 7"), lines.end())
      << ::testing::PrintToString(lines);
  EXPECT_EQ(summarisedWidth(only(lines, "published ").at(0)), 5);
}

// Each value is set right after the previous fire, while that event may still
// wait for its trigger worker: the set must not block the trigger's queue.
TEST_F(Composition, BackToBackEventsReportInFireOrderAndLeaveNothingBehind) {
  fireAndWaitForOutput({"time"});
  // The image nodes make their shaders at their first image, and their
  // shaders keep the images they last drew: counted from after one.
  setPublishedInputPortValue("image", colorImage(1, 1).c_str());
  fireAndWaitForOutput({"image"});
  setPublishedInputPortValue("image", "");
  fireAndWaitForOutput({"image"});
  const size_t live = liveCountWhenIdle();
  const size_t from = composition.mark();
  const int events = 200;
  for (int i = 1; i <= events; ++i) {
    setPublishedInputPortValue("image", colorImage(i, 1).c_str());
    fire({"image"});
  }
  std::vector<int> widths;
  for (size_t after = from; widths.size() < size_t(events);) {
    after = composition.waitForPublishedOutput(after);
    ASSERT_GT(after, 0u) << "only " << widths.size() << " outputs";
    widths.push_back(summarisedWidth(RunningQuabex::describe(composition.heard.since(after - 1, true)[0].message)));
  }
  for (int i = 0; i < events; ++i) ASSERT_EQ(widths[i], i + 1) << "output " << i;

  setPublishedInputPortValue("image", "");
  fireAndWaitForOutput({"image"});
  EXPECT_EQ(liveCountWhenIdle(), live);
}

// After an interprocess fetch, each output image is handed over as it
// arrives; a hand-over that no fetch takes (the third event's here) is let go.
TEST_F(Composition, EachOutputImageFetchedInterprocessIsItsOwnEventsImage) {
  runEventsFetching({Fetch::interprocess, Fetch::interprocess, Fetch::none, Fetch::interprocess, Fetch::interprocess});
}

TEST_F(Composition, AnOutputImageFetchedInAnotherFormFirstStillCrossesAsItsOwnEventsImage) {
  runEventsFetching({Fetch::interprocess, Fetch::interprocess, Fetch::pointerThenInterprocess, Fetch::interprocess,
                     Fetch::interprocess});
}

TEST_F(Composition, AnOutputImageSetAfterItsEventCrossesAsSetNotAsHandedOver) {
  runEventsFetching({Fetch::interprocess, Fetch::interprocess, Fetch::afterAPortSet, Fetch::interprocess});
}

TEST_F(Composition, APausedCompositionDropsItsEventsAndRunsAgainAfterUnpausing) {
  composition.subscribeToAllTelemetry();
  composition.request(ZemControlRequestPauseComposition);
  const size_t from = composition.mark();
  setPublishedInputPortValue("ImageScale", "2");
  for (int i = 0; i < 3; ++i) fire({"time"});
  dispatch_group_wait(zemGetTriggerWorkersScheduled(top()), DISPATCH_TIME_FOREVER);
  EXPECT_EQ(composition.linesUntilFlushed(from), Lines{"input PublishedInputs__ImageScale -d 2"});
  composition.request(ZemControlRequestUnpauseComposition);
  // The value set while paused reached the list, and the fires' flags stayed.
  EXPECT_EQ(composition.getPort("Multiply__values"), "[0.0,2.0]");
  const Lines lines = fireAndWaitForOutput({"time"});
  EXPECT_EQ(only(lines, "started ").size(), 23u);
}

TEST_F(Composition, DataOnlyUpdatesStartOnlyAtThePublishedInputsAndTheListMakers) {
  composition.subscribeToAllTelemetry();
  struct Case {
    std::string port, value;
    Lines lines;
  };
  const Case cases[] = {
      {"MakeList__1",
       "3",
       {"started MakeList", "finished MakeList",
        "output MakeList__list -d List containing 2 items: <ul><li>3</li><li>1</li></ul>",
        "input Multiply__values -d List containing 2 items: <ul><li>3</li><li>1</li></ul>", "input MakeList__1 -d 3"}},
      {"Multiply__values",
       "[2,4]",
       {"input Multiply__values -d List containing 2 items: <ul><li>2</li><li>4</li></ul>"}},
      {"ResizeImage__width", "320", {"input ResizeImage__width -d 320"}},
      {"PublishedInputs__BlurQuality",
       "0.25",
       {"started PublishedInputs",
        "finished PublishedInputs",
        "output PublishedInputs__imageOut -d (no image)",
        "input ResizeImage__image -d (no image)",
        "input GetImageSize__image -d (no image)",
        "output PublishedInputs__timeOut -d 0",
        "output PublishedInputs__BlurRadiusOut -d 5",
        "input ShareValue5__value -d 5",
        "output PublishedInputs__BlurQualityOut -d 0.25",
        "input ShareValue__value -d 0.25",
        "output PublishedInputs__ImageScaleOut -d 1",
        "input MakeList2__2 -d 1",
        "input MakeList__2 -d 1",
        "started MakeList2",
        "finished MakeList2",
        "output MakeList2__list -d List containing 2 items: <ul><li>0</li><li>1</li></ul>",
        "input Multiply2__values -d List containing 2 items: <ul><li>0</li><li>1</li></ul>",
        "started MakeList",
        "finished MakeList",
        "output MakeList__list -d List containing 2 items: <ul><li>3</li><li>1</li></ul>",
        "input Multiply__values -d List containing 2 items: <ul><li>3</li><li>1</li></ul>",
        "input PublishedInputs__BlurQuality -d 0.25"}},
  };
  for (const Case &c : cases) {
    const size_t from = composition.mark();
    composition.setPort(c.port, c.value);
    EXPECT_EQ(composition.linesUntilFlushed(from), c.lines) << c.port;
  }
  EXPECT_EQ(composition.getPort("Multiply__values"), "[3.0,1.0]");
  EXPECT_EQ(composition.getPort("Multiply__product"), "0.0");  // Multiply itself did not run
}

TEST_F(Composition, TheManuallyFirableTriggerReportsOnlyItself) {
  composition.subscribeToAllTelemetry();
  const size_t from = composition.mark();
  composition.request(ZemControlRequestFireTriggerPortEvent,
                      {ZemRunnerFrame_text(""), ZemRunnerFrame_text("ManuallyFirableTrigger__spunOff")});
  composition.request(ZemControlRequestFireTriggerPortEvent,
                      {ZemRunnerFrame_text(""), ZemRunnerFrame_text("PublishedInputs__image")});
  dispatch_group_wait(zemGetTriggerWorkersScheduled(top()), DISPATCH_TIME_FOREVER);
  EXPECT_EQ(composition.linesUntilFlushed(from), Lines{"output ManuallyFirableTrigger__spunOff e- "});
}

// Fired through the runner's fire-trigger-port request, the published-input
// trigger runs an event as the published-input fire does, flagging nothing.
TEST_F(Composition, FiringThePublishedInputTriggerPortRunsAnEventOfItsOwn) {
  setPublishedInputPortValue("image", colorImage(4, 4).c_str());
  for (int i = 0; i < 3; ++i) {
    const size_t from = composition.mark();
    composition.request(ZemControlRequestFireTriggerPortEvent,
                        {ZemRunnerFrame_text(""), ZemRunnerFrame_text("PublishedInputsTrigger__spunOff")});
    if (i == 0) {
      EXPECT_GT(composition.waitForPublishedOutput(from), 0u);
    }
  }
  Quabex::holdEveryNodeOnce(top());  // the events have let go of every node
  EXPECT_EQ(zemGetNodeContextClaimingEventId(node(0)), 0u);
  EXPECT_EQ(zemGetNodeContextClaimingEventId(node(1)), 0u);
  fireAndWaitForOutput({"image"});
}

// On the control queue, where the runtime pauses and unpauses.
TEST_F(Composition, InstancesAreMadeAndFinalisedAsTheCompositionDiffSays) {
  composition.onControlQueue([&] {
    zemInstanceTriggerStop();
    const size_t live = ZemHeap_getLiveCount();
    zemInstanceFini();
    // The 11 instances go, with the shaders and filters they hold.
    EXPECT_LE(ZemHeap_getLiveCount(), live - 11);
    zemInstanceInit();
    EXPECT_EQ(ZemHeap_getLiveCount(), live);

    // A replacement that only removes BlendImages3 finalises that node alone,
    // and one that mentions no node makes nothing.
    ZemCompositionDiff *diff = composition.runtime->getPersistentState()->getCompositionDiff();
    diff->setDiff(strdup("[{\"remove\":\"Top/BlendImages3\"}]"));
    zemInstanceFini();
    EXPECT_EQ(ZemHeap_getLiveCount(), live - 1);
    diff->setDiff(strdup("[]"));
    zemInstanceInit();
    EXPECT_EQ(ZemHeap_getLiveCount(), live - 1);
    diff->setDiff(strdup("[{\"add\":\"Top/BlendImages3\"}]"));
    zemInstanceInit();
    EXPECT_EQ(ZemHeap_getLiveCount(), live);
    diff->setDiff(nullptr);
    zemInstanceTriggerStart();
  });
  fireAndWaitForOutput({"time"});
}

TEST_F(Composition, ATriggerStopDuringAnEventReturnsAfterTheEventsOutput) {
  setPublishedInputPortValue("image", colorImage(9, 2).c_str());
  // Hold PublishedOutputs, so that the event waits before its last node.
  ASSERT_TRUE(Quabex__compositionWaitForNode(top(), Quabex::publishedOutputsNode, ~0ull, true));
  fire({"image"});
  // Its trigger worker has let the event through: it runs to node 25.
  ASSERT_EQ(
      dispatch_group_wait(zemGetTriggerWorkersScheduled(top()), dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC)),
      0);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    zemInstanceTriggerStop();
    stopped = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopped);
  Quabex::releaseNode(top(), Quabex::publishedOutputsNode);
  stopper.join();
  // Read without a claim: no event runs now.
  char *output = Quabex__compositionGetPortValue(top(), "PublishedOutputs__outputImage", 0, false);
  EXPECT_EQ(summarisedWidth(takeText(output)), 9);
  zemInstanceTriggerStart();
}

TEST_F(Composition, NoNodeRunsBetweenATriggerStopAndTheNextStart) {
  composition.subscribeToAllTelemetry();
  zemInstanceTriggerStop();
  const size_t from = composition.mark();
  fire({"time"});
  setPublishedInputPortValue("ImageScale", "3");
  composition.setPort("MakeList__1", "2");
  dispatch_group_wait(zemGetTriggerWorkersScheduled(top()), DISPATCH_TIME_FOREVER);
  EXPECT_EQ(composition.linesUntilFlushed(from),
            (Lines{"input PublishedInputs__ImageScale -d 3", "input MakeList__1 -d 2"}));
  EXPECT_EQ(composition.getPort("Multiply__values"), "[0.0,1.0]");
  // The updates that waited run at the start, before any event.
  zemInstanceTriggerStart();
  EXPECT_EQ(composition.getPort("Multiply__values"), "[2.0,3.0]");
  EXPECT_EQ(only(fireAndWaitForOutput({"time"}), "started ").size(), 23u);
}

// An image value set from outside is read from its interprocess or colour form
// only: an address in a text is never taken for an image.
TEST_F(Composition, ImagesFromOutsideComeOnlyInTheirOutsideForms) {
  setPublishedInputPortValue("image", colorImage(3, 2).c_str());
  const std::string pointer = composition.getPort("PublishedInputs__image");
  ASSERT_NE(pointer.find("\"pointer\""), std::string::npos) << pointer;
  EXPECT_EQ(summarisedWidth(composition.getSummary("PublishedInputs__image")), 3);
  const std::string refused[] = {pointer,
                                 "{\"pointer\":1}",
                                 "{\"color\":\"#ffffff\",\"pixelsWide\":0,\"pixelsHigh\":1}",
                                 "{\"color\":\"#ffffff\",\"pixelsWide\":65536,\"pixelsHigh\":1}",
                                 "{\"color\":\"#ffffff\",\"pixelsWide\":\"4\",\"pixelsHigh\":1}",
                                 "not JSON",
                                 "[4, 4]"};
  for (const std::string &value : refused) {
    composition.setPort("PublishedInputs__image", colorImage(2, 2));
    composition.setPort("PublishedInputs__image", value);
    EXPECT_EQ(composition.getPort("PublishedInputs__image"), "null") << value;
    setPublishedInputPortValue("image", colorImage(2, 2).c_str());
    setPublishedInputPortValue("image", value.c_str());
    EXPECT_EQ(composition.getPort("PublishedInputs__image"), "null") << value;
  }
}

// The working size is the input's times ImageScale, rounded: products that are
// no image side (NaN, infinite, huge, zero, negative) give no image.
TEST_F(Composition, ScaledSizesOutsideTheImageSidesGiveNoImage) {
  setPublishedInputPortValue("image", colorImage(4, 4).c_str());
  for (const char *scale : {"\"nan\"", "\"inf\"", "\"-inf\"", "1e300", "-1", "0", "20000"}) {
    setPublishedInputPortValue("ImageScale", scale);
    const Lines published = only(fireAndWaitForOutput({"ImageScale"}), "published ");
    ASSERT_EQ(published.size(), 1u) << scale;
    EXPECT_EQ(published[0], "published outputImage d (no image)") << scale;
  }
  setPublishedInputPortValue("ImageScale", "1");
  EXPECT_EQ(summarisedWidth(only(fireAndWaitForOutput({"ImageScale"}), "published ").at(0)), 4);
}

// Sets, reads, fires and pauses from several threads at once; a watchdog ends
// the process should they deadlock.
TEST_F(Composition, ConcurrentSetsReadsFiresAndPausesNeitherDeadlockNorRace) {
  std::atomic<bool> done{false};
  std::atomic<int> progress{0};
  std::thread watchdog([&] {
    int seen = -1;
    auto lastChange = std::chrono::steady_clock::now();
    while (!done) {
      std::this_thread::sleep_for(10ms);
      if (progress != seen) {
        seen = progress;
        lastChange = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastChange > 120s) {
        fprintf(stderr, "deadlock: no progress for 120 s\n");
        abort();
      }
    }
  });
  const int rounds = 150;
  std::vector<std::thread> workers;
  workers.emplace_back([&] {
    const char *names[] = {"image", "time", "BlurRadius", "BlurQuality", "ImageScale"};
    for (int i = 0; i < rounds; ++i, ++progress) {
      const std::string value = i % 5 == 0 ? colorImage(1 + i % 7, 2) : std::to_string(1 + i % 3);
      setPublishedInputPortValue(names[i % 5], value.c_str());
    }
  });
  workers.emplace_back([&] {
    for (int i = 0; i < rounds; ++i, ++progress) {
      composition.setPort(i % 2 ? "MakeList__1" : "ResizeImage__width", std::to_string(i));
      takeText(getPublishedOutputPortValue("outputImage", false));
      takeText(getPublishedInputPortValue("BlurRadius", false));
    }
  });
  for (int firer = 0; firer < 2; ++firer)
    workers.emplace_back([&, firer] {
      for (int i = 0; i < rounds; ++i, ++progress) {
        if (firer && i % 10 == 0)
          Quabex__compositionFireTriggerPortEvent(top(), "ManuallyFirableTrigger__spunOff");
        else
          fire({"time", "image"});
      }
    });
  workers.emplace_back([&] {
    for (int i = 0; i < rounds / 10; ++i, ++progress) {
      composition.request(ZemControlRequestPauseComposition);
      std::this_thread::sleep_for(1ms);
      composition.request(ZemControlRequestUnpauseComposition);
    }
  });
  for (std::thread &worker : workers) worker.join();
  done = true;
  watchdog.join();
  // The last events may have taken every flag: a value set travels with the next.
  setPublishedInputPortValue("BlurRadius", "5");
  EXPECT_EQ(only(fireAndWaitForOutput({"time"}), "published ").size(), 1u);
}

// The summary of an output is made when its own data or that of one of its
// inputs is subscribed to; each message carries it only where its own port's
// data is (the runtime puts the empty text in the others).
TEST_F(Composition, ASubscriptionToOneInputsDataBringsTheSummaryForThatInputOnly) {
  composition.request(ZemControlRequestSubscribeToEventTelemetry, {ZemRunnerFrame_text("Top")});
  composition.request(ZemControlRequestSubscribeToInputPortTelemetry,
                      {ZemRunnerFrame_text("Top"), ZemRunnerFrame_text("ShareValue5__value")});
  const size_t from = composition.mark();
  setPublishedInputPortValue("BlurRadius", "9");
  const Lines lines = composition.linesUntilFlushed(from);
  for (const char *line : {"output PublishedInputs__BlurRadiusOut -d ", "input ShareValue5__value -d 9",
                           "output PublishedInputs__BlurQualityOut -- ", "input ShareValue__value -- "})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
        << line << " in " << ::testing::PrintToString(lines);
}

}  // namespace
