/*
 * Checks a proposed setting value against the rule for its name and answers with a message, or an
 * empty string when there is no objection. Both entry points look the name up in the settings
 * index and compare the entry found with the patterns that carry a rule, so one rule serves names
 * that differ only in the device, code or job. Nothing is stored or changed here.
 */
#include "shared/foundation/setting_checks.h"

#include <array>
#include <cctype>

#include "platform/iso_time.h"
#include "shared/foundation/settings_index.h"

namespace settings {
namespace {

// The index entry of `name` is the pattern `pattern` (a builder's text with its placeholder).
bool isEntry(std::string_view name, const std::string& pattern) {
  // A name without an index entry matches no pattern, so its value passes unchecked.
  const SettingInfo* info = find(name);
  return info != nullptr && info->name == pattern;
}

bool isOneOf(std::string_view name, std::initializer_list<const std::string*> names) {
  for (const std::string* n : names) {
    if (isEntry(name, *n)) return true;
  }
  return false;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    // The cast matters: isdigit is undefined for negative char values, which bytes above 127 may
    // give.
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// "http://HOST..." or "https://HOST...": a scheme the clients speak and a host after it.
bool isHttpUrl(std::string_view text) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    // Requires at least one character after the scheme, so reading text[scheme.size()] below stays
    // in range.
    if (text.size() <= scheme.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(text[i])) == scheme[i];
    if (!same) continue;
    const char first = text[scheme.size()];
    return first != '/' && first != ':' && first != '?' && first != '#' &&
           text.find_first_of(" \t\r\n") == std::string_view::npos;
  }
  return false;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The loop in textProblem runs over exactly these seven indexes; a name added here needs that
// bound raised too.
const std::string& urlName(int which) {
  static const std::array<const std::string*, 7> names = {
      &bs2_api_url,     &bs2_api_ta_url,     &vendor_service_url,    &endpoint_jwt_token,
      &endpoint_clocks, &endpoint_employees, &endpoint_organisations};
  return *names[static_cast<size_t>(which)];
}

}  // namespace

std::string textProblem(std::string_view name, const std::string& text) {
  const std::string value(name);
  if (isEntry(name, deviceUltimLlegit("<dev>")) && !text.empty() && !isotime::parse(text)) {
    return value + " is a read mark: an ISO 8601 date-time such as " + default_ultim_llegit +
           " is needed, not " + quoted(text);
  }
  // Must precede the rules below: allDigits refuses an empty text, so an unset port or count would
  // be reported.
  if (text.empty()) return "";  // an empty text reads as the value left unset
  if (isOneOf(name, {&bs2_api_port, &bs2_api_ta_port})) {
    // The order protects stoi: only one to five digits reach it, so it neither throws nor
    // overflows. "70000" passes the length test and fails on the range.
    if (!allDigits(text) || text.size() > 5 || std::stoi(text) < 1 || std::stoi(text) > 65535)
      return value + " is a port: a number from 1 to 65535, not " + quoted(text);
  }
  for (int i = 0; i < 7; ++i) {
    if (isEntry(name, urlName(i)) && !isHttpUrl(text))
      return value + " is an address: an http:// or https:// URL with a host, not " + quoted(text);
  }
  // The comparison is exact, so "In" is refused.
  if (isEntry(name, tnaKeyUrl("<dev>", "<code>")) && text != "in" && text != "out" && text != "io" &&
      text != "break") {
    return value + " is a T&A key action: in, out, io, break or empty, not " + quoted(text);
  }
  if (isOneOf(name, {&E_log_files_storage_duration_days, &E_autodefine_in_worktime_hours,
                     &E_autodefine_out_worktime_hours}) &&
      !allDigits(text)) {
    return value + " is a count of " + (isEntry(name, E_log_files_storage_duration_days) ? "days" : "hours") +
           ": a whole number of 0 or more, not " + quoted(text);
  }
  return "";
}

std::string integerProblem(std::string_view name, int32_t value) {
  // The last minute of the day is 23:59, that is 23 * 60 + 59 = 1439.
  if (isEntry(name, jobStartTime("<J>")) && (value < 0 || value > 1439))
    return std::string(name) + " is a minute of the day: 0 to 1439, not " + std::to_string(value);
  if (isEntry(name, jobRepetitions("<J>")) && value < 1)
    return std::string(name) + " is a period in minutes: at least 1, not " + std::to_string(value);
  if (isEntry(name, CB_delete_user_if_terminated_date) && (value < 0 || value > 2)) {
    return std::string(name) +
           " is what happens to an ended employee's user: 0 (disable), 1 (delete) or 2 "
           "(leave), not " +
           std::to_string(value);
  }
  return "";
}

}  // namespace settings
