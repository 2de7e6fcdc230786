// The composition's exported interface, which the runtime finds by name in
// the program's own image: the six lifecycle functions, the port-value and
// published-port functions of the runner link, the top-level composition's
// identifier, and the module details.
//
// Each export that works on the composition makes a composition state {the
// runtime's state, "Top"} for the call and frees it before it returns.

#include <stdint.h>
#include <string.h>

#include <vector>

#include "composition/QuabexEvents.h"
#include "composition/QuabexGraph.h"
#include "composition/QuabexLifecycle.h"
#include "composition/QuabexOutputHandOvers.h"
#include "composition/QuabexPortValues.h"
#include "composition/QuabexRegistration.h"
#include "platform/ZemExport.h"
#include "platform/app/ZemCompositionState.h"
#include "runtime/ZemNodeContext.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemStartup.h"

using namespace Quabex;

namespace {

// The composition state of one export call.
class ExportState {
 public:
  ExportState() : state(zemCreateCompositionState(zemRuntimeState, "Top")) {}
  ~ExportState() { zemFreeCompositionState(state); }
  // A copy would hold the same pointer, and both destructors would then free it.
  ExportState(const ExportState &) = delete;
  ExportState &operator=(const ExportState &) = delete;
  // Lets the exports pass their ExportState straight to functions that take a state pointer. The
  // pointer is valid only until the export returns.
  operator ZemCompositionState *() const { return state; }

 private:
  ZemCompositionState *state;
};

// The six published-port tables: arrays of static texts, made once.
struct PublishedTables {
  // The vectors hold pointers to the texts of the port tables, not copies. The three vectors of
  // one side are filled in the same loop, so index i of names, types and details describes the
  // same port.
  std::vector<const char *> inputNames, inputTypes, inputDetails, outputNames, outputTypes, outputDetails;
  PublishedTables() {
    for (const PublishedPort &port : publishedInputs()) {
      inputNames.push_back(port.name);
      inputTypes.push_back(port.typeName);
      inputDetails.push_back(port.details);
    }
    for (const PublishedPort &port : publishedOutputs()) {
      outputNames.push_back(port.name);
      outputTypes.push_back(port.typeName);
      outputDetails.push_back(port.details);
    }
  }
};

// The first call fills the vectors and nothing changes them afterwards, so the arrays handed out
// by the exports keep their address for as long as the program runs.
PublishedTables &tables() {
  static PublishedTables made;
  return made;
}

// Fills the port that firePublishedInputs() later reads its trigger function from.
void storeTriggerFunction(ZemCompositionState *state, uint64_t node, ZemTriggerFunction function) {
  zemSetPortContextTriggerFunction(zemGetNodeContextPortContext(zemGetNodeContext(state, node), triggerPort), function);
}

}  // namespace

ZEM_EXPORT const char *zemTopLevelCompositionIdentifier;
const char *zemTopLevelCompositionIdentifier = "Top";

// A const variable at namespace scope has internal linkage unless an earlier declaration says
// otherwise. This declaration therefore has to precede the definition, or the symbol could not be
// found by name.
ZEM_EXPORT const char *const Quabex__moduleDetails;
const char *const Quabex__moduleDetails =
    "{ \"title\" : \"- Quabex\", \"description\" : \"This composition does...\", \"dependencies\" : [ "
    "\"ZemImage\", \"ZemReal\", \"zem.data.share.ZemReal\", \"zem.event.spinOffEvent2\", \"zem.image.blend\", "
    "\"zem.image.blur.directional\", \"zem.image.color.adjust\", \"zem.image.get.size\", \"zem.image.resize\", "
    "\"zem.in.5.image.time.BlurRadius.BlurQuality.ImageScale.ZemImage.ZemReal.ZemReal.ZemReal.ZemReal\", "
    "\"zem.list.make.2.ZemReal\", \"zem.math.multiply.ZemReal\", \"zem.math.round\", "
    "\"zem.out.1.outputImage.ZemImage\", \"zem.type.integer.real\" ], \"node\" : { } }";

// ---- Lifecycle

ZEM_EXPORT void zemSetup(void) {
  // The order matters: the metadata and the context come before the port values that are stored in
  // them, and the data-only transmissions come after the values they pass on. The trigger
  // functions are stored last: until then a published-input fire finds no function, releases its
  // two nodes and starts no worker.
  ExportState state;
  resetRunState();
  Quabex__compositionAddNodeMetadata(state);
  zemInitContextForTopLevelComposition(state, true, publishedOutputs().size());
  for (const PublishedPort &port : publishedInputs())
    Quabex__compositionSetPublishedInputPortValue(state, port.name, port.setUpValue, false);
  Quabex__compositionPerformDataOnlyTransmissions(state);
  storeTriggerFunction(state, manuallyFirableTriggerNode, Top__Quabex__ManuallyFirableTrigger__spunOff);
  storeTriggerFunction(state, publishedInputsTriggerNode, Top__Quabex__PublishedInputsTrigger__spunOff);
}

ZEM_EXPORT void zemCleanup(void) {
  ExportState state;
  // Workers still use the node contexts and call the runtime, so they have to be gone before the
  // hand-overs are forgotten and the context is finalised.
  waitForEventWorkers();
  forgetPublishedImageHandOvers();
  zemFiniContextForTopLevelComposition(state);
}

ZEM_EXPORT void zemInstanceInit(void) {
  ExportState state;
  Quabex__nodeInstanceInit(state);
}

ZEM_EXPORT void zemInstanceFini(void) {
  ExportState state;
  Quabex__nodeInstanceFini(state, nullptr);
}

ZEM_EXPORT void zemInstanceTriggerStart(void) {
  ExportState state;
  Quabex__nodeInstanceTriggerStart(state, nullptr);
}

ZEM_EXPORT void zemInstanceTriggerStop(void) {
  ExportState state;
  Quabex__nodeInstanceTriggerStop(state, nullptr);
}

// ---- Ports

ZEM_EXPORT void zemSetInputPortValue(const char *portIdentifier, const char *valueAsJson) {
  ExportState state;
  Quabex__compositionSetPortValue(state, portIdentifier, valueAsJson, true, true, true, true, true);
}

// The arrays returned below have no terminating null entry, so a caller needs these counts as
// their lengths: 5 inputs and 1 output.
ZEM_EXPORT int32_t getPublishedInputPortCount(void) { return static_cast<int32_t>(publishedInputs().size()); }
ZEM_EXPORT int32_t getPublishedOutputPortCount(void) { return static_cast<int32_t>(publishedOutputs().size()); }
// This array and the five below belong to tables(); the caller must not free them.
ZEM_EXPORT const char **getPublishedInputPortNames(void) { return tables().inputNames.data(); }
ZEM_EXPORT const char **getPublishedInputPortTypes(void) { return tables().inputTypes.data(); }
ZEM_EXPORT const char **getPublishedInputPortDetails(void) { return tables().inputDetails.data(); }
ZEM_EXPORT const char **getPublishedOutputPortNames(void) { return tables().outputNames.data(); }
ZEM_EXPORT const char **getPublishedOutputPortTypes(void) { return tables().outputTypes.data(); }
ZEM_EXPORT const char **getPublishedOutputPortDetails(void) { return tables().outputDetails.data(); }

ZEM_EXPORT char *getPublishedInputPortValue(const char *portName, int32_t isInterprocess) {
  // An unknown or null name gives null, before any state is made.
  const PublishedPort *port = findPublishedInput(portName);
  if (!port) return nullptr;
  ExportState state;
  return zemGetInputPortString(state, port->portIdentifier, isInterprocess != 0);
}

ZEM_EXPORT char *getPublishedOutputPortValue(const char *portName, int32_t isInterprocess) {
  for (const PublishedPort &port : publishedOutputs()) {
    // The null test comes first because strcmp must not be given a null pointer; a null name thus
    // matches no port and ends in the null return.
    if (!portName || strcmp(port.name, portName) != 0) continue;
    ExportState state;
    // An image waiting to be handed over takes precedence; without one, the value is read from the
    // port itself.
    if (char *handedOver = takePublishedImage(state, port, isInterprocess != 0)) return handedOver;
    // A published output is an input port of the PublishedOutputs node, hence the read through the
    // input-port function.
    return zemGetInputPortString(state, port.portIdentifier, isInterprocess != 0);
  }
  return nullptr;
}

ZEM_EXPORT void setPublishedInputPortValue(const char *portName, const char *valueAsJson) {
  ExportState state;
  Quabex__compositionSetPublishedInputPortValue(state, portName, valueAsJson, true);
}

ZEM_EXPORT void firePublishedInputPortEvent(const char *const *portNames, uint32_t count) {
  // This state serves only the claims and flags made during the call. The worker may run long
  // after it is freed, and uses the state that the trigger function makes for the event.
  ExportState state;
  firePublishedInputs(state, portNames, count);
}
