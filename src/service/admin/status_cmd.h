// BS2_Quendra status [--json]: whether punches flow, at a glance, without changing anything.
#pragma once

#include <iosfwd>

#include "service/admin/admin_cli.h"
#include "service/admin/status_report.h"

namespace admincli {

// "status" ARGS: the service's unit state, each job's schedule and next run, the punch queue, the read
// mark of every selected device and today's last ERROR lines of the log, as text or (--json) as JSON.
// --check [-w PERIODS] [-c PERIODS]: one line for a monitoring system; the exit status is the verdict
// (statuscheck), also for a mistake in the words (UNKNOWN).
int status(const Args& args, std::ostream& out, std::ostream& err);
// Whether the words ask for the monitoring check (its answers follow the plugin rules).
bool isCheck(const Args& args);
// The same with the way the unit state is queried given (tests).
int status(const Args& args, std::ostream& out, std::ostream& err, const statusreport::UnitQuery& query);

// The two renderings of a report.
void writeStatusText(const statusreport::Report& report, std::ostream& out);
void writeStatusJson(const statusreport::Report& report, std::ostream& out);

}  // namespace admincli
