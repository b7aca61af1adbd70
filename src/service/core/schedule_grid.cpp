/*
 * Works out when a job runs next and converts the stored form of that time. nextRunMinute does the
 * arithmetic in minutes of the day, nextRun places the result on today's local date, and
 * nextRunInstant turns it into a real instant that respects clock changes. The byte functions are
 * a separate pair that must stay each other's inverse.
 */
#include "service/core/schedule_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace schedule {

int nextRunMinute(int anchor, int period, int minute) {
  if (period == 0) throw std::domain_error("Floating point division by zero");
  const float quotient = static_cast<float>(minute - anchor) / static_cast<float>(period);
  // With anchor 480 and period 60, minute 500 gives ceil(0.33) = 1 and so 540; minute 100, before
  // the anchor, gives ceil(-6.33) = -6 and so 120.
  int next = anchor + period * static_cast<int>(std::ceil(quotient));
  if (next == minute) next = minute + period;
  return next;
}

WallTime localWall(isotime::TimePoint t) {
  return t + std::chrono::minutes(isotime::localOffsetMinutes(t));
}

WallTime nextRun(isotime::TimePoint now, int anchor, int period) {
  const WallTime wall = localWall(now);
  const auto midnight = std::chrono::floor<std::chrono::days>(wall);
  const auto minute_of_day =
      static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(wall - midnight).count());
  // The minute may pass 1440: anchor 0, period 60 at 23:50 gives 1440, which is tomorrow at 00:00.
  return midnight + std::chrono::minutes(nextRunMinute(anchor, period, minute_of_day));
}

isotime::TimePoint nextRunInstant(isotime::TimePoint now, int anchor, int period) {
  using std::chrono::minutes;
  const WallTime wall_now = localWall(now);
  const auto midnight = std::chrono::floor<std::chrono::days>(wall_now);
  const auto wall_minute = std::chrono::floor<minutes>(wall_now);
  // A zero period throws in here, before the modulo in the loop could divide by it.
  const WallTime grid_wall = nextRun(now, anchor, period);
  const auto wall_delta = std::chrono::duration_cast<minutes>(grid_wall - wall_minute);
  const auto instant_minute = std::chrono::floor<minutes>(now);
  const int offset_now = isotime::localOffsetMinutes(now);
  // At most one clock change of up to two hours lies between now and the next run.
  const auto horizon = wall_delta + minutes(180);
  for (minutes elapsed{1}; elapsed <= horizon; ++elapsed) {
    const isotime::TimePoint candidate = instant_minute + elapsed;
    const int offset = isotime::localOffsetMinutes(candidate);
    const auto skipped = minutes(std::max(0, offset - offset_now));
    // A daily 08:00 job looked at 20:00 on the eve of a one-hour spring change has wall_delta 720,
    // but 08:00 comes after 660 minutes; taking off the 60 skipped lets that candidate through.
    if (elapsed < wall_delta - skipped) continue;
    const auto minute_of_grid = std::chrono::duration_cast<minutes>(localWall(candidate) - midnight).count();
    // The minute counts from the midnight before `now`, so tomorrow 08:00 is 1920 and still lies
    // on an anchor of 480 with period 1440. When the clock goes back at 03:00, a 5-minute job seen
    // at 02:58 matches two minutes later, at the second 02:00.
    if (((minute_of_grid - anchor) % period + period) % period == 0) return candidate;
  }
  // Reached when no candidate matched within the horizon: the wall time is converted directly.
  return isotime::localOleToInstant(isotime::toOleDate(grid_wall));
}

std::vector<uint8_t> oleDateBytes(double ole) {
  const auto bits = std::bit_cast<uint64_t>(ole);
  std::vector<uint8_t> bytes(8);
  // Shifting puts the lowest byte first whatever the machine's byte order: 1.0 becomes six zero
  // bytes, then F0 3F.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

double oleDateFromBytes(const std::vector<uint8_t>& bytes, const std::string& value_name) {
  if (bytes.size() != 8) throw std::runtime_error("Invalid data type for '" + value_name + "'");
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  const double ole = std::bit_cast<double>(bits);
  // Eight bytes can also hold an infinity or a NaN, which would spoil any date arithmetic; they
  // are refused like a wrong size.
  if (!std::isfinite(ole)) throw std::runtime_error("Invalid data type for '" + value_name + "'");
  return ole;
}

}  // namespace schedule
