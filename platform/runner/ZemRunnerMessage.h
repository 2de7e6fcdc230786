#pragma once

// A message of the control and telemetry link as the runner handles it: its
// code and the raw bytes of each data frame (a text frame holds the text and
// its NUL; an absent text is 0 bytes). Readers throw std::runtime_error with a
// message that names what was expected.

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

struct ZemRunnerMessage {
  int32_t code = 0;
  std::vector<std::string> frames;
};

// Frame makers.
std::string ZemRunnerFrame_text(const std::string &text);
std::string ZemRunnerFrame_absentText();
std::string ZemRunnerFrame_int32(int32_t value);
std::string ZemRunnerFrame_bool(bool value);

// Frame readers. A text ends at its first NUL (or at the frame's end); an
// absent text reads as nullopt. Fixed-size frames must have their exact size.
std::optional<std::string> ZemRunnerFrame_readText(const std::string &frame);
bool ZemRunnerFrame_readBool(const std::string &frame);
uint64_t ZemRunnerFrame_readUnsignedInt64(const std::string &frame);

// Frame `index` of message, or a runtime error that names the message's code
// when the message has fewer frames.
const std::string &ZemRunnerMessage_frame(const ZemRunnerMessage &message, size_t index);

// Sends message on socket, blocking, after the frames of envelope (each
// sent as it is, before the code frame); socketName is for the error text.
void ZemRunnerMessage_send(const char *socketName, void *socket, const ZemRunnerMessage &message,
                           const std::vector<std::string> &envelope = {});
// Receives every frame of the message that is waiting on socket, without
// waiting: nullopt when none is (a socket that a poll found readable may
// still have none to give). The frames of a message arrive together.
std::optional<std::vector<std::string>> ZemRunnerMessage_receiveFrames(void *socket);
// The message whose code is frames[first], its data frames after it. Throws
// when the code frame is missing or malformed.
ZemRunnerMessage ZemRunnerMessage_decode(std::vector<std::string> &&frames, size_t first);
// ZemRunnerMessage_receiveFrames, decoded from the first frame on.
std::optional<ZemRunnerMessage> ZemRunnerMessage_receive(void *socket);
