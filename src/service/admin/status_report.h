// The facts BS2_Quendra status shows, gathered read-only from systemd, the hive, the punch store and the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/iso_time.h"
#include "service/admin/status_activity.h"
#include "service/admin/status_health.h"

namespace statusreport {

// How the service's unit state is found: systemd present or not, and the command that queries it.
struct UnitQuery {
  bool systemd = false;
  // The program (and leading arguments) run with "show", the unit name and the wanted properties.
  std::vector<std::string> systemctl{"systemctl"};
  static UnitQuery system();  // systemd as found on this machine, "systemctl" from $PATH
};

// ServiceState::problem when systemd does not run this machine (the unit's state cannot be known).
inline constexpr const char* kNoSystemd = "systemd does not run this machine";

struct ServiceState {
  std::string unit;          // "BS2_Quendra_Service.service"
  bool installed = false;    // systemd knows the unit
  bool running = false;      // ActiveState is "active"
  std::string active_state;  // "active", "inactive", "failed", ... ; "" when not installed
  std::string sub_state;     // "running", "dead", ...
  std::string problem;       // why the state is unknown or not installed ("" when known)
};

struct JobStatus {
  std::string name;  // "refresh-punch"
  std::string description;
  std::optional<int> start_minute;    // minutes after midnight
  std::optional<int> period_minutes;  // minutes between runs
  std::optional<double> next_ole;     // the stored next run, an OLE date of local wall time
  std::vector<std::string> problems;  // values missing or unreadable
};

struct QueueStatus {
  std::string store;  // the punch store's file
  bool exists = false;
  int64_t queued = 0;
  std::optional<std::string> oldest;  // date-time text of the punch the draining takes first
  // When the punch that has waited longest was queued (seconds since the epoch; nullopt: not known).
  std::optional<int64_t> oldest_queued_at;
  std::string problem;
};

struct DeviceMark {
  std::string id;
  std::string name;       // from the installation info's device descriptions, "" when unknown
  std::string read_mark;  // "" when the device was never read
};

struct LogErrors {
  std::string file;  // today's log file
  bool exists = false;
  std::vector<std::string> lines;  // the last ten error lines (isErrorLine), oldest first
  size_t count = 0;                // every error line of the file
  std::string problem;
};

struct Report {
  isotime::TimePoint now{};
  ServiceState service;
  std::string hive;  // the hive file
  bool hive_exists = false;
  std::string config_problem;         // the configuration folder could not be read ("" when it could)
  bool config_access_denied = false;  // because this user may not read the hive or enter its folder
  std::vector<JobStatus> jobs;
  QueueStatus queue;
  Activity activity;
  std::vector<DeviceMark> devices;  // the devices selected for punches
  Health health;                    // theirs, from the punch store
  LogErrors log;
};

constexpr size_t kErrorLines = 10;

// A log line that tells of an error: it holds "ERROR" other than in a zero error count ("ERRORS=0" of the
// jobs' summary lines, which every normal run writes).
bool isErrorLine(std::string_view line);

// Gathers every fact. Nothing is created or written: a missing hive, configuration folder, store or log
// file is reported as such.
Report collect(const UnitQuery& query);

// The parts, each on its own.
ServiceState serviceState(const UnitQuery& query, const std::string& unit);
QueueStatus queueStatus(const std::string& store_file);
LogErrors logErrors(const std::string& log_file);

}  // namespace statusreport
