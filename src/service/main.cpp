// BS2_Quendra: the service program and its admin command line.
#include <clocale>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/installation_env.h"
#include "service/admin/admin_cli.h"
#include "service/admin/preview_cmd.h"
#include "service/admin/queue_cmd.h"
#include "service/admin/service_cli.h"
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

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_TIME, "");  // log lines carry the date and time in the formats of the locale
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
      admincli::usage(std::cout);
      return admincli::kExitOk;
    }
    if (!args.empty() && args[0] == "--version") {
      std::cout << "BS2_Quendra " << AppVersionText() << "\n";
      return admincli::kExitOk;
    }
    installenv::loadEnvironmentDefaults();
    if (const std::string refused = installenv::accessRefusal(); !refused.empty()) {
      std::cerr << "BS2_Quendra: " << refused << "\n";
      return admincli::kExitFailure;
    }
    return dispatch(args);
  } catch (const std::exception& e) {
    std::cerr << "BS2_Quendra: " << e.what() << "\n";
    return admincli::kExitFailure;
  }
}
