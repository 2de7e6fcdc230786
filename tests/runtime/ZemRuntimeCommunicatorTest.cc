/*
 * Runs a composition in the test process and plays its runner over real ZeroMQ sockets: requests
 * go out on the control connection, and telemetry arrives in a log that the tests search by
 * position. Most link tests share one fixture, which starts the composition, waits for a first
 * heartbeat, and at the end stops it before closing sockets and context. Requests are judged by
 * their reply, the calls they caused and the subscriptions they left; telemetry by what arrives
 * ahead of a marker message. Further tests cover the runner pipe, stops from different threads,
 * refused addresses and the menus made for enumerations.
 */
#include "runtime/ZemRuntimeCommunicator.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemEventLoop.h"
#include "platform/heap/ZemHeap.h"
#include "platform/runner/ZemRunnerControl.h"
#include "platform/runner/ZemRunnerFolder.h"
#include "platform/runner/ZemRunnerTelemetry.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"
#include "runtime/ZemStartup.h"
#include "tests/runtime/LinkComposition.h"
#include "tests/support/FakeComposition.h"
#include "tests/support/FakeRuntime.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TelemetryLog.h"

namespace {

using namespace std::chrono_literals;

// An empty text and an absent one are different frames, and the tests below tell them apart: an
// empty composition identifier means the top-level one, while an absent port makes the request do
// nothing.
const std::string emptyText = ZemRunnerFrame_text("");
const std::string absent = ZemRunnerFrame_absentText();
std::string text(const char *value) { return ZemRunnerFrame_text(value); }

// The link composition started in this process, as the start-up starts it,
// with a runner's sockets in the test. The runner is this process, so no kill
// timer is ever armed.
class LinkedComposition {
 public:
  // Without a pipe the descriptor is -1. The endpoints can be derived from the folder in the
  // initialiser list because the folder is declared, and so constructed, before them.
  explicit LinkedComposition(int runnerPipe = -1)
      : controlEndpoint(folder.getIpcEndpoint("control")), telemetryEndpoint(folder.getIpcEndpoint("telemetry")) {
    void *image = dlopen(nullptr, RTLD_NOW);
    EXPECT_TRUE(zemInitInProcess(nullptr, controlEndpoint.c_str(), telemetryEndpoint.c_str(), false, getpid(),
                                 runnerPipe, runnerPipe < 0, "", image, nullptr, false));
    dlclose(image);
    runtime = static_cast<ZemRuntimeState *>(zemRuntimeState);
    // The state was made with a null runtime, which exists only now; the zemSend functions are
    // given this state by the tests.
    topLevel.runtimeState = runtime;
    communicator = runtime->getPersistentState()->getCommunicator();
    context = zmq_ctx_new();
    control = std::make_unique<ZemRunnerControl>(context, controlEndpoint, -1);
    telemetry = std::make_unique<ZemRunnerTelemetry>(context, telemetryEndpoint, -1,
                                                     [this](const ZemRunnerMessage &m) { heard.take(m); });
    // A beat that arrives proves that the telemetry connection is up. Without this wait, a test
    // could send messages before the subscriber is connected and then miss them.
    EXPECT_EQ(telemetry->waitForHeartbeat(ZemRunnerWait_deadlineAfter(10s)), ZemRunnerWaitResult::ready);
    // Forgets what the start itself recorded, so that a test sees just its own calls.
    LinkComposition::reset();
    FakeComposition::clearCalls();
  }

  // The order matters. The composition is stopped first, unless the test has done so already; then
  // both sockets go, because zmq_ctx_term blocks until the sockets of its context are closed. The
  // runtime state is freed last, since the steps before it still use it.
  ~LinkedComposition() {
    if (!runtime->isStopped()) runtime->stopComposition(false, -1);
    telemetry.reset();
    control.reset();
    zmq_ctx_term(context);
    zemFini();
    zemFiniRuntimeState(runtime);
  }

  // Blocks until the reply is there or 10 seconds have passed. A time-out is recorded as a failure
  // and gives back the reply as it stands, so the caller goes on.
  ZemRunnerMessage request(const ZemRunnerMessage &message) {
    ZemRunnerMessage reply;
    EXPECT_EQ(control->request(message, 10s, reply), ZemRunnerWaitResult::ready)
        << "request " << message.code;
    return reply;
  }

  // Sends a marker after everything sent so far and waits for it: what came
  // before it has arrived by then. The marker's position, or -1.
  int flushTelemetry() {
    // Taken before the marker is sent, so that the search finds this marker and not one from an
    // earlier flush.
    const size_t before = heard.size();
    // Published output ports are reported without a subscription, so the marker gets through
    // whatever the test has subscribed to.
    zemSendPublishedOutputPortsUpdated(&topLevel, "marker", false, nullptr);
    const std::string marker = text("marker");
    const int position =
        heard.waitFor([&](const ZemRunnerMessage &m) { return !m.frames.empty() && m.frames[0] == marker; }, before);
    EXPECT_GE(position, 0) << "the marker";
    return position;
  }

  // Declared ahead of the endpoints, which are built from it, and destroyed after them and the
  // sockets.
  ZemRunnerFolder folder;
  const std::string controlEndpoint;
  const std::string telemetryEndpoint;
  ZemRuntimeState *runtime = nullptr;
  ZemRuntimeCommunicator *communicator = nullptr;
  ZemCompositionState topLevel = {nullptr, "Top"};
  void *context = nullptr;
  TelemetryLog heard;
  std::unique_ptr<ZemRunnerControl> control;
  std::unique_ptr<ZemRunnerTelemetry> telemetry;
};

// Each test gets a composition of its own, started before its body and stopped after it.
class Link : public ::testing::Test {
 protected:
  LinkedComposition composition;
};

// What the composition was asked to do: its published-port and lifecycle
// records, then the registry's calls of its nodes' functions.
std::vector<std::string> callsMade() {
  // The two records are joined one after the other, not merged by time: the order holds within
  // each part but says nothing across them.
  std::vector<std::string> made = LinkComposition::records();
  for (const FakeComposition::Call &call : FakeComposition::calls()) {
    // Indexed by the kind of call; kinds with a null name are left out of the list. A set of 7 on
    // Source__value becomes "registry set Top Source__value 7 TTTTT".
    const char *kinds[] = {nullptr, "set", "get", "fire", nullptr};
    if (!kinds[call.kind]) continue;
    std::string line = std::string("registry ") + kinds[call.kind] + " " + call.composition + " " + call.port;
    if (!call.value.empty()) line += " " + call.value;
    if (!call.flags.empty()) line += " " + call.flags;
    made.push_back(line);
  }
  return made;
}

// The top-level composition's subscriptions: "all event Source__value ...".
std::string subscriptionsOfTop(ZemRuntimeCommunicator *communicator) {
  std::string description;
  if (communicator->isSubscribedToAllTelemetry("Top")) description += " all";
  if (communicator->isSubscribedToEventTelemetry("Top")) description += " event";
  for (const char *port : {"Source__value", "Sink__value"})
    if (communicator->isSubscribedToPortDataTelemetry("Top", port)) description += std::string(" ") + port;
  // Each part was added with a space before it, so the first character is dropped.
  return description.empty() ? "none" : description.substr(1);
}

// Spaces count here, since reply frames are compared byte for byte: details that are written anew
// come out in this spaced form.
const char *const blurShapeDetails =
    "{ \"default\": \"gaussian\", \"menuItems\": [ { \"value\": \"gaussian\", \"name\": \"Gaussian\" }, "
    "{ \"value\": \"linear\", \"name\": \"Linear\" }, { \"value\": \"box\", \"name\": \"Box\" }, "
    "{ \"value\": \"disc\", \"name\": \"Disc\" } ] }";

TEST_F(Link, EveryRequestIsCarriedOutAndAnsweredWithItsCode) {
  // In order: each row starts from what the rows before it left.
  struct Case {
    ZemRunnerMessage request;
    std::vector<std::string> reply;
    std::vector<std::string> calls;
    // The default lets a row name its subscriptions just where some are left after it.
    std::string subscriptions = "none";
  };
  const std::string falseFrame = ZemRunnerFrame_bool(false), trueFrame = ZemRunnerFrame_bool(true);
  const std::string port = text("Source__value");
  // The set row stores 7, and the reads after it find 7 or "fake 7". Both the empty identifier and
  // "Top" reach the same composition, so a row can subscribe with one and a later one unsubscribe
  // with the other. Subscribing to a port's data also answers with its current summary, which is
  // why those rows show a registry read. The last rows build up "all event" and take it down
  // again, one part at a time.
  const Case cases[] = {
      {{ZemControlRequestPauseComposition, {}}, {}, {"zemInstanceTriggerStop"}},
      {{ZemControlRequestUnpauseComposition, {}}, {}, {"zemInstanceTriggerStart"}},
      {{ZemControlRequestSetInputPortValue, {emptyText, port, text("7")}},
       {},
       {"registry set Top Source__value 7 TTTTT"}},
      {{ZemControlRequestGetInputPortValue, {falseFrame, emptyText, port}},
       {text("7")},
       {"registry get Top Source__value 1T"}},
      {{ZemControlRequestGetOutputPortValue, {trueFrame, text("Top"), port}},
       {text("7")},
       {"registry get Top Source__value 2T"}},
      {{ZemControlRequestGetInputPortValue, {falseFrame, emptyText, text("Nowhere__value")}}, {absent}, {}},
      {{ZemControlRequestGetInputPortSummary, {emptyText, port}},
       {text("fake 7")},
       {"registry get Top Source__value 0T"}},
      {{ZemControlRequestGetOutputPortSummary, {emptyText, port}},
       {text("fake 7")},
       {"registry get Top Source__value 0T"}},
      {{ZemControlRequestFireTriggerPortEvent, {emptyText, text("Trigger__spunOff")}},
       {},
       {"registry fire Top Trigger__spunOff"}},
      {{ZemControlRequestGetPublishedInputPortNames, {}},
       {text("image"), text("time"), text("BlurRadius"), text("BlurShape"), text("ownStop"), text("hangInCleanup")},
       {}},
      {{ZemControlRequestGetPublishedOutputPortNames, {}}, {text("outputImage")}, {}},
      {{ZemControlRequestGetPublishedInputPortTypes, {}},
       {text("ZemImage"), text("ZemReal"), text("ZemReal"), text("ZemBlurShape"), text("ZemBoolean"),
        text("ZemBoolean")},
       {}},
      // Enumerations get menus (a boolean's allowed values are not strings:
      // its details are only written anew); others keep their text.
      {{ZemControlRequestGetPublishedInputPortDetails, {}},
       {text("{}"), text("{}"), text("{\"default\":5,\"suggestedMin\":0,\"suggestedMax\":50}"), text(blurShapeDetails),
        text("{ }"), text("{ }")},
       {}},
      {{ZemControlRequestGetPublishedOutputPortTypes, {}}, {text("ZemImage")}, {}},
      {{ZemControlRequestGetPublishedOutputPortDetails, {}}, {text("{}")}, {}},
      {{ZemControlRequestFirePublishedInputPortEvent, {ZemRunnerFrame_int32(2), text("image"), text("time")}},
       {},
       {"fire image time"}},
      {{ZemControlRequestFirePublishedInputPortEvent, {ZemRunnerFrame_int32(0)}}, {}, {"fire"}},
      // A count beyond the names sent reads the names there are.
      {{ZemControlRequestFirePublishedInputPortEvent, {ZemRunnerFrame_int32(0x7fffffff), text("time")}},
       {},
       {"fire time"}},
      {{ZemControlRequestSetPublishedInputPortValues,
        {text("BlurRadius"), text("7"), text("time"), text("1.5"), text("image"), text("{\"ioSurface\":3}")}},
       {},
       {"set BlurRadius 7", "set time 1.5", "set image {\"ioSurface\":3}"}},
      {{ZemControlRequestSetPublishedInputPortValues, {}}, {}, {}},
      {{ZemControlRequestGetPublishedInputPortValue, {falseFrame, text("BlurRadius")}},
       {text("7")},
       {"get input BlurRadius plain"}},
      {{ZemControlRequestGetPublishedInputPortValue, {falseFrame, text("unknown")}},
       {absent},
       {"get input unknown plain"}},
      {{ZemControlRequestGetPublishedOutputPortValue, {trueFrame, text("outputImage")}},
       {text("{\"ioSurface\":3}")},
       {"get output outputImage interprocess"}},
      {{ZemControlRequestSlowHeartbeat, {}}, {}, {}},
      {{ZemControlRequestSubscribeToInputPortTelemetry, {emptyText, port}},
       {text("fake 7")},
       {"registry get Top Source__value 0T"},
       "Source__value"},
      {{ZemControlRequestSubscribeToOutputPortTelemetry, {text("Top"), text("Sink__value")}},
       {text("fake 3")},
       {"registry get Top Sink__value 0T"},
       "Source__value Sink__value"},
      {{ZemControlRequestUnsubscribeFromInputPortTelemetry, {emptyText, port}}, {}, {}, "Sink__value"},
      {{ZemControlRequestUnsubscribeFromOutputPortTelemetry, {emptyText, text("Sink__value")}}, {}, {}, "none"},
      {{ZemControlRequestSubscribeToEventTelemetry, {emptyText}}, {}, {}, "event"},
      {{ZemControlRequestSubscribeToAllTelemetry, {text("Top")}}, {}, {}, "all event"},
      {{ZemControlRequestUnsubscribeFromEventTelemetry, {emptyText}}, {}, {}, "all"},
      {{ZemControlRequestUnsubscribeFromAllTelemetry, {emptyText}}, {}, {}, "none"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("request " + std::to_string(c.request.code));
    // Both records are emptied before the request, so what is compared afterwards belongs to this
    // row alone.
    LinkComposition::clearRecords();
    FakeComposition::clearCalls();
    const ZemRunnerMessage reply = composition.request(c.request);
    EXPECT_EQ(reply.code, c.request.code);
    EXPECT_EQ(reply.frames, c.reply);
    EXPECT_EQ(callsMade(), c.calls);
    // Read directly from the communicator once the reply is in, so a request has to take effect
    // before it is answered.
    EXPECT_EQ(subscriptionsOfTop(composition.communicator), c.subscriptions);
  }
}

TEST_F(Link, RequestsThatDoNotKeepToTheProtocolAreAnsweredAndLeaveTheLinkUsable) {
  // The line logged names the place of the request in the listener.
  const std::string listenerFile = "ZemRuntimeCommunicatorRequests.cc";
  struct Case {
    const char *what;
    ZemRunnerMessage request;
    std::vector<std::string> reply;
    std::vector<std::string> calls;
    // Null where the row makes no claim about the log.
    const char *logged;
    std::string place = "";  // "file:line function" of the line logged
  };
  // A request with too few, too many or ill-sized frames still gets a reply of its usual shape.
  // For the wrong-sized flag, the text "time" arrives as 5 bytes where 1 is expected; the flag
  // then counts as false, hence "plain", and the name after it is still read. An absent name among
  // values skips its whole pair: "1" is consumed with it, so "time" is still paired with "2".
  const Case cases[] = {
      {"unknown code", {28, {}}, {}, {}, nullptr},
      {"negative code", {-5, {text("x")}}, {}, {}, "dropped 1 frames that request -5 does not carry"},
      {"extra frames",
       {ZemControlRequestGetPublishedOutputPortNames, {text("x"), text("y")}},
       {text("outputImage")},
       {},
       "dropped 2 frames that request 10 does not carry"},
      {"short request",
       {ZemControlRequestGetPublishedInputPortValue, {}},
       {absent},
       {},
       "failed when trying to receive a message",
       "ZemRuntimeCommunicator::carryOutRequest"},
      {"wrong-sized flag",
       {ZemControlRequestGetPublishedInputPortValue, {text("time"), text("time")}},
       {absent},
       {"get input time plain"},
       "expected 1 bytes, received 5 bytes",
       "ZemRuntimeCommunicator::carryOutRequest"},
      {"absent port", {ZemControlRequestSetInputPortValue, {absent, absent, text("7")}}, {}, {}, nullptr},
      {"absent value",
       {ZemControlRequestSetInputPortValue, {emptyText, text("Source__value"), absent}},
       {},
       {},
       nullptr},
      {"absent name",
       {ZemControlRequestGetPublishedOutputPortValue, {ZemRunnerFrame_bool(true), absent}},
       {absent},
       {},
       nullptr},
      {"absent name among values",
       {ZemControlRequestSetPublishedInputPortValues, {absent, text("1"), text("time"), text("2")}},
       {},
       {"set time 2"},
       nullptr},
      {"absent name among names",
       {ZemControlRequestFirePublishedInputPortEvent, {ZemRunnerFrame_int32(2), absent, text("image")}},
       {},
       {"fire image"},
       nullptr},
      {"unpaired value",
       {ZemControlRequestSetPublishedInputPortValues, {text("time")}},
       {},
       {},
       "failed when trying to receive a message",
       "ZemRuntimeCommunicator::carryOutRequest"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LinkComposition::clearRecords();
    FakeComposition::clearCalls();
    LogCapture capture;
    const ZemRunnerMessage reply = composition.request(c.request);
    EXPECT_EQ(reply.code, c.request.code);
    EXPECT_EQ(reply.frames, c.reply);
    EXPECT_EQ(callsMade(), c.calls);
    if (c.logged) {
      EXPECT_TRUE(capture.contains(c.logged)) << testing::PrintToString(capture.lines());
    }
    if (!c.place.empty()) {
      // "file:line function: message"
      for (const std::string &line : capture.lines()) {
        // The head ends at the first colon followed by a space, which the "::" in a function name
        // does not match. Within it, the file ends at the first colon and the function begins
        // after the first space.
        const std::string head = line.substr(0, line.find(": "));
        EXPECT_EQ(head.substr(0, head.find(':')), listenerFile) << line;
        EXPECT_EQ(head.substr(head.find(' ') + 1), c.place) << line;
      }
    }
    // An ordinary request must get exactly its own answer, which shows that no frame of the odd
    // request was left over and that the socket pair is back in step.
    EXPECT_EQ(composition.request({ZemControlRequestGetPublishedOutputPortNames, {}}).frames,
              std::vector<std::string>{text("outputImage")});
  }
}

TEST_F(Link, ACodeFrameThatIsNotFourBytesIsAnUnknownCode) {
  // A raw request socket, because the control class sends its code as a proper four-byte frame.
  void *socket = zmq_socket(composition.context, ZMQ_REQ);
  const int linger = 0;
  // With no linger, closing the socket discards what was not delivered, so ending the context
  // cannot hang on it.
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  ASSERT_EQ(zmq_connect(socket, composition.controlEndpoint.c_str()), 0);
  LogCapture capture;
  ASSERT_EQ(zmq_send(socket, "x", 1, 0), 1);
  int32_t code = 0;
  // zmq_recv returns the size of the message, so 4 means that a whole code came back; it is -1,
  // the answer for a code that could not be read.
  EXPECT_EQ(zmq_recv(socket, &code, sizeof code, 0), 4);
  EXPECT_EQ(code, -1);
  EXPECT_TRUE(capture.contains("expected 4 bytes, received 1 bytes"));
  EXPECT_FALSE(composition.runtime->isStopped());
  // Closed before the fixture ends, whose zmq_ctx_term would otherwise wait for this socket
  // forever.
  zmq_close(socket);
  EXPECT_EQ(composition.request({ZemControlRequestGetPublishedOutputPortNames, {}}).code,
            ZemControlRequestGetPublishedOutputPortNames);
}

TEST_F(Link, ARequestWithoutItsEnvelopeIsDroppedAndTheCompositionStaysStoppable) {
  // A dealer that sends a code without the empty frame of the reply socket's
  // envelope: ZeroMQ drops such a message inside the receive.
  void *dealer = zmq_socket(composition.context, ZMQ_DEALER);
  const int linger = 0;
  zmq_setsockopt(dealer, ZMQ_LINGER, &linger, sizeof linger);
  ASSERT_EQ(zmq_connect(dealer, composition.controlEndpoint.c_str()), 0);
  const int32_t code = ZemControlRequestGetPublishedOutputPortNames;
  ASSERT_EQ(zmq_send(dealer, &code, sizeof code, 0), 4);
  // Time for it to reach the listener (on a slow machine the test may only
  // miss a listener that hangs, never fail one that does not).
  std::this_thread::sleep_for(200ms);

  // The composition's own stop needs the control queue.
  const size_t before = composition.heard.size();
  zemStopComposition(&composition.topLevel);
  const bool told = composition.heard.waitFor(ZemTelemetryStopRequested, before) >= 0;
  EXPECT_TRUE(told) << "the listener holds the control queue";
  // Only for a failing run: without this the listener would stay blocked and the fixture's own
  // stop would hang, hiding the failure. The empty frame followed by the code forms a valid
  // request; the poll gives its reply up to 10 seconds.
  if (!told) {
    // A request with its envelope lets a receive that waits go.
    zmq_send(dealer, "", 0, ZMQ_SNDMORE);
    zmq_send(dealer, &code, sizeof code, 0);
    zmq_pollitem_t reply = {dealer, 0, ZMQ_POLLIN, 0};
    zmq_poll(&reply, 1, 10000);
  }
  zmq_close(dealer);
  // Polls for at most 1000 times 10 ms, so 10 seconds, and ends as soon as the composition has
  // stopped.
  for (int i = 0; i < 1000 && !composition.runtime->isStopped(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(composition.runtime->isStopped());
}

TEST_F(Link, TelemetryFollowsTheSubscriptions) {
  enum Subscription { None, Event, All, SourceData };
  struct Case {
    Subscription subscription;
    const char *port;
    // Kinds heard, in the order sent (1, 3, 2, 4, 6); a 3 or 4 with its summary frame.
    std::vector<std::string> heard;
  };
  // An event subscription brings all five kinds, but port updates carry an empty summary, shown as
  // "3:". Subscribing to everything adds the summary. Subscribing to one port's data brings that
  // port's updates and its dropped events, without the node's start and finish, and nothing for
  // another port.
  const Case cases[] = {
      {None, "Source__value", {}},
      {Event, "Source__value", {"1", "3:", "2", "4:", "6"}},
      {All, "Source__value", {"1", "3:fake 5", "2", "4:fake 5", "6"}},
      {SourceData, "Source__value", {"3:fake 5", "4:fake 5", "6"}},
      {SourceData, "Sink__value", {}},
  };
  ZemRuntimeCommunicator *communicator = composition.communicator;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.subscription) + " " + c.port);
    if (c.subscription == Event) communicator->subscribeToEventTelemetry("Top");
    if (c.subscription == All) communicator->subscribeToAllTelemetry("Top");
    if (c.subscription == SourceData) communicator->subscribeToPortDataTelemetry("Top", "Source__value");
    // Marks where this row begins in the log, which keeps growing over all the rows.
    const size_t before = composition.heard.size();
    ZemCompositionState *state = &composition.topLevel;
    zemSendNodeExecutionStarted(state, "Source");
    zemSendInputPortsUpdated(state, c.port, true, true, "fake 5");
    zemSendNodeExecutionFinished(state, "Source");
    zemSendOutputPortsUpdated(state, c.port, true, true, "fake 5");
    zemSendEventDropped(state, c.port);
    // Makes silence provable: once the marker is in, a message that is not in the log was not
    // sent, and no fixed waiting time is needed.
    composition.flushTelemetry();
    std::vector<std::string> heard;
    for (const auto &arrival : composition.heard.since(before)) {
      const ZemRunnerMessage &m = arrival.message;
      // Leaves out the marker, the one published-output message in this test.
      if (m.code == ZemTelemetryPublishedOutputPortsUpdated) continue;
      std::string line = std::to_string(m.code);
      if (m.code == ZemTelemetryInputPortsUpdated || m.code == ZemTelemetryOutputPortsUpdated) {
        EXPECT_EQ(m.frames.size(), 5u);
        EXPECT_EQ(m.frames.at(0), text("Top"));
        EXPECT_EQ(m.frames.at(1), text(c.port));
        // The summary is the fifth frame. An empty one gives "3:", while an absent one would give
        // "3:(absent)", so the two cannot be confused.
        line += ":" + ZemRunnerFrame_readText(m.frames.at(4)).value_or("(absent)");
      }
      heard.push_back(line);
    }
    EXPECT_EQ(heard, c.heard);
    // All three are undone whatever the row had subscribed to, so the next row starts with none;
    // undoing a subscription that was not made has no effect.
    communicator->unsubscribeFromEventTelemetry("Top");
    communicator->unsubscribeFromAllTelemetry("Top");
    communicator->unsubscribeFromPortDataTelemetry("Top", "Source__value");
  }
}

TEST_F(Link, PublishedOutputsStopRequestsAndErrorsNeedNoSubscription) {
  const size_t before = composition.heard.size();
  zemSendPublishedOutputPortsUpdated(&composition.topLevel, "outputImage", true, "an image");
  zemSendPublishedOutputPortsUpdated(&composition.topLevel, "refresh", false, nullptr);
  composition.communicator->sendStopRequested();
  zemSendError(&composition.topLevel, "it broke");
  composition.flushTelemetry();
  std::vector<ZemRunnerMessage> heard;
  for (const auto &arrival : composition.heard.since(before)) heard.push_back(arrival.message);
  // Four messages from the calls above, and the marker as the fifth.
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[0].code, ZemTelemetryPublishedOutputPortsUpdated);
  EXPECT_EQ(heard[0].frames,
            (std::vector<std::string>{text("outputImage"), ZemRunnerFrame_bool(true), text("an image")}));
  EXPECT_EQ(heard[1].frames, (std::vector<std::string>{text("refresh"), ZemRunnerFrame_bool(false), emptyText}))
      << "no summary is the empty text, never an absent one";
  EXPECT_EQ(heard[2].code, ZemTelemetryStopRequested);
  EXPECT_TRUE(heard[2].frames.empty());
  EXPECT_EQ(heard[3].code, ZemTelemetryError);
  EXPECT_EQ(heard[3].frames, std::vector<std::string>{text("it broke")});
}

TEST_F(Link, SubscriptionsAreMembershipsNotCounts) {
  ZemRuntimeCommunicator *communicator = composition.communicator;
  // Subscribing twice and unsubscribing once must end the subscription, because a runner that
  // repeats a request does not have to match it with as many undos. The unsubscribing of
  // Sink__value in between must leave Source__value alone.
  communicator->subscribeToPortDataTelemetry("Top", "Source__value");
  communicator->subscribeToPortDataTelemetry("Top", "Source__value");
  communicator->unsubscribeFromPortDataTelemetry("Top", "Sink__value");
  EXPECT_TRUE(communicator->isSubscribedToPortDataTelemetry("Top", "Source__value"));
  EXPECT_TRUE(zemShouldSendPortDataTelemetry(&composition.topLevel, "Source__value"));
  EXPECT_FALSE(zemShouldSendPortDataTelemetry(&composition.topLevel, "Sink__value"));
  communicator->unsubscribeFromPortDataTelemetry("Top", "Source__value");
  EXPECT_FALSE(communicator->isSubscribedToPortDataTelemetry("Top", "Source__value"));
  communicator->subscribeToAllTelemetry("Top");
  communicator->subscribeToAllTelemetry("Top");
  communicator->unsubscribeFromAllTelemetry("Top");
  EXPECT_FALSE(communicator->isSubscribedToAllTelemetry("Top"));
  EXPECT_FALSE(communicator->isSubscribedToAllTelemetry("Top__Sub")) << "identifiers are whole texts";
}

TEST_F(Link, HeartbeatsCarryCpuTimesThatNeverDecreaseAndSlowDownOnRequest) {
  // Some work, so that the CPU times move, and two beats after it.
  const size_t start = composition.heard.size();
  // Volatile keeps the compiler from dropping the loop, which is there just to use CPU time.
  volatile double sink = 0;
  for (int i = 0; i < 20000000; ++i) sink = sink + i;
  // The first beat after the work may have taken its times during the loop; the second, searched
  // from the position behind it, cannot have been missed by the check below.
  const int afterWork = composition.heard.waitFor(ZemTelemetryStats, composition.heard.size());
  ASSERT_GE(afterWork, 0);
  ASSERT_GE(composition.heard.waitFor(ZemTelemetryStats, afterWork + 1), 0);
  uint64_t user = 0, system = 0;
  size_t beats = 0;
  // The second argument asks for heartbeats too, which other tests count without.
  for (const auto &arrival : composition.heard.since(start, true)) {
    if (arrival.message.code != ZemTelemetryStats) continue;
    ASSERT_EQ(arrival.message.frames.size(), 2u);
    // User time comes first, system time second. Equal values are accepted, since little may be
    // used between two beats.
    const uint64_t nextUser = ZemRunnerFrame_readUnsignedInt64(arrival.message.frames[0]);
    const uint64_t nextSystem = ZemRunnerFrame_readUnsignedInt64(arrival.message.frames[1]);
    EXPECT_GE(nextUser, user);
    EXPECT_GE(nextSystem, system);
    user = nextUser;
    system = nextSystem;
    ++beats;
  }
  EXPECT_GT(beats, 1u);
  EXPECT_GT(user, 0u);

  // Timed from before the request: no slow beat comes before its time in a
  // schedule that starts when the request is carried out. Fast beats can still
  // be queued on the telemetry connection when the reply has come on the
  // control one, so beats are counted after a marker; at most two fast ones
  // follow it (the one being delivered as the timer was re-armed, and one for
  // a firing it had counted), so the fifth is the third slow one or later.
  const auto asked = std::chrono::steady_clock::now();
  composition.request({ZemControlRequestSlowHeartbeat, {}});
  int beat = composition.flushTelemetry();
  ASSERT_GE(beat, 0);
  for (int i = 0; i < 5; ++i) {
    beat = composition.heard.waitFor(ZemTelemetryStats, beat + 1);
    ASSERT_GE(beat, 0) << "beat " << i + 1 << " after the marker";
  }
  const auto fifth = composition.heard.since(beat, true).front().when - asked;
  // The third slow beat lies two periods of 500 ms after the first, so the fifth beat after the
  // marker cannot come sooner than 1000 ms. The upper bound works out as 25 seconds.
  EXPECT_GE(fifth, 2 * 500ms);
  // At most five slow periods (the first slow beat may precede the marker);
  // ten times that for a loaded machine.
  EXPECT_LT(fifth, 10 * 5 * 500ms);
}

// A runner pipe whose write end the test holds.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    // Goes through the method so that a write end which the test has closed already is not closed
    // twice; by then its number could belong to another file.
    closeWriteEnd();
    close(ends[0]);
  }
  int readEnd() const { return ends[0]; }
  void closeWriteEnd() {
    if (ends[1] >= 0) close(ends[1]);
    // The -1 makes a second call do nothing.
    ends[1] = -1;
  }

 private:
  int ends[2] = {-1, -1};
};

// Interrupts every thread of the process with a signal whose handler does
// nothing and that does not restart interrupted calls.
void interruptEveryThread() {
  struct sigaction action = {};
  // The handler has to be installed before a signal is sent, since the default action of SIGUSR1
  // ends the process.
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
  // On Linux this directory has one entry per thread, named after its thread id, which is what
  // tgkill needs.
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
    tgkill(getpid(), std::stoi(task.path().filename()), SIGUSR1);
}

TEST(RunnerWatch, TheEndOfThePipeStopsTheCompositionOnceAndASignalDoesNot) {
  // Declared before the composition so that it outlives it: the read end stays open for as long as
  // the composition may watch it.
  Pipe pipe;
  LinkedComposition composition(pipe.readEnd());
  interruptEveryThread();
  // The watch pauses 10 ms after each read: long past that, nothing has stopped.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(composition.runtime->isStopped());
  EXPECT_TRUE(composition.communicator->hasZmqConnection());

  // With the last write end closed, a read gives end of file, the sign that the runner has gone.
  // An interrupted read is an error and not an end, which is why the signals above must not stop
  // anything.
  pipe.closeWriteEnd();
  for (int i = 0; i < 1000 && !composition.runtime->isStopped(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(composition.runtime->isStopped()) << "the listener's end marks the composition stopped";
  EXPECT_FALSE(composition.communicator->hasZmqConnection());
  const std::vector<std::string> records = LinkComposition::records();
  // The clean-up is recorded once, although the runner's end and the end of the listener both lead
  // to a stopped composition.
  EXPECT_EQ(std::count(records.begin(), records.end(), "zemCleanup"), 1);
  EXPECT_EQ(composition.heard.since(0).size(), 0u) << "no stop-requested message once the runner has gone";
}

// A stop made off the control queue (a test, an in-process host) while the
// runner's port requests stream in: the clean-up frees what the requests
// read, so the stop lets the request in progress be answered first, and no
// request is served after it.
TEST_F(Link, AStopFromAnotherThreadWaitsForTheRequestInProgressAndServesNoneAfterIt) {
  // Both are atomic because the runner's thread writes them while this thread reads them.
  std::atomic<int> answered{0};
  std::atomic<bool> runnerDone{false};
  std::thread runner([&] {
    const std::string port = text("Source__value");
    // Sets and gets take turns, the even rounds setting and the odd ones getting, so the stop can
    // land in either kind.
    for (int i = 0;; ++i) {
      const ZemRunnerMessage request =
          i % 2 ? ZemRunnerMessage{ZemControlRequestGetInputPortValue, {ZemRunnerFrame_bool(false), emptyText, port}}
                : ZemRunnerMessage{ZemControlRequestSetInputPortValue, {emptyText, port, text("7")}};
      ZemRunnerMessage reply;
      // The request that comes after the stop is never answered.
      if (composition.control->request(request, 2s, reply) != ZemRunnerWaitResult::ready)
        break;
      ++answered;
    }
    // Lets the wait below end early if the requests fail before 20 were answered.
    runnerDone = true;
  });
  // The stop should fall into a stream that is well under way; the wait lasts 10 seconds at most.
  for (int i = 0; i < 2000 && answered < 20 && !runnerDone; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(answered, 20);
  composition.runtime->stopComposition(false, -1);
  // Read right after the stop has returned. A request that was served before the stop may be
  // counted by its thread only after this, so one more is allowed below.
  const int answeredAtTheStop = answered;
  // Returns once a request has gone unanswered for 2 seconds, which is what ends the runner's
  // loop.
  runner.join();
  EXPECT_LE(answered, answeredAtTheStop + 1) << "requests were served after the stop";
  for (int i = 0; i < 1000 && !composition.runtime->isStopped(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(composition.runtime->isStopped()) << "the listener's end marks the composition stopped";
  const std::vector<std::string> records = LinkComposition::records();
  EXPECT_EQ(std::count(records.begin(), records.end(), "zemCleanup"), 1);
}

TEST_F(Link, CleanUpStepsTolerateWhatIsGoneAlready) {
  ZemRuntimeCommunicator *communicator = composition.communicator;
  LogCapture capture;
  communicator->stopSendingAndCleanUpHeartbeat();
  communicator->stopSendingAndCleanUpHeartbeat();
  // The heartbeat's timer is gone: slowing it does nothing; telemetry is dropped.
  EXPECT_EQ(composition.request({ZemControlRequestSlowHeartbeat, {}}).code, ZemControlReplyHeartbeatSlowed);
  // Dropped without a log line, as the check after it shows.
  zemSendPublishedOutputPortsUpdated(&composition.topLevel, "outputImage", true, "an image");
  EXPECT_TRUE(capture.lines().empty()) << testing::PrintToString(capture.lines());

  // As the kill timer of the composition's own stop would: no request waits,
  // so no reply is tried (and none logged as failed); the socket is closed
  // once, whoever comes later.
  communicator->sendCompositionStoppingAndCloseControl();
  communicator->sendCompositionStoppingAndCloseControl();
  EXPECT_TRUE(capture.lines().empty()) << testing::PrintToString(capture.lines());
}

TEST(LinkConnection, AddressesThatCannotBeBoundGiveOneErrorWithALinePerSocket) {
  const std::string controlLine =
      "The composition couldn't start because it couldn't establish communication to be controlled by the runner : ";
  const std::string telemetryLine =
      "The composition couldn't start because it couldn't establish communication to be listened to by the "
      "runner : ";
  const std::string refused = " is refused: only ipc://, inproc:// and tcp:// on the loopback interface are accepted\n";
  ZemRunnerFolder folder;
  const std::string ipc = folder.getIpcEndpoint("telemetry");
  struct Case {
    std::string control;
    std::string telemetry;
    std::string error;  // "" for none
  };
  const Case cases[] = {
      {"tcp://0.0.0.0:5555", "ipc:///nonexistent/telemetry",
       controlLine + "its address tcp://0.0.0.0:5555" + refused + telemetryLine + "No such file or directory\n"},
      {"tcp://*:5555", "tcp://127.0.0.1:*", controlLine + "its address tcp://*:5555" + refused},
      {"tcp://127.0.0.1:*", "tcp://eth0:5555", telemetryLine + "its address tcp://eth0:5555" + refused},
      {"tcp://127.0.0.1:*", "tcp://10.1.2.3:5555", telemetryLine + "its address tcp://10.1.2.3:5555" + refused},
      {"inproc://control", "epgm://lo;239.192.1.1:5555",
       telemetryLine + "its address epgm://lo;239.192.1.1:5555" + refused},
      {"tipc://{5560,0,0}", ipc, controlLine + "its address tipc://{5560,0,0}" + refused},
      {"bogus://x", ipc, controlLine + "its address bogus://x" + refused},
      {"tcp://127.0.0.1:*", "tcp://127.0.0.2:*", ""},
      {"inproc://control", ipc, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control + " " + c.telemetry);
    // A new runtime for each row, so that no socket of the row before is still bound.
    FakeRuntime runtime;
    ZemRuntimeCommunicator *communicator = runtime.persistentState()->getCommunicator();
    std::string error;
    try {
      communicator->openConnection(nullptr, c.control.c_str(), c.telemetry.c_str(), -1);
    } catch (const std::runtime_error &failure) {
      error = failure.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(communicator->hasZmqConnection()) << "linked even when a socket failed";
    // These steps are needed after an error too, because the communicator still counts as
    // connected then. The control and telemetry sides are cleaned up before the connection they
    // use is closed.
    communicator->cleanUpControl();
    communicator->stopSendingAndCleanUpHeartbeat();
    communicator->closeConnection();
    EXPECT_FALSE(communicator->hasZmqConnection());
  }
}

TEST(LinkConnection, WithoutBothAddressesNothingIsOpenedAndNothingRuns) {
  // Each pair leaves one address null; one alone is not enough to open anything.
  for (const auto &[control, telemetry] :
       {std::pair<const char *, const char *>{nullptr, "ipc:///nowhere/t"}, {"ipc:///nowhere/c", nullptr}}) {
    FakeRuntime runtime;
    ZemRuntimeCommunicator *communicator = runtime.persistentState()->getCommunicator();
    communicator->openConnection(nullptr, control, telemetry, 7);
    EXPECT_FALSE(communicator->hasZmqConnection());
    // From here on the calls check that each step of a start and an end can be made without a
    // connection, and simply does nothing.
    communicator->startListeningForControl();
    EXPECT_FALSE(communicator->isListeningForControl());
    communicator->stopListeningForControl();
    communicator->startSendingHeartbeat();
    communicator->sendStopRequested();
    zemSendError(runtime.topLevelState(), "nobody hears it");
    communicator->stopSendingAndCleanUpHeartbeat();
    communicator->cleanUpControl();
    communicator->closeConnection();
  }
}

// A stub enumeration whose second allowed value has JSON that is no string.
struct StubList {
  uint64_t values[3] = {0, 1, 2};
};

}  // namespace

// These functions stand outside the unnamed namespace and are exported, because the merge is given
// just the type's name and has to find them by it. The list is registered together with its
// deleter, so the caller that releases it also destroys it.
ZEM_EXPORT void *ZemTestShape_getAllowedValues(void) {
  auto *list = new StubList;
  ZemRegister(list, [](void *made) { delete static_cast<StubList *>(made); });
  return list;
}
ZEM_EXPORT json_object *ZemTestShape_getJson(uint32_t value) {
  const char *keys[] = {"first", nullptr, "third"};
  // Value 1 gives a number, so the null key in the middle is never turned into a string.
  return value == 1 ? json_object_new_int(1) : json_object_new_string(keys[value]);
}
// Returns a heap copy that the caller frees.
ZEM_EXPORT char *ZemTestShape_getSummary(uint32_t value) { return strdup(value == 0 ? "First" : "Third"); }
ZEM_EXPORT uint64_t ZemListGetCount_ZemTestShape(void *list) { return list ? 3 : 0; }
ZEM_EXPORT uint32_t ZemListGetValue_ZemTestShape(void *list, uint64_t index) {
  // List positions count from 1, so position 1 reads values[0] and position 3 reads values[2].
  return static_cast<uint32_t>(static_cast<StubList *>(list)->values[index - 1]);
}

namespace {

TEST(EnumerationMenus, AllowedValuesWithStringJsonBecomeTheMenu) {
  struct Case {
    const char *type;
    const char *details;
    const char *merged;  // null: not merged
  };
  // The first row's own menuItems are replaced, and the value whose JSON is a number is left out:
  // of 0, 1 and 2, just "first" and "third" remain. Details that are no JSON, or JSON but no
  // object, give null, as does a type that is no enumeration. A boolean's details are merged
  // without a menu, so they change in spacing only.
  const Case cases[] = {
      {"ZemTestShape", "{\"default\":\"first\",\"menuItems\":[1]}",
       "{ \"default\": \"first\", \"menuItems\": [ { \"value\": \"first\", \"name\": \"First\" }, "
       "{ \"value\": \"third\", \"name\": \"Third\" } ] }"},
      {"ZemTestShape", "not JSON", nullptr},
      {"ZemTestShape", "[1]", nullptr},
      {"ZemTestShape", nullptr, nullptr},
      {"ZemReal", "{\"default\":5}", nullptr},
      {"ZemBoolean", "{\"default\":true}", "{ \"default\": true }"},
      {nullptr, "{}", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type ? c.type : "(null)") + " " + (c.details ? c.details : "(null)"));
    // Counted before the merge and compared after it, so a list of allowed values that is kept
    // shows up, also in rows that give null.
    const size_t live = ZemHeap_getLiveCount();
    char *merged = ZemRuntimeCommunicator::mergeEnumDetails(c.type, c.details);
    EXPECT_EQ(merged ? std::string(merged) : "(null)", c.merged ? c.merged : "(null)");
    // The merged text belongs to the caller; free accepts the null of the other rows.
    free(merged);
    EXPECT_EQ(ZemHeap_getLiveCount(), live) << "the allowed values are released";
  }
}

// At namespace scope, so the callback can reach it without a capture; atomic, as the callback may
// run on another thread than the test.
std::atomic<int> finiCallbackRuns{0};

TEST(RunnerStop, TheStopRequestReadsItsTimeOutThenWhetherTheCompositionIsBeingReplaced) {
  struct Case {
    bool isBeingReplaced;
    int finiCallbackRuns;  // a composition that is being replaced is not finalised
  };
  for (const Case c : {Case{true, 0}, Case{false, 1}}) {
    SCOPED_TRACE(c.isBeingReplaced);
    // A composition per row, since each row stops the one it uses.
    LinkedComposition composition;
    finiCallbackRuns = 0;
    zemAddCompositionFiniCallback(&composition.topLevel, [] { ++finiCallbackRuns; });
    LogCapture capture;
    // A negative time-out: no kill timer and no pass of the main queue.
    const ZemRunnerMessage reply = composition.request(
        {ZemControlRequestStopComposition,
         {ZemRunnerFrame_int32(-1), ZemRunnerFrame_bool(c.isBeingReplaced), ZemRunnerFrame_bool(false)}});
    EXPECT_EQ(reply.code, ZemControlReplyCompositionStopping);
    EXPECT_TRUE(reply.frames.empty());
    EXPECT_FALSE(capture.contains("wrong-sized"));
    // Checked as soon as the reply is in, before the listener has necessarily ended: finalising
    // has to be done by the time the runner is answered. With true the callback has not run, with
    // false it has run once.
    EXPECT_EQ(finiCallbackRuns, c.finiCallbackRuns);
    for (int i = 0; i < 1000 && !composition.runtime->isStopped(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(composition.runtime->isStopped()) << "the listener's end marks the composition stopped";
  }
}

}  // namespace
