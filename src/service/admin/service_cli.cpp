#include "service/admin/service_cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/config_hive.h"
#include "platform/http_client.h"
#include "platform/installation_env.h"
#include "platform/service_host.h"
#include "platform/service_notify.h"
#include "service/admin/service_program.h"
#include "service/core/app_service.h"
#include "service/core/run_lock.h"
#include "service/core/service_log.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace servicecli {
namespace {

// The variables that point the service at its hive, folder and security string, with the installation's
// defaults.
const std::pair<const char*, const char*> kInstallationVariables[] = {
    {"BS2_QUENDRA_REGISTRY", ConfigHive::kDefaultPath},
    {"BS2_QUENDRA_HOME", "/var/lib/bs2_quendra"},
    {"BS2_QUENDRA_SECURITY_FILE", "/etc/bs2_quendra/security-string"},
};

// Writes the environment file with the values in effect (or the defaults, which are this program's own
// but for the service folder) unless there is one.
void writeEnvironmentFile(const std::filesystem::path& file, std::ostream& out) {
  std::string text = "# Where BS2 Quendra keeps its files (written by BS2_Quendra --install).\n";
  for (const auto& [name, fallback] : kInstallationVariables) {
    const char* value = std::getenv(name);
    const std::string chosen = value != nullptr && *value != '\0' ? value : fallback;
    text += std::string(name) + "=" + chosen + "\n";
  }
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << text;
  stream.close();
  if (!stream) throw std::runtime_error("Cannot write \"" + file.string() + "\": " + std::strerror(errno));
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  out << "Wrote " << file.string() << "\n";
}

std::string unitFile(const std::string& service_name) {
  return service_name + ".service";
}

int noSystemd(const std::string& command, std::ostream& err) {
  err << "BS2_Quendra: " << command
      << ": systemd is not running on this machine, so there is no unit to manage; run BS2_Quendra without "
         "arguments to run the service in the foreground\n";
  return admincli::kExitFailure;
}

// A failure that stops the service at start: its cause (which names the file) as a critical line of the
// journal, or on `err` when the service does not run under systemd.
void startFailure(const std::string& cause, std::ostream& err) {
  const std::string line = "BS2_Quendra: the service stopped: " + cause;
  if (servicelog::journalStream())
    servicelog::toJournal(servicelog::kJournalCritical, line);
  else
    err << line << "\n";
}

int systemctl(const UnitTarget& target, const std::vector<std::string>& args, std::ostream& err) {
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const int status = target.run(argv);
  if (status != 0) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    err << "BS2_Quendra: \"" << line << "\" failed (exit status " << status << ")\n";
  }
  return status;
}

// The service and --run-once use the hive that is there and make none: a mistyped $BS2_QUENDRA_REGISTRY
// is reported, not answered with a new empty hive (and its folders). For as long as the object lives (a
// command run in process, by a test, leaves the process as it found it); open() throws HiveError.
class ExistingHiveOnly {
 public:
  ExistingHiveOnly() { ConfigHive::setCreateMissing(false); }
  ~ExistingHiveOnly() { ConfigHive::setCreateMissing(true); }
  ExistingHiveOnly(const ExistingHiveOnly&) = delete;
  ExistingHiveOnly& operator=(const ExistingHiveOnly&) = delete;
  void open() const { ConfigHive::shared(); }
};

}  // namespace

namespace {

// Asked again and again while a transfer runs: a long job on the service thread keeps the watchdog fed as
// long as its transfers move on.
bool stopRequestedFeedingWatchdog() {
  svcnotify::feedWatchdog();
  return svchost::stopRequested();
}

}  // namespace

int runService(std::ostream& err) {
  const ExistingHiveOnly existing_hive;
  try {
    existing_hive.open();
  } catch (const HiveError& e) {
    startFailure(e.what(), err);
    return e.missing() ? kExitNoHive : admincli::kExitFailure;
  }
  try {
    svchost::installStopSignals();
    // A stop request also ends the transfer in progress at once, whatever the remote service does.
    http::setStopCheck(&stopRequestedFeedingWatchdog);
    auto modules = CreateServiceModules();
    modules->BS2_TemplateService_Service->ServiceExecute();
    return admincli::kExitOk;
  } catch (const runlock::Taken& e) {
    err << "BS2_Quendra: the service does not start: " << e.what() << "\n";
    return admincli::kExitFailure;
  } catch (const RegistryOpenError& e) {
    startFailure(std::string(e.what()) + " (" + e.cause() + ")", err);
    return admincli::kExitFailure;
  } catch (const std::exception& e) {
    startFailure(e.what(), err);
    return admincli::kExitFailure;
  }
}

namespace {

// Where today's log file ends before a run, so that the run's own lines can be read afterwards.
struct LogMark {
  std::filesystem::path file;
  std::uintmax_t size = 0;
};

LogMark markTodaysLog() {
  LogMark mark;
  mark.file = TAppService::GetPathServeiLog() + "log_" + servicelog::dayStamp(qclock::now()) + ".log";
  std::error_code ec;
  const auto size = std::filesystem::file_size(mark.file, ec);
  mark.size = ec ? 0 : size;
  return mark;
}

// The error lines the run wrote: after the mark, and the whole of a new day's file when midnight passed.
std::vector<std::string> errorLinesSince(const LogMark& mark) {
  std::vector<std::string> lines = servicelog::errorLinesAfter(mark.file, mark.size);
  const LogMark now = markTodaysLog();
  if (now.file != mark.file) {
    for (std::string& line : servicelog::errorLinesAfter(now.file, 0)) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

int runOnce(const admincli::Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    return admincli::usageError("--run-once needs one job name: " + settings::job_refresh_punch + " or " +
                                    settings::job_refresh_users,
                                err);
  }
  const std::string& job = args[0];
  if (job != settings::job_refresh_punch && job != settings::job_refresh_users) {
    return admincli::usageError("unknown job \"" + job + "\" (expected " + settings::job_refresh_punch +
                                    " or " + settings::job_refresh_users + ")",
                                err);
  }
  const ExistingHiveOnly existing_hive;
  try {
    existing_hive.open();
    svchost::installStopSignals();
    // A stop request also ends the transfer in progress at once, whatever the remote service does.
    http::setStopCheck(&svchost::stopRequested);
    auto modules = CreateServiceModules();
    const LogMark mark = markTodaysLog();
    modules->BS2_TemplateService_Service->RunOnce(job);
    const std::vector<std::string> errors = errorLinesSince(mark);
    if (!errors.empty()) {
      err << "BS2_Quendra: --run-once " << job << ": the run wrote " << errors.size() << " error line"
          << (errors.size() == 1 ? "" : "s") << " to " << mark.file.string()
          << "; the last: " << errors.back() << "\n";
      return admincli::kExitFailure;
    }
    out << "Ran one tick of " << job << "; its lines are in " << TAppService::GetPathServeiLog() << "\n";
    return admincli::kExitOk;
  } catch (const runlock::Taken& e) {
    err << "BS2_Quendra: --run-once " << job << ": nothing done: " << e.what() << "\n";
    return admincli::kExitFailure;
  } catch (const std::exception& e) {
    err << "BS2_Quendra: --run-once " << job << ": " << e.what() << "\n";
    return admincli::kExitFailure;
  }
}

UnitTarget UnitTarget::system() {
  const auto exe = svchost::executablePath();
  return UnitTarget{svchost::systemUnitFolder(), svchost::systemdRunning(),
                    [](const std::vector<std::string>& argv) { return svchost::runProgram(argv); },
                    installenv::environmentFile(),
                    exe.parent_path().parent_path() / "lib" / "bs2-quendra" / "bs2-quendra-setup"};
}

int install(const admincli::Args& args, std::ostream& out, std::ostream& err, const UnitTarget& target) {
  if (!args.empty()) return admincli::usageError("--install takes no arguments", err);
  if (!target.systemd) return noSystemd("--install", err);
  try {
    if (::access(target.setup_program.c_str(), X_OK) != 0) {
      err << "BS2_Quendra: --install: cannot find " << target.setup_program.string()
          << ", which prepares the user bs2_quendra and the folders; install the programs first (the "
             "package, or cmake --install) and run --install from there\n";
      return admincli::kExitFailure;
    }
    if (const int status = target.run({target.setup_program.string()}); status != 0) {
      err << "BS2_Quendra: --install: " << target.setup_program.string() << " failed (exit status " << status
          << ")\n";
      return admincli::kExitFailure;
    }
    writeEnvironmentFile(target.environment_file, out);
    auto modules = CreateServiceModules();
    TBS2_TemplateService_Service& service = *modules->BS2_TemplateService_Service;
    const svchost::UnitSpec spec{service.Name(), svchost::executablePath()};
    const auto path = svchost::writeUnitFile(target.unit_folder, spec);
    if (systemctl(target, {"daemon-reload"}, err) != 0) return admincli::kExitFailure;
    if (systemctl(target, {"enable", unitFile(service.Name())}, err) != 0) return admincli::kExitFailure;
    service.ServiceAfterInstall();
    TAPIRegistry::SetString(service.Name(), settings::service_ImagePath,
                            "\"" + spec.executable.string() + "\"");
    out << "Service \"" << service.Name() << "\" installed as " << path.string()
        << "; start it with: systemctl start " << unitFile(service.Name()) << "\n";
    return admincli::kExitOk;
  } catch (const std::exception& e) {
    err << "BS2_Quendra: --install: " << e.what() << "\n";
    return admincli::kExitFailure;
  }
}

int uninstall(const admincli::Args& args, std::ostream& out, std::ostream& err, const UnitTarget& target) {
  if (!args.empty()) return admincli::usageError("--uninstall takes no arguments", err);
  if (!target.systemd) return noSystemd("--uninstall", err);
  try {
    auto modules = CreateServiceModules();
    const std::string name = modules->BS2_TemplateService_Service->Name();
    if (!std::filesystem::exists(target.unit_folder / unitFile(name))) {
      err << "BS2_Quendra: --uninstall: the service \"" << name << "\" is not installed ("
          << (target.unit_folder / unitFile(name)).string() << " does not exist)\n";
      return admincli::kExitFailure;
    }
    const bool disabled = systemctl(target, {"disable", "--now", unitFile(name)}, err) == 0;
    svchost::removeUnitFile(target.unit_folder, name);
    const bool reloaded = systemctl(target, {"daemon-reload"}, err) == 0;
    out << "Service \"" << name << "\" uninstalled\n";
    return disabled && reloaded ? admincli::kExitOk : admincli::kExitFailure;
  } catch (const std::exception& e) {
    err << "BS2_Quendra: --uninstall: " << e.what() << "\n";
    return admincli::kExitFailure;
  }
}

}  // namespace servicecli
