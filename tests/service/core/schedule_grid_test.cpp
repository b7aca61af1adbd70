/*
 * Checks how the next run of a periodic job is worked out and how it is stored. The grid is worked
 * out in minutes of the day from a start minute and a period; nextRun then puts the result on the
 * local date. The stored form is an OLE date as eight raw bytes, which has to survive the round
 * trip exactly and be refused when malformed.
 */
#include "service/core/schedule_grid.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/service_fixture.h"

namespace {

// S is the anchor minute of the day, R the period and m the current minute. The result is the
// first S + k*R strictly after m, with k possibly negative: for S=10, R=7, m=0 it is 10 - 7 = 3.
// It may reach 1440, which means midnight of the next day.
struct GridCase {
  int S, R, m, expected;
};

class NextRunMinute : public ::testing::TestWithParam<GridCase> {};

TEST_P(NextRunMinute, FallsOnTheGridOfTheAnchor) {
  const GridCase c = GetParam();
  EXPECT_EQ(schedule::nextRunMinute(c.S, c.R, c.m), c.expected)
      << "S=" << c.S << " R=" << c.R << " m=" << c.m;
}

INSTANTIATE_TEST_SUITE_P(Grid, NextRunMinute,
                         ::testing::Values(GridCase{2, 30, 10 * 60 + 17, 10 * 60 + 32},  // 10:17 -> 10:32
                                           GridCase{2, 30, 10 * 60 + 32, 11 * 60 + 2},  // on the grid -> next
                                           GridCase{20 * 60, 60, 10 * 60, 11 * 60},     // before the anchor
                                           GridCase{0, 1440, 0, 1440},                  // next day 00:00
                                           GridCase{10, 7, 0, 3},                  // negative, fractional
                                           GridCase{600, 15, 1, 15},               // far before the anchor
                                           GridCase{0, 5, 23 * 60 + 58, 24 * 60},  // passes midnight
                                           GridCase{0, 1, 599, 600}));

// A period of zero has no grid, and dividing by it would be undefined, so it must end in an
// exception.
TEST(NextRunMinute, PeriodZeroFails) {
  EXPECT_THROW(schedule::nextRunMinute(0, 0, 600), std::domain_error);
}

TEST(OleDateBytes, RoundTripAndLittleEndianLayout) {
  const double ole = 45666.4305555556;  // 2025-01-09 10:20
  const auto bytes = schedule::oleDateBytes(ole);
  ASSERT_EQ(bytes.size(), 8u);
  // Exact equality is intended: the bytes are a copy of the double, not a rounded text.
  EXPECT_EQ(schedule::oleDateFromBytes(bytes, "x"), ole);
  // 1.0 is 0x3FF0000000000000: the sign and exponent sit in the last bytes.
  EXPECT_EQ(schedule::oleDateBytes(1.0), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(OleDateBytes, AnythingButAnEightByteDateFails) {
  // Covers no data, too little data, and the right length with a value that is not a date. The
  // error names the setting, so the name is passed in by the caller.
  for (const auto& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3, 4},
                            std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF8, 0x7F}}) {  // a NaN
    try {
      schedule::oleDateFromBytes(bytes, "refresh-punch-timer-periodically-next");
      ADD_FAILURE() << "no failure for " << bytes.size() << " bytes";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid data type for 'refresh-punch-timer-periodically-next'");
    }
  }
}

class NextRunWall : public servicetest::ServiceFixture {};

TEST_F(NextRunWall, IsLocalMidnightPlusTheGridMinutes) {
  setNow("2025-07-01T10:17:40+02:00");  // summer time in the test zone
  const auto next = schedule::nextRun(now(), 2, 30);
  // The result holds local clock time as if it were UTC, so 10:17 in summer gives 10:32 and not
  // 08:32.
  EXPECT_EQ(isotime::formatUtc(next), "2025-07-01T10:32:00.000Z");  // a wall time, printed as such

  setNow("2025-01-09T23:58:00+01:00");
  EXPECT_EQ(isotime::formatUtc(schedule::nextRun(now(), 0, 5)), "2025-01-10T00:00:00.000Z");
}

}  // namespace
