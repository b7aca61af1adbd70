/*
 * Checks and converts the values placed in BioStar 2 request bodies. Text is handled byte by byte,
 * without a locale, and dates pass through isotime between OLE numbers, UTC instants and ISO text.
 * boundUserDate returns an OLE date again, which userDateText can then write out.
 */
#include "shared/biostar/bs2_body.h"

#include <chrono>
#include <stdexcept>

#include "platform/iso_time.h"

namespace bs2 {

std::string wholeNumber(const std::string& value, std::string_view member) {
  // "-12" is checked from index 1; "", "-" and "+5" all throw.
  size_t start = !value.empty() && value[0] == '-' ? 1 : 0;
  bool digits = value.size() > start;
  for (size_t i = start; i < value.size() && digits; ++i) digits = value[i] >= '0' && value[i] <= '9';
  if (!digits) {
    throw std::runtime_error("The " + std::string(member) + " \"" + value + "\" is not a whole number");
  }
  return value;
}

std::string trimSpaces(std::string_view text) {
  // The casts below keep UTF-8 bytes above 127 from counting as negative and being trimmed.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string userDateText(double ole_date) {
  return isotime::formatUtc(isotime::fromOleDate(ole_date));
}

namespace {

double oleAt(std::chrono::year_month_day day, int hour, int minute) {
  using namespace std::chrono;
  return isotime::toOleDate(time_point_cast<milliseconds>(sys_days(day) + hours(hour) + minutes(minute)));
}

}  // namespace

double boundUserDate(double ole_date, bool is_expiry, bool upper_bound) {
  using namespace std::chrono;
  // floor also rounds down before 1970, where truncation would give the next day.
  const year_month_day day(floor<days>(isotime::fromOleDate(ole_date)));
  const int hour = is_expiry ? 23 : 0;
  const int minute = is_expiry ? 59 : 0;
  if (day.year() < year(2001)) return oleAt(year(2001) / January / 1, hour, minute);
  // For an expiry, 2031-01-01 becomes 2030-12-31 23:59, while 2030-12-31 18:00 stays unchanged.
  if (upper_bound && day.year() > year(2030)) return oleAt(year(2030) / December / 31, hour, minute);
  return ole_date;
}

std::string normaliseUtc(const std::string& iso_text) {
  return isotime::formatUtc(isotime::parseOrThrow(iso_text));
}

}  // namespace bs2
