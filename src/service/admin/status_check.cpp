#include "service/admin/status_check.h"

#include <algorithm>
#include <chrono>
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

long secondsBetween(isotime::TimePoint earlier, isotime::TimePoint later) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(later - earlier).count());
}

// The age of the oldest queued punch; nullopt when there is none or its time cannot be read.
std::optional<long> oldestAge(const statusreport::Report& report) {
  if (!report.queue.oldest) return std::nullopt;
  const auto when = isotime::parse(*report.queue.oldest);
  if (!when) return std::nullopt;
  return std::max(0L, secondsBetween(*when, report.now));
}

// When a job last became due: its stored next run less one period.
std::optional<long> lastRunAge(const statusreport::JobStatus& job, isotime::TimePoint now) {
  if (!job.next_ole || !job.period_minutes || *job.period_minutes < 1) return std::nullopt;
  const auto last = isotime::localOleToInstant(*job.next_ole) - std::chrono::minutes(*job.period_minutes);
  return std::max(0L, secondsBetween(last, now));
}

std::string label(std::string name) {
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace

Result evaluate(const statusreport::Report& report) {
  std::vector<std::pair<int, std::string>> findings;
  const auto& service = report.service;
  if (!service.installed && service.problem.rfind("systemd does not run", 0) == 0)
    findings.emplace_back(kUnknown, "service state unknown: " + service.problem);
  else if (!service.installed)
    findings.emplace_back(kCritical, "service not installed: " + service.problem);
  else if (!service.running)
    findings.emplace_back(kCritical,
                          "service " + (service.active_state.empty() ? "not running" : service.active_state));
  else
    findings.emplace_back(kOk, "service running");

  if (!report.hive_exists)
    findings.emplace_back(kCritical, "no configuration hive at " + report.hive);
  else if (!report.config_problem.empty())
    findings.emplace_back(kCritical, "configuration unreadable: " + report.config_problem);

  const std::optional<long> age = oldestAge(report);
  if (!report.queue.problem.empty())
    findings.emplace_back(kUnknown, "punch store unreadable: " + report.queue.problem);
  else if (age && *age > kMaxWaitSeconds)
    findings.emplace_back(kWarning, std::to_string(report.queue.queued) + " punches queued, the oldest for " +
                                        std::to_string(*age / 60) + " min");
  else
    findings.emplace_back(kOk, std::to_string(report.queue.queued) + " punches queued");

  const size_t errors = report.log.lines.size();
  if (!report.log.problem.empty())
    findings.emplace_back(kUnknown, "log unreadable: " + report.log.problem);
  else if (errors > 0)
    findings.emplace_back(kWarning, std::to_string(errors) +
                                        (errors >= statusreport::kErrorLines ? "+" : "") +
                                        " error lines today, the last: " + report.log.lines.back());
  else
    findings.emplace_back(kOk, "no errors today");

  // CRITICAL over WARNING over UNKNOWN over OK.
  const auto rank = [](int status) {
    return status == kCritical ? 3 : status == kWarning ? 2 : status == kUnknown ? 1 : 0;
  };
  int worst = kOk;
  std::string text;
  for (const auto& [status, finding] : findings) {
    if (rank(status) > rank(worst)) worst = status;
    text += (text.empty() ? "" : ", ") + finding;
  }

  std::string perf = "queued=" + std::to_string(report.queue.queued) +
                     ";;;0 oldest_age=" + std::to_string(age.value_or(0)) + "s;" +
                     std::to_string(kMaxWaitSeconds) + ";;0 errors_today=" + std::to_string(errors) + ";0;;0";
  for (const auto& job : report.jobs) {
    const auto last = lastRunAge(job, report.now);
    perf += " " + label(job.name) + "_last_run=" + (last ? std::to_string(*last) + "s" : std::string("U")) +
            ";;;0";
  }
  Result result;
  result.status = worst;
  // One line: a log line's own line breaks or a "|" would break the plugin format.
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '|') c = ' ';
  result.line = std::string("BS2_QUENDRA ") + stateName(worst) + " - " + text + " | " + perf;
  return result;
}

}  // namespace statuscheck
