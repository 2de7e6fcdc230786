/*
 * Plays a composition behind the exported C interface and writes down the calls it receives.
 * Lifecycle and published-port functions add a line to a shared list, and values set on known
 * inputs go into a shared map; one mutex guards both, since calls and events may come on different
 * threads. Functions that need the runtime make a short-lived top-level state from the global
 * runtime state. A fired event returns at once and reports a complete node run later from a serial
 * queue.
 */
#include "tests/runtime/LinkComposition.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/ZemExport.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/dispatch/dispatch.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemStartup.h"
#include "tests/support/FakeComposition.h"

namespace LinkComposition {
namespace {

// The names, types and details of the inputs are parallel arrays: entry i of each describes the
// same port. The count is taken from the names alone, so a new port needs an entry in all three.
const char *inputNames[] = {"image", "time", "BlurRadius", "BlurShape", "ownStop", "hangInCleanup"};
const char *inputTypes[] = {"ZemImage", "ZemReal", "ZemReal", "ZemBlurShape", "ZemBoolean", "ZemBoolean"};
const char *inputDetails[] = {
    "{}", "{}", "{\"default\":5,\"suggestedMin\":0,\"suggestedMax\":50}", "{\"default\":\"gaussian\"}", "{}", "{}"};
const char *outputNames[] = {"outputImage"};
const char *outputTypes[] = {"ZemImage"};
const char *outputDetails[] = {"{}"};

// Not recursive: record() takes it, so a function that records must do so before it locks.
std::mutex lock;
std::vector<std::string> recorded;               // guarded by lock
std::map<std::string, std::string> inputValues;  // guarded by lock

void record(const std::string &line) {
  std::lock_guard<std::mutex> guard(lock);
  recorded.push_back(line);
}

bool isInput(const char *name) {
  for (const char *input : inputNames)
    if (strcmp(input, name) == 0) return true;
  return false;
}

// Built on the first call and then kept for the life of the process.
const FakeComposition::Graph &graph() {
  static const FakeComposition::Graph standard = FakeComposition::standardGraph();
  return standard;
}

// What the exported functions work with, as the generated code makes it.
struct TopLevelState {
  // Made afresh for each use and freed at the end of the scope, so no exported function keeps a
  // state between calls.
  ZemCompositionState *state = zemCreateCompositionState(zemRuntimeState, "Top");
  ~TopLevelState() { zemFreeCompositionState(state); }
};

// One run of the node Source, as the generated code reports it.
void runEvent() {
  TopLevelState top;
  const char *port = "Source__value";
  // The summary is passed only when someone has asked for this port's data; otherwise the flag
  // before it is false and the pointer null.
  const char *summary = zemShouldSendPortDataTelemetry(top.state, port) ? "fake 5" : nullptr;
  zemSendNodeExecutionStarted(top.state, "Source");
  zemSendInputPortsUpdated(top.state, port, true, summary != nullptr, summary);
  zemSendNodeExecutionFinished(top.state, "Source");
  zemSendOutputPortsUpdated(top.state, port, true, summary != nullptr, summary);
  zemSendEventDropped(top.state, "Sink__value");
  zemSendError(top.state, "an error");
  // Sent last, so whoever waits for the published output knows that the run's other messages were
  // sent before it.
  zemSendPublishedOutputPortsUpdated(top.state, "outputImage", true, outputSummary);
}

dispatch_queue_t eventQueue() {
  // Serial, so the messages of two quickly fired events do not mix.
  static dispatch_queue_t queue = dispatch_queue_create("org.zem.test.link.event", DISPATCH_QUEUE_SERIAL);
  return queue;
}

// The caller holds the lock while the map is read, and whoever receives the copy must free it. A
// name without a value gives null.
char *copyOrNull(const std::map<std::string, std::string> &values, const char *name) {
  const auto found = values.find(name);
  return found == values.end() ? nullptr : strdup(found->second.c_str());
}

}  // namespace

// Returns a copy, which stays valid while other threads go on recording.
std::vector<std::string> records() {
  std::lock_guard<std::mutex> guard(lock);
  return recorded;
}

void clearRecords() {
  std::lock_guard<std::mutex> guard(lock);
  recorded.clear();
}

void reset() {
  std::lock_guard<std::mutex> guard(lock);
  recorded.clear();
  inputValues.clear();
}

}  // namespace LinkComposition

using namespace LinkComposition;

// The definition below takes its linkage and visibility from this declaration.
ZEM_EXPORT const char *zemTopLevelCompositionIdentifier;
const char *zemTopLevelCompositionIdentifier = "Top";

ZEM_EXPORT void zemSetup(void) {
  record("zemSetup");
  TopLevelState top;
  FakeComposition::setUp(top.state, graph());
}

ZEM_EXPORT void zemCleanup(void) {
  record("zemCleanup");
  bool hang;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Read in a block of its own, so that the lock is free again before the endless wait;
    // otherwise other threads would block as soon as they recorded a call. An input that was never
    // set reads as empty text and does not hang. The wait is a loop because pause() returns after
    // a handled signal.
    hang = inputValues["hangInCleanup"] == "true";
  }
  while (hang) pause();
  TopLevelState top;
  FakeComposition::cleanUp(top.state);
}

ZEM_EXPORT void zemInstanceInit(void) { record("zemInstanceInit"); }
ZEM_EXPORT void zemInstanceFini(void) { record("zemInstanceFini"); }
ZEM_EXPORT void zemInstanceTriggerStart(void) { record("zemInstanceTriggerStart"); }
ZEM_EXPORT void zemInstanceTriggerStop(void) { record("zemInstanceTriggerStop"); }

// Reaches the ports of the graph's nodes, not the published ones, through the node registry that
// set-up works with. It leaves no record, and does nothing when the state has no persistent state
// behind it.
ZEM_EXPORT void zemSetInputPortValue(const char *portIdentifier, const char *valueAsJson) {
  TopLevelState top;
  if (ZemRuntimePersistentState *persistentState = ZemRuntimePersistentState::forState(top.state))
    persistentState->getNodeRegistry()->setPortValue(top.state, portIdentifier, valueAsJson);
}

ZEM_EXPORT int32_t getPublishedInputPortCount(void) { return sizeof inputNames / sizeof *inputNames; }
ZEM_EXPORT int32_t getPublishedOutputPortCount(void) { return sizeof outputNames / sizeof *outputNames; }
// These arrays are static and stay owned by this image, unlike the port values below, which are
// copies for the caller to free.
ZEM_EXPORT const char **getPublishedInputPortNames(void) { return inputNames; }
ZEM_EXPORT const char **getPublishedOutputPortNames(void) { return outputNames; }
ZEM_EXPORT const char **getPublishedInputPortTypes(void) { return inputTypes; }
ZEM_EXPORT const char **getPublishedOutputPortTypes(void) { return outputTypes; }
ZEM_EXPORT const char **getPublishedInputPortDetails(void) { return inputDetails; }
ZEM_EXPORT const char **getPublishedOutputPortDetails(void) { return outputDetails; }

// The record lists the names in order, such as "fire image time". The run that follows is the same
// whichever ports are named.
ZEM_EXPORT void firePublishedInputPortEvent(const char *const *names, uint32_t count) {
  std::string line = "fire";
  for (uint32_t i = 0; i < count; ++i) line += std::string(" ") + names[i];
  record(line);
  dispatch_async(eventQueue(), runEvent);
}

// The call is recorded even for an unknown name, but only a known input stores its value.
ZEM_EXPORT void setPublishedInputPortValue(const char *name, const char *value) {
  record(std::string("set ") + name + " " + value);
  if (!isInput(name)) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    inputValues[name] = value;
  }
  // Asked for after the lock is released, and again each time "true" is set, even if the value was
  // true before.
  if (strcmp(name, "ownStop") == 0 && strcmp(value, "true") == 0) zemStopComposition(nullptr);
}

ZEM_EXPORT char *getPublishedInputPortValue(const char *name, int32_t isInterprocess) {
  // Recorded before the lock is taken below, because record() locks the same mutex and would
  // deadlock.
  record(std::string("get input ") + name + (isInterprocess ? " interprocess" : " plain"));
  std::lock_guard<std::mutex> guard(lock);
  return copyOrNull(inputValues, name);
}

ZEM_EXPORT char *getPublishedOutputPortValue(const char *name, int32_t isInterprocess) {
  record(std::string("get output ") + name + (isInterprocess ? " interprocess" : " plain"));
  std::lock_guard<std::mutex> guard(lock);
  // The output echoes the input image, so it is null until an image has been set.
  return strcmp(name, "outputImage") == 0 ? copyOrNull(inputValues, "image") : nullptr;
}
