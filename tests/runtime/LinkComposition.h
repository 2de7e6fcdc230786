#pragma once

// A composition for the tests of the runner link, behind the exported
// interface that the runtime finds by name: the fake composition's standard
// graph (whose ports the port requests reach), and these published ports:
//
//   inputs   image (ZemImage), time (ZemReal), BlurRadius (ZemReal: default 5,
//            suggested 0 to 50), BlurShape (ZemBlurShape), ownStop and
//            hangInCleanup (ZemBoolean)
//   output   outputImage (ZemImage): the value last set on image
//
// Setting ownStop to true makes the composition ask to be stopped; setting
// hangInCleanup to true makes zemCleanup never return. Firing an event sends,
// on a queue of its own, the telemetry of one run of the node "Source" (node
// execution, input and output port updates of Source__value with its summary
// when asked for, an event dropped at Sink__value, an error) and then the
// published output event of outputImage.
//
// Every call of a published-port function and of a lifecycle function is
// recorded as a line of text.

#include <string>
#include <vector>

namespace LinkComposition {

// The summary of outputImage in its published-output telemetry.
inline constexpr const char *outputSummary = "an image";

// "zemInstanceTriggerStop", "fire image time", "set BlurRadius 7",
// "get input BlurRadius plain", "get output outputImage interprocess", ...
std::vector<std::string> records();
void clearRecords();
// Forgets the records and the values set on the published inputs.
void reset();

}  // namespace LinkComposition
