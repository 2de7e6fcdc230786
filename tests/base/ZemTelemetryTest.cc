/*
 * Checks how values travel as ZeroMQ frames between two in-process sockets. Messages go out either
 * through zemSend, which puts a code frame ahead of the data frames, or as raw bytes from
 * SocketPair::sendRaw. The zemReceive functions or receiveRaw then take them off one frame per
 * call, so the order of reads must match the order of frames. Failures are looked for in two
 * places: in the caller's error text when a pointer for it is passed, otherwise in the lines that
 * LogCapture collects. Each test makes its own SocketPair and with it its own context, so the
 * fixed endpoint name does not clash.
 */
#include "base/ZemTelemetry.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"

namespace {

// A pair of sockets in one context: `sender` talks to `receiver`, unless
// connected is false (the sender then has no peer).
class SocketPair {
 public:
  // Binds the receiver before the sender connects. With connected false the connect is skipped, so
  // a send finds no peer to take the message.
  SocketPair(int senderType, int receiverType, bool connected = true) : context(zmq_ctx_new()) {
    receiver = zmq_socket(context, receiverType);
    sender = zmq_socket(context, senderType);
    // Zero linger drops unsent messages on close; otherwise zmq_ctx_term in the destructor could
    // wait for them.
    const int linger = 0;
    zmq_setsockopt(receiver, ZMQ_LINGER, &linger, sizeof linger);
    zmq_setsockopt(sender, ZMQ_LINGER, &linger, sizeof linger);
    EXPECT_EQ(zmq_bind(receiver, "inproc://frames"), 0);
    if (connected) {
      EXPECT_EQ(zmq_connect(sender, "inproc://frames"), 0);
    }
  }
  // Both sockets are closed first because zmq_ctx_term blocks while a socket of the context is
  // open. This also holds after a test has called zmq_ctx_shutdown on the context.
  ~SocketPair() {
    if (sender) zmq_close(sender);
    if (receiver) zmq_close(receiver);
    zmq_ctx_term(context);
  }
  // A copy would close the same sockets and end the same context a second time.
  SocketPair(const SocketPair &) = delete;
  SocketPair &operator=(const SocketPair &) = delete;

  // Sends raw frames (the first is the code frame) as one message.
  void sendRaw(const std::vector<std::string> &frames) {
    // Every frame but the last carries ZMQ_SNDMORE: with three frames, 0 and 1 have the flag and 2
    // is sent with 0, which completes the message. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    for (size_t i = 0; i < frames.size(); ++i)
      ASSERT_EQ(zmq_send(sender, frames[i].data(), frames[i].size(), i + 1 < frames.size() ? ZMQ_SNDMORE : 0),
                static_cast<int>(frames[i].size()));
  }

  void *context;
  void *sender = nullptr;
  void *receiver = nullptr;
};

// The explicit size keeps NUL bytes inside the data, which a plain C string conversion would cut
// off.
std::string bytesOf(const void *data, size_t size) { return std::string(static_cast<const char *>(data), size); }
// The value's bytes as they lie in memory, in the host's byte order: int32_t{3} gives four bytes.
template <typename T>
std::string bytesOf(T value) {
  return bytesOf(&value, sizeof value);
}

// Receives one raw frame.
std::string receiveRaw(void *socket) {
  zmq_msg_t message;
  zmq_msg_init(&message);
  EXPECT_GE(zmq_msg_recv(&message, socket, 0), 0);
  // Copied before zmq_msg_close, which releases the message's data.
  std::string bytes = bytesOf(zmq_msg_data(&message), zmq_msg_size(&message));
  zmq_msg_close(&message);
  return bytes;
}

// Takes over text and frees it. Null becomes "(null)", so a missing error shows up as a failed
// comparison instead of a crash.
std::string takeText(char *text) {
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}

// Each case sends the same value twice in one message: the first copy is compared byte for byte,
// the second goes through the matching receiver.
TEST(MessageFrames, EachValueRoundTripsThroughItsFrame) {
  SocketPair pair(ZMQ_PAIR, ZMQ_PAIR);
  // How the frame is made, the bytes it must hold, and how the receiver reads it back.
  struct Case {
    const char *what;
    void (*make)(zmq_msg_t *);
    std::string bytes;
    std::string (*read)(void *socket);
    std::string readBack;
  };
  // The length in brackets tells an empty text, "[0]", from a null one, "(null)". It counts bytes,
  // not characters: the UTF-8 case has 8 characters, but the u-umlaut takes 2 bytes and the arrow
  // 3, which gives 11.
  static const auto readText = [](void *socket) {
    char *text = zemReceiveAndCopyString(socket, nullptr);
    if (!text) return std::string("(null)");
    std::string copy = "[" + std::to_string(strlen(text)) + "]" + text;
    free(text);
    return copy;
  };
  static const auto readInt = [](void *socket) { return std::to_string(zemReceiveInt(socket, nullptr)); };
  static const auto readBool = [](void *socket) {
    return std::string(zemReceiveBool(socket, nullptr) ? "true" : "false");
  };
  const Case cases[] = {
      {"null text", [](zmq_msg_t *m) { zemInitMessageWithString(m, nullptr); }, "", readText, "(null)"},
      {"empty text", [](zmq_msg_t *m) { zemInitMessageWithString(m, ""); }, std::string(1, '\0'), readText, "[0]"},
      {"UTF-8 text", [](zmq_msg_t *m) { zemInitMessageWithString(m, "Fl\u00FCgel \u2192"); },
       std::string("Fl\u00FCgel \u2192") + '\0', readText, "[11]Fl\u00FCgel \u2192"},
      {"int32 minimum", [](zmq_msg_t *m) { zemInitMessageWithInt(m, std::numeric_limits<int32_t>::min()); },
       bytesOf(std::numeric_limits<int32_t>::min()), readInt, "-2147483648"},
      {"int32 maximum", [](zmq_msg_t *m) { zemInitMessageWithInt(m, std::numeric_limits<int32_t>::max()); },
       bytesOf(std::numeric_limits<int32_t>::max()), readInt, "2147483647"},
      {"int32 -1", [](zmq_msg_t *m) { zemInitMessageWithInt(m, -1); }, std::string(4, '\xFF'), readInt, "-1"},
      {"true", [](zmq_msg_t *m) { zemInitMessageWithBool(m, true); }, std::string(1, '\1'), readBool, "true"},
      {"false", [](zmq_msg_t *m) { zemInitMessageWithBool(m, false); }, std::string(1, '\0'), readBool, "false"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zmq_msg_t frames[2];
    c.make(&frames[0]);
    c.make(&frames[1]);
    // On the wire this is code 9, then the two equal frames; the reads below follow that order,
    // and no frame may be left after them.
    zemSend("Test", pair.sender, 9, frames, 2, false, nullptr);
    EXPECT_EQ(zemReceiveInt(pair.receiver, nullptr), 9);
    EXPECT_EQ(receiveRaw(pair.receiver), c.bytes);
    EXPECT_EQ(c.read(pair.receiver), c.readBack);
    EXPECT_FALSE(ZemTelemetry_hasMoreToReceive(pair.receiver));
  }
}

// The frames are built by hand, so the receivers are tested without the zemInit functions. The
// byte 0x7F shows that a bool other than 1 also reads as true.
TEST(MessageFrames, ReceiversReadThePeersFixedSizeFrames) {
  SocketPair pair(ZMQ_PAIR, ZMQ_PAIR);
  pair.sendRaw({bytesOf(int32_t{3}), std::string(1, '\x7F'), bytesOf(std::numeric_limits<uint64_t>::max()),
                bytesOf(uint64_t{0x0102030405060708})});
  EXPECT_EQ(zemReceiveInt(pair.receiver, nullptr), 3);
  // The answer concerns the frame received last, so it is true between frames and false after the
  // fourth.
  EXPECT_TRUE(ZemTelemetry_hasMoreToReceive(pair.receiver));
  EXPECT_TRUE(zemReceiveBool(pair.receiver, nullptr));
  EXPECT_EQ(zemReceiveUnsignedInt64(pair.receiver, nullptr), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(ZemTelemetry_hasMoreToReceive(pair.receiver));
  EXPECT_EQ(zemReceiveUnsignedInt64(pair.receiver, nullptr), 0x0102030405060708u);
  EXPECT_FALSE(ZemTelemetry_hasMoreToReceive(pair.receiver));
}

// With no data frames the code frame must itself be the last one, without the more flag.
TEST(MessageFrames, AMessageWithoutDataIsOneFrame) {
  SocketPair pair(ZMQ_PAIR, ZMQ_PAIR);
  zemSend("Test", pair.sender, 8, nullptr, 0, true, nullptr);
  EXPECT_EQ(receiveRaw(pair.receiver), bytesOf(int32_t{8}));
  EXPECT_FALSE(ZemTelemetry_hasMoreToReceive(pair.receiver));
}

TEST(MessageFrames, AWrongSizedFrameReadsAsZeroAndSaysWhatItExpected) {
  SocketPair pair(ZMQ_PAIR, ZMQ_PAIR);
  struct Case {
    std::string frame;
    std::string (*read)(void *socket);
    std::string zero;
    const char *message;
  };
  // The non-empty frames hold non-zero bytes, so a receiver that copied whatever arrived could not
  // pass by chance: int32_t{-1} read as uint64_t must give 0, not some of its 0xFF bytes.
  const Case cases[] = {
      {bytesOf(int32_t{1}), [](void *s) { return std::to_string(zemReceiveBool(s, nullptr)); }, "0",
       "(expected 1 bytes, received 4 bytes)"},
      {std::string(1, '\1'), [](void *s) { return std::to_string(zemReceiveInt(s, nullptr)); }, "0",
       "(expected 4 bytes, received 1 bytes)"},
      {bytesOf(int32_t{-1}), [](void *s) { return std::to_string(zemReceiveUnsignedInt64(s, nullptr)); }, "0",
       "(expected 8 bytes, received 4 bytes)"},
      {"", [](void *s) { return std::to_string(zemReceiveInt(s, nullptr)); }, "0",
       "(expected 4 bytes, received 0 bytes)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // Made anew for each case, so the single line expected below belongs to this case. It is
    // logged because the receivers get a null error pointer.
    LogCapture capture;
    pair.sendRaw({c.frame});
    EXPECT_EQ(c.read(pair.receiver), c.zero);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains(
        std::string("A wrong-sized message was received in the connection between the composition and runner ") +
        c.message));
  }
}

// Three bytes arrive with no terminator, so the receiver has to end the copy itself for it to be a
// valid C string.
TEST(MessageFrames, APeersTextWithoutItsNulEndsAtTheFramesEnd) {
  SocketPair pair(ZMQ_PAIR, ZMQ_PAIR);
  pair.sendRaw({"abc"});
  char *text = zemReceiveAndCopyString(pair.receiver, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  free(text);
}

TEST(MessageFrames, ReceiveFailuresAreNamedAndReadAsZero) {
  // The failure is made on a REQ/REP pair: a reply socket refuses a receive
  // past a request's last frame, and a terminated context refuses everything.
  enum Failure { PastTheLastFrame, TimedOut, ContextTerminated };
  struct Case {
    Failure failure;
    bool asText;
    const char *message;
  };
  // Both readers word the first two failures alike. For a terminated context the int reader names
  // the cause in its sentence, while the text reader gives it in brackets as the ZeroMQ error.
  const Case cases[] = {
      {PastTheLastFrame, false,
       "The connection between the composition and runner failed when trying to receive a message (Operation cannot "
       "be accomplished in current state)"},
      {PastTheLastFrame, true,
       "The connection between the composition and runner failed when trying to receive a message (Operation cannot "
       "be accomplished in current state)"},
      {TimedOut, false, "The connection between the composition and runner timed out when trying to receive a message"},
      {TimedOut, true, "The connection between the composition and runner timed out when trying to receive a message"},
      {ContextTerminated, false,
       "The connection between the composition and runner failed because the context was terminated when trying to "
       "receive a message"},
      {ContextTerminated, true,
       "The connection between the composition and runner failed when trying to receive a message (Context was "
       "terminated)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh pair per case, since a shut-down context or a changed receive timeout would carry
    // over to the next one.
    SocketPair pair(ZMQ_REQ, ZMQ_REP);
    // The request is the code frame alone. Once it is read, the reply socket has to send before it
    // may receive again, so the next receive is refused.
    if (c.failure == PastTheLastFrame) {
      zemSend("Test", pair.sender, 4, nullptr, 0, false, nullptr);
      EXPECT_EQ(zemReceiveInt(pair.receiver, nullptr), 4);
    } else if (c.failure == TimedOut) {
      // One millisecond; nothing is sent in this case, so without a timeout the receive would
      // block forever.
      const int timeout = 1;
      zmq_setsockopt(pair.receiver, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
    } else {
      // Shutdown rather than zmq_ctx_term, which would block here on the two open sockets. Later
      // calls on them fail, and the destructor still ends the context.
      zmq_ctx_shutdown(pair.context);
    }
    LogCapture capture;
    char *error = nullptr;
    if (c.asText)
      EXPECT_EQ(zemReceiveAndCopyString(pair.receiver, &error), nullptr);
    else
      EXPECT_EQ(zemReceiveInt(pair.receiver, &error), 0);
    EXPECT_EQ(takeText(error), c.message);
    EXPECT_TRUE(capture.lines().empty()) << "a failure handed to the caller is not logged";
  }
}

TEST(MessageFrames, SendFailuresNameTheCodeAndTheSocketAndCloseEveryFrame) {
  // Long texts live on the heap, so that a frame left open shows up as a leak.
  const std::string longText(200, 'x');
  struct Case {
    int senderType;
    bool nonBlocking;
    const char *message;
  };
  const Case cases[] = {
      // A push socket without a peer cannot take a message at once.
      {ZMQ_PUSH, true,
       "The connection between the composition and runner timed out when trying to send a message of type 7 on "
       "'ZemTelemetry'"},
      // A request socket refuses a second request before its reply.
      {ZMQ_REQ, false,
       "The connection between the composition and runner failed when trying to send a message of type 7 on "
       "'ZemTelemetry' (Operation cannot be accomplished in current state)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // The request socket gets a connected reply peer; the push socket gets a pull socket that it
    // is never connected to.
    SocketPair pair(c.senderType, c.senderType == ZMQ_REQ ? ZMQ_REP : ZMQ_PULL, c.senderType == ZMQ_REQ);
    // This first request, with code 1, succeeds and leaves the socket waiting for a reply, so the
    // send with code 7 below is refused. It comes before the capture starts.
    if (c.senderType == ZMQ_REQ) zemSend("ZemTelemetry", pair.sender, 1, nullptr, 0, false, nullptr);
    zmq_msg_t frames[3];
    for (zmq_msg_t &frame : frames) zemInitMessageWithString(&frame, longText.c_str());
    LogCapture capture;
    zemSend("ZemTelemetry", pair.sender, 7, frames, 3, c.nonBlocking, nullptr);
    // One line for the whole message, though the code and three data frames were to be sent.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains(c.message)) << capture.lines()[0];
  }
}

TEST(MessageFrames, TheFirstFailureHandedToTheCallerIsKept) {
  SocketPair pair(ZMQ_PAIR, ZMQ_PAIR);
  // The two wrong sizes differ so that the error text shows which read it came from: 2 bytes for
  // the first, 3 for the second.
  pair.sendRaw({std::string(2, 'x'), std::string(3, 'y')});
  char *error = nullptr;
  EXPECT_EQ(zemReceiveInt(pair.receiver, &error), 0);
  EXPECT_EQ(zemReceiveInt(pair.receiver, &error), 0);
  EXPECT_NE(takeText(error).find("received 2 bytes"), std::string::npos);
}

// A null socket makes the query itself fail; reading that as false lets a loop over the remaining
// frames end.
TEST(MessageFrames, AnUnreadableMoreFlagReadsAsNoMore) { EXPECT_FALSE(ZemTelemetry_hasMoreToReceive(nullptr)); }

}  // namespace
