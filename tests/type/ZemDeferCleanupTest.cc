/*
 * Checks that a ZemDeferCleanup runs its callback when its scope ends, whether at the closing
 * brace or by a return.
 */
#include "type/ZemDeferCleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DeferCleanup, RunsOnLeavingTheScopeLaterVariablesFirst) {
  std::string steps;
  {
    ZemDeferCleanup first([&] { steps += "1"; });
    // Holds no callback, so leaving the scope adds no step for it.
    ZemDeferCleanup nothing;
    ZemDeferCleanup second([&] { steps += "2"; });
    steps += "body ";
  }
  EXPECT_EQ(steps, "body 21");
}

TEST(DeferCleanup, RunsOnAnEarlyReturn) {
  int cleanups = 0;
  auto leaveEarly = [&](bool early) {
    ZemDeferCleanup count([&] { ++cleanups; });
    if (early) return 1;
    return 2;
  };
  EXPECT_EQ(leaveEarly(true), 1);
  EXPECT_EQ(leaveEarly(false), 2);
  EXPECT_EQ(cleanups, 2);
}

}  // namespace
