#pragma once

// Sends, as the composition does, a telemetry message with the frames of a
// published-output event ("outputImage", no data, no summary) under `code`,
// without waiting.

#include <stdint.h>
#include <zmq.h>

#include "base/ZemTelemetry.h"

inline void sendPublishedOutputMessage(void *socket, int32_t code) {
  zmq_msg_t frames[3];
  zemInitMessageWithString(&frames[0], "outputImage");
  zemInitMessageWithBool(&frames[1], false);
  zemInitMessageWithString(&frames[2], "");
  zemSend("ZemTelemetry", socket, code, frames, 3, true, nullptr);
}
