/*
 * Checks the conversions between ISO 8601 texts, instants, local time and OLE Automation dates.
 * Texts are parsed into instants, and the results are compared as text or against a second parsed
 * instant, so most tests lean on the parser that the table at the top covers. The local-time tests
 * depend on the process-wide TZ variable and set it before they convert.
 */
#include "platform/iso_time.h"

#include <gtest/gtest.h>

#include "support/temp_hive.h"

namespace {

// Zones written as POSIX TZ rules, so the tests need no time-zone database.
constexpr const char* kMadrid = "CET-1CEST,M3.5.0,M10.5.0/3";
// POSIX counts offsets west of Greenwich as positive, so NST3:30 is UTC-03:30 and CET-1 above is
// UTC+01:00. Summer time is one hour ahead when the rule names no offset for it.
constexpr const char* kStJohns = "NST3:30NDT,M3.2.0,M11.1.0";

struct ParseCase {
  const char* text;
  const char* utc;  // nullptr: not a valid date-time
};

class IsoParse : public ::testing::TestWithParam<ParseCase> {};

// Both entry points must agree on a bad text: parse gives an empty optional where parseOrThrow
// throws.
TEST_P(IsoParse, ReadsTheInstant) {
  const auto& c = GetParam();
  const auto t = isotime::parse(c.text);
  if (c.utc == nullptr) {
    // The streamed message is evaluated only when the check fails, so an empty t is not
    // dereferenced here.
    EXPECT_FALSE(t.has_value()) << isotime::formatUtc(*t);
    EXPECT_THROW(isotime::parseOrThrow(c.text), std::runtime_error);
  } else {
    // ASSERT leaves the test on failure, which keeps the next line from reading an empty optional.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(isotime::formatUtc(*t), c.utc);
  }
}

// The offset is subtracted to reach UTC: 08:00 at -03:30 is 11:30Z, and 00:30 on 1 January at
// +01:00 falls in the year before. A text without a zone reads as UTC. Digits after the
// milliseconds are cut, not rounded: .1239999 gives .123. Second 60, hour 24, days the month
// lacks, signs or blanks in place of digits and trailing text are all refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, IsoParse,
    ::testing::Values(
        ParseCase{"2025-01-09T08:00:00Z", "2025-01-09T08:00:00.000Z"},
        ParseCase{"2025-01-09T08:00:00.123Z", "2025-01-09T08:00:00.123Z"},
        ParseCase{"2025-01-09T08:00:00.123+01:00", "2025-01-09T07:00:00.123Z"},
        ParseCase{"2025-01-09T08:00:00+01:00", "2025-01-09T07:00:00.000Z"},
        ParseCase{"2025-01-09T08:00:00-0330", "2025-01-09T11:30:00.000Z"},
        ParseCase{"2025-01-09T08:00:00-03:30", "2025-01-09T11:30:00.000Z"},
        ParseCase{"2025-01-09T08:00:00+05", "2025-01-09T03:00:00.000Z"},
        ParseCase{"2025-01-09T08:00:00", "2025-01-09T08:00:00.000Z"},
        ParseCase{"2025-01-09T08:00:00.5Z", "2025-01-09T08:00:00.500Z"},
        ParseCase{"2025-01-09T08:00:00.1239999+00:00", "2025-01-09T08:00:00.123Z"},
        ParseCase{"2025-01-01T00:30:00+01:00", "2024-12-31T23:30:00.000Z"},
        ParseCase{"2024-02-29T12:00:00Z", "2024-02-29T12:00:00.000Z"},
        ParseCase{"2020-01-01T00:00:00.000+00:00", "2020-01-01T00:00:00.000Z"},
        ParseCase{"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
        ParseCase{"0001-01-01T00:00:00-01:00", "0001-01-01T01:00:00.000Z"}, ParseCase{"", nullptr},
        ParseCase{"2025-01-09T08:00:60Z", nullptr}, ParseCase{"2025-01-09T08:60:00Z", nullptr},
        ParseCase{"2025-00-09T08:00:00Z", nullptr}, ParseCase{"2025-01-00T08:00:00Z", nullptr},
        ParseCase{"2025-+1-+9T08:00:00Z", nullptr}, ParseCase{"2025-01-09T 8:00:00Z", nullptr},
        ParseCase{"2025/01/09T08:00:00Z", nullptr}, ParseCase{"2025-01-09T08-00-00Z", nullptr},
        ParseCase{"2025-01-09", nullptr}, ParseCase{"2025-02-30T08:00:00Z", nullptr},
        ParseCase{"2023-02-29T08:00:00Z", nullptr}, ParseCase{"2025-13-01T08:00:00Z", nullptr},
        ParseCase{"2025-01-09T24:00:00Z", nullptr}, ParseCase{"2025-01-09 08:00:00Z", nullptr},
        ParseCase{"2025-01-09T08:00:00.Z", nullptr}, ParseCase{"2025-01-09T08:00:00+25:00", nullptr},
        ParseCase{"2025-01-09T08:00:00+01:60", nullptr}, ParseCase{"2025-01-09T08:00:00Zjunk", nullptr},
        ParseCase{"2025-01-09T08:00:00+1", nullptr}, ParseCase{"garbage-text-here-long", nullptr}));

TEST(IsoTime, FormatsWithAGivenOffset) {
  const auto t = isotime::parseOrThrow("2025-07-01T06:00:00.250Z");
  EXPECT_EQ(isotime::formatWithOffset(t, 120), "2025-07-01T08:00:00.250+02:00");
  // Offsets are in minutes: -210 is 3 hours 30 west, so 06:00 becomes 02:30.
  EXPECT_EQ(isotime::formatWithOffset(t, -210), "2025-07-01T02:30:00.250-03:30");
  EXPECT_EQ(isotime::formatWithOffset(t, 0), "2025-07-01T06:00:00.250+00:00");
  // The hour part of -30 is zero and carries no sign, so the minus must come from the whole
  // offset.
  EXPECT_EQ(isotime::offsetText(-30), "-00:30");
  // What is formatted reads back as the same instant.
  EXPECT_EQ(isotime::parseOrThrow(isotime::formatWithOffset(t, -210)), t);
}

TEST(IsoTime, LocalTimeFollowsTzIncludingSummerTime) {
  testsupport::ScopedEnv tz("TZ", std::string(kMadrid));
  const auto winter = isotime::parseOrThrow("2025-01-09T08:00:00Z");
  const auto summer = isotime::parseOrThrow("2025-07-01T08:00:00Z");
  // The offset belongs to the instant asked about, not to the time at which the test runs.
  EXPECT_EQ(isotime::localOffsetMinutes(winter), 60);
  EXPECT_EQ(isotime::localOffsetMinutes(summer), 120);
  EXPECT_EQ(isotime::formatLocal(winter), "2025-01-09T09:00:00.000+01:00");
  EXPECT_EQ(isotime::formatLocal(summer), "2025-07-01T10:00:00.000+02:00");
  // The night of the switch to summer time: local 02:00 becomes 03:00.
  EXPECT_EQ(isotime::formatLocal(isotime::parseOrThrow("2025-03-30T00:59:59Z")),
            "2025-03-30T01:59:59.000+01:00");
  // One second after the check above, the local clock moves from 01:59:59 to 03:00:00 and the
  // offset from 60 to 120 minutes.
  EXPECT_EQ(isotime::formatLocal(isotime::parseOrThrow("2025-03-30T01:00:00Z")),
            "2025-03-30T03:00:00.000+02:00");
}

// The zone changes twice within one process, so a zone remembered from the first conversion would
// give a wrong second result.
TEST(IsoTime, LocalTimeSeesAChangeOfTz) {
  const auto t = isotime::parseOrThrow("2025-01-09T12:00:00Z");
  {
    testsupport::ScopedEnv tz("TZ", std::string(kStJohns));
    EXPECT_EQ(isotime::formatLocal(t), "2025-01-09T08:30:00.000-03:30");
  }
  {
    testsupport::ScopedEnv tz("TZ", std::string("UTC0"));
    EXPECT_EQ(isotime::formatLocal(t), "2025-01-09T12:00:00.000+00:00");
  }
}

struct OleCase {
  const char* wall;  // written as UTC: a wall time without zone
  double ole;
};

// The whole part counts days from 1899-12-30 and the fraction is the time of day, which runs
// forward even when the number is negative. So -1.25 is day -1, 29 December, plus a quarter day:
// 06:00. Reading it as a plain sum of days would give 18:00 on 28 December.
TEST(IsoTime, OleAutomationDates) {
  const OleCase cases[] = {
      {"1899-12-30T00:00:00Z", 0.0},     {"1899-12-31T12:00:00Z", 1.5},      {"1900-01-01T00:00:00Z", 2.0},
      {"2025-01-01T00:00:00Z", 45658.0}, {"2025-01-01T18:00:00Z", 45658.75}, {"1899-12-29T06:00:00Z", -1.25},
      {"1899-12-29T00:00:00Z", -1.0},    {"1899-12-28T18:00:00Z", -2.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wall);
    const auto wall = isotime::parseOrThrow(c.wall);
    EXPECT_DOUBLE_EQ(isotime::toOleDate(wall), c.ole);
    EXPECT_EQ(isotime::fromOleDate(c.ole), wall);
  }
  const auto with_ms = isotime::parseOrThrow("2025-05-06T07:08:09.123Z");
  // The day fraction of 07:08:09.123 has no exact double, yet the way back must land on the same
  // millisecond.
  EXPECT_EQ(isotime::fromOleDate(isotime::toOleDate(with_ms)), with_ms);
}

TEST(IsoTime, LocalOleDatesKeepTheLocalWallTime) {
  testsupport::ScopedEnv tz("TZ", std::string(kMadrid));
  const auto summer = isotime::parseOrThrow("2025-07-01T08:00:00Z");  // 10:00 in Madrid
  // The number holds the wall time without a zone, so fromOleDate shows 10:00 as if it were UTC.
  // Only localOleToInstant takes the local offset off again, giving 08:00Z.
  const double ole = isotime::instantToLocalOle(summer);
  EXPECT_EQ(isotime::fromOleDate(ole), isotime::parseOrThrow("2025-07-01T10:00:00Z"));
  EXPECT_EQ(isotime::localOleToInstant(ole), summer);
  // In Madrid this is 00:30:00.500 on 10 January, so the round trip also crosses midnight.
  const auto winter = isotime::parseOrThrow("2025-01-09T23:30:00.500Z");
  EXPECT_EQ(isotime::localOleToInstant(isotime::instantToLocalOle(winter)), winter);
}

}  // namespace
