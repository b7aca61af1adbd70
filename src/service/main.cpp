// BS2_Quendra: the service program and its admin command line.
#include <clocale>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "service/admin/admin_cli.h"
#include "service/admin/queue_cmd.h"
#include "service/admin/service_cli.h"
#include "service/admin/status_cmd.h"

int main(int argc, char** argv) {
  std::setlocale(LC_TIME, "");  // log lines carry the date and time in the formats of the locale
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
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
    if (command == "--help" || command == "-h" || command == "help") {
      admincli::usage(std::cout);
      return admincli::kExitOk;
    }
    return admincli::usageError("unknown command \"" + command + "\"", std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "BS2_Quendra: " << e.what() << "\n";
    return admincli::kExitFailure;
  }
}
