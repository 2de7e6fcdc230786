/*
 * Converts values to and from the raw bytes of ZeroMQ frames and moves whole multipart messages
 * over a socket. Sending puts the envelope out first, then leaves the code and data frames to
 * zemSend, so the order of calls fixes the order of frames. Receiving has two steps: collect raw
 * frames until none follow, then split them into code and data, which lets a caller skip leading
 * frames before decoding. Integers are copied as memory, so both ends must share a byte order.
 */
#include "platform/runner/ZemRunnerMessage.h"

#include <errno.h>
#include <string.h>
#include <zmq.h>

#include <iterator>
#include <stdexcept>

#include "base/ZemTelemetry.h"

namespace {

template <typename T>
T readFixed(const std::string &frame, const char *what) {
  // Without this check, a 3-byte frame read as int32_t would make memcpy read past the frame's
  // contents.
  if (frame.size() != sizeof(T))
    throw std::runtime_error(std::string("The composition sent a ") + std::to_string(frame.size()) +
                             "-byte frame where " + what + " of " + std::to_string(sizeof(T)) + " bytes belongs");
  T value;
  memcpy(&value, frame.data(), sizeof value);
  return value;
}

template <typename T>
std::string fixedFrame(T value) {
  return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

}  // namespace

// The added NUL makes "" a 1-byte frame, which ZemRunnerFrame_readText tells apart from the empty
// frame of an absent text.
std::string ZemRunnerFrame_text(const std::string &text) { return text + '\0'; }

std::string ZemRunnerFrame_absentText() { return std::string(); }

std::string ZemRunnerFrame_int32(int32_t value) { return fixedFrame(value); }

std::string ZemRunnerFrame_bool(bool value) { return std::string(1, value ? '\1' : '\0'); }

std::optional<std::string> ZemRunnerFrame_readText(const std::string &frame) {
  if (frame.empty()) return std::nullopt;
  return std::string(frame.c_str(), strnlen(frame.data(), frame.size()));
}

// Any nonzero byte reads as true, not just the 1 that ZemRunnerFrame_bool writes.
bool ZemRunnerFrame_readBool(const std::string &frame) { return readFixed<unsigned char>(frame, "a truth value") != 0; }

uint64_t ZemRunnerFrame_readUnsignedInt64(const std::string &frame) {
  return readFixed<uint64_t>(frame, "an unsigned integer");
}

const std::string &ZemRunnerMessage_frame(const ZemRunnerMessage &message, size_t index) {
  if (index >= message.frames.size())
    throw std::runtime_error("The composition's message " + std::to_string(message.code) + " has " +
                             std::to_string(message.frames.size()) + " data frames; frame " + std::to_string(index) +
                             " is missing");
  return message.frames[index];
}

void ZemRunnerMessage_send(const char *socketName, void *socket, const ZemRunnerMessage &message,
                           const std::vector<std::string> &envelope) {
  // ZMQ_SNDMORE keeps the message open after each envelope frame, so what zemSend sends next joins
  // the same multipart message.
  for (const std::string &frame : envelope)
    if (zmq_send(socket, frame.data(), frame.size(), ZMQ_SNDMORE) < 0)
      throw std::runtime_error(std::string("The connection between the composition and runner failed when trying to "
                                           "send a message of type ") +
                               std::to_string(message.code) + " on '" + socketName + "' (" +
                               zmq_strerror(zmq_errno()) + ")");
  std::vector<zmq_msg_t> frames(message.frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    zmq_msg_init_size(&frames[i], message.frames[i].size());
    memcpy(zmq_msg_data(&frames[i]), message.frames[i].data(), message.frames[i].size());
  }
  char *error = nullptr;
  zemSend(socketName, socket, message.code, frames.data(), static_cast<uint32_t>(frames.size()), false, &error);
  if (error) {
    // The text is copied before the buffer is freed, because the exception outlives it.
    std::string text = error;
    free(error);
    throw std::runtime_error(text);
  }
}

std::optional<std::vector<std::string>> ZemRunnerMessage_receiveFrames(void *socket) {
  // Every frame is read before any is decoded, so that a bad frame never
  // leaves the rest of its message to be taken for the next one.
  std::vector<std::string> frames;
  do {
    zmq_msg_t frame;
    zmq_msg_init(&frame);
    if (zmq_msg_recv(&frame, socket, ZMQ_DONTWAIT) < 0) {
      // The error number is saved first, since closing the frame may change errno.
      const int number = zmq_errno();
      zmq_msg_close(&frame);
      // EAGAIN means "nothing waiting" only before the first frame; once a frame has been read, it
      // is an error, as the rest should already be there.
      if (number == EAGAIN && frames.empty()) return std::nullopt;
      throw std::runtime_error(std::string("The runner couldn't receive a message from the composition (") +
                               zmq_strerror(number) + ")");
    }
    frames.emplace_back(static_cast<const char *>(zmq_msg_data(&frame)), zmq_msg_size(&frame));
    zmq_msg_close(&frame);
  } while (ZemTelemetry_hasMoreToReceive(socket));
  return frames;
}

ZemRunnerMessage ZemRunnerMessage_decode(std::vector<std::string> &&frames, size_t first) {
  if (first >= frames.size()) throw std::runtime_error("The composition sent a message without a code");
  ZemRunnerMessage message;
  message.code = readFixed<int32_t>(frames[first], "a message code");
  // The strings are moved, not copied, so the caller's data frames are spent afterwards. With
  // three frames and first = 1, frame 1 is the code and frame 2 the only data frame.
  message.frames.assign(std::make_move_iterator(frames.begin() + first + 1), std::make_move_iterator(frames.end()));
  return message;
}

std::optional<ZemRunnerMessage> ZemRunnerMessage_receive(void *socket) {
  std::optional<std::vector<std::string>> frames = ZemRunnerMessage_receiveFrames(socket);
  if (!frames) return std::nullopt;
  return ZemRunnerMessage_decode(std::move(*frames), 0);
}
