/*
 * Checks what the logging calls write, that elapsed time does not run backwards and which
 * environment values turn debugging on. The logging tests set up a LogCapture, log, and then
 * search the captured lines for the parts that matter, which leaves the rest of the line's layout
 * free.
 */
#include "platform/app/ZemLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/LogCapture.h"

namespace {

TEST(Log, OneLineWithFileLineFunctionAndTheFormattedMessage) {
  LogCapture capture;
  // Holds the number of the line right below, so nothing may come between the two.
  const unsigned int line = __LINE__ + 1;
  ZEM_LOG("Couldn't find data for port %s:%s (%d)", "Top", "Blur__radius", 7);
  ASSERT_EQ(capture.lines().size(), 1u);
  const std::string text = capture.lines()[0];
  EXPECT_NE(text.find("ZemLogTest.cc"), std::string::npos) << text;
  EXPECT_NE(text.find(std::to_string(line)), std::string::npos) << text;
  EXPECT_NE(text.find("TestBody"), std::string::npos) << text;
  EXPECT_NE(text.find("Couldn't find data for port Top:Blur__radius (7)"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(Log, LongMessagesAreKeptWhole) {
  LogCapture capture;
  const std::string message(10000, 'x');
  // The closing bar would be missing if the end of the message were cut off.
  ZEM_LOG("%s|", message.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find(message + "|"), std::string::npos);
}

TEST(Log, NullLocationsDoNotCrash) {
  LogCapture capture;
  ZemLog(nullptr, 0, nullptr, "%s", "message");
  EXPECT_TRUE(capture.contains("message"));
}

TEST(Log, BacktraceLogsTheCallersFrames) {
  LogCapture capture;
  ZemLog_backtrace();
  EXPECT_GE(capture.lines().size(), 2u);
  EXPECT_TRUE(capture.contains("#0 "));
}

TEST(Log, ElapsedTimeNeverGoesBack) {
  const double first = ZemLogGetElapsedTime();
  const double second = ZemLogGetElapsedTime();
  EXPECT_GE(first, 0.0);
  EXPECT_GE(second, first);
}

TEST(Log, DebugFlagFollowsTheEnvironment) {
  const struct {
    const char *value;  // null: unset
    bool enabled;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  // The variable changes between calls in one process, so an answer remembered from the first call
  // would fail.
  for (const auto &c : cases) {
    if (c.value)
      setenv("ZEM_DEBUG", c.value, 1);
    else
      unsetenv("ZEM_DEBUG");
    EXPECT_EQ(ZemIsDebugEnabled(), c.enabled) << (c.value ? c.value : "unset");
  }
  unsetenv("ZEM_DEBUG");
}

}  // namespace
