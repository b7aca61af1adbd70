// BS2_Quendra: the service program and its admin command line.
#include <malloc.h>

#include <clocale>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/installation_env.h"
#include "service/admin/admin_cli.h"
#include "service/admin/preview_cmd.h"
#include "service/admin/queue_cmd.h"
#include "service/admin/service_cli.h"
#include "service/admin/status_check.h"
#include "service/admin/status_cmd.h"
#include "shared/foundation/app_identity.h"

namespace {

int dispatch(const std::vector<std::string>& args) {
  if (args.empty()) return servicecli::runService(std::cerr);
  const std::string& command = args[0];
  const admincli::Args rest(args.begin() + 1, args.end());
  if (command == "config") return admincli::config(rest, std::cout, std::cerr);
  if (command == "--install")
    return servicecli::install(rest, std::cout, std::cerr, servicecli::UnitTarget::system());
  if (command == "--uninstall")
    return servicecli::uninstall(rest, std::cout, std::cerr, servicecli::UnitTarget::system());
  if (command == "--run-once") return servicecli::runOnce(rest, std::cout, std::cerr);
  if (command == "status") return admincli::status(rest, std::cout, std::cerr);
  if (command == "queue") return admincli::queue(rest, std::cout, std::cerr);
  if (command == "preview") return admincli::preview(rest, std::cout, std::cerr);
  return admincli::usageError("unknown command \"" + command + "\"", std::cerr);
}

// --help (or -h) among the words before a "--", whatever the command: "status --help", "config set --help".
bool asksForHelp(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "help") return true;
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

bool monitoringCheck(const std::vector<std::string>& args) {
  return !args.empty() && args[0] == "status" &&
         admincli::isCheck(admincli::Args(args.begin() + 1, args.end()));
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_TIME, "");  // log lines carry the date and time in the formats of the locale
  // A reader that stops early ("queue list | head -1") ends the output, not the program with a signal:
  // the writes fail quietly and the command ends as it would have.
  std::signal(SIGPIPE, SIG_IGN);
  // Every block of 1 MiB or more (the buffer of a large answer) is mapped for itself and given back when
  // freed. Left to itself, the C library raises that bound to the largest block freed so far, and the
  // freed buffers of large answers then stay with the process, in the heap of each thread that read one.
  // (A lower bound would map and unmap the smaller blocks a run makes by the thousand.)
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool check = monitoringCheck(args);
  try {
    if (asksForHelp(args)) {
      admincli::usage(std::cout);
      return admincli::kExitOk;
    }
    if (!args.empty() && args[0] == "--version") {
      std::cout << "BS2_Quendra " << AppVersionText() << "\n";
      return admincli::kExitOk;
    }
    installenv::loadEnvironmentDefaults();
    if (const std::string refused = installenv::accessRefusal(); !refused.empty()) {
      if (check) {
        std::cout << statuscheck::unknownLine(refused) << std::endl;
        return statuscheck::kUnknown;
      }
      std::cerr << "BS2_Quendra: " << refused << "\n";
      return admincli::kExitFailure;
    }
    return dispatch(args);
  } catch (const std::exception& e) {
    if (check) {
      std::cout << statuscheck::unknownLine(e.what()) << std::endl;
      return statuscheck::kUnknown;
    }
    std::cerr << "BS2_Quendra: " << e.what() << "\n";
    return admincli::kExitFailure;
  }
}
