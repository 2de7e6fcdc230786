#include "base/ZemTelemetry.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/app/ZemLog.h"

namespace {

// Builds the failure text and hands it to the caller or to the log.
__attribute__((format(printf, 2, 3))) void reportFailure(char **error, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char *text = nullptr;
  const int length = vasprintf(&text, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  if (error && !*error) {
    *error = text;
    return;
  }
  if (!error) ZEM_LOG("%s", text);
  free(text);
}

void reportReceiveFailure(char **error, int number, bool tellTerminatedContext) {
  if (tellTerminatedContext && number == ETERM)
    reportFailure(error,
                  "The connection between the composition and runner failed because the context was terminated when "
                  "trying to receive a message");
  else if (number == EAGAIN)
    reportFailure(error,
                  "The connection between the composition and runner timed out when trying to receive a message");
  else
    reportFailure(error,
                  "The connection between the composition and runner failed when trying to receive a message (%s)",
                  zmq_strerror(number));
}

// Receives one frame into message (initialised here); false after reporting.
bool receiveFrame(void *socket, zmq_msg_t *message, char **error, bool tellTerminatedContext) {
  zmq_msg_init(message);
  if (zmq_msg_recv(message, socket, 0) >= 0) return true;
  reportReceiveFailure(error, zmq_errno(), tellTerminatedContext);
  zmq_msg_close(message);
  return false;
}

// Sends one frame; the frame is closed by the caller. Returns 0 or the error number.
int sendFrame(void *socket, zmq_msg_t *message, bool more, bool nonBlocking) {
  const int flags = (more ? ZMQ_SNDMORE : 0) | (nonBlocking ? ZMQ_DONTWAIT : 0);
  return zmq_msg_send(message, socket, flags) < 0 ? zmq_errno() : 0;
}

}  // namespace

void zemInitMessageWithString(zmq_msg_t *message, const char *text) {
  if (!text) {
    zmq_msg_init(message);
    return;
  }
  const size_t size = strlen(text) + 1;
  zmq_msg_init_size(message, size);
  memcpy(zmq_msg_data(message), text, size);
}

void zemInitMessageWithInt(zmq_msg_t *message, int32_t value) {
  zmq_msg_init_size(message, sizeof value);
  memcpy(zmq_msg_data(message), &value, sizeof value);
}

void zemInitMessageWithBool(zmq_msg_t *message, bool value) {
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

char *zemReceiveAndCopyString(void *socket, char **error) {
  zmq_msg_t message;
  if (!receiveFrame(socket, &message, error, false)) return nullptr;
  char *text = zemCopyStringFromMessage(&message);
  zmq_msg_close(&message);
  return text;
}

void zemReceiveBlocking(void *socket, void *destination, size_t expectedSize, char **error) {
  zmq_msg_t message;
  if (!receiveFrame(socket, &message, error, true)) {
    memset(destination, 0, expectedSize);
    return;
  }
  const size_t size = zmq_msg_size(&message);
  if (size == expectedSize) {
    memcpy(destination, zmq_msg_data(&message), size);
  } else {
    reportFailure(error,
                  "A wrong-sized message was received in the connection between the composition and runner (expected "
                  "%lu bytes, received %lu bytes)",
                  static_cast<unsigned long>(expectedSize), static_cast<unsigned long>(size));
    memset(destination, 0, expectedSize);
  }
  zmq_msg_close(&message);
}

int32_t zemReceiveInt(void *socket, char **error) {
  int32_t value = 0;
  zemReceiveBlocking(socket, &value, sizeof value, error);
  return value;
}

bool zemReceiveBool(void *socket, char **error) {
  unsigned char value = 0;
  zemReceiveBlocking(socket, &value, sizeof value, error);
  return value != 0;
}

uint64_t zemReceiveUnsignedInt64(void *socket, char **error) {
  uint64_t value = 0;
  zemReceiveBlocking(socket, &value, sizeof value, error);
  return value;
}

bool ZemTelemetry_hasMoreToReceive(void *socket) {
  // An int since ZeroMQ 3.
  int more = 0;
  size_t size = sizeof more;
  if (zmq_getsockopt(socket, ZMQ_RCVMORE, &more, &size) != 0) return false;
  return more != 0;
}

void zemSend(const char *socketName, void *socket, int32_t code, zmq_msg_t *messages, uint32_t messageCount,
             bool nonBlocking, char **error) {
  zmq_msg_t codeMessage;
  zemInitMessageWithInt(&codeMessage, code);
  int failure = sendFrame(socket, &codeMessage, messageCount > 0, nonBlocking);
  zmq_msg_close(&codeMessage);

  for (uint32_t i = 0; failure == 0 && i < messageCount; ++i)
    failure = sendFrame(socket, &messages[i], i + 1 < messageCount, nonBlocking);
  for (uint32_t i = 0; i < messageCount; ++i) zmq_msg_close(&messages[i]);

  if (failure == EAGAIN)
    reportFailure(error,
                  "The connection between the composition and runner timed out when trying to send a message of type "
                  "%i on '%s'",
                  code, socketName);
  else if (failure != 0)
    reportFailure(error,
                  "The connection between the composition and runner failed when trying to send a message of type %i "
                  "on '%s' (%s)",
                  code, socketName, zmq_strerror(failure));
}

// The compiler's full barrier (unlike a fence of the C++ atomics, ThreadSanitizer accepts it).
void zemMemoryBarrier(void) { __sync_synchronize(); }
