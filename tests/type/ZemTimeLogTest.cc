// Its own program: the locale is logged once per process, on the first
// formatting call.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/LogCapture.h"
#include "type/ZemTime.h"

namespace {

void format(const char *locale, int32_t format) {
  const ZemText text = ZemTime_formatWithLocale(0, static_cast<ZemTimeFormat>(format), locale);
  ZemText_retain(text);
  ZemText_release(text);
}

bool endsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(TimeLog, FirstFormattingCallLogsTheLocale) {
  const LogCapture capture;
  format("xx_XX", 12);  // even a call that formats nothing
  format("C", 0);
  format("de_DE", 1);
  const std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("ZemTime:", 0), 0u) << lines[0];
  EXPECT_TRUE(endsWith(lines[0], "ZemTime_formatWithLocale: macOS Locale: xx_XX")) << lines[0];
  EXPECT_TRUE(endsWith(lines[1], "ZemTime_formatWithLocale:     C Locale: C")) << lines[1];
}

}  // namespace
