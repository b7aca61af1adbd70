// The service commands of BS2_Quendra: run the service, one job tick (--run-once), --install, --uninstall.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "service/admin/admin_cli.h"

namespace servicecli {

// The service's exit status when there is no hive at $BS2_QUENDRA_REGISTRY (EX_CONFIG): the unit does not
// restart it then (RestartPreventExitStatus=), since nothing changes until a hive is made.
constexpr int kExitNoHive = 78;

// Runs the service in the foreground until SIGTERM or SIGINT. 0 after a normal stop, 1 when the service
// could not start (the reason goes to err, or to the journal), kExitNoHive when the hive does not exist
// (none is made).
int runService(std::ostream& err);

// --run-once JOB: one tick of "refresh-punch" or "refresh-users" now. 0 when the tick ran and wrote no
// error line to the log; 1 when it could not run (the job is not ready, the modules could not be created,
// the hive does not exist: none is made) or wrote an error line (the last one is shown); 2 for a missing or
// unknown job name.
int runOnce(const admincli::Args& args, std::ostream& out, std::ostream& err);

// Where --install and --uninstall put the unit and how they talk to systemd.
struct UnitTarget {
  std::filesystem::path unit_folder;
  bool systemd = false;
  std::function<int(const std::vector<std::string>&)> run;  // runs a program (systemctl, the setup script)
  std::filesystem::path environment_file;                   // the installation's environment file
  std::filesystem::path setup_program;                      // bs2-quendra-setup of the installed programs
  // /etc/systemd/system, systemd as found on this machine, svchost::runProgram, /etc/bs2_quendra/environment
  // and the setup script installed beside the program (<prefix>/lib/bs2-quendra/bs2-quendra-setup).
  static UnitTarget system();
};

// --install: runs the setup script (the user and group bs2_quendra, the folders and their modes, the
// security string), writes the environment file when there is none (the BS2_QUENDRA_* values in effect,
// else the defaults), writes BS2_Quendra_Service.service (the package's unit, ExecStart = this program),
// reloads and enables it, then runs the after-install step and records the program as the service's
// "ImagePath". Without systemd: a clear error and 1.
int install(const admincli::Args& args, std::ostream& out, std::ostream& err, const UnitTarget& target);
// --uninstall: disables and stops the unit, removes its file and reloads systemd.
int uninstall(const admincli::Args& args, std::ostream& out, std::ostream& err, const UnitTarget& target);

}  // namespace servicecli
