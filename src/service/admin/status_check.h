// BS2_Quendra status --check: one line and an exit status for a monitoring system (Nagios plugin rules).
#pragma once

#include <optional>
#include <string>

#include "service/admin/status_report.h"

namespace statuscheck {

constexpr int kOk = 0;
constexpr int kWarning = 1;   // errors in today's log, a punch waiting too long, a job that runs late
constexpr int kCritical = 2;  // the service does not run, the configuration cannot be read, a job long late
constexpr int kUnknown = 3;   // not to be told: no systemd, no right to read the files, a usage error

constexpr long kMaxWaitSeconds = 3600;

// The thresholds of a check (-w, -c): a job that has not run for more than `job_warning` of its periods is
// WARNING, for more than `job_critical` CRITICAL.
struct Thresholds {
  double job_warning = 2;
  double job_critical = 6;
  // --quiet-hours: WARNING when a selected device that had events in the last 14 days has had none for more
  // than this many hours (off when not given: a site closed at weekends is not flagged unless asked).
  std::optional<int> quiet_hours = {};
};

struct Result {
  int status = kUnknown;
  // "BS2_QUENDRA OK - ... | queued=0;;;0 oldest_age=0s;3600;;0 errors_today=0;0;;0
  //  refresh_punch_last_run=120s;600;1800;0 refresh_users_last_run=60s;3600;10800;0"
  std::string line;
};

// The verdict on a report: the worst of the findings, each named in the text.
Result evaluate(const statusreport::Report& report, const Thresholds& thresholds = {});

// The line of a check that could not be made (a usage error, no right to read): UNKNOWN with the reason.
std::string unknownLine(const std::string& reason);

}  // namespace statuscheck
