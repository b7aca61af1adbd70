/*
 * Converts between ISO 8601 text, instants in milliseconds and OLE Automation dates. Reading takes
 * the fixed 19-character part first, then an optional fraction and offset, and subtracts the
 * offset to reach UTC; writing adds the offset and prints the shifted value. Wall times therefore
 * travel in the same sys_time type as instants, and the type does not tell them apart. Local
 * conversions rely on the C library's time zone, which is state of the whole process.
 */
#include "platform/iso_time.h"

#include <date/date.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// Gives -1 when the text ends too early or holds a non-digit, which the range checks in
// parseOffset then reject.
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
  // The length selects the form: 6 for "+05:30", 5 for "+0530", 3 for "+05"; any other length is
  // refused.
  if (zone.size() == 6 && zone[3] == ':') {
    mins = twoDigits(zone, 4);
  } else if (zone.size() == 5) {
    mins = twoDigits(zone, 3);
  } else if (zone.size() != 3) {
    return std::nullopt;
  }
  if (hours < 0 || hours > 23 || mins < 0 || mins > 59) return std::nullopt;
  // The sign covers hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
  return sign * (hours * 60 + mins);
}

// Fraction digits after the point, kept to the millisecond.
std::optional<int> parseFraction(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int ms = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (!isDigit(digits[i])) return std::nullopt;
    // Digits after the third are still checked but dropped without rounding: "1239" gives 123.
    if (i < 3) ms = ms * 10 + (digits[i] - '0');
  }
  // Short fractions are scaled up to milliseconds: "5" becomes 500.
  for (size_t i = digits.size(); i < 3; ++i) ms *= 10;
  return ms;
}

constexpr size_t kMainSize = 19;  // "2025-01-09T08:00:00"

// `count` decimal digits at `at`; -1 when any of them is not a digit.
int digitsAt(std::string_view s, size_t at, size_t count) {
  // Does no bounds check: the caller must make sure that at + count lies within the text.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!isDigit(s[i])) return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

// "yyyy-mm-ddThh:nn:ss" at the start of the text: a real calendar day, hours 0-23, minutes and seconds
// 0-59; nullopt otherwise.
std::optional<date::sys_seconds> parseMain(std::string_view text) {
  // The length test comes first, as the fixed positions read here and below rely on it.
  if (text.size() < kMainSize || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2);
  const int minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59)
    return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  // Catches what the digit checks let through, such as month 13 or February 30.
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days{ymd} + std::chrono::hours{hour} + minutes{minute} + seconds{second};
}

void putDigits(char* out, int value, int count) {
  // Fills from the right, so small values get leading zeros and digits beyond `count` are lost;
  // the value must not be negative.
  for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// "yyyy-mm-ddThh:nn:ss.mmm"; years outside 0-9999 as the date library writes them.
std::string formatWall(std::chrono::sys_time<milliseconds> wall) {
  // Floor rather than a cast, which rounds towards zero: 1 ms before 1970 must fall on 1969-12-31
  // with 86,399,999 ms left, not on 1970-01-01 with -1.
  const auto day = std::chrono::floor<date::days>(wall);
  const date::year_month_day ymd{day};
  const int year = static_cast<int>(ymd.year());
  if (year < 0 || year > 9999) return date::format("%FT%T", wall);
  const int64_t ms = (wall - day).count();
  // Filling with colons already puts the two separators of the time in place; the other positions
  // are overwritten.
  std::string text(23, ':');
  putDigits(&text[0], year, 4);
  text[4] = text[7] = '-';
  putDigits(&text[5], static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
  putDigits(&text[8], static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
  text[10] = 'T';
  putDigits(&text[11], static_cast<int>(ms / 3'600'000), 2);
  putDigits(&text[14], static_cast<int>(ms / 60'000 % 60), 2);
  putDigits(&text[17], static_cast<int>(ms / 1000 % 60), 2);
  text[19] = '.';
  putDigits(&text[20], static_cast<int>(ms % 1000), 3);
  return text;
}

int64_t toTimeT(TimePoint t) {
  // Floor keeps instants before 1970 in their own second: -500 ms belongs to second -1, not 0.
  return std::chrono::floor<seconds>(t).time_since_epoch().count();
}

}  // namespace

std::optional<TimePoint> parse(std::string_view text) {
  const auto main_part = parseMain(text);
  if (!main_part) return std::nullopt;

  std::string_view rest = text.substr(kMainSize);
  int ms = 0;
  if (!rest.empty() && rest.front() == '.') {
    size_t end = 1;
    while (end < rest.size() && isDigit(rest[end])) ++end;
    // `end` stands just past the last digit, so end - 1 digits are passed; a point with no digit
    // after it makes the whole text invalid.
    const auto fraction = parseFraction(rest.substr(1, end - 1));
    if (!fraction) return std::nullopt;
    ms = *fraction;
    rest = rest.substr(end);
  }
  const auto offset = parseOffset(rest);
  if (!offset) return std::nullopt;
  // Wall time minus offset is UTC: 08:00 at +01:00 is 07:00Z.
  return TimePoint{*main_part} + milliseconds{ms} - minutes{*offset};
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
  // An instant the C library cannot convert is treated as UTC.
  if (localtime_r(&secs, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string offsetText(int offset_minutes) {
  const int magnitude = std::abs(offset_minutes);
  char buffer[8];
  // The sign is written separately because -30 / 60 is 0 and would lose it. The remainder by 100
  // holds the hours to two digits, so the text always fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60 % 100,
                magnitude % 60);
  return buffer;
}

// Before day 0 the integer part counts days backwards while the fraction still runs forwards
// (-1.25 is 1899-12-29 06:00), as OLE Automation dates do.
double toOleDate(std::chrono::sys_time<milliseconds> wall) {
  const int64_t ms = (wall - kOleEpoch).count();
  if (ms >= 0) return static_cast<double>(ms) / kMsPerDay;
  // Division truncates towards zero, hence the shift first. For 1899-12-29 06:00, ms is
  // -64,800,000 and day becomes -1; the time of day is then 21,600,000 ms, a quarter day, and the
  // result -1 - 0.25 = -1.25.
  const int64_t day = (ms - (kMsPerDay - 1)) / kMsPerDay;  // floor
  const int64_t time_of_day = ms - day * kMsPerDay;
  if (time_of_day == 0) return static_cast<double>(day);
  return static_cast<double>(day) - static_cast<double>(time_of_day) / kMsPerDay;
}

std::chrono::sys_time<milliseconds> fromOleDate(double ole) {
  // Truncation, not floor, separates the day from its forward-running fraction: -1.25 gives day -1
  // and 0.25, that is 06:00 on 1899-12-29. Between -1 and 1 the sign has no effect, so -0.25 and
  // 0.25 are the same time.
  const double day = std::trunc(ole);
  const double fraction = std::fabs(ole - day);
  // Rounds to the nearest millisecond, since most times of day have no exact binary fraction and
  // truncating could lose one.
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
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_hour = static_cast<int>(hms.hours().count());
  tm.tm_min = static_cast<int>(hms.minutes().count());
  tm.tm_sec = static_cast<int>(hms.seconds().count());
  // Lets mktime work out whether summer time applies. A wall time that occurs twice when clocks go
  // back is ambiguous, so the C library picks the instant.
  tm.tm_isdst = -1;
  tzset();
  const std::time_t secs = std::mktime(&tm);
  // std::tm has no field for milliseconds, so they are added back afterwards.
  return TimePoint{seconds{secs}} + hms.subseconds();
}

}  // namespace isotime
