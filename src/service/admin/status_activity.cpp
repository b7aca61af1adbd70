/*
 * Takes one snapshot of the locks and the punch store, then renders that snapshot as text or as
 * JSON. activity() does all the reading; the two writers work only from the Activity they are
 * given. Both take the current time from the caller, so every age in one report is measured
 * against the same instant. Counting and rendering rely on the waiting list holding only punches
 * with an attempts record.
 */
#include "service/admin/status_activity.h"

#include <cstdio>
#include <filesystem>
#include <ostream>

#include "platform/text_codec.h"
#include "service/core/run_lock.h"

namespace statusreport {

namespace {

using Json = nlohmann::ordered_json;

// An empty value means no process, while 0 means one is running whose pid is not known: 812 gives
// "yes (pid 812)", 0 gives plain "yes".
std::string pidText(const std::optional<pid_t>& pid) {
  if (!pid) return "no";
  return *pid > 0 ? "yes (pid " + std::to_string(*pid) + ")" : "yes";
}

Json pidJson(const std::optional<pid_t>& pid) {
  if (!pid) return Json{{"running", false}, {"pid", nullptr}};
  // A pid that is not known becomes null, so a reader must test "running" rather than "pid" to
  // learn whether a process exists.
  return Json{{"running", true}, {"pid", *pid > 0 ? Json(*pid) : Json(nullptr)}};
}

}  // namespace

// Locks and store are read in separate try blocks, so a failure on the locks does not keep the
// store from being read. Failures end up in the problem text instead of reaching the caller, and
// what was read before one is kept.
Activity activity(const std::string& store_file) {
  Activity a;
  try {
    a.service_pid = FileLock::holder(runlock::serviceLockFile());
    a.job_pid = runlock::jobRunningPid();
  } catch (const std::exception& e) {
    a.problem = e.what();
  }
  std::error_code ec;
  // Without a store file there are no delivery records to show: the lists stay empty and no
  // problem is noted.
  if (!std::filesystem::exists(store_file, ec)) return a;
  try {
    const PunchStoreView store(store_file);
    for (PunchStoreView::Row& row : store.QueueRows()) {
      // Punches not yet tried are left out here. This test is what lets the code below dereference
      // row.attempts without checking it.
      if (row.attempts) a.waiting.push_back(std::move(row));
    }
    a.being_posted = store.BeingPosted();
    a.unknown = store.OutcomesUnknown();
  } catch (const std::exception& e) {
    a.problem = e.what();
  }
  return a;
}

std::string ageText(const std::string& datetime, isotime::TimePoint now) {
  const std::optional<isotime::TimePoint> at = isotime::parse(datetime);
  if (!at) return "";
  // The cast cuts off a started minute, so 59 min 59 s still reads "59 min".
  const long minutes = std::chrono::duration_cast<std::chrono::minutes>(now - *at).count();
  if (minutes < 60) return std::to_string(minutes) + " min";
  char buffer[48];
  // Minutes are padded to two digits: 125 minutes gives 2 and 5, written "2 h 05 min".
  std::snprintf(buffer, sizeof buffer, "%ld h %02ld min", minutes / 60, minutes % 60);
  return buffer;
}

void writeActivityText(const Activity& a, isotime::TimePoint now, std::ostream& out) {
  out << "Service process on this folder: " << pidText(a.service_pid) << "\n";
  out << "Job running now: " << pidText(a.job_pid) << "\n";
  if (!a.problem.empty()) out << "Delivery records: cannot be read: " << a.problem << "\n";
  // The same stored record has two meanings, told apart by the job lock: with a job running the
  // punch is being posted at this moment, without one it was left behind by a run that stopped.
  if (a.being_posted && a.job_pid) {
    out << "Being posted now: the punch of user \"" << a.being_posted->user_id << "\" at "
        << a.being_posted->datetime << "\n";
  } else if (a.being_posted) {
    out << "Outcome unknown: the punch of user \"" << a.being_posted->user_id << "\" at "
        << a.being_posted->datetime << " was being posted when a run stopped (the next run posts it again)\n";
  }
  out << "Punches waiting longer than one run: "
      << (a.waiting.empty() ? "none" : std::to_string(a.waiting.size())) << "\n";
  for (const PunchStoreView::Row& row : a.waiting) {
    out << "  #" << row.id << " user \"" << textcodec::visibleControls(row.punch.user_id) << "\" at "
        << row.punch.datetime << " (device \"" << textcodec::visibleControls(row.punch.device_id)
        << "\", key " << row.punch.tnakey << "): age " << ageText(row.punch.datetime, now) << ", "
        << row.attempts->attempts
        << " attempt(s), last error: " << textcodec::visibleControls(row.attempts->last_error);
    if (!row.attempts->set_aside.empty()) out << ", SET ASIDE since " << row.attempts->set_aside;
    out << "\n";
  }
  out << "Punches set aside (queue retry ID puts one back): " << setAsideCount(a) << "\n";
  out << "Punches with an outcome unknown (Skello may hold them twice; queue list names them): "
      << a.unknown.size() << "\n";
}

// Adds 1 for each row with a set-aside time. Every row must have its attempts record, so code that
// fills an Activity itself has to keep to that too.
size_t setAsideCount(const Activity& a) {
  size_t count = 0;
  for (const PunchStoreView::Row& row : a.waiting) count += !row.attempts->set_aside.empty();
  return count;
}

Json activityJson(const Activity& a, isotime::TimePoint now) {
  Json j;
  j["service_process"] = pidJson(a.service_pid);
  j["job"] = pidJson(a.job_pid);
  j["problem"] = a.problem.empty() ? Json(nullptr) : Json(a.problem);
  // Written whether or not a job runs, so a reader must combine it with "job" to tell a post in
  // progress from an interrupted one.
  j["being_posted"] = a.being_posted
                          ? Json{{"user_id", a.being_posted->user_id}, {"datetime", a.being_posted->datetime}}
                          : Json(nullptr);
  // Set explicitly so that an empty list comes out as [] and not as null, which an untouched key
  // would give.
  j["waiting"] = Json::array();
  for (const PunchStoreView::Row& row : a.waiting) {
    j["waiting"].push_back(
        {{"id", row.id},
         {"user_id", row.punch.user_id},
         {"datetime", row.punch.datetime},
         {"device_id", row.punch.device_id},
         {"tnakey", row.punch.tnakey},
         {"age", ageText(row.punch.datetime, now)},
         {"attempts", row.attempts->attempts},
         {"last_error", row.attempts->last_error},
         {"first_failed", row.attempts->first_failed},
         {"last_failed", row.attempts->last_failed},
         {"set_aside", row.attempts->set_aside.empty() ? Json(nullptr) : Json(row.attempts->set_aside)}});
  }
  j["set_aside"] = setAsideCount(a);
  j["outcome_unknown"] = Json::array();
  for (const UnknownOutcome& row : a.unknown) {
    j["outcome_unknown"].push_back({{"id", row.queue_id},
                                    {"user_id", row.punch.user_id},
                                    {"datetime", row.punch.datetime},
                                    {"device_id", row.punch.device_id},
                                    {"tnakey", row.punch.tnakey},
                                    {"noted", row.noted},
                                    {"cause", row.cause}});
  }
  return j;
}

}  // namespace statusreport
