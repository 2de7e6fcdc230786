#pragma once

// Frames of the control and telemetry link between a composition process and
// its runner: one ZeroMQ multipart message is a 4-byte code frame followed by
// data frames, each a text (its bytes and a NUL; 0 bytes for no text), a
// 4-byte integer, a 1-byte truth value or an 8-byte unsigned integer, in the
// machine's byte order. No function keeps state or takes a lock; a socket must
// be used by one thread at a time.
//
// Failure reporting: a function that takes `error` builds one heap text per
// failure. With error null the text is logged (ZemLog) and freed; otherwise it
// is stored in *error for the caller to free, unless *error already holds an
// earlier failure, which is kept. A logged failure names the caller's place
// (`place`, left to its default), so that the line tells which request or
// message failed.

#include <stddef.h>
#include <stdint.h>
#include <zmq.h>

#include <source_location>

// Frame builders: each initialises a frame that the caller declared and owns
// until it hands it to zemSend (which closes it) or closes it itself.

// A text frame: the bytes of text and its NUL; null makes a 0-byte frame.
void zemInitMessageWithString(zmq_msg_t *message, const char *text);
// A 4-byte frame holding value.
void zemInitMessageWithInt(zmq_msg_t *message, int32_t value);
// A 1-byte frame holding 1 or 0.
void zemInitMessageWithBool(zmq_msg_t *message, bool value);

// The text of a frame as a malloc'ed block that the caller frees; null for a
// 0-byte frame. Always NUL-terminated, also when a peer's frame lacks its NUL:
// the text then holds all of the frame's bytes.
char *zemCopyStringFromMessage(zmq_msg_t *message);

// Receivers: each reads one frame from socket and closes it, waiting for it
// as long as the socket's receive time-out allows (by default, without limit).

// The frame's text (see zemCopyStringFromMessage), or null when the frame was
// empty or could not be received.
char *zemReceiveAndCopyString(void *socket, char **error, std::source_location place = std::source_location::current());
// Copies the frame into destination when it holds exactly expectedSize bytes;
// otherwise (also when the receive fails) fills destination with zero bytes.
void zemReceiveBlocking(void *socket, void *destination, size_t expectedSize, char **error,
                        std::source_location place = std::source_location::current());
// A 4-byte integer; 0 on failure.
int32_t zemReceiveInt(void *socket, char **error, std::source_location place = std::source_location::current());
// A 1-byte truth value, true for any non-zero byte; false on failure.
bool zemReceiveBool(void *socket, char **error, std::source_location place = std::source_location::current());
// An 8-byte unsigned integer; 0 on failure.
uint64_t zemReceiveUnsignedInt64(void *socket, char **error,
                                 std::source_location place = std::source_location::current());
// As zemReceiveInt without waiting: false, with nothing reported and value
// untouched, when no message is there (also when the socket was readable for a
// message that ZeroMQ then dropped); true otherwise, the value read as
// zemReceiveInt reads it.
bool zemReceiveIntIfWaiting(void *socket, int32_t *value, char **error,
                            std::source_location place = std::source_location::current());

// True when the frame received last on socket is followed by more frames of
// its message; false after the last frame or when the socket cannot say.
bool ZemTelemetry_hasMoreToReceive(void *socket);

// Sends the code frame and then the messageCount data frames as one message,
// blocking unless nonBlocking is set, and closes every data frame, sent or not.
// On failure the message is lost (nothing is retried) and one text names the
// code and socketName (used only in that text).
void zemSend(const char *socketName, void *socket, int32_t code, zmq_msg_t *messages, uint32_t messageCount,
             bool nonBlocking, char **error, std::source_location place = std::source_location::current());

// Full memory barrier of the processor.
void zemMemoryBarrier(void);
