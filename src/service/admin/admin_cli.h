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
int configGet(const Args& args, std::ostream& out, std::ostream& err);  // NAME
int configSet(const Args& args, std::ostream& out, std::ostream& err);  // NAME [VALUE] [--type T]
// The same with the input that a missing VALUE is read from (std::cin above; without echo on a terminal).
int configSet(const Args& args, std::istream& in, bool terminal, std::ostream& out, std::ostream& err);
int configDelete(const Args& args, std::ostream& out, std::ostream& err);  // NAME
int configImport(const Args& args, std::ostream& out, std::ostream& err);  // FILE
// [FILE]: every value as "NAME=type:value" lines that configImport reads back into the same folder
// (secrets as "scrambled:" + their stored form), to out or FILE (mode 0600). The scheduler's binary values
// are left out (a comment line names each). Texts an import line cannot carry (line breaks, blanks at
// their ends) are left out too, each named on err, and the status is then 1. Defined in
// config_transfer.cpp.
int configExport(const Args& args, std::ostream& out, std::ostream& err);
// "config" SUBCOMMAND ARGS...
int config(const Args& args, std::ostream& out, std::ostream& err);

// The usage text of the whole command line.
void usage(std::ostream& out);
// Prints the problem (one line, pointing at --help) to err; returns kExitUsage.
int usageError(const std::string& problem, std::ostream& err);
// A command that this build does not carry out yet: a clear error, kExitFailure.
int notAvailableYet(const std::string& what, std::ostream& err);

}  // namespace admincli
