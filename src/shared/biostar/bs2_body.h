// Pieces shared by the BioStar 2 request bodies: escaped values, whole numbers, user dates.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_path.h"

namespace bs2 {

// A value for the inside of a JSON string of a hand-built body.
inline std::string esc(std::string_view value) {
  return jsonpath::jsonEscape(value);
}

// A value inserted where the body has a bare number: it must be a whole number (optional "-", digits);
// anything else fails with a clear error naming the member instead of sending a broken body.
std::string wholeNumber(const std::string& value, std::string_view member);

// Text without leading and trailing spaces (and other characters up to the space).
std::string trimSpaces(std::string_view text);
std::string upperAscii(std::string_view text);

// User dates: the OLE date of a UTC instant as "2025-01-09T08:00:00.000Z".
std::string userDateText(double ole_date);
// The date brought into the server's range: before 2001 -> 2001-01-01 (00:00 for a start date, 23:59 for an
// expiry date); with `upper_bound`, after 2030 -> 2030-12-31 likewise.
double boundUserDate(double ole_date, bool is_expiry, bool upper_bound);

// An ISO 8601 text with any offset rewritten as its UTC instant: "2024-03-01T09:00:00.000Z".
std::string normaliseUtc(const std::string& iso_text);

}  // namespace bs2
