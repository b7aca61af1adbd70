/*
 * Turns a finished status report into a single monitoring plugin line and its status. Small
 * functions each judge one part of the report and return a finding, a status with its text; those
 * with nothing to report may return none. evaluate() joins the texts, keeps the worst status by
 * rank and appends the performance data. Ages are measured against the report's own time and not
 * the clock, so the same report and thresholds give the same line.
 */
#include "service/admin/status_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/iso_time.h"

namespace statuscheck {
namespace {

const char* stateName(int status) {
  switch (status) {
    case kOk:
      return "OK";
    case kWarning:
      return "WARNING";
    case kCritical:
      return "CRITICAL";
    default:
      return "UNKNOWN";
  }
}

// Negative when the second time is before the first; callers here clamp the result to 0.
long secondsBetween(isotime::TimePoint earlier, isotime::TimePoint later) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(later - earlier).count());
}

// How long the punch that has waited longest has been in the queue: from when it was queued, not from its
// key press (a read that catches up queues old punches). A store that keeps no queue times yet falls back
// on the first punch's date-time. nullopt when nothing is queued or no time can be read.
std::optional<long> oldestAge(const statusreport::Report& report) {
  if (report.queue.queued == 0) return std::nullopt;
  if (report.queue.oldest_queued_at) {
    // The stored value is a count of seconds since the time point's epoch, so it needs no parsing.
    // A queue time ahead of the report's time counts as an age of 0.
    const isotime::TimePoint queued{std::chrono::seconds(*report.queue.oldest_queued_at)};
    return std::max(0L, secondsBetween(queued, report.now));
  }
  if (!report.queue.oldest) return std::nullopt;
  const auto when = isotime::parse(*report.queue.oldest);
  if (!when) return std::nullopt;
  return std::max(0L, secondsBetween(*when, report.now));
}

// When a job last became due: its stored next run less one period.
std::optional<long> lastRunAge(const statusreport::JobStatus& job, isotime::TimePoint now) {
  if (!job.next_ole || !job.period_minutes || *job.period_minutes < 1) return std::nullopt;
  // With a next run at 10:30 and a period of 15 minutes, the job was last due at 10:15, so at
  // 10:20 its age is 300 seconds. A next run more than one period ahead gives 0.
  const auto last = isotime::localOleToInstant(*job.next_ole) - std::chrono::minutes(*job.period_minutes);
  return std::max(0L, secondsBetween(last, now));
}

// Turns a job name such as "refresh-punch" into "refresh_punch" for the performance data label.
std::string label(std::string name) {
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace

namespace {

using Finding = std::pair<int, std::string>;

Finding serviceFinding(const statusreport::ServiceState& service) {
  // Must come before the plain "not installed" test: without systemd the service also counts as
  // not installed, and the result would be CRITICAL although its state cannot be known.
  if (!service.installed && service.problem == statusreport::kNoSystemd)
    return {kUnknown, "service state unknown: " + service.problem};
  if (!service.installed) return {kCritical, "service not installed: " + service.problem};
  if (!service.running)
    return {kCritical, "service " + (service.active_state.empty() ? "not running" : service.active_state)};
  return {kOk, "service running"};
}

std::optional<Finding> configurationFinding(const statusreport::Report& report) {
  // The first match wins. Denied access comes first and is only UNKNOWN, because it tells about
  // the user running the check and not about the configuration itself.
  if (report.config_access_denied)
    return Finding{kUnknown, "configuration not readable by this user: " + report.config_problem};
  if (!report.hive_exists) return Finding{kCritical, "no configuration hive at " + report.hive};
  if (!report.config_problem.empty())
    return Finding{kCritical, "configuration unreadable: " + report.config_problem};
  return std::nullopt;
}

Finding queueFinding(const statusreport::QueueStatus& queue, std::optional<long> age) {
  if (!queue.problem.empty()) return {kUnknown, "punch store unreadable: " + queue.problem};
  const std::string queued = std::to_string(queue.queued) + " punches queued";
  // An age exactly at the limit is still OK, and so is a queue whose age cannot be determined.
  if (age && *age > kMaxWaitSeconds)
    return {kWarning, queued + ", the oldest for " + std::to_string(*age / 60) + " min"};
  return {kOk, queued};
}

Finding logFinding(const statusreport::LogErrors& log) {
  if (!log.problem.empty()) return {kUnknown, "log unreadable: " + log.problem};
  if (log.count == 0) return {kOk, "no errors today"};
  // The count and the kept lines are separate fields, so the list is tested before back(), which
  // is undefined on an empty vector.
  return {kWarning, std::to_string(log.count) + " error lines today, the last: " +
                        (log.lines.empty() ? std::string() : log.lines.back())};
}

long periodsInSeconds(double periods, int period_minutes) {
  // The limit is a number of periods and may be fractional: 2.5 periods of 15 minutes are 2250
  // seconds. Starting with the double keeps the whole product in floating point until it is
  // rounded.
  return std::lround(periods * period_minutes * 60);
}

// A job runs on its own; one that has not run for several of its periods (the service stopped, a tick
// stuck, the stored next run never reached) is late. A job without its schedule never runs.
std::optional<Finding> jobFinding(const statusreport::JobStatus& job, isotime::TimePoint now,
                                  const Thresholds& limits) {
  if (!job.period_minutes || !job.start_minute || *job.period_minutes < 1)
    return Finding{kWarning, job.name + " not scheduled (it does not run)"};
  if (!job.next_ole) return Finding{kWarning, job.name + " never ran"};
  const auto age = lastRunAge(job, now);
  // The two tests above already cover the cases in which lastRunAge() returns nothing; this one
  // guards the dereferences that follow.
  if (!age) return std::nullopt;
  const std::string late = job.name + " has not run for " + std::to_string(*age / 60) + " min";
  // The critical limit is tested first, since an age beyond it normally exceeds the warning limit
  // too. With a period of 15 minutes and limits of 2 and 4 periods, the bounds are 1800 and 3600
  // seconds, so an age of 2000 is a WARNING reading "33 min".
  if (*age > periodsInSeconds(limits.job_critical, *job.period_minutes)) return Finding{kCritical, late};
  if (*age > periodsInSeconds(limits.job_warning, *job.period_minutes)) return Finding{kWarning, late};
  return std::nullopt;
}

std::string performanceData(const statusreport::Report& report, std::optional<long> age,
                            const Thresholds& limits) {
  // Each value is written as label=value;warning;critical;minimum, with unused bounds left empty
  // but their semicolons kept. An unknown queue age is written as 0, whereas an unknown last run
  // below becomes "U".
  std::string perf = "queued=" + std::to_string(report.queue.queued) +
                     ";;;0 oldest_age=" + std::to_string(age.value_or(0)) + "s;" +
                     std::to_string(kMaxWaitSeconds) +
                     ";;0 errors_today=" + std::to_string(report.log.count) + ";0;;0";
  for (const auto& job : report.jobs) {
    const auto last = lastRunAge(job, report.now);
    std::string bounds = ";;";
    // The bounds come from the same conversion as in jobFinding(), so the figures match the limits
    // that set the status. Without a valid period the empty ";;" keeps the minimum in its place.
    if (job.period_minutes && *job.period_minutes >= 1) {
      bounds = ";" + std::to_string(periodsInSeconds(limits.job_warning, *job.period_minutes)) + ";" +
               std::to_string(periodsInSeconds(limits.job_critical, *job.period_minutes));
    }
    perf += " " + label(job.name) + "_last_run=" + (last ? std::to_string(*last) + "s" : std::string("U")) +
            bounds + ";0";
  }
  return perf;
}

// The selected devices gone quiet: events in the last days, none for more than `hours` hours.
std::optional<Finding> quietFinding(const statusreport::Report& report, int hours, int& quiet) {
  std::string names;
  for (const statusreport::DeviceHealth& device : report.health.devices) {
    const auto since = statusreport::hoursSinceLastEvent(device, report.now);
    // A device without events in the counted days is skipped, as is one without a last event time:
    // only a device that was recently active can go quiet. Silence of exactly the given hours is
    // not yet reported.
    if (device.eventsInDays() == 0 || !since || *since <= hours) continue;
    ++quiet;
    names += (names.empty() ? "" : ", ") + device.id +
             (device.name.empty() ? "" : " \"" + device.name + "\"") + " (" +
             std::to_string(static_cast<long>(*since)) + " h)";
  }
  if (quiet == 0) return std::nullopt;
  return Finding{kWarning, "no events for over " + std::to_string(hours) + " h from " + names};
}

std::string oneLine(std::string text) {
  // A log line's own line breaks or a "|" would break the plugin format.
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '|') c = ' ';
  return text;
}

// CRITICAL over WARNING over UNKNOWN over OK.
int rank(int status) {
  return status == kCritical ? 3 : status == kWarning ? 2 : status == kUnknown ? 1 : 0;
}

}  // namespace

Result evaluate(const statusreport::Report& report, const Thresholds& thresholds) {
  // Worked out once, so the queue finding and the performance data use the same age.
  const std::optional<long> age = oldestAge(report);
  // The service finding is always present and comes first, so the joined text opens with it.
  std::vector<Finding> findings{serviceFinding(report.service)};
  if (auto configuration = configurationFinding(report)) findings.push_back(std::move(*configuration));
  for (const auto& job : report.jobs) {
    if (auto late = jobFinding(job, report.now, thresholds)) findings.push_back(std::move(*late));
  }
  findings.push_back(queueFinding(report.queue, age));
  findings.push_back(logFinding(report.log));
  int quiet = 0;
  if (thresholds.quiet_hours) {
    if (auto devices = quietFinding(report, *thresholds.quiet_hours, quiet))
      findings.push_back(std::move(*devices));
  }

  Result result;
  result.status = kOk;
  std::string text;
  for (const auto& [status, finding] : findings) {
    // Only a strictly higher rank replaces the status: a WARNING after an UNKNOWN raises the
    // result, an UNKNOWN after a WARNING leaves it, though its text is still added.
    if (rank(status) > rank(result.status)) result.status = status;
    text += (text.empty() ? "" : ", ") + finding;
  }
  // Only the findings go through oneLine(), so the "|" added here remains the separator before the
  // performance data.
  result.line = std::string("BS2_QUENDRA ") + stateName(result.status) + " - " + oneLine(text) + " | " +
                performanceData(report, age, thresholds);
  // Present whenever the quiet check is on, even with 0 quiet devices.
  if (thresholds.quiet_hours) result.line += " quiet_devices=" + std::to_string(quiet) + ";0;;0";
  return result;
}

// Gives the same prefix and cleaning as evaluate() when there is only a reason to show, with no
// performance data.
std::string unknownLine(const std::string& reason) {
  return std::string("BS2_QUENDRA ") + stateName(kUnknown) + " - " + oneLine(reason);
}

}  // namespace statuscheck
