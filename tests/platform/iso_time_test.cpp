#include "platform/iso_time.h"

#include <gtest/gtest.h>

namespace {

TEST(IsoTime, ParsesOffsetsAndFormatsUtc) {
  const auto t = isotime::parseOrThrow("2025-01-09T08:00:00.123+01:00");
  EXPECT_EQ(isotime::formatUtc(t), "2025-01-09T07:00:00.123Z");
  EXPECT_EQ(isotime::formatUtc(isotime::parseOrThrow("2025-01-09T08:00:00Z")), "2025-01-09T08:00:00.000Z");
  EXPECT_FALSE(isotime::parse("2025-02-30T08:00:00Z").has_value());
}

TEST(IsoTime, OleDates) {
  const auto wall = isotime::parseOrThrow("1899-12-31T12:00:00Z");
  EXPECT_DOUBLE_EQ(isotime::toOleDate(wall), 1.5);
  EXPECT_EQ(isotime::fromOleDate(1.5), wall);
}

}  // namespace
