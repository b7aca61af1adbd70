/*
 * Checks a replaceable time source and a pause factor; both outlive a single test, so each test
 * puts back what it changed.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, NowComesFromTheSourceSetUntilItIsCleared) {
  const auto fixed = isotime::parseOrThrow("2025-03-04T05:06:07.089Z");
  qclock::setNowSource([fixed] { return fixed; });
  EXPECT_EQ(qclock::now(), fixed);
  qclock::setNowSource({});
  EXPECT_GT(qclock::now(), isotime::parseOrThrow("2025-01-01T00:00:00Z"));
}

TEST(Clock, PauseFactorCanBeSetAndIsNeverNegative) {
  // Saved first and set again on the last line, so later tests pause as before.
  const double before = qclock::pauseFactor();
  qclock::setPauseFactor(0);
  EXPECT_EQ(qclock::pauseFactor(), 0.0);
  qclock::pause(std::chrono::hours(1));  // factor 0: returns at once
  qclock::setPauseFactor(-3);
  EXPECT_EQ(qclock::pauseFactor(), 0.0);
  qclock::setPauseFactor(before);
}

}  // namespace
