#include "shared/foundation/setting_checks.h"

#include "platform/iso_time.h"
#include "shared/foundation/settings_index.h"

namespace settings {
namespace {

// The index entry of `name` is the pattern `pattern` (a builder's text with its placeholder).
bool isEntry(std::string_view name, const std::string& pattern) {
  const SettingInfo* info = find(name);
  return info != nullptr && info->name == pattern;
}

}  // namespace

std::string textProblem(std::string_view name, const std::string& text) {
  if (isEntry(name, deviceUltimLlegit("<dev>")) && !text.empty() && !isotime::parse(text)) {
    return std::string(name) + " is a read mark: an ISO 8601 date-time such as " + default_ultim_llegit +
           " is needed, not \"" + text + "\"";
  }
  return "";
}

std::string integerProblem(std::string_view name, int32_t value) {
  if (isEntry(name, jobStartTime("<J>")) && (value < 0 || value > 1439))
    return std::string(name) + " is a minute of the day: 0 to 1439, not " + std::to_string(value);
  if (isEntry(name, jobRepetitions("<J>")) && value < 1)
    return std::string(name) + " is a period in minutes: at least 1, not " + std::to_string(value);
  return "";
}

}  // namespace settings
