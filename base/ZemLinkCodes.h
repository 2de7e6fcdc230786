/*
 * Gives the numbers that tell messages between a composition and its runner apart, in three lists:
 * requests, replies and telemetry. Requests and replies run in parallel from 0 to 27, so an entry
 * added to one needs its partner at the same number in the other. Telemetry starts again at 0, so
 * a number means something only together with its socket: 3 concerns setting an input port value
 * on the control socket, but updated input ports on the telemetry socket.
 */
#pragma once

// The codes of the control and telemetry link: the 32-bit code frame that
// starts every message. A reply carries the code of the request it answers.

#include <stdint.h>

// The fixed int32_t type makes each value exactly the 4 bytes that zemInitMessageWithInt puts into
// a code frame.
enum ZemControlRequest : int32_t {
  ZemControlRequestStopComposition = 0,
  ZemControlRequestPauseComposition = 1,
  ZemControlRequestUnpauseComposition = 2,
  ZemControlRequestSetInputPortValue = 3,
  ZemControlRequestGetInputPortValue = 4,
  ZemControlRequestGetOutputPortValue = 5,
  ZemControlRequestGetInputPortSummary = 6,
  ZemControlRequestGetOutputPortSummary = 7,
  ZemControlRequestFireTriggerPortEvent = 8,
  ZemControlRequestGetPublishedInputPortNames = 9,
  ZemControlRequestGetPublishedOutputPortNames = 10,
  ZemControlRequestGetPublishedInputPortTypes = 11,
  ZemControlRequestGetPublishedInputPortDetails = 12,
  ZemControlRequestGetPublishedOutputPortTypes = 13,
  ZemControlRequestGetPublishedOutputPortDetails = 14,
  ZemControlRequestFirePublishedInputPortEvent = 15,
  ZemControlRequestSetPublishedInputPortValues = 16,
  ZemControlRequestGetPublishedInputPortValue = 17,
  ZemControlRequestGetPublishedOutputPortValue = 18,
  ZemControlRequestSlowHeartbeat = 19,
  ZemControlRequestSubscribeToInputPortTelemetry = 20,
  ZemControlRequestSubscribeToOutputPortTelemetry = 21,
  ZemControlRequestUnsubscribeFromInputPortTelemetry = 22,
  ZemControlRequestUnsubscribeFromOutputPortTelemetry = 23,
  ZemControlRequestSubscribeToEventTelemetry = 24,
  ZemControlRequestUnsubscribeFromEventTelemetry = 25,
  ZemControlRequestSubscribeToAllTelemetry = 26,
  // ZemControlRequestLast is built from this entry, so a request added as 28 must take its place
  // there, or a range check would reject it. Taken as unsigned, a code of -1 becomes 4294967295
  // and fails that same single check.
  ZemControlRequestUnsubscribeFromAllTelemetry = 27,
};

// The highest request code; codes above it (taken as unsigned) are unknown.
inline constexpr uint32_t ZemControlRequestLast = ZemControlRequestUnsubscribeFromAllTelemetry;

enum ZemControlReply : int32_t {
  ZemControlReplyCompositionStopping = 0,
  ZemControlReplyCompositionPaused = 1,
  ZemControlReplyCompositionUnpaused = 2,
  ZemControlReplyInputPortValueSet = 3,
  ZemControlReplyInputPortValue = 4,
  ZemControlReplyOutputPortValue = 5,
  ZemControlReplyInputPortSummary = 6,
  ZemControlReplyOutputPortSummary = 7,
  ZemControlReplyTriggerPortEventFired = 8,
  ZemControlReplyPublishedInputPortNames = 9,
  ZemControlReplyPublishedOutputPortNames = 10,
  ZemControlReplyPublishedInputPortTypes = 11,
  ZemControlReplyPublishedInputPortDetails = 12,
  ZemControlReplyPublishedOutputPortTypes = 13,
  ZemControlReplyPublishedOutputPortDetails = 14,
  ZemControlReplyPublishedInputPortEventFired = 15,
  ZemControlReplyPublishedInputPortValuesSet = 16,
  ZemControlReplyPublishedInputPortValue = 17,
  ZemControlReplyPublishedOutputPortValue = 18,
  ZemControlReplyHeartbeatSlowed = 19,
  ZemControlReplyInputPortTelemetrySubscribed = 20,
  ZemControlReplyOutputPortTelemetrySubscribed = 21,
  ZemControlReplyInputPortTelemetryUnsubscribed = 22,
  ZemControlReplyOutputPortTelemetryUnsubscribed = 23,
  ZemControlReplyEventTelemetrySubscribed = 24,
  ZemControlReplyEventTelemetryUnsubscribed = 25,
  ZemControlReplyAllTelemetrySubscribed = 26,
  ZemControlReplyAllTelemetryUnsubscribed = 27,
};

// zemReceiveInt also yields 0 for a frame it could not read, so a receiver tells that case from
// ZemTelemetryStats by the error text, not by the value.
enum ZemTelemetry : int32_t {
  ZemTelemetryStats = 0,
  ZemTelemetryNodeExecutionStarted = 1,
  ZemTelemetryNodeExecutionFinished = 2,
  ZemTelemetryInputPortsUpdated = 3,
  ZemTelemetryOutputPortsUpdated = 4,
  ZemTelemetryPublishedOutputPortsUpdated = 5,
  ZemTelemetryEventDropped = 6,
  ZemTelemetryError = 7,
  ZemTelemetryStopRequested = 8,
};
