/*
 * Gathers the facts of a status report from systemctl, the configuration hive, the punch store and
 * today's log. collect() asks each source in turn, and the functions here put a failure into the
 * problem text of their own part, so one unreadable source does not hide the others. The order
 * counts in two places: the application identity must be ready before the unit name and
 * configuration folder are taken from it, and the device list must be read before the health of
 * those devices is asked for.
 */
#include "service/admin/status_report.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/clock.h"
#include "platform/config_hive.h"
#include "platform/json_path.h"
#include "platform/program_run.h"
#include "platform/service_host.h"
#include "service/core/app_service.h"
#include "service/core/schedule_grid.h"
#include "service/core/service_log.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace statusreport {

namespace {

namespace fs = std::filesystem;

// "Name=value" lines of systemctl show.
std::string property(const std::string& output, const std::string& name) {
  // The name must be followed directly by "=", so a longer property name that starts the same does
  // not match. A missing property and an empty value both give "", and further "=" signs stay in
  // the value.
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
      return line.substr(name.size() + 1);
  }
  return "";
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  // The text must be longer than the prefix, so a value named just "device_" does not become a
  // device with an empty id.
  return text.size() > prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Each value is read in a try of its own, so one that is missing or of the wrong type adds a
// problem and leaves the others to be read.
JobStatus jobStatus(const TAPIRegistry& conf, const std::string& job) {
  JobStatus status;
  status.name = job;
  try {
    status.description = conf.ReadString(settings::jobDescripcio(job));
  } catch (const std::exception& e) {
    status.problems.push_back(e.what());
  }
  try {
    status.start_minute = conf.ReadInteger(settings::jobStartTime(job));
  } catch (const std::exception& e) {
    status.problems.push_back(e.what());
  }
  try {
    status.period_minutes = conf.ReadInteger(settings::jobRepetitions(job));
    // The bad period stays in the status beside its problem, so it can still be shown.
    if (*status.period_minutes < 1) status.problems.push_back("the period must be at least 1 minute");
  } catch (const std::exception& e) {
    status.problems.push_back(e.what());
  }
  const std::string next = settings::jobNext(job);
  try {
    // A next run that is not stored is a normal state and adds no problem, which is why its
    // existence is asked first.
    if (conf.ValueExists(next)) status.next_ole = schedule::oleDateFromBytes(conf.ReadBinary(next), next);
  } catch (const std::exception& e) {
    status.problems.push_back(e.what());
  }
  return status;
}

// Names are matched without regard to case. The pointer leads into the caller's vector and holds
// only while that vector lives unchanged.
const TAPIRegistry::ValueInfo* findValue(const std::vector<TAPIRegistry::ValueInfo>& values,
                                         const std::string& name) {
  for (const auto& v : values) {
    if (strcasecmp(v.name.c_str(), name.c_str()) == 0) return &v;
  }
  return nullptr;
}

// The device names in the installation info the punch job writes ("info_num_devices_" + i, i from 1);
// descriptions that are not JSON are passed over.
std::string deviceName(const std::vector<TAPIRegistry::ValueInfo>& values, const std::string& id) {
  for (int i = 1;; ++i) {
    const TAPIRegistry::ValueInfo* v = findValue(values, settings::infoNumDevicesOf(i));
    // The first missing number ends the search, so with entries 1, 2 and 4 the fourth is not
    // reached. Entries of another kind or shape are skipped and do not end it.
    if (v == nullptr) return "";
    if (v->kind != TAPIRegistry::ValueKind::Text) continue;
    const jsonpath::Json description = jsonpath::tryParse(v->text);
    if (description.is_discarded() || !description.is_object()) continue;
    if (jsonpath::getTextOr(description, "id", "") == id) return jsonpath::getTextOr(description, "name", "");
  }
}

// The devices whose "device_" + id value is true, in name order.
std::vector<DeviceMark> selectedDevices(const TAPIRegistry& conf) {
  // The values are listed once, and flags, names and marks are all looked up in this one list.
  const std::vector<TAPIRegistry::ValueInfo> values = conf.ListValues();
  const std::string prefix = settings::deviceSelected("");
  std::vector<DeviceMark> devices;
  for (const auto& v : values) {
    if (!startsWithNoCase(v.name, prefix)) continue;
    // The flag is stored as an integer; 0 means the device is not selected.
    if (v.kind != TAPIRegistry::ValueKind::Integer || v.integer == 0) continue;
    DeviceMark device;
    device.id = v.name.substr(prefix.size());
    device.name = deviceName(values, device.id);
    const TAPIRegistry::ValueInfo* mark = findValue(values, settings::deviceUltimLlegit(device.id));
    // A mark that is absent or not text leaves read_mark empty, which the text form shows as
    // "never read".
    if (mark != nullptr && mark->kind == TAPIRegistry::ValueKind::Text) device.read_mark = mark->text;
    devices.push_back(std::move(device));
  }
  return devices;
}

// The failure's text, with its cause when the text does not carry it already.
std::string withCause(const RegistryOpenError& e) {
  const std::string text = e.what();
  if (e.cause().empty() || text.find(e.cause()) != std::string::npos) return text;
  return text + " (" + e.cause() + ")";
}

// When the hive cannot be opened, jobs and devices stay empty and the reason goes into
// config_problem. A failure while listing the devices keeps the jobs already added.
void readConfiguration(Report& report) {
  std::unique_ptr<TAPIRegistry> conf;
  try {
    conf = TAPIRegistry::OpenReadOnly(appIdentity().config_folder);  // status creates nothing
  } catch (const RegistryOpenError& e) {
    report.config_problem = withCause(e);
    return;
  } catch (const std::exception& e) {
    report.config_problem = e.what();
    return;
  }
  for (const std::string& job : {settings::job_refresh_punch, settings::job_refresh_users})
    report.jobs.push_back(jobStatus(*conf, job));
  try {
    report.devices = selectedDevices(*conf);
  } catch (const std::exception& e) {
    report.config_problem = e.what();
  }
}

}  // namespace

UnitQuery UnitQuery::system() {
  // The command is a list of words, so a caller can name another program, or add words that go
  // before "show".
  return UnitQuery{svchost::systemdRunning(), {"systemctl"}};
}

// Every early return gives a problem and comes before installed is set, so the states are filled
// in only for a unit that systemd knows.
ServiceState serviceState(const UnitQuery& query, const std::string& unit) {
  ServiceState state;
  state.unit = unit;
  if (!query.systemd) {
    state.problem = kNoSystemd;
    return state;
  }
  std::vector<std::string> argv = query.systemctl;
  argv.insert(argv.end(), {"show", unit, "--property=LoadState,ActiveState,SubState"});
  // Standard output only; systemctl's own complaints go to /dev/null.
  programrun::Options options;
  options.error = programrun::Stream::Null;
  const programrun::Result shown = programrun::run(argv, options);
  if (!shown.started) {
    state.problem = "cannot run " + query.systemctl.front();
    return state;
  }
  const std::string load = property(shown.output, "LoadState");
  // An empty LoadState counts as a failure too: without it the output says nothing about the unit.
  if (shown.status != 0 || load.empty()) {
    state.problem =
        query.systemctl.front() + " show failed (exit status " + std::to_string(shown.status) + ")";
    return state;
  }
  // systemctl show can end with status 0 for a unit that does not exist, so the load state has to
  // be looked at.
  if (load == "not-found") {
    state.problem = "no unit " + unit;
    return state;
  }
  state.installed = true;
  state.active_state = property(shown.output, "ActiveState");
  state.sub_state = property(shown.output, "SubState");
  // Only "active" counts as running; "activating", "reloading" and "failed" do not.
  state.running = state.active_state == "active";
  return state;
}

QueueStatus queueStatus(const std::string& store_file) {
  QueueStatus queue;
  queue.store = store_file;
  std::error_code ec;
  queue.exists = fs::exists(store_file, ec);
  if (!queue.exists && ec) queue.problem = ec.message();  // a folder this user may not enter
  if (!queue.exists) return queue;
  try {
    const PunchStoreView store(store_file);
    // A store that has no queue yet is no problem: it is returned as existing, with the count
    // untouched.
    if (!store.HasQueue()) return queue;
    queue.queued = store.QueuedCount();
    // If this or the next call throws, the count already read stays in the result beside the
    // problem.
    if (const auto first = store.FirstQueued()) queue.oldest = first->datetime;
    queue.oldest_queued_at = store.OldestQueuedAt();
  } catch (const std::exception& e) {
    queue.problem = e.what();
  }
  return queue;
}

bool isErrorLine(std::string_view line) {
  return servicelog::isErrorLine(line);
}

LogErrors logErrors(const std::string& log_file) {
  LogErrors log;
  log.file = log_file;
  std::error_code ec;
  log.exists = fs::exists(log_file, ec);
  if (!log.exists && ec) log.problem = "cannot read " + log_file + ": " + ec.message();
  if (!log.exists) return log;
  // Opened only to learn whether the file can be read and, if not, why; the lines are read by
  // errorLinesAfter, which takes the path.
  std::ifstream in(log_file, std::ios::binary);
  if (!in) {
    log.problem = "cannot read " + log_file + ": " + std::strerror(errno);
    return log;
  }
  std::vector<std::string> lines = servicelog::errorLinesAfter(log_file, 0);
  // Counted before the list is cut to its tail, so it covers the whole day.
  log.count = lines.size();
  // The test keeps the unsigned subtraction from wrapping when there are fewer lines than the
  // limit. With a limit of 10, 25 lines would start at index 15.
  const size_t first = lines.size() > kErrorLines ? lines.size() - kErrorLines : 0;
  log.lines.assign(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(first)),
                   std::make_move_iterator(lines.end()));
  return log;
}

Report collect(const UnitQuery& query) {
  // A caller may have set the identity already, and then it is kept.
  if (!appIdentityReady()) InitServiceAppIdentity();
  Report report;
  // One time is taken for the whole report: it picks the log file of the day, and the renderers
  // measure ages from it.
  report.now = qclock::now();
  report.service = serviceState(query, appIdentity().service_name + ".service");
  report.hive = ConfigHive::currentPath();
  std::error_code ec;
  // False with no error means that the hive is missing; false with an error means that it could
  // not be looked for.
  report.hive_exists = fs::exists(report.hive, ec);
  if (!report.hive_exists && ec) {
    // A folder on the way that this user may not enter: whether there is a hive cannot be told.
    report.config_problem = report.hive + ": " + ec.message();
    // Other errors stay a plain problem; only a refused permission is marked as denied access.
    report.config_access_denied = ec == std::errc::permission_denied;
  } else if (report.hive_exists && ::access(report.hive.c_str(), R_OK) != 0 && errno == EACCES) {
    // access() tests the right to read without opening the hive. Failures other than EACCES are
    // left for readConfiguration to meet and report.
    report.config_problem = report.hive + ": " + std::strerror(EACCES);
    report.config_access_denied = true;
  }
  // An empty file would be made a hive by opening it: it is reported instead.
  if (report.hive_exists && fs::is_regular_file(report.hive, ec) && fs::file_size(report.hive, ec) == 0)
    report.config_problem = "the file is empty, not a configuration hive";
  else if (report.hive_exists && !report.config_access_denied)
    readConfiguration(report);
  // The file name is joined on directly, so the path has to end with a separator.
  const std::string home = TAppService::GetPathServei();
  report.queue = queueStatus(home + "DDBB.db");
  report.activity = activity(home + "DDBB.db");
  std::vector<std::pair<std::string, std::string>> selected;
  // Comes after readConfiguration has filled the devices; when the configuration could not be read
  // the list is empty and the health part has no device to show.
  for (const DeviceMark& device : report.devices) selected.emplace_back(device.id, device.name);
  report.health = health(home + "DDBB.db", selected);
  report.log =
      logErrors(TAppService::GetPathServeiLog() + "log_" + servicelog::dayStamp(report.now) + ".log");
  return report;
}

}  // namespace statusreport
