/*
 * Starts programs as child processes for the tests and watches them from outside. A ServiceSite
 * supplies the temporary folders and the environment; Program spawns a binary with them, sends its
 * output to a file and keeps the exit status once the child is reaped. Waiting is done by polling
 * through waitUntil, which waitExit uses too, so a hanging child costs a test its time limit and
 * no more. Output and logs are read back from disk, also while the child is still running.
 */
#include "e2e/e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/config_hive.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"

extern char** environ;

namespace e2e {

ServiceSite::ServiceSite() : home_(hive_.folder() / "home") {
  InitServiceAppIdentity();
  std::filesystem::create_directories(home_);
  ConfigHive::shared();  // an empty hive: the service and --run-once make none
}

std::vector<std::string> ServiceSite::environment() const {
  // Keyed by name so that the site's values below replace inherited ones and no name is passed
  // twice.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // Split at the first '=', so a value may contain more of them: "A=b=c" gives A and "b=c".
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  vars["BS2_QUENDRA_REGISTRY"] = hive_.hivePath();
  vars["BS2_QUENDRA_SECURITY_FILE"] = hive_.securityFilePath();
  vars["BS2_QUENDRA_HOME"] = home_.string();
  vars["BS2_QUENDRA_PAUSE_FACTOR"] = "0";
  vars["BS2_QUENDRA_ENVIRONMENT"] =
      (hive_.folder() / "environment").string();  // none: the machine's is not read
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

void ServiceSite::setString(const std::string& name, const std::string& value) {
  TAPIRegistry::SetString(appIdentity().config_folder, name, value);
}

void ServiceSite::setInteger(const std::string& name, int value) {
  TAPIRegistry::SetInteger(appIdentity().config_folder, name, value);
}

// A file that cannot be opened reads as empty text, so callers can poll for one that does not
// exist yet.
std::string ServiceSite::fileText(const std::filesystem::path& path) const {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

std::string ServiceSite::logText() const {
  std::set<std::filesystem::path> files;
  std::error_code ec;
  // With the error code, a missing logs folder gives an empty loop and no exception; tests ask for
  // the log before the service has made it.
  for (const auto& entry : std::filesystem::directory_iterator(home_ / "logs", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("log_") && name.ends_with(".log")) files.insert(entry.path());
  }
  std::string text;
  for (const auto& file : files) text += fileText(file);
  return text;
}

Program::Program(const std::string& binary, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::filesystem::path& output_folder) {
  // Shared by all programs of this test process, so two started in one folder write to different
  // files, program-1.out and program-2.out.
  static int counter = 0;
  out_file_ = output_folder / ("program-" + std::to_string(++counter) + ".out");
  // The arrays only borrow the strings' memory, which outlives the spawn call; a null pointer must
  // end each array.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Has to follow the opening of descriptor 1: both streams then share one file and one write
  // position, so neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The path is used as given, without a search of PATH. The error comes back as the return value.
  const int failed = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + binary);
}

Program::~Program() {
  // A stored status means the child was already reaped and its pid may belong to another process,
  // so it must not be signalled.
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void Program::signal(int signal_number) {
  if (!status_) kill(pid_, signal_number);
}

std::optional<int> Program::waitExit(std::chrono::seconds limit) {
  waitUntil(
      [this] {
        // A child can be reaped only once, so later calls answer from the stored status.
        if (status_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          // A normal exit keeps its code; an end by SIGKILL (9) becomes 137.
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_.has_value();
      },
      limit);
  return status_;
}

std::string Program::output() const {
  std::ifstream in(out_file_, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

RunResult run(const std::string& binary, const std::vector<std::string>& args, const ServiceSite& site,
              std::chrono::seconds limit) {
  Program program(binary, args, site.environment(), site.folder());
  const auto status = program.waitExit(limit);
  // After a timeout this holds the output so far; the program is killed when it goes out of scope.
  return RunResult{status.value_or(-1), program.output()};
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Tested before the deadline, so the condition is checked at least once even with a limit of
    // zero, and once more after the last sleep.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace e2e
