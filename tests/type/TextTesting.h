#pragma once

// Helpers of the text tests: arguments that live for one test, results read
// and disposed of as a caller would, and a check that every test leaves the
// heap registry as it found it (the text operations dispose of their
// intermediate texts).

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/heap/ZemHeap.h"
#include "platform/text/ZemLocale.h"
#include "type/ZemText.h"

namespace TextTesting {

// Spelled where a result is null.
inline const std::string null = "(null)";

// A registered text kept for the scope; nullptr stays null.
class Argument {
 public:
  Argument(const char *string) : text(string ? ZemText_make(string) : nullptr) { ZemText_retain(text); }
  Argument(const std::string &string) : Argument(string.c_str()) {}
  ~Argument() { ZemText_release(text); }
  Argument(const Argument &) = delete;
  Argument &operator=(const Argument &) = delete;
  operator ZemText() const { return text; }

 private:
  ZemText text;
};

// The bytes of a result, which is disposed of unless it is one of the
// arguments (operations may hand an argument back unretained).
inline std::string taken(ZemText result, std::initializer_list<ZemText> arguments = {}) {
  const std::string bytes = result ? result : null;
  for (ZemText argument : arguments)
    if (result == argument) return bytes;
  ZemText_retain(result);
  ZemText_release(result);
  return bytes;
}

// Fails a test that leaves registered objects behind, and takes the test's
// locale back to the environment's.
class TextTest : public testing::Test {
 protected:
  void SetUp() override { ZemLocale::setCurrentNameForTesting("en_US.UTF-8"); }
  void TearDown() override {
    ZemLocale::setCurrentNameForTesting(nullptr);
    EXPECT_EQ(ZemHeap_getLiveCount(), liveBefore) << "registered objects left behind";
  }

 private:
  const size_t liveBefore = ZemHeap_getLiveCount();
};

}  // namespace TextTesting
