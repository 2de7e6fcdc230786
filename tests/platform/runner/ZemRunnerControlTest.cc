#include "platform/runner/ZemRunnerControl.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#include <zmq.h>

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ZemLinkCodes.h"

namespace {

using namespace std::chrono_literals;
using Frames = std::vector<std::string>;

Frames receiveAll(void *socket) {
  Frames frames;
  int more = 1;
  while (more) {
    zmq_msg_t frame;
    zmq_msg_init(&frame);
    EXPECT_GE(zmq_msg_recv(&frame, socket, 0), 0);
    frames.emplace_back(static_cast<const char *>(zmq_msg_data(&frame)), zmq_msg_size(&frame));
    zmq_msg_close(&frame);
    size_t size = sizeof more;
    zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &size);
  }
  return frames;
}

void sendAll(void *socket, const Frames &frames) {
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_GE(zmq_send(socket, frames[i].data(), frames[i].size(), i + 1 < frames.size() ? ZMQ_SNDMORE : 0), 0);
}

std::string int32Frame(int32_t value) { return std::string(reinterpret_cast<const char *>(&value), sizeof value); }

uint32_t idOf(const Frames &request) {
  uint32_t id = 0;
  if (request.size() > 1 && request[1].size() == sizeof id) memcpy(&id, request[1].data(), sizeof id);
  return id;
}

const ZemRunnerMessage setValues{ZemControlRequestSetPublishedInputPortValues,
                                 {std::string("time", 5), std::string("7", 2)}};
const ZemRunnerMessage fire{ZemControlRequestFirePublishedInputPortEvent, {int32Frame(1), std::string("time", 5)}};

// A ROUTER in the place of the composition's REP socket: it sees each request
// with its envelope ([peer, request id, empty, code, data...]) and answers
// whatever it likes, as a peer that misbehaves could.
class Router : public ::testing::Test {
 protected:
  void SetUp() override {
    context = zmq_ctx_new();
    router = zmq_socket(context, ZMQ_ROUTER);
    ASSERT_EQ(zmq_bind(router, endpoint), 0);
    ASSERT_EQ(pipe(exitPipe), 0);
    control = std::make_unique<ZemRunnerControl>(context, endpoint, exitPipe[0]);
  }
  void TearDown() override {
    control.reset();
    closePipe();
    zmq_close(router);
    zmq_ctx_term(context);
  }

  // A new runner's side, with a child of its own.
  void reconnect() {
    control.reset();
    closePipe();
    ASSERT_EQ(pipe(exitPipe), 0);
    control = std::make_unique<ZemRunnerControl>(context, endpoint, exitPipe[0]);
  }
  void closePipe() {
    for (int &end : exitPipe)
      if (end >= 0) close(std::exchange(end, -1));
  }

  // requestAll of requests on a thread of its own; its result and replies.
  struct Batch {
    std::future<ZemRunnerWaitResult> result;
    std::vector<ZemRunnerMessage> replies;
  };
  void start(Batch &batch, std::vector<ZemRunnerMessage> requests, std::chrono::milliseconds timeout) {
    batch.result = std::async(std::launch::async, [this, &batch, requests, timeout] {
      return control->requestAll(requests, timeout, batch.replies);
    });
  }
  // start of the set and the fire; both requests as the router received them
  // (both arrive while neither has been answered).
  std::vector<Frames> startSetAndFire(Batch &batch, std::chrono::milliseconds timeout) {
    start(batch, {setValues, fire}, timeout);
    Frames first = receiveAll(router);
    return {std::move(first), receiveAll(router)};
  }
  // The batch's end: its result, and the data frames of the replies it took.
  static void expectEnd(Batch &batch, ZemRunnerWaitResult result, const std::vector<Frames> &data) {
    EXPECT_EQ(batch.result.get(), result);
    std::vector<Frames> taken;
    for (const ZemRunnerMessage &reply : batch.replies) taken.push_back(reply.frames);
    EXPECT_EQ(taken, data);
  }
  // The reply to request (as received by the router) with code and data.
  void reply(const Frames &request, int32_t code, Frames data = {}) {
    Frames frames{request.at(0), request.at(1), ""};
    frames.push_back(int32Frame(code));
    frames.insert(frames.end(), data.begin(), data.end());
    sendAll(router, frames);
  }
  void endChild() {
    close(std::exchange(exitPipe[1], -1));
  }

  static constexpr const char *endpoint = "inproc://runner-control-test";
  void *context = nullptr;
  void *router = nullptr;
  int exitPipe[2] = {-1, -1};
  std::unique_ptr<ZemRunnerControl> control;
};

TEST_F(Router, ABatchGoesOutWholeBeforeAnyReplyEnvelopedAsARequestSocketsRequests) {
  // What a REQ socket with request correlation sends, for comparison.
  void *req = zmq_socket(context, ZMQ_REQ);
  const int on = 1;
  zmq_setsockopt(req, ZMQ_REQ_CORRELATE, &on, sizeof on);
  ASSERT_EQ(zmq_connect(req, endpoint), 0);
  sendAll(req, {int32Frame(fire.code), fire.frames[0], fire.frames[1]});
  const Frames fromReq = receiveAll(router);
  zmq_close(req);

  Batch batch;
  const std::vector<Frames> requests = startSetAndFire(batch, 10s);
  const Frames &first = requests[0], &second = requests[1];
  const Frames expectedSet{first.at(0), first.at(1), "", int32Frame(setValues.code), setValues.frames[0],
                           setValues.frames[1]};
  EXPECT_EQ(first, expectedSet);
  const Frames expectedFire{second.at(0), second.at(1), "", int32Frame(fire.code), fire.frames[0], fire.frames[1]};
  EXPECT_EQ(second, expectedFire);
  ASSERT_EQ(fromReq.size(), second.size());
  for (size_t i = 1; i < fromReq.size(); ++i)
    EXPECT_EQ(fromReq[i].size(), second[i].size()) << "frame " << i << " is laid out as a REQ socket's";
  EXPECT_EQ(idOf(second), idOf(first) + 1) << "every request has an id of its own";

  reply(first, setValues.code, {"set"});
  reply(second, fire.code, {"fired"});
  expectEnd(batch, ZemRunnerWaitResult::ready, {{"set"}, {"fired"}});
}

TEST_F(Router, RepliesAreMatchedToTheirRequestsAndOthersDropped) {
  Batch batch;
  const std::vector<Frames> requests = startSetAndFire(batch, 1s);
  const Frames &first = requests[0], &second = requests[1];
  // None of these is the reply that is waited for (the first request's).
  sendAll(router, {first.at(0), int32Frame(int32_t(idOf(first) - 1)), "", int32Frame(setValues.code), "stale"});
  sendAll(router, {first.at(0), first.at(1), int32Frame(setValues.code), "no delimiter"});
  sendAll(router, {first.at(0), first.at(1), ""});
  reply(second, fire.code, {"out of turn"});
  reply(first, setValues.code, {"set"});
  // The second request's reply was taken for no one's: it is waited for until
  // the time-out.
  expectEnd(batch, ZemRunnerWaitResult::timedOut, {{"set"}});
}

TEST_F(Router, AReplyWithAnotherCodeIsAnError) {
  Batch batch;
  reply(startSetAndFire(batch, 10s)[0], fire.code);
  try {
    batch.result.get();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(), "The composition answered request 16 with reply 15");
  }
}

TEST_F(Router, ATimedOutBatchLeavesNoReplyForTheNext) {
  Batch timedOut;
  const std::vector<Frames> requests = startSetAndFire(timedOut, 1s);
  const Frames &second = requests[1];
  reply(requests[0], setValues.code);
  // The first reply came; the second's wait timed out.
  expectEnd(timedOut, ZemRunnerWaitResult::timedOut, {{}});

  Batch next;
  start(next, {fire}, 10s);
  const Frames third = receiveAll(router);
  EXPECT_EQ(idOf(third), idOf(second) + 1);
  reply(second, fire.code, {"late"});
  reply(third, fire.code, {"in time"});
  expectEnd(next, ZemRunnerWaitResult::ready, {{"in time"}});
}

TEST_F(Router, TheChildsEndEndsTheWaitWithTheRepliesItSentBefore) {
  struct Case {
    int repliesBeforeTheEnd;
    ZemRunnerWaitResult result;
  };
  for (const Case c : {Case{0, ZemRunnerWaitResult::childEnded}, Case{1, ZemRunnerWaitResult::childEnded},
                       Case{2, ZemRunnerWaitResult::ready}}) {
    SCOPED_TRACE(c.repliesBeforeTheEnd);
    reconnect();
    Batch batch;
    const std::vector<Frames> requests = startSetAndFire(batch, 30s);
    for (int i = 0; i < c.repliesBeforeTheEnd; ++i) reply(requests[i], i ? fire.code : setValues.code);
    endChild();
    EXPECT_EQ(batch.result.get(), c.result);
    EXPECT_EQ(int(batch.replies.size()), c.repliesBeforeTheEnd);
  }
}

}  // namespace
