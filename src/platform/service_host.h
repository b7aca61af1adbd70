// The service host on Linux: stop requests from signals, the service thread's wait, the executable's path,
// and the systemd unit that installs the service.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace svchost {

// ---- Stop requests
// SIGTERM and SIGINT become a stop request (the handler only sets a flag and wakes waitForStop).
void installStopSignals();
// A stop request from inside the program.
void requestStop();
bool stopRequested();
// Waits at most `timeout` for a stop request; true when one is pending.
bool waitForStop(std::chrono::milliseconds timeout);
// Forgets a pending stop request (a program that runs the service loop twice, tests).
void resetStop();

// Until a stop is requested: wait at most `wait` for it, then call `run_due` (the due ticks). A failure
// escaping `run_due` is written to stderr and the loop goes on.
void runLoop(const std::function<void()>& run_due,
             std::chrono::milliseconds wait = std::chrono::milliseconds(500));

// The running program's file (/proc/self/exe).
std::filesystem::path executablePath();

// Runs a program with an argument vector (no shell) and waits for it; its exit status, or -1 when it could
// not be started or did not exit normally.
int runProgram(const std::vector<std::string>& argv);

// ---- systemd
struct UnitSpec {
  std::string name;                  // unit name without ".service"
  std::filesystem::path executable;  // ExecStart=
};

// True when systemd runs this machine (/run/systemd/system exists).
bool systemdRunning();
// Where installed units go.
std::filesystem::path systemUnitFolder();  // /etc/systemd/system
// The unit file: the package's unit (packaging/BS2_Quendra_Service.service.in: the user bs2_quendra, the
// state folder, the hardening) with ExecStart naming `spec.executable`, quoted and escaped for systemd
// (quotes, backslashes, "%" specifiers, "$").
std::string unitFileText(const UnitSpec& spec);
// Writes folder/name.service (mode 0644), replacing an earlier one; returns its path. Failures throw.
std::filesystem::path writeUnitFile(const std::filesystem::path& folder, const UnitSpec& spec);
// Removes folder/name.service; false when there was none. Failures throw.
bool removeUnitFile(const std::filesystem::path& folder, const std::string& name);

}  // namespace svchost
