/*
 * Turns C values into ZeroMQ frames and back, with one common way of reporting failures. The
 * receivers go through receiveFrame and then through copyFixedSizeFrame for numbers or
 * zemCopyStringFromMessage for texts; zemSend pushes the code frame and the data frames through
 * sendFrame. Error numbers travel up as return values and end in reportFailure, which chooses
 * between the caller's error pointer and the log. The caller's place is handed down through every
 * layer, because a default taken inside a helper would name the helper's own line.
 */
#include "base/ZemTelemetry.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/app/ZemLog.h"

namespace {

// The function's name without its return type and parameters, as __func__
// would give it: "ZemRuntimeCommunicator::carryOutRequest".
std::string functionNameOf(const std::source_location &place) {
  const std::string signature = place.function_name();
  // Cutting at the parenthesis first keeps blanks in the parameter list from being found by rfind:
  // "void A::b(int c)" becomes "void A::b", and the text after its last blank is "A::b".
  const std::string head = signature.substr(0, signature.find('('));
  const size_t space = head.rfind(' ');
  return space == std::string::npos ? head : head.substr(space + 1);
}

// Builds the failure text and hands it to the caller or to the log, which
// names the caller's place.
__attribute__((format(printf, 3, 4))) void reportFailure(char **error, const std::source_location &place,
                                                         const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char *text = nullptr;
  const int length = vasprintf(&text, format, arguments);
  va_end(arguments);
  // After a failed vasprintf the content of text is undefined, so it may be neither stored nor
  // freed.
  if (length < 0) return;
  // Ownership of text passes to the caller here, hence the return before free. When *error already
  // holds a text, neither this branch nor the logging one runs, and the new text is only freed.
  if (error && !*error) {
    *error = text;
    return;
  }
  if (!error) {
    const char *file = strrchr(place.file_name(), '/');
    ZemLog(file ? file + 1 : place.file_name(), place.line(), functionNameOf(place).c_str(), "%s", text);
  }
  free(text);
}

// The error number comes in as an argument because closing the frame or another library call may
// have changed errno by now. With tellTerminatedContext false, ETERM gets the general wording with
// ZeroMQ's own description.
void reportReceiveFailure(char **error, const std::source_location &place, int number, bool tellTerminatedContext) {
  if (tellTerminatedContext && number == ETERM)
    reportFailure(error, place,
                  "The connection between the composition and runner failed because the context was terminated when "
                  "trying to receive a message");
  else if (number == EAGAIN)
    reportFailure(error, place,
                  "The connection between the composition and runner timed out when trying to receive a message");
  else
    reportFailure(error, place,
                  "The connection between the composition and runner failed when trying to receive a message (%s)",
                  zmq_strerror(number));
}

// Receives one frame into message (initialised here): 0, or the error number
// after closing message.
int receiveFrame(void *socket, zmq_msg_t *message, int flags) {
  // zmq_msg_recv needs an initialised message. On success the frame stays open and the caller must
  // close it; on failure it is already closed here.
  zmq_msg_init(message);
  if (zmq_msg_recv(message, socket, flags) >= 0) return 0;
  // Read before zmq_msg_close, which may set errno itself.
  const int number = zmq_errno();
  zmq_msg_close(message);
  return number;
}

// Copies a received frame of expectedSize bytes into destination, or fills it
// with zero bytes after reporting the wrong size; closes the frame.
void copyFixedSizeFrame(zmq_msg_t *message, void *destination, size_t expectedSize, char **error,
                        const std::source_location &place) {
  const size_t size = zmq_msg_size(message);
  // Only an exact match is copied, so destination can neither overflow nor be left half filled: a
  // 4-byte frame where 8 bytes are expected gives eight zero bytes.
  if (size == expectedSize) {
    memcpy(destination, zmq_msg_data(message), size);
  } else {
    reportFailure(error, place,
                  "A wrong-sized message was received in the connection between the composition and runner (expected "
                  "%lu bytes, received %lu bytes)",
                  static_cast<unsigned long>(expectedSize), static_cast<unsigned long>(size));
    memset(destination, 0, expectedSize);
  }
  zmq_msg_close(message);
}

// Sends one frame; the frame is closed by the caller. Returns 0 or the error number.
int sendFrame(void *socket, zmq_msg_t *message, bool more, bool nonBlocking) {
  // ZMQ_SNDMORE keeps the message open for a further frame; the last frame must go without it, or
  // the message is never completed.
  const int flags = (more ? ZMQ_SNDMORE : 0) | (nonBlocking ? ZMQ_DONTWAIT : 0);
  return zmq_msg_send(message, socket, flags) < 0 ? zmq_errno() : 0;
}

}  // namespace

void zemInitMessageWithString(zmq_msg_t *message, const char *text) {
  if (!text) {
    zmq_msg_init(message);
    return;
  }
  // Counting the NUL keeps a text without characters (1 byte) distinct from no text (0 bytes).
  const size_t size = strlen(text) + 1;
  zmq_msg_init_size(message, size);
  memcpy(zmq_msg_data(message), text, size);
}

void zemInitMessageWithInt(zmq_msg_t *message, int32_t value) {
  zmq_msg_init_size(message, sizeof value);
  memcpy(zmq_msg_data(message), &value, sizeof value);
}

void zemInitMessageWithBool(zmq_msg_t *message, bool value) {
  // One byte is written explicitly, so the frame does not depend on how the compiler stores a
  // bool.
  zmq_msg_init_size(message, 1);
  *static_cast<unsigned char *>(zmq_msg_data(message)) = value ? 1 : 0;
}

char *zemCopyStringFromMessage(zmq_msg_t *message) {
  const size_t size = zmq_msg_size(message);
  if (size == 0) return nullptr;
  // One byte more than the frame, so that a frame without its NUL still ends.
  char *text = static_cast<char *>(malloc(size + 1));
  if (!text) return nullptr;
  memcpy(text, zmq_msg_data(message), size);
  text[size] = '\0';
  return text;
}

char *zemReceiveAndCopyString(void *socket, char **error, std::source_location place) {
  zmq_msg_t message;
  if (const int number = receiveFrame(socket, &message, 0)) {
    // A terminated context gets no wording of its own here. Null is also returned for an empty
    // frame, so callers that must tell the two apart need to pass error.
    reportReceiveFailure(error, place, number, false);
    return nullptr;
  }
  char *text = zemCopyStringFromMessage(&message);
  zmq_msg_close(&message);
  return text;
}

void zemReceiveBlocking(void *socket, void *destination, size_t expectedSize, char **error,
                        std::source_location place) {
  zmq_msg_t message;
  if (const int number = receiveFrame(socket, &message, 0)) {
    reportReceiveFailure(error, place, number, true);
    // Gives the caller a defined value even when no frame came; zemReceiveInt and its siblings
    // then return 0 or false.
    memset(destination, 0, expectedSize);
    return;
  }
  copyFixedSizeFrame(&message, destination, expectedSize, error, place);
}

int32_t zemReceiveInt(void *socket, char **error, std::source_location place) {
  int32_t value = 0;
  zemReceiveBlocking(socket, &value, sizeof value, error, place);
  return value;
}

bool zemReceiveBool(void *socket, char **error, std::source_location place) {
  // Read as a byte rather than into a bool, because a peer may send a value such as 2, which a
  // bool object must not hold.
  unsigned char value = 0;
  zemReceiveBlocking(socket, &value, sizeof value, error, place);
  return value != 0;
}

uint64_t zemReceiveUnsignedInt64(void *socket, char **error, std::source_location place) {
  uint64_t value = 0;
  zemReceiveBlocking(socket, &value, sizeof value, error, place);
  return value;
}

bool zemReceiveIntIfWaiting(void *socket, int32_t *value, char **error, std::source_location place) {
  zmq_msg_t message;
  const int number = receiveFrame(socket, &message, ZMQ_DONTWAIT);
  // Checked before any report, since an empty queue is the normal outcome here; receiveFrame has
  // already closed the message.
  if (number == EAGAIN) return false;
  // Other errors count as something received: the result is true with value 0, which is also a
  // valid code, so the error text is what marks the failure.
  if (number) {
    reportReceiveFailure(error, place, number, true);
    *value = 0;
    return true;
  }
  copyFixedSizeFrame(&message, value, sizeof *value, error, place);
  return true;
}

bool ZemTelemetry_hasMoreToReceive(void *socket) {
  // An int since ZeroMQ 3.
  int more = 0;
  // zmq_getsockopt reads size as the room available in more and writes back the size it used, so
  // it must be set before each call.
  size_t size = sizeof more;
  if (zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &size) != 0) return false;
  return more != 0;
}

void zemSend(const char *socketName, void *socket, int32_t code, zmq_msg_t *messages, uint32_t messageCount,
             bool nonBlocking, char **error, std::source_location place) {
  zmq_msg_t codeMessage;
  zemInitMessageWithInt(&codeMessage, code);
  // With two data frames, the code frame and messages[0] carry the more flag and messages[1] does
  // not. With none, the code frame is the whole message and messages is never read.
  int failure = sendFrame(socket, &codeMessage, messageCount > 0, nonBlocking);
  zmq_msg_close(&codeMessage);

  // Stops at the first failure and keeps its number, which the closing calls below must not
  // overwrite.
  for (uint32_t i = 0; failure == 0 && i < messageCount; ++i)
    failure = sendFrame(socket, &messages[i], i + 1 < messageCount, nonBlocking);
  // Closing is right in both cases: a sent frame has been emptied by ZeroMQ, while an unsent one
  // still holds its data.
  for (uint32_t i = 0; i < messageCount; ++i) zmq_msg_close(&messages[i]);

  // EAGAIN arises when a send that does not block finds no room, or when the socket's send
  // time-out runs out.
  if (failure == EAGAIN)
    reportFailure(error, place,
                  "The connection between the composition and runner timed out when trying to send a message of type "
                  "%i on '%s'",
                  code, socketName);
  else if (failure != 0)
    reportFailure(error, place,
                  "The connection between the composition and runner failed when trying to send a message of type %i "
                  "on '%s' (%s)",
                  code, socketName, zmq_strerror(failure));
}

// The compiler's full barrier (unlike a fence of the C++ atomics, ThreadSanitizer accepts it).
void zemMemoryBarrier(void) { __sync_synchronize(); }
