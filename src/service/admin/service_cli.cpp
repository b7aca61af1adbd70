#include "service/admin/service_cli.h"

#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include "platform/service_host.h"
#include "service/admin/service_program.h"
#include "service/core/app_service.h"
#include "service/core/run_lock.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace servicecli {
namespace {

// The variables that point the service at its hive, folder and security string.
const char* const kCarriedVariables[] = {"BS2_QUENDRA_HOME", "BS2_QUENDRA_REGISTRY",
                                         "BS2_QUENDRA_SECURITY_FILE"};

std::string unitFile(const std::string& service_name) {
  return service_name + ".service";
}

int noSystemd(const std::string& command, std::ostream& err) {
  err << "BS2_Quendra: " << command
      << ": systemd is not running on this machine, so there is no unit to manage; run BS2_Quendra without "
         "arguments to run the service in the foreground\n";
  return admincli::kExitFailure;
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

}  // namespace

int runService(std::ostream& err) {
  try {
    svchost::installStopSignals();
    auto modules = CreateServiceModules();
    modules->BS2_TemplateService_Service->ServiceExecute();
    return admincli::kExitOk;
  } catch (const runlock::Taken& e) {
    err << "BS2_Quendra: the service does not start: " << e.what() << "\n";
    return admincli::kExitFailure;
  } catch (const std::exception& e) {
    err << "BS2_Quendra: the service stopped: " << e.what() << "\n";
    return admincli::kExitFailure;
  }
}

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
  try {
    svchost::installStopSignals();
    auto modules = CreateServiceModules();
    modules->BS2_TemplateService_Service->RunOnce(job);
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
  return UnitTarget{svchost::systemUnitFolder(), svchost::systemdRunning(),
                    [](const std::vector<std::string>& argv) { return svchost::runProgram(argv); }};
}

int install(const admincli::Args& args, std::ostream& out, std::ostream& err, const UnitTarget& target) {
  if (!args.empty()) return admincli::usageError("--install takes no arguments", err);
  if (!target.systemd) return noSystemd("--install", err);
  try {
    auto modules = CreateServiceModules();
    TBS2_TemplateService_Service& service = *modules->BS2_TemplateService_Service;
    svchost::UnitSpec spec{service.Name(), service.DisplayName(), svchost::executablePath(), {}};
    for (const char* name : kCarriedVariables) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') spec.environment.emplace_back(name, value);
    }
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
