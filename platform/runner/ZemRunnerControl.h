#pragma once

// The runner's side of the control link: a REQ socket that sends one request
// at a time and waits, bounded, for its reply while watching for the child's
// end. A request that timed out does not block the socket: the next request
// goes out, and a late reply to the earlier one is dropped while the wait for
// the next one goes on, to its deadline or the child's end.

#include <mutex>
#include <string>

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

  // Sends request and waits until its reply is in reply, the child has ended,
  // or the deadline has passed. Thread-safe: requests go one at a time.
  // Throws std::runtime_error when the request cannot be sent or the reply
  // cannot be read, or when the reply's code is not the request's.
  ZemRunnerWaitResult request(const ZemRunnerMessage &request, ZemRunnerDeadline deadline, ZemRunnerMessage &reply);

 private:
  std::mutex lock;
  void *socket = nullptr;  // used under lock
  const int exitDescriptor;
};
