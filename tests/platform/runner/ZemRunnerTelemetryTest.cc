// The runner's telemetry without an observer, where a waiting thread receives
// for itself while it waits: against a publish socket in this process.

#include "platform/runner/ZemRunnerTelemetry.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zmq.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/ZemLinkCodes.h"
#include "tests/support/PublishedOutputMessage.h"

namespace {

using namespace std::chrono_literals;

// A publisher in this process and the runner's telemetry connected to it.
class Link {
 public:
  explicit Link(int exitDescriptor = -1) : context(zmq_ctx_new()), publisher(zmq_socket(context, ZMQ_PUB)) {
    const int linger = 0;
    zmq_setsockopt(publisher, ZMQ_LINGER, &linger, sizeof linger);
    zmq_bind(publisher, endpoint);
    // No observer: the waiting threads receive for themselves.
    telemetry = std::make_unique<ZemRunnerTelemetry>(context, endpoint, exitDescriptor, ZemRunnerTelemetry::Observer());
    // Subscriptions reach the publisher a little after the connection.
    for (int i = 0; i < 10000 && telemetry->waitForHeartbeat(soon()) != ZemRunnerWaitResult::ready; ++i)
      send(heartbeat);
  }
  ~Link() {
    telemetry.reset();
    zmq_close(publisher);
    zmq_ctx_term(context);
  }

  static ZemRunnerDeadline soon() { return ZemRunnerWait_deadlineAfter(1ms); }
  static ZemRunnerDeadline bound() { return ZemRunnerWait_deadlineAfter(30s); }

  void send(int32_t code) { sendPublishedOutputMessage(publisher, code); }

  static constexpr int32_t heartbeat = ZemTelemetryStats;
  static constexpr int32_t output = ZemTelemetryPublishedOutputPortsUpdated;
  static constexpr const char *endpoint = "inproc://runner-telemetry-test";
  void *context;
  void *publisher;
  std::unique_ptr<ZemRunnerTelemetry> telemetry;
};

TEST(RunnerTelemetry, AnEventDuringTheWaitEndsItAndOneBeforeItIsNotLost) {
  Link link;
  std::future<ZemRunnerWaitResult> waited =
      std::async(std::launch::async, [&] { return link.telemetry->waitForOutputEvent(Link::bound()); });
  std::this_thread::sleep_for(20ms);  // by then the waiter most often receives for itself
  link.send(Link::output);
  EXPECT_EQ(waited.get(), ZemRunnerWaitResult::ready);

  link.send(Link::output);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(link.telemetry->waitForOutputEvent(Link::bound()), ZemRunnerWaitResult::ready);
  EXPECT_EQ(link.telemetry->waitForOutputEvent(Link::soon()), ZemRunnerWaitResult::timedOut) << "taken once";
}

// Once the last waiter has left, the drain thread receives again: more
// messages than ZeroMQ keeps for a socket that nobody reads come and go
// while nobody waits, and the event after them still arrives.
TEST(RunnerTelemetry, TheDrainThreadTakesOverWhenTheWaitsEnd) {
  Link link;
  for (int wait = 0; wait < 3; ++wait) {
    SCOPED_TRACE(wait);
    EXPECT_EQ(link.telemetry->waitForOutputEvent(Link::soon()), ZemRunnerWaitResult::timedOut);
    for (int batch = 0; batch < 6; ++batch) {
      for (int i = 0; i < 500; ++i) link.send(Link::heartbeat);
      std::this_thread::sleep_for(100ms);
    }
    link.send(Link::output);
    EXPECT_EQ(link.telemetry->waitForOutputEvent(Link::bound()), ZemRunnerWaitResult::ready);
  }
}

// Each waiter in turn receives for the others too; every one is served.
TEST(RunnerTelemetry, ThreadsThatWaitAtOnceAreAllServed) {
  Link link;
  std::future<ZemRunnerWaitResult> waits[3];
  for (auto &waited : waits)
    waited = std::async(std::launch::async, [&] { return link.telemetry->waitForOutputEvent(Link::bound()); });
  for (auto &waited : waits) {
    // A wait whose event another wait took gets the next one.
    while (waited.wait_for(10ms) != std::future_status::ready) link.send(Link::output);
    EXPECT_EQ(waited.get(), ZemRunnerWaitResult::ready);
  }
}

TEST(RunnerTelemetry, TheChildsEndEndsAWaitAfterWhatItSentLast) {
  struct Case {
    bool sendsOutputFirst;
    ZemRunnerWaitResult result;
  };
  for (const Case &c : {Case{true, ZemRunnerWaitResult::ready}, Case{false, ZemRunnerWaitResult::childEnded}}) {
    SCOPED_TRACE(c.sendsOutputFirst);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
      Link link(ends[0]);
      std::future<ZemRunnerWaitResult> waited =
          std::async(std::launch::async, [&] { return link.telemetry->waitForOutputEvent(Link::bound()); });
      std::this_thread::sleep_for(20ms);
      if (c.sendsOutputFirst) link.send(Link::output);
      close(ends[1]);  // the child's end
      EXPECT_EQ(waited.get(), c.result);
      EXPECT_EQ(link.telemetry->waitForOutputEvent(Link::bound()), ZemRunnerWaitResult::childEnded);
    }
    close(ends[0]);
  }
}

}  // namespace
