// BS2_Quendra: the service program and its admin command line.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "service/admin_cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty()) return admincli::notAvailableYet("Running the service", std::cerr);
    const std::string& command = args[0];
    const admincli::Args rest(args.begin() + 1, args.end());

    if (command == "config") return admincli::config(rest, std::cout, std::cerr);
    if (command == "--install") return admincli::notAvailableYet("--install", std::cerr);
    if (command == "--uninstall") return admincli::notAvailableYet("--uninstall", std::cerr);
    if (command == "--run-once") return admincli::notAvailableYet("--run-once", std::cerr);
    if (command == "status") return admincli::notAvailableYet("status", std::cerr);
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
