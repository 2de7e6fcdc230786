#include "platform/runner/ZemRunnerControl.h"

#include <zmq.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

ZemRunnerControl::ZemRunnerControl(void *context, const std::string &endpoint, int exitDescriptor)
    : exitDescriptor(exitDescriptor) {
  socket = zmq_socket(context, ZMQ_REQ);
  if (!socket)
    throw std::runtime_error(std::string("The runner couldn't make its control socket: ") + zmq_strerror(zmq_errno()));
  const int linger = 0;
  const int reconnectInterval = 10;
  const int on = 1;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_setsockopt(socket, ZMQ_RECONNECT_IVL, &reconnectInterval, sizeof reconnectInterval);
  // After a time-out the next request may go out; replies are matched to requests.
  zmq_setsockopt(socket, ZMQ_REQ_RELAXED, &on, sizeof on);
  zmq_setsockopt(socket, ZMQ_REQ_CORRELATE, &on, sizeof on);
  if (zmq_connect(socket, endpoint.c_str()) != 0) {
    const std::string reason = zmq_strerror(zmq_errno());
    zmq_close(socket);
    throw std::runtime_error("The runner couldn't connect to the composition's control at '" + endpoint +
                             "': " + reason);
  }
}

ZemRunnerControl::~ZemRunnerControl() { zmq_close(socket); }

ZemRunnerWaitResult ZemRunnerControl::request(const ZemRunnerMessage &request, ZemRunnerDeadline deadline,
                                              ZemRunnerMessage &reply) {
  std::lock_guard<std::mutex> guard(lock);
  ZemRunnerMessage_send("ZemRunnerControl", socket, request);
  zmq_pollitem_t items[] = {{socket, 0, ZMQ_POLLIN, 0}, {nullptr, exitDescriptor, ZMQ_POLLIN, 0}};
  int count = exitDescriptor >= 0 ? 2 : 1;
  bool childEnded = false;
  for (;;) {
    const int ready = ZemRunnerWait_poll(items, count, deadline);
    if (ready < 0)
      throw std::runtime_error("The runner couldn't wait for the composition's reply to request " +
                               std::to_string(request.code) + ": " + zmq_strerror(zmq_errno()));
    if (ready == 0) return childEnded ? ZemRunnerWaitResult::childEnded : ZemRunnerWaitResult::timedOut;
    if (items[0].revents & ZMQ_POLLIN) {
      // Readable for a late reply to an earlier request, which the receive
      // drops: the wait goes on with the time that is left.
      std::optional<ZemRunnerMessage> received = ZemRunnerMessage_receive(socket);
      if (!received) continue;
      if (received->code != request.code)
        throw std::runtime_error("The composition answered request " + std::to_string(request.code) + " with reply " +
                                 std::to_string(received->code));
      reply = std::move(*received);
      return ZemRunnerWaitResult::ready;
    }
    // The child has ended: a reply that it sent just before may still be on
    // its way, for a short while.
    childEnded = true;
    count = 1;
    deadline = std::min(deadline, ZemRunnerWait_deadlineAfter(ZemRunnerWait_quietAfterExit));
  }
}
