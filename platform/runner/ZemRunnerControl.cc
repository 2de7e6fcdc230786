#include "platform/runner/ZemRunnerControl.h"

#include <zmq.h>

#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

namespace {

// How long a wait for a reply looks without sleeping: the composition
// carries out a frame's requests in well under this.
constexpr std::chrono::microseconds replySpin{1500};

std::string idFrame(uint32_t id) { return std::string(reinterpret_cast<const char *>(&id), sizeof id); }

}  // namespace

ZemRunnerControl::ZemRunnerControl(void *context, const std::string &endpoint, int exitDescriptor)
    : nextRequestId(std::random_device()()), exitDescriptor(exitDescriptor) {
  socket = zmq_socket(context, ZMQ_DEALER);
  if (!socket)
    throw std::runtime_error(std::string("The runner couldn't make its control socket: ") + zmq_strerror(zmq_errno()));
  const int linger = 0;
  const int reconnectInterval = 10;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_setsockopt(socket, ZMQ_RECONNECT_IVL, &reconnectInterval, sizeof reconnectInterval);
  if (zmq_connect(socket, endpoint.c_str()) != 0) {
    const std::string reason = zmq_strerror(zmq_errno());
    zmq_close(socket);
    throw std::runtime_error("The runner couldn't connect to the composition's control at '" + endpoint +
                             "': " + reason);
  }
}

ZemRunnerControl::~ZemRunnerControl() { zmq_close(socket); }

ZemRunnerWaitResult ZemRunnerControl::requestAll(std::span<const ZemRunnerMessage> requests,
                                                 std::chrono::milliseconds timeout,
                                                 std::vector<ZemRunnerMessage> &replies,
                                                 const std::function<void()> &afterSending) {
  std::lock_guard<std::mutex> guard(lock);
  replies.clear();
  // Ids are taken before anything is sent: a batch that fails half-way leaves
  // replies whose ids no later batch expects.
  const uint32_t firstId = nextRequestId;
  nextRequestId += static_cast<uint32_t>(requests.size());
  for (size_t i = 0; i < requests.size(); ++i)
    ZemRunnerMessage_send("ZemRunnerControl", socket, requests[i],
                          {idFrame(firstId + static_cast<uint32_t>(i)), std::string()});
  if (afterSending) afterSending();

  zmq_pollitem_t items[] = {{socket, 0, ZMQ_POLLIN, 0}, {nullptr, exitDescriptor, ZMQ_POLLIN, 0}};
  int count = exitDescriptor >= 0 ? 2 : 1;
  bool childEnded = false;
  ZemRunnerDeadline deadline = ZemRunnerWait_deadlineAfter(timeout);
  while (replies.size() < requests.size()) {
    const ZemRunnerMessage &request = requests[replies.size()];
    const int ready = ZemRunnerWait_poll(items, count, deadline, replySpin);
    if (ready < 0)
      throw std::runtime_error("The runner couldn't wait for the composition's reply to request " +
                               std::to_string(request.code) + ": " + zmq_strerror(zmq_errno()));
    if (ready == 0) return childEnded ? ZemRunnerWaitResult::childEnded : ZemRunnerWaitResult::timedOut;
    if (items[0].revents & ZMQ_POLLIN) {
      // Readable for a late reply to an earlier request, which is dropped:
      // the wait goes on with the time that is left.
      std::optional<ZemRunnerMessage> received =
          receiveReplyTo(firstId + static_cast<uint32_t>(replies.size()));
      if (!received) continue;
      if (received->code != request.code)
        throw std::runtime_error("The composition answered request " + std::to_string(request.code) + " with reply " +
                                 std::to_string(received->code));
      replies.push_back(std::move(*received));
      if (!childEnded) deadline = ZemRunnerWait_deadlineAfter(timeout);
      continue;
    }
    // The child has ended: replies that it sent just before may still be on
    // their way, for a short while.
    childEnded = true;
    count = 1;
    deadline = std::min(deadline, ZemRunnerWait_deadlineAfter(ZemRunnerWait_quietAfterExit));
  }
  return ZemRunnerWaitResult::ready;
}

ZemRunnerWaitResult ZemRunnerControl::request(const ZemRunnerMessage &request, std::chrono::milliseconds timeout,
                                              ZemRunnerMessage &reply) {
  std::vector<ZemRunnerMessage> replies;
  const ZemRunnerWaitResult result = requestAll(std::span(&request, 1), timeout, replies);
  if (result == ZemRunnerWaitResult::ready) reply = std::move(replies.front());
  return result;
}

std::optional<ZemRunnerMessage> ZemRunnerControl::receiveReplyTo(uint32_t expected) {
  std::optional<std::vector<std::string>> frames = ZemRunnerMessage_receiveFrames(socket);
  // As a REQ socket does, a message that is not [the id, empty delimiter,
  // body] is dropped whole.
  if (!frames || frames->size() < 3 || (*frames)[0] != idFrame(expected) || !(*frames)[1].empty())
    return std::nullopt;
  return ZemRunnerMessage_decode(std::move(*frames), 2);
}
