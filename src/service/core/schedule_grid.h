// The next-run grid of a job (anchor minute plus whole periods) and the 8-byte next-run value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/iso_time.h"

namespace schedule {

using WallTime = std::chrono::sys_time<std::chrono::milliseconds>;  // a local wall time, no zone

// The minute of the day of the next run: anchor + period * ceil((minute - anchor) / period), the quotient
// taken in single precision; a result equal to `minute` gives minute + period.
// anchor: minutes after midnight; period: minutes between runs; minute: the current minute of the day.
// A period of 0 throws std::domain_error ("Floating point division by zero").
int nextRunMinute(int anchor, int period, int minute);

// The local wall time of the next run after `now`: today at 00:00 (local) + nextRunMinute minutes.
WallTime nextRun(isotime::TimePoint now, int anchor, int period);

// The instant of the next run after `now`, holding the period across clock changes: the first instant
// after now whose local wall time lies on the grid of nextRun and that is not sooner, in elapsed time, than
// the wall-time grid says (less the hour a spring change skips). Without a clock change in between this is
// nextRun's wall time; when the clock goes back, a 5-minute job runs 5 minutes later, not 65.
isotime::TimePoint nextRunInstant(isotime::TimePoint now, int anchor, int period);

// The local wall time of an instant.
WallTime localWall(isotime::TimePoint t);

// The 8 bytes of an OLE Automation date (a little-endian IEEE double), and back. Reading anything but
// 8 bytes throws std::runtime_error naming `value_name`.
std::vector<uint8_t> oleDateBytes(double ole);
double oleDateFromBytes(const std::vector<uint8_t>& bytes, const std::string& value_name);

}  // namespace schedule
