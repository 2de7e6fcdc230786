/*
 * Turns calls on published ports into control messages, and the outcomes of their waits into
 * return values or exceptions. start builds the link in the order of its dependencies (folder,
 * process, ZeroMQ context, telemetry, control) and then fills the port lists; end takes the link
 * down and serves a failed start, stop and the destructor alike. Requests pass through requestAll,
 * which hands a wait that did not end ready to expectReady. The stop request goes to the control
 * object directly instead, because there a missing reply is a result to report and not an error.
 */
#include "platform/runner/ZemRunner.h"

#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <stdexcept>

#include "base/ZemLinkCodes.h"
#include "platform/app/ZemLog.h"
#include "platform/runner/ZemRunnerControl.h"
#include "platform/runner/ZemRunnerFolder.h"
#include "platform/runner/ZemRunnerProcess.h"

namespace {

// A frame that can't be read as text becomes an empty string instead of being skipped, so a list
// keeps its length and readPorts can still match names, types and details by index.
std::string textOrEmpty(const std::string &frame) { return ZemRunnerFrame_readText(frame).value_or(""); }

}  // namespace

// Takes over the caller's reference to details; the destructor gives it back, so the caller must
// not release it too.
ZemRunner::Port::Port(std::string name, std::string type, json_object *details)
    : name(std::move(name)), type(std::move(type)), details(details) {}

ZemRunner::Port::~Port() { json_object_put(details); }

ZemRunner *ZemRunner::newSeparateProcessRunnerFromExecutable(const std::string &executablePath,
                                                             const std::string &workingDirectory, bool, bool) {
  return new ZemRunner(executablePath, workingDirectory);
}

ZemRunner::ZemRunner(std::string executablePath, std::string workingDirectory)
    : executablePath(std::move(executablePath)), workingDirectory(std::move(workingDirectory)) {}

ZemRunner::~ZemRunner() { end(); }

// The time-out is an atomic count, so it may change while another thread waits; a wait that has
// begun keeps the value it read at its start.
void ZemRunner::setTimeout(std::chrono::milliseconds timeout) { timeoutMilliseconds = timeout.count(); }

std::chrono::milliseconds ZemRunner::getTimeout() const { return std::chrono::milliseconds(timeoutMilliseconds); }

void ZemRunner::setTelemetryObserver(ZemRunnerTelemetry::Observer newObserver) { observer = std::move(newObserver); }

void ZemRunner::start() {
  if (started) throw std::runtime_error("The runner of '" + executablePath + "' has been started already");
  // Set before anything can fail, so a start that threw can't be tried again on the same runner
  // either.
  started = true;
  try {
    // Comes first because both endpoints are paths inside this folder and the process gets them on
    // its command line.
    folder = std::make_unique<ZemRunnerFolder>();
    const std::string controlEndpoint = folder->getIpcEndpoint("control");
    const std::string telemetryEndpoint = folder->getIpcEndpoint("telemetry");
    process = std::make_unique<ZemRunnerProcess>(
        executablePath,
        std::vector<std::string>{executablePath, "--zem-control=" + controlEndpoint,
                                 "--zem-telemetry=" + telemetryEndpoint,
                                 "--zem-runner-pipe=" + std::to_string(ZemRunnerProcess::childPipeDescriptor),
                                 "--zem-runner-pid=" + std::to_string(getpid())},
        workingDirectory);
    context = zmq_ctx_new();
    if (!context)
      throw std::runtime_error(std::string("The runner couldn't make a ZeroMQ context: ") + zmq_strerror(zmq_errno()));
    telemetry =
        std::make_unique<ZemRunnerTelemetry>(context, telemetryEndpoint, process->getExitDescriptor(), observer);
    control = std::make_unique<ZemRunnerControl>(context, controlEndpoint, process->getExitDescriptor());

    // From here on start makes eight waits, one for the heartbeat and seven for replies (slow
    // heartbeat, then three lists for each direction). Each has a time-out of its own, so with the
    // default of 10 s a slow composition that still answers may take close to 80 s without an
    // error.
    expectReady(telemetry->waitForHeartbeat(ZemRunnerWait_deadlineAfter(getTimeout())), "its first heartbeat");
    request({ZemControlRequestSlowHeartbeat, {}});
    inputs = readPorts("input", ZemControlRequestGetPublishedInputPortNames,
                       ZemControlRequestGetPublishedInputPortTypes, ZemControlRequestGetPublishedInputPortDetails);
    outputs = readPorts("output", ZemControlRequestGetPublishedOutputPortNames,
                        ZemControlRequestGetPublishedOutputPortTypes, ZemControlRequestGetPublishedOutputPortDetails);
  } catch (...) {
    // Frees the process and folder at once rather than when the runner is destroyed. The error's
    // text was built before this, while expectReady could still ask the process for its status.
    end();
    throw;
  }
}

ZemRunner::Ending ZemRunner::stop(int timeoutSeconds) {
  Ending ending;
  if (!process) return ending;
  if (!process->hasExited()) {
    ZemRunnerMessage reply;
    // Starts as childEnded so that a request that throws leaves replied false, and the process is
    // then killed without a further wait.
    ZemRunnerWaitResult result = ZemRunnerWaitResult::childEnded;
    try {
      // The composition may use all of timeoutSeconds before it answers, so the wait adds that to
      // the usual time-out: 5 s and 10 s give 15 s. A negative value is sent on unchanged but
      // counts as 0 in the wait, since it would otherwise shorten it.
      result = control->request(
          {ZemControlRequestStopComposition,
           {ZemRunnerFrame_int32(timeoutSeconds), ZemRunnerFrame_bool(false), ZemRunnerFrame_bool(true)}},
          std::chrono::seconds(std::max(timeoutSeconds, 0)) + getTimeout(), reply);
    } catch (const std::exception &failure) {
      ZEM_LOG("The runner couldn't ask the composition to stop: %s", failure.what());
    }
    ending.replied = result == ZemRunnerWaitResult::ready;
  }
  // A process that answered gets the time-out to end; one that did not is killed at once.
  std::optional<int> status = process->waitForExit(ending.replied ? getTimeout() : std::chrono::milliseconds(0));
  if (!status) {
    process->kill();
    ending.killedByRunner = true;
    // Unbounded, as it relies on the kill just sent to end the process.
    status = process->waitForExit(std::chrono::milliseconds::max());
  }
  ending.waitStatus = status.value_or(ZemRunnerProcess::unknownWaitStatus);
  // Resets process, which is what makes a second stop return the empty Ending at the top.
  end();
  return ending;
}

std::vector<ZemRunner::Port *> ZemRunner::getPublishedInputPorts() const {
  std::vector<Port *> ports;
  for (const auto &port : inputs) ports.push_back(port.get());
  return ports;
}

std::vector<ZemRunner::Port *> ZemRunner::getPublishedOutputPorts() const {
  std::vector<Port *> ports;
  for (const auto &port : outputs) ports.push_back(port.get());
  return ports;
}

ZemRunner::Port *ZemRunner::getPublishedInputPortWithName(const std::string &name) const {
  // Names are compared exactly, and the first match in the composition's order wins if a name
  // occurs twice.
  for (const auto &port : inputs)
    if (port->getName() == name) return port.get();
  return nullptr;
}

ZemRunner::Port *ZemRunner::getPublishedOutputPortWithName(const std::string &name) const {
  for (const auto &port : outputs)
    if (port->getName() == name) return port.get();
  return nullptr;
}

void ZemRunner::setPublishedInputPortValues(const std::map<Port *, json_object *> &values) {
  request(valuesRequest(values));
}

void ZemRunner::firePublishedInputPortEvent(Port *port) { request(fireRequest(port)); }

void ZemRunner::setPublishedInputPortValuesAndFirePublishedInputPortEvent(
    const std::map<Port *, json_object *> &values, Port *port, const std::function<void()> &whileCarriedOut) {
  // Both messages are built before either is sent, so a null port throws without the values having
  // gone out alone.
  const ZemRunnerMessage requests[] = {valuesRequest(values), fireRequest(port)};
  requestAll(requests, whileCarriedOut);
}

ZemRunnerMessage ZemRunner::valuesRequest(const std::map<Port *, json_object *> &values) const {
  ZemRunnerMessage message{ZemControlRequestSetPublishedInputPortValues, {}};
  // Frames alternate between a port's name and its value as JSON text, so two ports give four
  // frames. The map is ordered by pointer, so the pairs don't follow the composition's port order.
  // A null value is written by json-c as the text null.
  for (const auto &[port, value] : values) {
    message.frames.push_back(ZemRunnerFrame_text(requirePort(port)->getName()));
    message.frames.push_back(ZemRunnerFrame_text(json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN)));
  }
  return message;
}

ZemRunnerMessage ZemRunner::fireRequest(Port *port) const {
  return {ZemControlRequestFirePublishedInputPortEvent,
          {ZemRunnerFrame_int32(1), ZemRunnerFrame_text(requirePort(port)->getName())}};
}

void ZemRunner::waitForAnyPublishedOutputPortEvent() {
  // telemetry is null before start and again after end, so a wait on a stopped runner throws here
  // instead of using a null pointer.
  if (!telemetry) throw std::runtime_error("The runner of '" + executablePath + "' is not running");
  expectReady(telemetry->waitForOutputEvent(ZemRunnerWait_deadlineAfter(getTimeout())),
              "a published output port event");
}

json_object *ZemRunner::getPublishedOutputPortValue(Port *port) {
  const ZemRunnerMessage reply =
      request({ZemControlRequestGetPublishedOutputPortValue,
               {ZemRunnerFrame_bool(true), ZemRunnerFrame_text(requirePort(port)->getName())}});
  const std::optional<std::string> text = ZemRunnerFrame_readText(ZemRunnerMessage_frame(reply, 0));
  // The parsed object is new and its one reference goes to the caller. Null stands for a frame
  // without readable text, for text that doesn't parse and for the JSON value null alike.
  return text ? json_tokener_parse(text->c_str()) : nullptr;
}

ZemRunnerMessage ZemRunner::sendControlRequest(const ZemRunnerMessage &message) { return request(message); }

void ZemRunner::closePipeToComposition() {
  if (process) process->closePipe();
}

std::optional<int> ZemRunner::waitForCompositionExit(std::chrono::milliseconds timeout) {
  return process ? process->waitForExit(timeout) : std::nullopt;
}

// Also -1 after stop, because end drops the process object.
pid_t ZemRunner::getCompositionPid() const { return process ? process->getPid() : -1; }

std::string ZemRunner::getPrivateFolder() const { return folder ? folder->getPath() : std::string(); }

void ZemRunner::expectReady(ZemRunnerWaitResult result, const std::string &what) {
  if (result == ZemRunnerWaitResult::ready) return;
  if (result == ZemRunnerWaitResult::timedOut)
    throw std::runtime_error("The composition process of '" + executablePath + "' didn't respond within " +
                             std::to_string(timeoutMilliseconds) + " ms while the runner waited for " + what);
  // The result left is childEnded. The process gets up to one second to yield its wait status, so
  // that the message can say how it ended; without a status it just says "ended". Callers have
  // checked control or telemetry, so process is not null here.
  const std::optional<int> status = process->waitForExit(std::chrono::seconds(1));
  throw std::runtime_error("The composition process of '" + executablePath + "' " +
                           (status ? ZemRunnerProcess::describeWaitStatus(*status) : std::string("ended")) +
                           " while the runner waited for " + what);
}

ZemRunnerMessage ZemRunner::request(const ZemRunnerMessage &message) {
  // front is valid because requestAll either throws or returns one reply for each message, here
  // exactly one.
  return std::move(requestAll(std::span(&message, 1)).front());
}

std::vector<ZemRunnerMessage> ZemRunner::requestAll(std::span<const ZemRunnerMessage> messages,
                                                    const std::function<void()> &afterSending) {
  if (!control) throw std::runtime_error("The runner of '" + executablePath + "' is not running");
  std::vector<ZemRunnerMessage> replies;
  const ZemRunnerWaitResult result = control->requestAll(messages, getTimeout(), replies, afterSending);
  // replies holds the answers that did come, so its size is the index of the request that failed.
  // If the values were answered and the event was not, the size is 1 and messages[1], the event
  // request, is named.
  if (result != ZemRunnerWaitResult::ready)
    expectReady(result, "the reply to control request " + std::to_string(messages[replies.size()].code));
  return replies;
}

std::vector<std::string> ZemRunner::requestTexts(int32_t code) {
  std::vector<std::string> texts;
  // Looping over the member directly keeps the whole temporary reply alive until the loop ends;
  // going through a function that returns a reference to the frames might not.
  for (const std::string &frame : request({code, {}}).frames) texts.push_back(textOrEmpty(frame));
  return texts;
}

std::vector<std::unique_ptr<ZemRunner::Port>> ZemRunner::readPorts(const char *direction, int32_t namesCode,
                                                                   int32_t typesCode, int32_t detailsCode) {
  const std::vector<std::string> names = requestTexts(namesCode);
  const std::vector<std::string> types = requestTexts(typesCode);
  const std::vector<std::string> details = requestTexts(detailsCode);
  // The three lists come from separate requests and are joined by index, so 3 names with 2 types
  // must fail here rather than read past the end below.
  if (types.size() != names.size() || details.size() != names.size())
    throw std::runtime_error("The composition listed " + std::to_string(names.size()) + " published " + direction +
                             " port names, " + std::to_string(types.size()) + " types and " +
                             std::to_string(details.size()) + " details");
  std::vector<std::unique_ptr<Port>> ports;
  for (size_t i = 0; i < names.size(); ++i) {
    json_object *parsed = json_tokener_parse(details[i].c_str());
    // Catches text that doesn't parse (a null pointer) and JSON of another type, such as [1,2].
    // json_object_put accepts null, so both cases are released the same way and replaced by {}.
    if (!json_object_is_type(parsed, json_type_object)) {
      json_object_put(parsed);
      parsed = json_object_new_object();
    }
    ports.push_back(std::make_unique<Port>(names[i], types[i], parsed));
  }
  return ports;
}

ZemRunner::Port *ZemRunner::requirePort(Port *port) const {
  if (!port) throw std::runtime_error("The runner of '" + executablePath + "' was given no port");
  return port;
}

void ZemRunner::end() {
  // Both sockets must be closed before zmq_ctx_term, which blocks while a socket of the context is
  // open. They also watch the process's exit descriptor, so they go before the process, and the
  // folder goes last because it holds the endpoints. Each step does nothing when its member is
  // already null, so end may run repeatedly.
  telemetry.reset();
  control.reset();
  if (context) zmq_ctx_term(context);
  context = nullptr;
  process.reset();
  folder.reset();
}
