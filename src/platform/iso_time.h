// ISO 8601 date-times with offsets, local time and OLE Automation dates.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace isotime {

// An instant, kept to the millisecond.
using TimePoint = std::chrono::sys_time<std::chrono::milliseconds>;

// Parses "2025-01-09T08:00:00Z", "2025-01-09T08:00:00.123+01:00", "...-0330", with or without
// milliseconds and with "Z" or an offset; a text without offset is read as UTC.
std::optional<TimePoint> parse(std::string_view text);
// As parse, but throws std::runtime_error naming the text when it cannot be read.
TimePoint parseOrThrow(std::string_view text);

// "2025-01-09T08:00:00.000Z"
std::string formatUtc(TimePoint t);
// Wall time at the given offset with that offset: "2025-07-01T08:00:00.000+02:00".
std::string formatWithOffset(TimePoint t, int offset_minutes);
// Wall time of this machine's local zone ($TZ) with its offset at that instant.
std::string formatLocal(TimePoint t);
// The local zone's UTC offset in minutes at an instant (tm_gmtoff).
int localOffsetMinutes(TimePoint t);
// "+02:00", "-03:30"
std::string offsetText(int offset_minutes);

// OLE Automation dates: days since 1899-12-30 00:00 of a wall time (no zone).
double toOleDate(std::chrono::sys_time<std::chrono::milliseconds> wall);
std::chrono::sys_time<std::chrono::milliseconds> fromOleDate(double ole);
// Local wall time of an instant as an OLE date, and back (the scheduler keeps local wall times).
double instantToLocalOle(TimePoint t);
TimePoint localOleToInstant(double ole);

}  // namespace isotime
