// The admin command line of BS2_Quendra: each subcommand a function of its arguments and two streams.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace admincli {

using Args = std::vector<std::string>;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The config subcommands; `args` are the words after "config list", "config get", and so on.
int configList(const Args& args, std::ostream& out, std::ostream& err);
int configGet(const Args& args, std::ostream& out, std::ostream& err);     // NAME
int configSet(const Args& args, std::ostream& out, std::ostream& err);     // NAME VALUE [--type T]
int configDelete(const Args& args, std::ostream& out, std::ostream& err);  // NAME
int configImport(const Args& args, std::ostream& out, std::ostream& err);  // FILE
// "config" SUBCOMMAND ARGS...
int config(const Args& args, std::ostream& out, std::ostream& err);

// The usage text of the whole command line.
void usage(std::ostream& out);
// Prints the problem (one line, pointing at --help) to err; returns kExitUsage.
int usageError(const std::string& problem, std::ostream& err);
// A command that this build does not carry out yet: a clear error, kExitFailure.
int notAvailableYet(const std::string& what, std::ostream& err);

}  // namespace admincli
