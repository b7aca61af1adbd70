/*
 * Turns the wait a remote service asks for into an instant and moves a job's stored next run back
 * to it. The registry keeps the next run as an 8-byte local date, so delayNextRun compares
 * instants after converting and converts back before storing.
 */
#include "service/core/job_delay.h"

#include <date/date.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>

#include "service/core/schedule_grid.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace jobdelay {

std::optional<isotime::TimePoint> retryAfter(const std::string& value, isotime::TimePoint now) {
  const auto longest = now + std::chrono::hours(kLongestWaitHours);
  const auto first = value.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const std::string text = value.substr(first, value.find_last_not_of(' ') - first + 1);
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    // Nine digits reach 999999999 at most, which fits a 32-bit long, so std::stol below cannot
    // overflow; a longer number counts as the longest wait.
    if (text.size() > 9) return longest;
    return std::min(longest, now + std::chrono::seconds(std::stol(text)));
  }
  std::istringstream in(text);
  date::sys_seconds at;
  in >> date::parse("%a, %d %b %Y %H:%M:%S GMT", at);
  if (in.fail()) return std::nullopt;
  // A date already past gives `now`, and one three days ahead gives now + 24 h.
  return std::clamp(isotime::TimePoint(at), now, longest);
}

isotime::TimePoint delayNextRun(const std::string& job, isotime::TimePoint not_before) {
  auto conf = TAPIRegistry::Create(appIdentity().config_folder, true);
  const std::string name = settings::jobNext(job);
  if (conf->ValueExists(name)) {
    const isotime::TimePoint stored =
        isotime::localOleToInstant(schedule::oleDateFromBytes(conf->ReadBinary(name), name));
    // A later stored run stays, so a delay never brings a job forward.
    if (stored >= not_before) return stored;
  }
  conf->WriteBinary(name, schedule::oleDateBytes(isotime::instantToLocalOle(not_before)));
  return not_before;
}

}  // namespace jobdelay
