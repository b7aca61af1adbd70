/*
 * Answers the status command in one of three forms: text, JSON or a one-line check whose exit
 * status is the verdict. status() parses the words first, so a mistake is answered before any fact
 * is gathered; then statusreport::collect fills a Report and one renderer or the evaluator reads
 * it. The renderers change nothing in the Report and print a stored problem in place of the fact
 * it hides, so a plain status ends with kExitOk even when the service is down. Job times arrive as
 * OLE dates of local wall time and are turned into instants before they are compared with the
 * report's time.
 */
#include "service/admin/status_cmd.h"

#include <date/date.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>

#include "service/admin/status_check.h"
#include "shared/foundation/settings_index.h"

namespace admincli {

namespace {

using statusreport::Report;
using Json = nlohmann::ordered_json;

// Folds the minutes into one day before printing: 1500 gives "01:00" and -30 gives "23:30". The
// added 1440 is needed because % keeps the sign of a negative number in C++.
std::string hhmm(int minutes) {
  const int in_day = ((minutes % 1440) + 1440) % 1440;
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", in_day / 60, in_day % 60);
  return buffer;
}

// "2025-01-09 10:32" of the local wall time an OLE date holds.
std::string wallText(double ole) {
  // Seconds are cut, not rounded, so 10:32:59 still shows as 10:32.
  return date::format("%F %R", std::chrono::floor<std::chrono::minutes>(isotime::fromOleDate(ole)));
}

std::string nowText(isotime::TimePoint now) {
  return wallText(isotime::instantToLocalOle(now));
}

// "in 3 min", "12 min ago", "now".
std::string relative(double ole, isotime::TimePoint now) {
  // The wall time is made an instant before subtracting; a difference of two wall times would be
  // an hour off across a clock change.
  const auto delta = isotime::localOleToInstant(ole) - now;
  // Rounds to the nearest minute: less than 30 seconds to either side is "now", and 90 seconds
  // ahead gives "in 2 min".
  const long minutes = std::lround(std::chrono::duration<double, std::ratio<60>>(delta).count());
  if (minutes == 0) return "now";
  if (minutes > 0) return "in " + std::to_string(minutes) + " min";
  return std::to_string(-minutes) + " min ago";
}

// A unit counts as not installed also when systemd is absent or systemctl fails, so the reason in
// brackets is what tells these cases apart. Otherwise the text is like "active (running)".
std::string serviceText(const statusreport::ServiceState& s) {
  if (!s.installed) return "not installed (" + s.problem + ")";
  std::string text = s.active_state.empty() ? "unknown" : s.active_state;
  if (!s.sub_state.empty()) text += " (" + s.sub_state + ")";
  return text;
}

void writeJobText(const statusreport::JobStatus& job, isotime::TimePoint now, std::ostream& out) {
  out << "  " << job.name;
  if (!job.description.empty()) out << "  \"" << job.description << "\"";
  out << "\n    schedule: ";
  // A schedule needs both values; when only one could be read the job is shown as not set. A
  // period below 1 is still printed here, with its problem listed further down.
  if (job.period_minutes && job.start_minute)
    out << "every " << *job.period_minutes << " min from " << hhmm(*job.start_minute) << "\n";
  else
    out << "not set: the job does not run\n";
  out << "    next run: ";
  if (job.next_ole)
    out << wallText(*job.next_ole) << " (" << relative(*job.next_ole, now) << ")\n";
  else
    out << "not stored yet (the service stores it when it starts)\n";
  // Problems are added after the facts and do not replace them, so one unreadable value leaves the
  // rest of the job visible.
  for (const std::string& problem : job.problems) out << "    problem: " << problem << "\n";
}

void writeQueueText(const statusreport::QueueStatus& q, std::ostream& out) {
  out << "Punch queue: ";
  // After a failed read the count may not have been filled in, so nothing more is printed. A store
  // that does not exist is no failure and goes on to the normal line.
  if (!q.problem.empty()) {
    out << "cannot read " << q.store << ": " << q.problem << "\n";
    return;
  }
  out << q.queued << " queued";
  if (q.oldest) out << ", oldest " << *q.oldest;
  if (!q.exists) out << " (no store yet at " << q.store << ")";
  out << "\n";
}

void writeDevicesText(const Report& report, std::ostream& out) {
  out << "Selected devices (read marks):\n";
  // Must come before the test for an empty list: a configuration that could not be read also
  // leaves no devices, and would otherwise be shown as "none selected".
  if (!report.config_problem.empty() || !report.hive_exists) {
    out << "  unknown: the configuration cannot be read\n";
    return;
  }
  if (report.devices.empty()) {
    out << "  none selected: no punches are collected\n";
    return;
  }
  for (const auto& d : report.devices) {
    out << "  " << d.id;
    if (!d.name.empty()) out << " \"" << d.name << "\"";
    out << ": ";
    if (d.read_mark.empty())
      out << "never read (events from " << settings::default_ultim_llegit << ")\n";
    else
      out << d.read_mark << "\n";
  }
}

void writeLogText(const statusreport::LogErrors& log, std::ostream& out) {
  out << "Today's errors (" << log.file << "): ";
  // The problem is tested first because it can come with either value of exists: false when a
  // folder on the way is closed, true when the file itself cannot be opened.
  if (!log.problem.empty()) {
    out << log.problem << "\n";
    return;
  }
  if (!log.exists) {
    out << "no log file today\n";
    return;
  }
  if (log.lines.empty()) {
    out << "none\n";
    return;
  }
  // This is the number of lines kept for display, at most kErrorLines; the full count of the day
  // is given only in the JSON form.
  out << "last " << log.lines.size() << "\n";
  for (const std::string& line : log.lines) out << "  " << line << "\n";
}

// For texts where "" means that nothing is known, so a reader of the JSON can test for null.
Json orNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

Json jobJson(const statusreport::JobStatus& job) {
  Json j;
  j["name"] = job.name;
  j["description"] = job.description;
  // The two start keys hold the same value in two forms: 450 gives "07:30" and 450. Only the text
  // is folded into one day, so 1500 gives "01:00" beside 1500.
  j["start_time"] = job.start_minute ? Json(hhmm(*job.start_minute)) : Json(nullptr);
  j["start_minute"] = job.start_minute ? Json(*job.start_minute) : Json(nullptr);
  j["period_minutes"] = job.period_minutes ? Json(*job.period_minutes) : Json(nullptr);
  j["next_run"] =
      job.next_ole ? Json(isotime::formatLocal(isotime::localOleToInstant(*job.next_ole))) : Json(nullptr);
  // The stored number goes out unchanged beside its readable form.
  j["next_run_ole"] = job.next_ole ? Json(*job.next_ole) : Json(nullptr);
  j["problems"] = job.problems;
  return j;
}

// --check: the plugin line; a failure to gather the facts is UNKNOWN, as the plugin rules want.
int statusCheck(const statusreport::UnitQuery& query, const statuscheck::Thresholds& limits,
                std::ostream& out) {
  // Both gathering and judging are inside the try, so an exception from either still ends in a
  // plugin line and a plugin status.
  try {
    const statuscheck::Result result = statuscheck::evaluate(statusreport::collect(query), limits);
    out << result.line << "\n";
    return result.status;
  } catch (const std::exception& e) {
    out << statuscheck::unknownLine(e.what()) << "\n";
    return statuscheck::kUnknown;
  }
}

// The limits start at their defaults, so an option that is not given keeps 2 or 6 periods. The
// parser refuses json and check together.
struct StatusOptions {
  bool json = false;
  bool check = false;
  statuscheck::Thresholds limits;
};

// A threshold: a positive number of periods ("2", "1.5").
std::optional<double> periods(const std::string& text) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    // The whole text must be used, so "2x" is refused. The comparison turns away 0, negative
    // numbers and "nan", and isfinite turns away "inf"; text that stod cannot convert throws and
    // ends in nullopt too.
    if (used == text.size() && value > 0 && std::isfinite(value)) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The options of status; each option that takes a value is one row (-X VALUE, -XVALUE, --name VALUE,
// --name=VALUE), so another is one more row. Returns the problem, "" when the words are right.
std::string parseStatusOptions(const Args& args, StatusOptions& options) {
  // The member pointer says which threshold a row fills, so one assignment after the search serves
  // every row.
  struct ValueOption {
    const char* short_name;
    const char* long_name;
    double statuscheck::Thresholds::*field;
  };
  static constexpr ValueOption kValueOptions[] = {
      {"-w", "--warning", &statuscheck::Thresholds::job_warning},
      {"-c", "--critical", &statuscheck::Thresholds::job_critical},
  };
  // Kept apart from the limits because "-w 2" leaves the same numbers as no option at all, and yet
  // is refused without --check.
  bool thresholds_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      options.json = true;
      continue;
    }
    if (a == "--check") {
      options.check = true;
      continue;
    }
    if (a == "--quiet-hours" || a.rfind("--quiet-hours=", 0) == 0) {
      std::string value;
      if (a == "--quiet-hours") {
        // The next word is taken whatever it is: "--quiet-hours --check" reads "--check" as the
        // value and is refused for not being digits. With no next word the value stays empty and
        // is refused as well.
        if (i + 1 < args.size()) value = args[++i];
      } else {
        value = a.substr(std::string("--quiet-hours=").size());
      }
      // The order matters: stoi runs only on one to six digits, so it can neither throw nor
      // overflow (999999 at most). A sign or a decimal point is refused, and "0" fails the last
      // test.
      if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(value) < 1)
        return "--quiet-hours takes a whole number of hours of at least 1, not \"" + value + "\"";
      options.limits.quiet_hours = std::stoi(value);
      continue;
    }
    const ValueOption* matched = nullptr;
    std::optional<std::string> value;
    for (const ValueOption& o : kValueOptions) {
      const std::string short_name = o.short_name;
      const std::string long_name = o.long_name;
      if (a == short_name || a == long_name) {
        matched = &o;
        // Moving i here keeps the outer loop from reading the value as an option. When the option
        // is the last word, value stays unset and the message asks for a number.
        if (i + 1 < args.size()) value = args[++i];
      } else if (a.rfind(long_name + "=", 0) == 0) {
        matched = &o;
        value = a.substr(long_name.size() + 1);
      } else if (a.size() > 2 && a.rfind(short_name, 0) == 0) {
        matched = &o;
        // "-w1.5" gives "1.5"; "-w=1.5" gives "=1.5", which periods() refuses.
        value = a.substr(2);
      }
      if (matched != nullptr) break;
    }
    if (matched == nullptr)
      return "status takes --json or --check [-w PERIODS] [-c PERIODS] [--quiet-hours H], not \"" + a + "\"";
    const std::string name = std::string(matched->short_name) + "/" + matched->long_name;
    if (!value) return name + " needs a number of periods";
    const std::optional<double> number = periods(*value);
    if (!number) return name + " takes a number of periods above 0, not \"" + *value + "\"";
    options.limits.*(matched->field) = *number;
    thresholds_given = true;
  }
  // Rules between options are tested after the loop, so the order of the words does not matter.
  if (options.json && options.check) return "status takes --json or --check, not both";
  if (thresholds_given && !options.check) return "-w and -c go with --check";
  if (options.limits.quiet_hours && !options.check) return "--quiet-hours goes with --check";
  // A given threshold is also compared with the other one's default: "-w 8" alone fails because
  // critical stays at 6. Equal values are accepted.
  if (options.limits.job_critical < options.limits.job_warning) {
    // A stream prints 6 as "6", where std::to_string would give "6.000000".
    std::ostringstream problem;
    problem << "-c (" << options.limits.job_critical << " periods) is below -w ("
            << options.limits.job_warning << ")";
    return problem.str();
  }
  return "";
}

}  // namespace

void writeStatusText(const Report& report, std::ostream& out) {
  out << "BS2_Quendra status at " << nowText(report.now) << "\n";
  out << "Service " << report.service.unit << ": " << serviceText(report.service) << "\n";
  out << "Configuration: " << report.hive;
  // Denied access is tested first: behind a closed folder hive_exists is false too, and the next
  // branch would call the hive missing.
  if (report.config_access_denied)
    out << ": not readable by this user (" << report.config_problem << ")\n";
  else if (!report.hive_exists)
    out << " does not exist\n";
  else if (!report.config_problem.empty())
    out << ": " << report.config_problem << "\n";
  else
    out << "\n";
  out << "Jobs:\n";
  if (report.jobs.empty()) out << "  unknown: the configuration cannot be read\n";
  for (const auto& job : report.jobs) writeJobText(job, report.now, out);
  writeQueueText(report.queue, out);
  statusreport::writeActivityText(report.activity, report.now, out);
  writeDevicesText(report, out);
  statusreport::writeHealthText(report.health, report.now, out);
  writeLogText(report.log, out);
}

void writeStatusJson(const Report& report, std::ostream& out) {
  Json j;
  j["now"] = isotime::formatLocal(report.now);
  const auto& s = report.service;
  // The library makes an object of a braced list only when every item is a pair that starts with a
  // string; one row of another shape would turn the whole into an array.
  j["service"] = {{"unit", s.unit},
                  {"installed", s.installed},
                  {"running", s.running},
                  {"state", orNull(s.active_state)},
                  {"sub_state", orNull(s.sub_state)},
                  {"problem", orNull(s.problem)}};
  j["configuration"] = {{"hive", report.hive},
                        {"exists", report.hive_exists},
                        {"access_denied", report.config_access_denied},
                        {"problem", orNull(report.config_problem)}};
  // Set to an empty array first, so that no jobs gives [] and not null.
  j["jobs"] = Json::array();
  for (const auto& job : report.jobs) j["jobs"].push_back(jobJson(job));
  const auto& q = report.queue;
  // oldest is the queued punch's own datetime text as stored, while oldest_queued_at is a count of
  // seconds that is turned into an instant and formatted as local time.
  j["queue"] = {{"store", q.store},
                {"exists", q.exists},
                {"queued", q.queued},
                {"oldest", q.oldest ? Json(*q.oldest) : Json(nullptr)},
                {"oldest_queued_at", q.oldest_queued_at ? Json(isotime::formatLocal(isotime::TimePoint(
                                                              std::chrono::seconds(*q.oldest_queued_at))))
                                                        : Json(nullptr)},
                {"problem", orNull(q.problem)}};
  j["activity"] = statusreport::activityJson(report.activity, report.now);
  j["devices"] = Json::array();
  for (const auto& d : report.devices)
    j["devices"].push_back({{"id", d.id}, {"name", d.name}, {"read_mark", orNull(d.read_mark)}});
  j["health"] = statusreport::healthJson(report.health, report.now);
  const auto& log = report.log;
  // error_count covers all of today's error lines, while errors holds just the last ones, so the
  // two can differ.
  j["log"] = {{"file", log.file},
              {"exists", log.exists},
              {"error_count", log.count},
              {"errors", log.lines},
              {"problem", orNull(log.problem)}};
  // Log lines and descriptions may hold bytes that are not UTF-8: they are replaced, not refused.
  out << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

int status(const Args& args, std::ostream& out, std::ostream& err, const statusreport::UnitQuery& query) {
  StatusOptions options;
  // On a mistake the words are searched again with isCheck, because parsing stops at the first bad
  // word: in "--bogus --check" options.check is still false.
  if (const std::string problem = parseStatusOptions(args, options); !problem.empty()) {
    // A monitoring system reads the plugin line and its status, also for a mistake in its command.
    if (isCheck(args)) {
      out << statuscheck::unknownLine(problem + " (BS2_Quendra --help shows the usage)") << "\n";
      return statuscheck::kUnknown;
    }
    return usageError(problem, err);
  }
  if (options.check) return statusCheck(query, options.limits, out);
  const Report report = statusreport::collect(query);
  if (options.json)
    writeStatusJson(report, out);
  else
    writeStatusText(report, out);
  return kExitOk;
}

// Finds the exact word in any position, even where the parser took it as the value of another
// option, as in "-w --check".
bool isCheck(const Args& args) {
  for (const std::string& a : args) {
    if (a == "--check") return true;
  }
  return false;
}

int status(const Args& args, std::ostream& out, std::ostream& err) {
  return status(args, out, err, statusreport::UnitQuery::system());
}

}  // namespace admincli
