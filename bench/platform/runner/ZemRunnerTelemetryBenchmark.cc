// The runner's part of an event's latency: from the composition's send of a
// published-output event to the return of the wait that it ends, through the
// telemetry thread. The publisher sends after a pause long enough for both
// the telemetry thread and the waiter to have gone to sleep, as they do while
// the composition works on an event; over inproc (one ZeroMQ context, as the
// composition benchmark has it) and over ipc with a context of its own (as
// the plug-in has it, a process apart). Counter median_us: the median of
// send to wake-up.

#include <benchmark/benchmark.h>
#include <time.h>
#include <zmq.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "platform/runner/ZemRunnerFolder.h"
#include "platform/runner/ZemRunnerTelemetry.h"
#include "tests/support/PublishedOutputMessage.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the composition takes over an event with no image, about.
const auto eventTime = std::chrono::microseconds(150);
const auto waitLimit = std::chrono::seconds(10);

void sleepUntil(Clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const timespec until = {static_cast<time_t>(since / 1000000000), static_cast<long>(since % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

// The composition's side: a publish socket, and a thread that sends one
// event at the time it is given.
class Publisher {
 public:
  Publisher(void *context, const std::string &endpoint) : socket(zmq_socket(context, ZMQ_PUB)) {
    const int linger = 0;
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    zmq_bind(socket, endpoint.c_str());
    thread = std::thread([this] { run(); });
  }
  ~Publisher() {
    {
      std::lock_guard<std::mutex> guard(lock);
      ending = true;
    }
    changed.notify_all();
    thread.join();
    zmq_close(socket);
  }

  void sendHeartbeat() { send(ZemTelemetryStats); }
  // Sends one published-output event at `when`; sentAt() tells when it went.
  void sendOutputAt(Clock::time_point when) {
    {
      std::lock_guard<std::mutex> guard(lock);
      due = when;
      pending = true;
    }
    changed.notify_all();
  }
  Clock::time_point sentAt() const { return Clock::time_point(Clock::duration(sent.load())); }

 private:
  void send(int32_t code) { sendPublishedOutputMessage(socket, code); }

  void run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [this] { return pending || ending; });
      if (ending) return;
      pending = false;
      const Clock::time_point when = due;
      guard.unlock();
      sleepUntil(when);
      sent = Clock::now().time_since_epoch().count();
      send(ZemTelemetryPublishedOutputPortsUpdated);
      guard.lock();
    }
  }

  void *socket;
  std::mutex lock;
  std::condition_variable changed;
  bool pending = false, ending = false;  // guarded by lock
  Clock::time_point due;                 // guarded by lock
  std::atomic<Clock::rep> sent{0};
  std::thread thread;
};

void OutputEventHandOff(benchmark::State &state, bool ownContext) {
  ZemRunnerFolder folder;
  const std::string endpoint = ownContext ? folder.getIpcEndpoint("telemetry") : "inproc://bench-runner-telemetry";
  void *runnerContext = zmq_ctx_new();
  void *compositionContext = ownContext ? zmq_ctx_new() : runnerContext;
  std::vector<double> latencies;
  {
    Publisher publisher(compositionContext, endpoint);
    ZemRunnerTelemetry telemetry(runnerContext, endpoint, -1, {});
    // Subscriptions reach the publisher a little after the connection.
    while (telemetry.waitForHeartbeat(Clock::now() + std::chrono::milliseconds(1)) != ZemRunnerWaitResult::ready)
      publisher.sendHeartbeat();
    for (auto _ : state) {
      publisher.sendOutputAt(Clock::now() + eventTime);
      if (telemetry.waitForOutputEvent(Clock::now() + waitLimit) != ZemRunnerWaitResult::ready)
        return state.SkipWithError("no output event");
      const std::chrono::duration<double> latency = Clock::now() - publisher.sentAt();
      state.SetIterationTime(latency.count());
      latencies.push_back(latency.count());
    }
  }
  if (compositionContext != runnerContext) zmq_ctx_term(compositionContext);
  zmq_ctx_term(runnerContext);
  if (latencies.empty()) return;
  std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
}
BENCHMARK_CAPTURE(OutputEventHandOff, inproc, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OutputEventHandOff, ipc, true)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
