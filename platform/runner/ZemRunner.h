#pragma once

// ZemRunner starts a composition executable as a process of its own and
// drives it over the control and telemetry link: it lists, sets and fires the
// composition's published ports, waits for its published output events and
// fetches output values, and stops the process.
//
// The process gets its control and telemetry endpoints as "ipc://" paths in a
// fresh folder that only this user can enter (removed when the process has
// ended), and the read end of a pipe whose write end the runner keeps, so that
// the process stops itself when the runner goes away. The process runs in a
// process group of its own, so that a terminal's Ctrl-C reaches only the
// runner's process, which stops it in order. Telemetry is drained on
// a thread of the runner's own. Every wait is bounded by the runner's time-out
// and ends early, with an error, when the process ends.
//
// Errors are std::runtime_errors whose message says what failed (no such
// executable, the process ended, a time-out, a malformed reply).
//
// Thread-safety: start, stop and destruction must not overlap any other call;
// the other operations may be called from several threads (requests go out
// one at a time).

#include <json-c/json.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/runner/ZemRunnerMessage.h"
#include "platform/runner/ZemRunnerTelemetry.h"
#include "platform/runner/ZemRunnerWait.h"

class ZemRunnerControl;
class ZemRunnerFolder;
class ZemRunnerProcess;

class ZemRunner {
 public:
  // A published port of the composition: read-only, owned by its runner and
  // valid for the runner's life.
  class Port {
   public:
    Port(std::string name, std::string type, json_object *details);
    ~Port();
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;

    const std::string &getName() const { return name; }
    // The port's type name, such as "ZemReal" or "ZemImage".
    const std::string &getType() const { return type; }
    // The port details object ("default", "suggestedMin", ...), owned by the
    // port; an empty object when the composition gave none that parses.
    json_object *getDetails() const { return details; }

   private:
    const std::string name;
    const std::string type;
    json_object *const details;
  };

  // How the composition process ended when the runner stopped it.
  struct Ending {
    bool replied = false;         // it answered the stop request
    int waitStatus = 0;           // as waitpid gives it
    bool killedByRunner = false;  // the runner sent SIGKILL
  };

  static constexpr std::chrono::milliseconds defaultTimeout{10000};
  static constexpr int defaultStopTimeoutSeconds = 5;

  // A runner for the composition executable at executablePath, to run in a
  // process of its own with workingDirectory as its current folder. The two
  // flags are accepted for callers that pass them and change nothing. Starts
  // nothing; the caller owns the runner.
  static ZemRunner *newSeparateProcessRunnerFromExecutable(const std::string &executablePath,
                                                           const std::string &workingDirectory, bool unusedFlag1,
                                                           bool unusedFlag2);
  // Ends a process that still runs (SIGKILL) and frees everything.
  ~ZemRunner();
  ZemRunner(const ZemRunner &) = delete;
  ZemRunner &operator=(const ZemRunner &) = delete;

  // Bound of every wait: a reply, the first heartbeat, an output event, and
  // the end of a process that has answered a stop request. A stop request
  // itself may take its own time-out longer.
  void setTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds getTimeout() const;
  // Receives every telemetry message on the runner's telemetry thread, in
  // order, and before a wait that the message ends returns (so the output
  // event that ends waitForAnyPublishedOutputPortEvent has been observed); it
  // must not call back into the runner. Set it before start.
  void setTelemetryObserver(ZemRunnerTelemetry::Observer observer);

  // Starts the process, waits for its first heartbeat (it runs, and the
  // telemetry subscription is live), slows its heartbeat and reads the lists
  // of published ports. On failure everything is ended again before the
  // error is thrown. A runner starts once: a second start is an error.
  void start();
  // Asks the process to stop within timeoutSeconds (after which it kills
  // itself; a negative time-out: never), waits for it to end and kills it
  // when it does not answer or end in time; then closes the link and removes
  // the folder.
  // Does nothing (and returns an empty Ending) when not started or stopped
  // already. Never throws for a process that misbehaves: the Ending says.
  Ending stop(int timeoutSeconds = defaultStopTimeoutSeconds);

  // The published ports in the composition's order; empty before start.
  std::vector<Port *> getPublishedInputPorts() const;
  std::vector<Port *> getPublishedOutputPorts() const;
  // The port of that name, or null.
  Port *getPublishedInputPortWithName(const std::string &name) const;
  Port *getPublishedOutputPortWithName(const std::string &name) const;

  // Sets every given published input to its value, in one request. The
  // values stay the caller's. A null port is an error.
  void setPublishedInputPortValues(const std::map<Port *, json_object *> &values);
  // Fires one event into the composition through port.
  void firePublishedInputPortEvent(Port *port);
  // setPublishedInputPortValues(values), then firePublishedInputPortEvent(port),
  // as two requests sent back to back: the composition carries out the
  // second once it has answered the first, without waiting for it to travel
  // here and the second to travel there. whileCarriedOut, when given, runs
  // once both are sent, before the wait for their replies (whose time-outs
  // start after it): the caller's work that the composition may wait for, such
  // as filling a surface whose identifier went out with the values. Returns
  // once both are answered; when one fails, the error names its request.
  void setPublishedInputPortValuesAndFirePublishedInputPortEvent(const std::map<Port *, json_object *> &values,
                                                                 Port *port,
                                                                 const std::function<void()> &whileCarriedOut = {});
  // Returns once the composition has reported an event on a published output
  // since the previous wait returned; an event that came before this call is
  // not lost. Throws when the process ends or the time-out passes first.
  void waitForAnyPublishedOutputPortEvent();
  // The port's value in its interprocess form (for an image, the interprocess
  // image JSON), handed to the caller to release; null when it has none.
  json_object *getPublishedOutputPortValue(Port *port);

  // Sends any control request and returns its reply (whose code is the
  // request's), for requests without an operation of their own.
  ZemRunnerMessage sendControlRequest(const ZemRunnerMessage &request);

  // As if the runner had gone: the process reads the end of its pipe.
  void closePipeToComposition();
  // Waits at most timeout for the process to end on its own; its wait status,
  // or nullopt while it runs (or before start).
  std::optional<int> waitForCompositionExit(std::chrono::milliseconds timeout);
  // The process id (-1 before start) and the private folder ("" before start).
  pid_t getCompositionPid() const;
  std::string getPrivateFolder() const;

 private:
  ZemRunner(std::string executablePath, std::string workingDirectory);

  // Throws the error for a wait that did not end ready; what names the wait.
  void expectReady(ZemRunnerWaitResult result, const std::string &what);
  ZemRunnerMessage request(const ZemRunnerMessage &message);
  // The replies to requests, sent back to back, in their order.
  std::vector<ZemRunnerMessage> requestAll(std::span<const ZemRunnerMessage> messages,
                                           const std::function<void()> &afterSending = {});
  ZemRunnerMessage valuesRequest(const std::map<Port *, json_object *> &values) const;
  ZemRunnerMessage fireRequest(Port *port) const;
  std::vector<std::string> requestTexts(int32_t code);
  std::vector<std::unique_ptr<Port>> readPorts(const char *direction, int32_t namesCode, int32_t typesCode,
                                               int32_t detailsCode);
  Port *requirePort(Port *port) const;
  // Closes the link, ends the process (SIGKILL when it still runs), removes
  // the folder. The port lists stay until destruction.
  void end();

  const std::string executablePath;
  const std::string workingDirectory;
  std::atomic<std::chrono::milliseconds::rep> timeoutMilliseconds{defaultTimeout.count()};
  ZemRunnerTelemetry::Observer observer;
  bool started = false;

  std::unique_ptr<ZemRunnerFolder> folder;
  std::unique_ptr<ZemRunnerProcess> process;
  void *context = nullptr;
  std::unique_ptr<ZemRunnerControl> control;
  std::unique_ptr<ZemRunnerTelemetry> telemetry;
  std::vector<std::unique_ptr<Port>> inputs;
  std::vector<std::unique_ptr<Port>> outputs;
};
