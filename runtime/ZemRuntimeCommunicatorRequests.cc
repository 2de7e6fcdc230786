// The control protocol: one request read, carried out and answered per tick
// of the listener (ZemRuntimeCommunicator.cc).
//
// Beyond the letter of the protocol, for a peer that sends what it should not:
// every request is read to its last frame before it is answered, so that the
// reply socket never refuses the reply; a code that is unknown (or a code frame
// that is not 4 bytes, read as -1) is answered with that code and no data; a
// port, published port name or value that arrives as an absent text is not
// handed on (the reply then carries absent texts); request 15 reads no more
// names than are there; no receive waits, so a message that ZeroMQ drops (a
// request without its envelope) ends the tick rather than holding it.

#include <stdlib.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/ZemLinkCodes.h"
#include "base/ZemTelemetry.h"
#include "platform/app/ZemCompositionState.h"
#include "platform/app/ZemLog.h"
#include "platform/app/ZemThreadLocalStorage.h"
#include "runtime/ZemNodeRegistry.h"
#include "runtime/ZemRuntimeCommunicator.h"
#include "runtime/ZemRuntimePersistentState.h"
#include "runtime/ZemRuntimeState.h"

namespace {

// A malloc'd text received from the runner, or null; freed with its holder.
using ReceivedText = std::unique_ptr<char, decltype(&free)>;

// The data frames of a reply, handed to zemSend (which closes them).
class ReplyFrames {
 public:
  ReplyFrames() = default;
  ReplyFrames(const ReplyFrames &) = delete;
  ReplyFrames &operator=(const ReplyFrames &) = delete;

  // A text frame; null gives an absent text.
  void addText(const char *text) {
    frames.emplace_back();
    zemInitMessageWithString(&frames.back(), text);
  }
  // n texts of one of the composition's arrays, in order (none for n <= 0).
  void addTexts(int32_t n, const char **texts) {
    for (int32_t i = 0; i < n; ++i) addText(texts[i]);
  }
  // A heap text handed over by the registry or the composition, freed here.
  void addOwnedText(char *text) {
    addText(text);
    free(text);
  }

  zmq_msg_t *data() { return frames.data(); }
  uint32_t size() const { return static_cast<uint32_t>(frames.size()); }

 private:
  std::vector<zmq_msg_t> frames;
};

// Puts a composition state into the thread's local storage while it lives.
class CurrentCompositionState {
 public:
  explicit CurrentCompositionState(ZemCompositionState *state) { zemAddCompositionStateToThreadLocalStorage(state); }
  ~CurrentCompositionState() { zemRemoveCompositionStateFromThreadLocalStorage(); }
  CurrentCompositionState(const CurrentCompositionState &) = delete;
  CurrentCompositionState &operator=(const CurrentCompositionState &) = delete;
};

// The reply code of a code frame that is not 4 bytes: unknown, like every
// code above the last.
const int32_t malformedRequestCode = -1;

}  // namespace

std::optional<int32_t> ZemRuntimeCommunicator::receiveRequestCode() {
  int32_t code = 0;
  char *error = nullptr;
  // The socket was readable, but ZeroMQ may have dropped what made it so (a
  // request without its envelope): then there is nothing to answer.
  if (!zemReceiveIntIfWaiting(zmqControl, &code, &error)) return std::nullopt;
  if (!error) return code;
  ZEM_LOG("%s", error);
  free(error);
  return malformedRequestCode;
}

void ZemRuntimeCommunicator::drainRequest(int32_t code) {
  unsigned int extraFrames = 0;
  for (; ZemTelemetry_hasMoreToReceive(zmqControl); ++extraFrames) {
    zmq_msg_t frame;
    zmq_msg_init(&frame);
    const int received = zmq_msg_recv(&frame, zmqControl, ZMQ_DONTWAIT);
    zmq_msg_close(&frame);
    if (received < 0) break;
  }
  if (extraFrames > 0)
    ZEM_LOG("The connection between the composition and runner dropped %u frames that request %d does not carry",
            extraFrames, code);
}

void ZemRuntimeCommunicator::carryOutRequest(std::unique_lock<std::mutex> &guard) {
  const std::optional<int32_t> received = receiveRequestCode();
  if (!received) return;
  const int32_t code = *received;
  ZemRuntimeState *runtimeState = persistentState->getRuntimeState();
  ZemNodeRegistry *registry = persistentState->getNodeRegistry();
  ZemCompositionState state = {runtimeState, ""};
  // A frame that fails is logged with the place of the request that reads it.
  const auto receiveText = [this](std::source_location place = std::source_location::current()) {
    return ReceivedText(zemReceiveAndCopyString(zmqControl, nullptr, place), free);
  };
  const auto receiveBool = [this](std::source_location place = std::source_location::current()) {
    return zemReceiveBool(zmqControl, nullptr, place);
  };
  // The composition identifier that the request names, made the state's
  // after the registry's defaulting ("" or absent: the top level).
  ReceivedText compositionIdentifier(nullptr, free);
  const auto receiveCompositionIdentifier = [&](std::source_location place = std::source_location::current()) {
    compositionIdentifier = receiveText(place);
    state.compositionIdentifier = registry->defaultToTopLevelCompositionIdentifier(compositionIdentifier.get());
  };
  // Requests 16 to 18 run with the state as the thread's current one.
  std::unique_ptr<CurrentCompositionState> current;
  ReplyFrames reply;

  switch (code) {
    case ZemControlRequestStopComposition: {
      const int32_t timeoutInSeconds = zemReceiveInt(zmqControl, nullptr);
      const bool isBeingReplaced = receiveBool();
      const bool isLastEverInProcess = receiveBool();
      drainRequest(code);
      // The kill timer that the stop arms may have to answer in its place.
      isStopRequestWaiting = true;
      guard.unlock();
      runtimeState->stopCompositionAsOrderedByRunner(isBeingReplaced, timeoutInSeconds, isLastEverInProcess);
      guard.lock();
      isStopRequestWaiting = false;
      if (!zmqControl) return;  // answered and closed by the kill timer
      break;
    }
    case ZemControlRequestPauseComposition:
      runtimeState->pauseComposition();
      break;
    case ZemControlRequestUnpauseComposition:
      runtimeState->unpauseComposition();
      break;
    case ZemControlRequestSetInputPortValue: {
      receiveCompositionIdentifier();
      const ReceivedText port = receiveText();
      const ReceivedText value = receiveText();
      if (port && value) registry->setPortValue(&state, port.get(), value.get());
      break;
    }
    case ZemControlRequestGetInputPortValue:
    case ZemControlRequestGetOutputPortValue: {
      const bool isInterprocess = receiveBool();
      receiveCompositionIdentifier();
      const ReceivedText port = receiveText();
      reply.addOwnedText(port ? registry->getPortValue(&state, port.get(), isInterprocess) : nullptr);
      break;
    }
    case ZemControlRequestGetInputPortSummary:
    case ZemControlRequestGetOutputPortSummary: {
      receiveCompositionIdentifier();
      const ReceivedText port = receiveText();
      reply.addOwnedText(port ? registry->getPortSummary(&state, port.get()) : nullptr);
      break;
    }
    case ZemControlRequestFireTriggerPortEvent: {
      receiveCompositionIdentifier();
      const ReceivedText port = receiveText();
      if (port) registry->fireTriggerPortEvent(&state, port.get());
      break;
    }
    case ZemControlRequestGetPublishedInputPortNames:
      reply.addTexts(getPublishedInputPortCount(), getPublishedInputPortNames());
      break;
    case ZemControlRequestGetPublishedOutputPortNames:
      reply.addTexts(getPublishedOutputPortCount(), getPublishedOutputPortNames());
      break;
    case ZemControlRequestGetPublishedInputPortTypes:
      reply.addTexts(getPublishedInputPortCount(), getPublishedInputPortTypes());
      break;
    case ZemControlRequestGetPublishedInputPortDetails: {
      const int32_t n = getPublishedInputPortCount();
      const char **types = getPublishedInputPortTypes();
      const char **details = getPublishedInputPortDetails();
      for (int32_t i = 0; i < n; ++i) {
        char *merged = mergeEnumDetails(types[i], details[i]);
        if (merged)
          reply.addOwnedText(merged);
        else
          reply.addText(details[i]);
      }
      break;
    }
    case ZemControlRequestGetPublishedOutputPortTypes:
      reply.addTexts(getPublishedOutputPortCount(), getPublishedOutputPortTypes());
      break;
    case ZemControlRequestGetPublishedOutputPortDetails:
      reply.addTexts(getPublishedOutputPortCount(), getPublishedOutputPortDetails());
      break;
    case ZemControlRequestFirePublishedInputPortEvent: {
      // The count is the runner's word only: the names read are those that came.
      const int32_t n = zemReceiveInt(zmqControl, nullptr);
      std::vector<ReceivedText> received;
      for (int32_t i = 0; i < n && ZemTelemetry_hasMoreToReceive(zmqControl); ++i) received.push_back(receiveText());
      std::vector<const char *> names;
      for (const ReceivedText &name : received)
        if (name) names.push_back(name.get());
      firePublishedInputPortEvent(names.data(), static_cast<uint32_t>(names.size()));
      break;
    }
    case ZemControlRequestSetPublishedInputPortValues:
      current = std::make_unique<CurrentCompositionState>(&state);
      while (ZemTelemetry_hasMoreToReceive(zmqControl)) {
        const ReceivedText name = receiveText();
        const ReceivedText value = receiveText();
        if (name && value) setPublishedInputPortValue(name.get(), value.get());
      }
      break;
    case ZemControlRequestGetPublishedInputPortValue:
    case ZemControlRequestGetPublishedOutputPortValue: {
      current = std::make_unique<CurrentCompositionState>(&state);
      const bool isInterprocess = receiveBool();
      const ReceivedText name = receiveText();
      const GetValueFunction get = code == ZemControlRequestGetPublishedInputPortValue ? getPublishedInputPortValue
                                                                                       : getPublishedOutputPortValue;
      reply.addOwnedText(name ? get(name.get(), isInterprocess) : nullptr);
      break;
    }
    case ZemControlRequestSlowHeartbeat:
      slowHeartbeat();
      break;
    case ZemControlRequestSubscribeToInputPortTelemetry:
    case ZemControlRequestSubscribeToOutputPortTelemetry: {
      receiveCompositionIdentifier();
      const ReceivedText port = receiveText();
      if (port) subscribeToPortDataTelemetry(state.compositionIdentifier, port.get());
      reply.addOwnedText(port ? registry->getPortSummary(&state, port.get()) : nullptr);
      break;
    }
    case ZemControlRequestUnsubscribeFromInputPortTelemetry:
    case ZemControlRequestUnsubscribeFromOutputPortTelemetry: {
      receiveCompositionIdentifier();
      const ReceivedText port = receiveText();
      if (port) unsubscribeFromPortDataTelemetry(state.compositionIdentifier, port.get());
      break;
    }
    case ZemControlRequestSubscribeToEventTelemetry:
    case ZemControlRequestUnsubscribeFromEventTelemetry:
    case ZemControlRequestSubscribeToAllTelemetry:
    case ZemControlRequestUnsubscribeFromAllTelemetry: {
      receiveCompositionIdentifier();
      const bool all =
          code == ZemControlRequestSubscribeToAllTelemetry || code == ZemControlRequestUnsubscribeFromAllTelemetry;
      const bool subscribe =
          code == ZemControlRequestSubscribeToEventTelemetry || code == ZemControlRequestSubscribeToAllTelemetry;
      changeMembership(all ? allTelemetrySubscriptions : eventTelemetrySubscriptions, state.compositionIdentifier,
                       subscribe);
      break;
    }
    default:
      break;  // unknown: answered with its code and no data
  }

  drainRequest(code);
  sendControlReply(code, reply.data(), reply.size());
}
