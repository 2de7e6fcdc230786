/*
 * Checks the pool of surfaces that carry drawn pixels to a receiver, a role played here by the
 * test itself, a thread or a forked child. A sender asks for a surface and its rectangle texture,
 * draws, takes the identifier and then gives the surface up, which copies the pixels into its
 * memory. Taking the identifier turns that last step into a hand-over: the surface then stays out
 * of the pool until the receiver signals, ends or lets the time run out. A surface may also be
 * promised before it is filled. Surfaces from the pool stay the pool's; the tests release only
 * those they looked up or made themselves.
 */
#include "platform/gl/ZemIoSurfacePool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/gl/ZemGlContext.h"
#include "tests/support/GlTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

// Whether the shared memory behind a surface still has its name. User 1000 and identifier 0x2a
// give /dev/shm/zem-surface-1000-0000002a. The pattern must follow the names that the surfaces are
// created under; the test that expects a surface in flight to exist fails if the two drift apart.
bool nameExists(IOSurfaceID identifier) {
  char path[96];
  snprintf(path, sizeof path, "/dev/shm/zem-surface-%u-%08x", unsigned(geteuid()), identifier);
  return access(path, F_OK) == 0;
}

// Whether a receiver could still signal the hand-over under way.
bool isInFlight(IOSurfaceID identifier) {
  // The question is put by trying to give the surface back, so a true answer has itself ended the
  // hand-over. The identifier must belong to a surface that still exists.
  IOSurfaceRef received = IOSurfaceLookup(identifier);
  const bool inFlight = ZemIoSurface_giveBack(received);
  CFRelease(received);
  return inFlight;
}

// Draws a surface's quadrants and hands it over: what a sender does.
IOSurfaceID drawAndHandOver(CGLContextObj context, uint16_t width, uint16_t height, IOSurfaceRef *surface) {
  // Returns 0 if no surface was given or the copy failed. The surface that comes back through the
  // pointer belongs to the pool, so callers compare it but do not release it.
  GLuint texture = 0;
  *surface = ZemIoSurfacePool_use(context, width, height, &texture);
  if (!*surface) return 0;
  fillQuadrants(GL_TEXTURE_RECTANGLE_ARB, texture, width, height);
  // Has to come before the surface is given up: without it the surface would go straight back to
  // the pool and nothing would be sent.
  const IOSurfaceID identifier = ZemIoSurfacePool_getId(*surface);
  return ZemIoSurfacePool_disuse(*surface) ? identifier : 0;
}

TEST(IoSurfacePool, HandsOutASurfaceWithARectangleTextureOfItsSize) {
  ZemGlContext_perform([](CGLContextObj context) {
    GLuint texture = 0;
    IOSurfaceRef surface = ZemIoSurfacePool_use(context, 6, 4, &texture);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(IOSurfaceGetWidth(surface), 6u);
    EXPECT_EQ(IOSurfaceGetHeight(surface), 4u);
    EXPECT_EQ(levelParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_WIDTH), 6);
    EXPECT_EQ(levelParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_HEIGHT), 4);
    EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_RECTANGLE_ARB, texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    // Its identifier was not taken, so this returns the surface without sending it.
    ZemIoSurfacePool_disuse(surface);
  });
}

TEST(IoSurfacePool, AHandedOverSurfaceHoldsItsTexturesPixelsAndReturnsOnlyAfterTheSignal) {
  ZemGlContext_perform([](CGLContextObj context) {
    IOSurfaceRef sent = nullptr;
    const IOSurfaceID identifier = drawAndHandOver(context, 8, 6, &sent);
    ASSERT_NE(identifier, 0u);

    IOSurfaceRef received = IOSurfaceLookup(identifier);
    ASSERT_NE(received, nullptr);
    // Read through a surface that was looked up by identifier, as a receiver would, and not
    // through the sender's reference. The 48 pixels are taken as one run, so the rows must follow
    // each other without padding at this width; -1 means that none is off.
    const Bgra *pixels = static_cast<const Bgra *>(IOSurfaceGetBaseAddress(received));
    EXPECT_EQ(firstPixelOffQuadrants(std::vector<Bgra>(pixels, pixels + 8 * 6), 8, 6), -1);

    IOSurfaceRef whileUnread = nullptr;
    // Same size as the surface in flight, so the pool would hand that one out if it ignored the
    // missing signal.
    drawAndHandOver(context, 8, 6, &whileUnread);
    EXPECT_NE(whileUnread, sent) << "handed out again before its receiver signalled";

    ZemIoSurfacePool_signal(received);
    CFRelease(received);
    GLuint texture = 0;
    IOSurfaceRef afterSignal = ZemIoSurfacePool_use(context, 8, 6, &texture);
    // The other 8 x 6 surface is itself in flight by now, so the one just signalled is the one to
    // be had.
    EXPECT_EQ(afterSignal, sent);
    ZemIoSurfacePool_disuse(afterSignal);

    // Signals for the second surface too, so that it does not stay in flight after the test; later
    // tests ask for the same size.
    IOSurfaceRef second = IOSurfaceLookup(ZemIoSurfacePool_getId(whileUnread));
    ZemIoSurfacePool_signal(second);
    CFRelease(second);
  });
}

TEST(IoSurfacePool, ASurfaceCanBeHandedOverWithThePixelsOfAnotherTexture) {
  ZemGlContext_perform([](CGLContextObj context) {
    // The second texture is one row short of the surface, enough for the copy to be refused.
    const GLuint image = makeTexture(GL_TEXTURE_2D, 8, 6), other = makeTexture(GL_TEXTURE_2D, 8, 5);
    fillQuadrants(GL_TEXTURE_2D, image, 8, 6);
    GLuint texture = 0;
    IOSurfaceRef surface = ZemIoSurfacePool_use(context, 8, 6, &texture);
    const IOSurfaceID identifier = ZemIoSurfacePool_getId(surface);
    // Nothing was drawn into the surface's own texture, so the quadrants can only have come from
    // the image.
    ASSERT_TRUE(ZemIoSurfacePool_disuseWithTexture(surface, GL_TEXTURE_2D, image));
    IOSurfaceRef received = IOSurfaceLookup(identifier);
    const Bgra *pixels = static_cast<const Bgra *>(IOSurfaceGetBaseAddress(received));
    EXPECT_EQ(firstPixelOffQuadrants(std::vector<Bgra>(pixels, pixels + 8 * 6), 8, 6), -1);
    ZemIoSurfacePool_signal(received);
    CFRelease(received);

    // A texture of another size sends nothing; the surface is free again at once.
    LogCapture log;
    IOSurfaceRef next = ZemIoSurfacePool_use(context, 8, 6, &texture);
    EXPECT_EQ(next, surface);
    // Taking the identifier makes the next call a real hand-over that fails. Without it the
    // surface would come back anyway, and the check would show nothing about the failed copy.
    ZemIoSurfacePool_getId(next);
    EXPECT_FALSE(ZemIoSurfacePool_disuseWithTexture(next, GL_TEXTURE_2D, other));
    IOSurfaceRef third = ZemIoSurfacePool_use(context, 8, 6, &texture);
    ZemIoSurfacePool_getId(third);
    EXPECT_FALSE(ZemIoSurfacePool_disuseWithTexture(third, GL_TEXTURE_2D, 0));
    // Getting the same surface once more shows that neither the wrong size nor the name 0 left it
    // waiting for a signal.
    EXPECT_EQ(ZemIoSurfacePool_use(context, 8, 6, &texture), surface);
    ZemIoSurfacePool_disuse(surface);
    glDeleteTextures(1, &image);
    glDeleteTextures(1, &other);
  });
}

// A texture stored in either channel order (RGBA, which is read as it is,
// and BGRA, which the GL converts), upright and flipped; an odd width (the
// pixels past the last group of four).
TEST(IoSurfacePool, ASurfaceCanBeHandedOverWithTheLowerLeftCornerOfATexture) {
  ZemGlContext_perform([](CGLContextObj context) {
    constexpr GLsizei width = 7, height = 6;
    for (const GLenum storedAs : {GL_RGBA, GL_BGRA}) {
      // The quadrants fill the lower-left width x height of a larger texture.
      GLuint image = 0;
      glGenTextures(1, &image);
      glBindTexture(GL_TEXTURE_2D, image);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 8, 0, storedAs, GL_UNSIGNED_BYTE, nullptr);
      // The whole 16 x 8 texture gets one colour before the quadrants are drawn over its corner,
      // so pixels fetched from beyond the 7 x 6 corner would show.
      fillTexture(GL_TEXTURE_2D, image, {0, 0, 255, 255}, 0, 0, 16, 8);
      fillQuadrants(GL_TEXTURE_2D, image, width, height);
      for (const bool flipped : {false, true}) {
        SCOPED_TRACE(std::string(storedAs == GL_RGBA ? "RGBA" : "BGRA") + (flipped ? " flipped" : " upright"));
        GLuint texture = 0;
        IOSurfaceRef surface = ZemIoSurfacePool_use(context, width, height, &texture);
        const IOSurfaceID identifier = ZemIoSurfacePool_getId(surface);
        ASSERT_TRUE(ZemIoSurfacePool_disuseWithTextureCorner(surface, image, flipped));
        IOSurfaceRef received = IOSurfaceLookup(identifier);
        const auto *bytes = static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(received));
        // Flipped: the surface's row 0 is the corner's top row.
        std::vector<Bgra> rows;
        for (int y = 0; y < height; ++y) {
          // The rows are collected from the bottom of the corner upwards, as the quadrants were
          // drawn: flipped, y = 0 reads surface row 5 and y = 5 reads row 0. The step between rows
          // is asked of the surface, because a row of 7 pixels may be followed by padding.
          const size_t at = size_t(flipped ? height - 1 - y : y) * IOSurfaceGetBytesPerRow(received);
          const auto *row = reinterpret_cast<const Bgra *>(bytes + at);
          rows.insert(rows.end(), row, row + width);
        }
        EXPECT_EQ(firstPixelOffQuadrants(rows, width, height), -1);
        ZemIoSurfacePool_signal(received);
        CFRelease(received);
      }
      glDeleteTextures(1, &image);
    }
    // A name that is no texture sends nothing.
    LogCapture log;
    GLuint texture = 0;
    IOSurfaceRef surface = ZemIoSurfacePool_use(context, width, height, &texture);
    ZemIoSurfacePool_getId(surface);
    // The identifier was taken, so this is a hand-over that fails in its copy and not a plain
    // return.
    EXPECT_FALSE(ZemIoSurfacePool_disuseWithTextureCorner(surface, 987654, false));
    EXPECT_TRUE(log.contains("cannot copy surface"));
  });
}

TEST(IoSurfacePool, ASurfaceWhoseIdentifierWasNeverTakenReturnsAtOnce) {
  ZemGlContext_perform([](CGLContextObj context) {
    GLuint texture = 0;
    IOSurfaceRef first = ZemIoSurfacePool_use(context, 3, 3, &texture);
    // The result of this call is not looked at: no identifier was taken, so there is no hand-over
    // to succeed.
    ZemIoSurfacePool_disuse(first);  // as a render that failed
    IOSurfaceRef again = ZemIoSurfacePool_use(context, 3, 3, &texture);
    EXPECT_EQ(again, first);
    ZemIoSurfacePool_disuse(again);
  });
}

TEST(IoSurfacePool, MisuseIsLoggedAndChangesNothing) {
  ZemGlContext_perform([](CGLContextObj context) {
    // Rectangle textures have a limit of their own in the GL, so that one is asked for; one more
    // than it is the smallest side to be refused.
    const unsigned int rectangleMaximum = [] {
      GLint maximum = 0;
      glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &maximum);
      return unsigned(maximum);
    }();
    for (auto [width, height] : {std::pair{0u, 2u}, {2u, 0u}, {rectangleMaximum + 1, 2u}}) {
      LogCapture log;
      // Starts at a value other than 0, so that the 0 found afterwards must have been written by
      // the refused call.
      GLuint texture = 99;
      EXPECT_EQ(ZemIoSurfacePool_use(context, uint16_t(width), uint16_t(height), &texture), nullptr);
      EXPECT_EQ(texture, 0u);
      EXPECT_TRUE(log.contains("each side must be 1 to")) << width << "x" << height;
    }
    LogCapture log;
    EXPECT_EQ(ZemIoSurfacePool_use(context, 2, 2, nullptr), nullptr);

    GLuint texture = 0;
    IOSurfaceRef unnamed = ZemIoSurfacePool_use(context, 2, 2, &texture);
    // A promise tells a receiver to wait, and a receiver finds the surface by its identifier. So
    // the promise is refused until the identifier has been taken, and a second one is refused as
    // well.
    EXPECT_FALSE(ZemIoSurfacePool_promise(unnamed));
    EXPECT_TRUE(log.contains("cannot be promised"));
    ZemIoSurfacePool_getId(unnamed);
    EXPECT_TRUE(ZemIoSurfacePool_promise(unnamed));
    EXPECT_FALSE(ZemIoSurfacePool_promise(unnamed)) << "promised twice";
    // Ends the promise without sending pixels, which makes the surface the pool's again.
    ZemIoSurfacePool_keepUnsent(unnamed);

    IOSurfaceRef stranger = ZemIoSurface_make(2, 2);
    // The pool does not know this surface, so it only logs. The surface stays the test's, which
    // releases it below.
    ZemIoSurfacePool_disuse(stranger);
    EXPECT_TRUE(log.contains("was not handed out by the pool"));
    IOSurfaceRef unsent = IOSurfaceLookup(IOSurfaceGetID(stranger));
    // This surface exists but was not handed over, so a signal for it has nothing to end.
    ZemIoSurfacePool_signal(unsent);
    EXPECT_TRUE(log.contains("is not waiting for its receiver's signal"));
    CFRelease(unsent);
    CFRelease(stranger);
  });
}

TEST(IoSurfacePool, AHandOverWhoseCopyFailsSendsNothingAndLeavesTheSurfaceUnsent) {
  TestGlContext unshared;
  // Leaves the thread without a context, so that the first case really has none when it gives up
  // its surface.
  ASSERT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
  const struct {
    const char *what;
    CGLContextObj currentAtDisuse;  // null: none
    bool resizeTexture;
    const char *logged;
    // Whether the next request of this size gets the same surface. A copy that failed for want of
    // the right context leaves the surface and its texture usable, but a texture that was resized
    // no longer fits the 9 x 7 surface.
    bool handedOutAgain;
  } cases[] = {
      {"no current context", nullptr, false, "no current context", true},
      {"a context outside the share group", unshared.get(), false, "is not on the current context", true},
      {"a texture of another size", nullptr, true, "not the surface's size", false},
  };
  for (const auto &c : cases) {
    IOSurfaceRef surface = nullptr;
    GLuint texture = 0;
    // The surface is obtained and drawn in the shared context, which is no longer current when the
    // block ends. The failing step can then run under the context that the case names.
    ZemGlContext_perform([&](CGLContextObj context) {
      surface = ZemIoSurfacePool_use(context, 9, 7, &texture);
      fillQuadrants(GL_TEXTURE_RECTANGLE_ARB, texture, 9, 7);
    });
    ASSERT_NE(surface, nullptr) << c.what;
    const IOSurfaceID identifier = ZemIoSurfacePool_getId(surface);
    LogCapture log;
    bool handedOver = true;
    if (c.resizeTexture) {
      ZemGlContext_perform([&](CGLContextObj) {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
        // Gives the pool's own texture new storage of 90 x 70 behind its back. The shared context
        // stays current for the hand-over, so the size is all that can make it fail.
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, 90, 70, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        handedOver = ZemIoSurfacePool_disuse(surface);
      });
    } else {
      ASSERT_EQ(CGLSetCurrentContext(c.currentAtDisuse), kCGLNoError);
      handedOver = ZemIoSurfacePool_disuse(surface);
      // Puts the thread back to having no context before the next request, so that the case leaves
      // nothing behind for the following one.
      ASSERT_EQ(CGLSetCurrentContext(nullptr), kCGLNoError);
    }
    EXPECT_FALSE(handedOver) << c.what;
    EXPECT_TRUE(log.contains(c.logged)) << c.what;
    // The identifier is already known to the receiver at this point, so the failure has to
    // withdraw the hand-over and not just report itself.
    EXPECT_FALSE(isInFlight(identifier)) << c.what << ": a receiver would read the previous frame";
    ZemGlContext_perform([&](CGLContextObj context) {
      IOSurfaceRef next = ZemIoSurfacePool_use(context, 9, 7, &texture);
      EXPECT_EQ(IOSurfaceGetID(next) == identifier, c.handedOutAgain) << c.what;
      ZemIoSurfacePool_disuse(next);
    });
  }
}

// A surface promised before it is filled: a receiver that looked it up waits,
// and reads the texture's pixels once the fill copied them; when the copy
// fails, or the sender keeps the surface unsent, it learns that none come and
// the surface is at once the sender's again.
TEST(IoSurfacePool, APromisedSurfaceIsReadOnceFilledAndOtherwiseComesBackUnread) {
  // The three ways a promise can end: with pixels, with a copy that fails, or withdrawn by the
  // sender.
  enum class End { filled, copyFailed, keptUnsent };
  for (End end : {End::filled, End::copyFailed, End::keptUnsent}) {
    IOSurfaceRef surface = nullptr;
    GLuint texture = 0;
    IOSurfaceID identifier = 0;
    ZemGlContext_perform([&](CGLContextObj context) {
      surface = ZemIoSurfacePool_use(context, 8, 6, &texture);
      ASSERT_NE(surface, nullptr);
      fillQuadrants(GL_TEXTURE_RECTANGLE_ARB, texture, 8, 6);
      identifier = ZemIoSurfacePool_getId(surface);
      EXPECT_TRUE(ZemIoSurfacePool_promise(surface));
    });
    // Looked up while only the promise stands, before there are pixels to read.
    IOSurfaceRef received = IOSurfaceLookup(identifier);
    ASSERT_NE(received, nullptr);
    // Stays empty until the wait has returned, so a missing answer cannot pass for false.
    std::optional<bool> gotPixels;
    // The wait blocks until the promise has ended, so it needs a thread of its own while this one
    // plays the sender.
    std::thread receiver([&] { gotPixels = ZemIoSurface_waitForPixels(received); });
    // Gives the receiver time to start waiting, so that the promise most likely ends under a
    // waiting thread and not before it arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LogCapture log;
    // Only the filled case runs inside ZemGlContext_perform. The failing one makes the same call
    // outside it, where no context is current to copy with.
    if (end == End::filled)
      ZemGlContext_perform([&](CGLContextObj) { EXPECT_TRUE(ZemIoSurfacePool_disuse(surface)); });
    else if (end == End::copyFailed)
      EXPECT_FALSE(ZemIoSurfacePool_disuse(surface)) << "no current context";
    else
      ZemIoSurfacePool_keepUnsent(surface);
    // Has to come before gotPixels is read, since the other thread writes it.
    receiver.join();
    const int index = int(end);
    EXPECT_EQ(gotPixels, end == End::filled) << index;
    if (end == End::filled) {
      const Bgra *pixels = static_cast<const Bgra *>(IOSurfaceGetBaseAddress(received));
      EXPECT_EQ(firstPixelOffQuadrants(std::vector<Bgra>(pixels, pixels + 8 * 6), 8, 6), -1);
      // Only pixels that were sent need a signal. In the other two cases the surface is already
      // the sender's again, as the request below checks.
      ZemIoSurfacePool_signal(received);
    }
    CFRelease(received);
    ZemGlContext_perform([&](CGLContextObj context) {
      IOSurfaceRef next = ZemIoSurfacePool_use(context, 8, 6, &texture);
      EXPECT_EQ(next, surface) << index;
      ZemIoSurfacePool_disuse(next);
    });
  }
}

// The identifier of a surface that context (current) asks for and gives
// back unsent, as a render that failed does.
IOSurfaceID useAndGiveBack(CGLContextObj context, uint16_t width, uint16_t height) {
  // Gives 0 if the pool had no surface to hand out.
  GLuint texture = 0;
  IOSurfaceRef surface = ZemIoSurfacePool_use(context, width, height, &texture);
  if (!surface) return 0;
  ZemIoSurfacePool_disuse(surface);
  // Asks the surface itself for its identifier. ZemIoSurfacePool_getId would count as taking it,
  // and giving the surface up would then start a hand-over that no receiver ends.
  return IOSurfaceGetID(surface);
}

TEST(IoSurfacePool, ASurfaceIsHandedOutAgainOnlyToAContextOfItsShareGroup) {
  TestGlContext first;
  TestGlContext apart;
  // Shares its objects with the first context, so texture names made in one are valid in the
  // other.
  TestGlContext mate(first.get());
  ASSERT_EQ(CGLSetCurrentContext(first.get()), kCGLNoError);
  const IOSurfaceID made = useAndGiveBack(first.get(), 17, 5);
  ASSERT_NE(made, 0u);
  ASSERT_EQ(CGLSetCurrentContext(apart.get()), kCGLNoError);
  EXPECT_NE(useAndGiveBack(apart.get(), 17, 5), made) << "its texture's name means another texture there";
  ASSERT_EQ(CGLSetCurrentContext(mate.get()), kCGLNoError);
  // The surface was passed over for the foreign context but not lost: it still waits for a context
  // of its own group.
  EXPECT_EQ(useAndGiveBack(mate.get(), 17, 5), made);
}

TEST(IoSurfacePool, TheSurfacesOfAShareGroupThatEndedAreDestroyedThoseInFlightOnceRead) {
  IOSurfaceID kept = 0, sent = 0;
  IOSurfaceRef received = nullptr;
  {
    // The context and its share group end with this block, while one surface lies free in the pool
    // and another, of a different height, is in flight.
    TestGlContext context;
    kept = useAndGiveBack(context.get(), 19, 3);
    IOSurfaceRef surface = nullptr;
    sent = drawAndHandOver(context.get(), 19, 4, &surface);
    ASSERT_NE(kept, 0u);
    ASSERT_NE(sent, 0u);
    // Taken before the context ends, so that the receiver already holds the surface when its group
    // is gone.
    received = IOSurfaceLookup(sent);
  }
  EXPECT_FALSE(nameExists(kept));
  ASSERT_TRUE(nameExists(sent)) << "destroyed while its receiver may still read it";
  // Reading still works after the sender's context has gone, because the pixels were copied into
  // the surface's memory at the hand-over.
  const Bgra *pixels = static_cast<const Bgra *>(IOSurfaceGetBaseAddress(received));
  EXPECT_EQ(firstPixelOffQuadrants(std::vector<Bgra>(pixels, pixels + 19 * 4), 19, 4), -1);
  ZemIoSurfacePool_signal(received);
  CFRelease(received);
  // The name is checked only after another pool request, which gives the pool occasion to notice
  // the signal. It comes from a different share group and so could not reuse the old surface
  // anyway.
  ZemGlContext_perform([](CGLContextObj context) { useAndGiveBack(context, 19, 3); });
  EXPECT_FALSE(nameExists(sent)) << "destroyed once its receiver was done";
}

TEST(IoSurfacePool, ASurfaceWhoseReceiverEndedUnsignalledIsDestroyed) {
  IOSurfaceID identifier = 0;
  IOSurfaceRef sent = nullptr;
  ZemGlContext_perform([&](CGLContextObj context) { identifier = drawAndHandOver(context, 11, 5, &sent); });
  ASSERT_NE(identifier, 0u);
  // A real second process is needed, since what is tested is the end of a receiver that never
  // signals.
  const pid_t receiver = fork();
  ASSERT_GE(receiver, 0);
  // _exit skips the exit handlers and destructors that the child inherited, which would otherwise
  // work on the parent's GL and test state. The status tells the parent whether the lookup
  // succeeded.
  if (receiver == 0) _exit(IOSurfaceLookup(identifier) ? 0 : 1);  // reads, and is killed before it signals
  int status = 0;
  // Waits until the receiver is really gone; before that the surface would rightly count as being
  // read.
  ASSERT_EQ(waitpid(receiver, &status, 0), receiver);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  LogCapture log;
  ZemGlContext_perform([&](CGLContextObj context) {
    GLuint texture = 0;
    // Asks for the same size, for which the abandoned surface would be the obvious match. The
    // request must instead find that its receiver has ended, destroy it and hand out another.
    IOSurfaceRef next = ZemIoSurfacePool_use(context, 11, 5, &texture);
    EXPECT_NE(IOSurfaceGetID(next), identifier);
    ZemIoSurfacePool_disuse(next);
  });
  EXPECT_FALSE(nameExists(identifier));
  EXPECT_TRUE(log.contains("was not signalled by its receiver"));
}

TEST(IoSurfacePool, ASurfaceNeverSignalledIsDestroyedAfterItsTimeOut) {
  // Taken before the hand-over, so the measured time includes the whole wait and cannot fall short
  // of the 5 seconds just because the clock started late.
  const auto start = std::chrono::steady_clock::now();
  IOSurfaceID identifier = 0;
  IOSurfaceRef sent = nullptr;
  ZemGlContext_perform([&](CGLContextObj context) { identifier = drawAndHandOver(context, 13, 3, &sent); });
  ASSERT_NE(identifier, 0u);
  // An upper bound that keeps the loop from running for ever if the surface is not destroyed.
  const auto giveUp = start + std::chrono::seconds(60);
  while (nameExists(identifier) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Each round makes a request, as a sender that goes on working would, and so lets the pool
    // look for surfaces whose time has run out. It asks for the same size, so handing the waiting
    // surface out too early would be seen.
    ZemGlContext_perform([&](CGLContextObj context) {
      GLuint texture = 0;
      IOSurfaceRef other = ZemIoSurfacePool_use(context, 13, 3, &texture);
      EXPECT_NE(IOSurfaceGetID(other), identifier) << "handed out again before its time-out";
      ZemIoSurfacePool_disuse(other);
    });
  }
  EXPECT_FALSE(nameExists(identifier)) << "still kept a minute after its hand-over";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "given up before its time-out";
  // Once destroyed, the identifier leads nowhere: a receiver that comes this late gets null.
  EXPECT_EQ(IOSurfaceLookup(identifier), nullptr);
}

}  // namespace
