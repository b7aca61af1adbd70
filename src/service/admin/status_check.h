// BS2_Quendra status --check: one line and an exit status for a monitoring system (Nagios plugin rules).
#pragma once

#include <optional>
#include <string>

#include "service/admin/status_report.h"

namespace statuscheck {

constexpr int kOk = 0;
constexpr int kWarning = 1;   // errors in today's log, or a punch waiting longer than kMaxWaitSeconds
constexpr int kCritical = 2;  // the service does not run, or the configuration cannot be read
constexpr int kUnknown = 3;   // the state cannot be told (no systemd, the punch store unreadable)

constexpr long kMaxWaitSeconds = 3600;

struct Result {
  int status = kUnknown;
  // "BS2_QUENDRA OK - ... | queued=0;;;0 oldest_age=0s;3600;;0 errors_today=0;0;;0
  //  refresh_punch_last_run=120s;;;0 refresh_users_last_run=60s;;;0"
  std::string line;
};

// What the administrator asks the check to watch besides the usual findings.
struct Options {
  // WARNING when a selected device that had events in the last 14 days has had none for more than this
  // many hours (off when not given: a site closed at weekends is not flagged unless asked).
  std::optional<int> quiet_hours;
};

// The verdict on a report: the worst of the findings, each named in the text.
Result evaluate(const statusreport::Report& report, const Options& options = {});

}  // namespace statuscheck
