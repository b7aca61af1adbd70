#include "platform/iso_time.h"

#include <date/date.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>

namespace isotime {

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr int64_t kMsPerDay = 86'400'000;
// 1899-12-30, day 0 of OLE Automation dates.
constexpr date::sys_days kOleEpoch = date::sys_days{date::year{1899} / 12 / 30};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int twoDigits(std::string_view s, size_t at) {
  if (at + 2 > s.size() || !isDigit(s[at]) || !isDigit(s[at + 1])) return -1;
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// "Z", "+HH:MM", "+HHMM" or "+HH" (or with "-"); nullopt when it is none of these.
std::optional<int> parseOffset(std::string_view zone) {
  if (zone.empty() || zone == "Z" || zone == "z") return 0;
  if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
  const int sign = zone[0] == '-' ? -1 : 1;
  const int hours = twoDigits(zone, 1);
  int mins = 0;
  if (zone.size() == 6 && zone[3] == ':') {
    mins = twoDigits(zone, 4);
  } else if (zone.size() == 5) {
    mins = twoDigits(zone, 3);
  } else if (zone.size() != 3) {
    return std::nullopt;
  }
  if (hours < 0 || hours > 23 || mins < 0 || mins > 59) return std::nullopt;
  return sign * (hours * 60 + mins);
}

// Fraction digits after the point, kept to the millisecond.
std::optional<int> parseFraction(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int ms = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (!isDigit(digits[i])) return std::nullopt;
    if (i < 3) ms = ms * 10 + (digits[i] - '0');
  }
  for (size_t i = digits.size(); i < 3; ++i) ms *= 10;
  return ms;
}

std::string formatWall(std::chrono::sys_time<milliseconds> wall) {
  return date::format("%FT%T", wall);
}

int64_t toTimeT(TimePoint t) {
  return std::chrono::floor<seconds>(t).time_since_epoch().count();
}

}  // namespace

std::optional<TimePoint> parse(std::string_view text) {
  constexpr size_t kMainSize = 19;  // "2025-01-09T08:00:00"
  if (text.size() < kMainSize || text[10] != 'T') return std::nullopt;
  std::istringstream in{std::string(text.substr(0, kMainSize))};
  date::sys_seconds main_part;
  in >> date::parse("%Y-%m-%dT%H:%M:%S", main_part);
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;

  std::string_view rest = text.substr(kMainSize);
  int ms = 0;
  if (!rest.empty() && rest.front() == '.') {
    size_t end = 1;
    while (end < rest.size() && isDigit(rest[end])) ++end;
    const auto fraction = parseFraction(rest.substr(1, end - 1));
    if (!fraction) return std::nullopt;
    ms = *fraction;
    rest = rest.substr(end);
  }
  const auto offset = parseOffset(rest);
  if (!offset) return std::nullopt;
  return TimePoint{main_part} + milliseconds{ms} - minutes{*offset};
}

TimePoint parseOrThrow(std::string_view text) {
  const auto t = parse(text);
  if (!t) throw std::runtime_error("'" + std::string(text) + "' is not a valid ISO 8601 date and time");
  return *t;
}

std::string formatUtc(TimePoint t) {
  return formatWall(t) + "Z";
}

std::string formatWithOffset(TimePoint t, int offset_minutes) {
  return formatWall(t + minutes{offset_minutes}) + offsetText(offset_minutes);
}

std::string formatLocal(TimePoint t) {
  return formatWithOffset(t, localOffsetMinutes(t));
}

int localOffsetMinutes(TimePoint t) {
  tzset();  // localtime_r does not look at $TZ again by itself
  const std::time_t secs = static_cast<std::time_t>(toTimeT(t));
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string offsetText(int offset_minutes) {
  const int magnitude = std::abs(offset_minutes);
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60 % 100,
                magnitude % 60);
  return buffer;
}

// Before day 0 the integer part counts days backwards while the fraction still runs forwards
// (-1.25 is 1899-12-29 06:00), as OLE Automation dates do.
double toOleDate(std::chrono::sys_time<milliseconds> wall) {
  const int64_t ms = (wall - kOleEpoch).count();
  if (ms >= 0) return static_cast<double>(ms) / kMsPerDay;
  const int64_t day = (ms - (kMsPerDay - 1)) / kMsPerDay;  // floor
  const int64_t time_of_day = ms - day * kMsPerDay;
  if (time_of_day == 0) return static_cast<double>(day);
  return static_cast<double>(day) - static_cast<double>(time_of_day) / kMsPerDay;
}

std::chrono::sys_time<milliseconds> fromOleDate(double ole) {
  const double day = std::trunc(ole);
  const double fraction = std::fabs(ole - day);
  const auto ms = static_cast<int64_t>(std::llround(day * kMsPerDay + fraction * kMsPerDay));
  return std::chrono::sys_time<milliseconds>{kOleEpoch} + milliseconds{ms};
}

double instantToLocalOle(TimePoint t) {
  return toOleDate(t + minutes{localOffsetMinutes(t)});
}

TimePoint localOleToInstant(double ole) {
  const auto wall = fromOleDate(ole);
  const auto day = std::chrono::floor<date::days>(wall);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<milliseconds> hms{wall - day};
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_hour = static_cast<int>(hms.hours().count());
  tm.tm_min = static_cast<int>(hms.minutes().count());
  tm.tm_sec = static_cast<int>(hms.seconds().count());
  tm.tm_isdst = -1;
  tzset();
  const std::time_t secs = std::mktime(&tm);
  return TimePoint{seconds{secs}} + hms.subseconds();
}

}  // namespace isotime
