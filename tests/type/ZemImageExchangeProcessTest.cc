// Images between two processes: this test hands an image to a peer process
// (ImageExchangePeer.cc), which reads it and hands it back.

#include <gtest/gtest.h>

#include "tests/support/FreedText.h"
#include "tests/support/LineChild.h"
#include "tests/support/RenderTestSupport.h"
#include "type/ZemImageJson.h"

namespace {

TEST(ImageExchangeProcesses, AnImageCrossesToAnotherProcessAndBackPixelEqual) {
  LineChild peer({IMAGE_EXCHANGE_PEER});
  HeldImage source = quadrantImage(40, 30);
  source->scaleFactor = 2;
  for (int round = 0; round < 3; ++round) {
    peer.writeLine(freedText(ZemImage_getInterprocessString(source.get())));
    const std::string answer = peer.readLine();
    HeldImage back = hold(ZemImage_makeFromOutsideString(answer.c_str()));
    ASSERT_TRUE(back) << answer;
    EXPECT_EQ(back->scaleFactor, 2.0f);
    EXPECT_EQ(firstPixelOffQuadrants(bgraPixels(back.get()), 40, 30), -1) << round;
  }
  // A surface the peer cannot find gives it no image.
  peer.writeLine("{\"ioSurface\":1,\"pixelsWide\":2,\"pixelsHigh\":2}");
  EXPECT_EQ(peer.readLine(), "null");
  peer.writeLine("quit");
  EXPECT_EQ(peer.wait(), 0);
}

}  // namespace
