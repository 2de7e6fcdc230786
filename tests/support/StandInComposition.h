#pragma once

// A composition that stands in for the generated one in the composition
// executable and in the runtime's tests: the fake composition's standard graph
// behind the exported interface that the runtime finds by name (the six
// lifecycle functions, the runner link's published-port functions and
// zemTopLevelCompositionIdentifier). It has no published ports; its one trigger
// port, "Trigger__spunOff", runs events without chains through the thread
// manager, and firePublishedInputPortEvent fires it.
//
// Every lifecycle call and every event that a trigger worker runs or drops is
// recorded, with whether it ran on the main thread. Tests hook extra work onto
// those points.

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

namespace StandInComposition {

// Where work can be hooked on, and the names under which they are recorded.
enum Point {
  Setup,            // "zemSetup"
  Cleanup,          // "zemCleanup"
  InstanceInit,     // "zemInstanceInit"
  InstanceFini,     // "zemInstanceFini"
  TriggerStart,     // "zemInstanceTriggerStart"
  TriggerStop,      // "zemInstanceTriggerStop"
  TriggerWorker,    // a trigger worker, before it looks at the paused flag
  EventRun,         // "event run": the worker ran its event
  EventDropped,     // "event dropped": the worker dropped its event while paused
};

struct Record {
  std::string what;
  bool onMainThread;
  bool operator==(const Record &) const = default;
};

// Everything recorded so far, in order. Thread-safe.
std::vector<Record> records();
// The names alone, in order.
std::vector<std::string> recordedNames();
void clearRecords();
// Also writes each record as it happens, one line "<name> main|other" flushed
// at once (null: nowhere).
void echoRecordsTo(FILE *out);

// Runs hook at that point, after the record is made, on the thread of the
// point, after the hooks added there before. Add them before the composition
// starts.
void addHook(Point point, std::function<void()> hook);
void clearHooks();

// Fires the trigger port as the runner's request would. Any thread, while the
// composition is set up.
void fireTrigger();

}  // namespace StandInComposition
