#pragma once

// The runner's side of the control link. The composition answers on a REP
// socket, one request after another in the order they came; this side sends
// a batch of requests back to back and then waits, bounded, for their
// replies, in order, while watching for the child's end. A frame's requests
// so travel together rather than each after the previous one's reply.
//
// The socket is a DEALER that speaks what a REQ socket with request
// correlation speaks: every request goes out as [request id (4 bytes), empty
// delimiter, code, data frames], and the composition's REP socket sends the
// envelope back with the reply. Each request has an id of its own, so a
// reply is matched to its request: a late reply to a request whose wait has
// ended (timed out, or a batch cut short) is dropped, and the next batch
// goes out at once rather than behind it.

#include <stdint.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/runner/ZemRunnerMessage.h"
#include "platform/runner/ZemRunnerWait.h"

class ZemRunnerControl {
 public:
  // Connects to endpoint in context. exitDescriptor becomes readable when the
  // child ends. Throws std::runtime_error when the socket cannot be made.
  ZemRunnerControl(void *context, const std::string &endpoint, int exitDescriptor);
  ~ZemRunnerControl();
  ZemRunnerControl(const ZemRunnerControl &) = delete;
  ZemRunnerControl &operator=(const ZemRunnerControl &) = delete;

  // Sends requests back to back, runs afterSending (when given), and waits
  // for their replies, in the order of the requests, each for at most timeout
  // after the previous one came (the first after afterSending). Ends ready
  // with every reply in replies, in order; otherwise replies holds those that
  // came (the first ones' replies) and the result says why the wait for the
  // next one ended: the child has ended or its time-out passed. Thread-safe:
  // one batch at a time.
  // Throws std::runtime_error when a request cannot be sent or a reply cannot
  // be read, or when a reply's code is not its request's.
  ZemRunnerWaitResult requestAll(std::span<const ZemRunnerMessage> requests, std::chrono::milliseconds timeout,
                                 std::vector<ZemRunnerMessage> &replies,
                                 const std::function<void()> &afterSending = {});
  // requestAll of the one request, its reply into reply.
  ZemRunnerWaitResult request(const ZemRunnerMessage &request, std::chrono::milliseconds timeout,
                              ZemRunnerMessage &reply);

 private:
  // One waiting message read: its reply when it is the one to the request
  // with id expected; nullopt when it is not (another request's, or not
  // enveloped as a reply is), and is dropped.
  std::optional<ZemRunnerMessage> receiveReplyTo(uint32_t expected);

  std::mutex lock;
  void *socket = nullptr;  // used under lock
  uint32_t nextRequestId;  // under lock; starts at random, as a REQ socket's does
  const int exitDescriptor;
};
