// What status tells of the work under way: the service process and the job running on the folder (from
// their locks), and the punches that have waited longer than one run.
#pragma once

#include <sys/types.h>

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/iso_time.h"
#include "service/punch/punch_store.h"

namespace statusreport {

struct Activity {
  std::optional<pid_t> service_pid;          // a service process runs on the folder (0: pid not known)
  std::optional<pid_t> job_pid;              // a job runs now (0: pid not known)
  std::vector<PunchStoreView::Row> waiting;  // queued punches that failed at least once, draining order
  std::optional<QueuedPunch> being_posted;   // left by a run that stopped while posting it
  std::vector<UnknownOutcome> unknown;       // punches whose outcome is unknown (Skello may hold them twice)
  std::string problem;                       // the store could not be read
};

// Reads the locks of the service folder and the store's delivery records; creates nothing.
Activity activity(const std::string& store_file);

// "2 h 05 min" between a punch's date-time and now; "" when the date-time cannot be read.
std::string ageText(const std::string& datetime, isotime::TimePoint now);

// The waiting punches that are set aside.
size_t setAsideCount(const Activity& a);

void writeActivityText(const Activity& a, isotime::TimePoint now, std::ostream& out);
nlohmann::ordered_json activityJson(const Activity& a, isotime::TimePoint now);

}  // namespace statusreport
