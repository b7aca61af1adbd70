/*
 * Carries out query, start, stop and create for a service in two ways. SystemdBackend runs
 * systemctl and reads its key=value answer; ProcessBackend starts the program itself and
 * recognises it later by a pid file checked against /proc. For the latter, a non-empty executable
 * path in the key is what makes a service installed, and query, start and stop go through
 * runningPid, so a leftover pid is not taken for the service. Failures are thrown as
 * std::runtime_error, while query answers an empty optional for a service that is not installed.
 */
#include "platform/service_backends.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace servicecontrol {

// systemd's ActiveState (and SubState) as a service state:
//   active → ssRunning (whatever the SubState: running, exited, …); reloading → ssRunning;
//   activating → ssStartPending; deactivating → ssStopPending; inactive, failed → ssStopped;
//   maintenance (clean-up after a stop) → ssStopPending. Paused states do not exist under systemd.
std::optional<TServiceState> systemdState(const std::string& active_state, const std::string& /*sub_state*/) {
  static const std::map<std::string, TServiceState> kStates = {
      {"active", TServiceState::ssRunning},          {"reloading", TServiceState::ssRunning},
      {"activating", TServiceState::ssStartPending}, {"deactivating", TServiceState::ssStopPending},
      {"inactive", TServiceState::ssStopped},        {"failed", TServiceState::ssStopped},
      {"maintenance", TServiceState::ssStopPending},
  };
  const auto found = kStates.find(active_state);
  // An unknown name is not guessed at: the caller gets nothing, and SystemdBackend::query turns
  // that into an error.
  if (found == kStates.end()) return std::nullopt;
  return found->second;
}

namespace {

std::string joined(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
  return line;
}

std::string firstLine(const std::string& text) {
  const size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// Runs a command and fails with its first error line when it does not end with status 0.
void runOrThrow(const std::vector<std::string>& argv) {
  std::string out;
  std::string err;
  const int status = runCaptured(argv, out, err);
  if (status != 0) {
    std::string reason = "\"" + joined(argv) + "\" failed";
    // A status of -1 is no exit status (the program did not start, or a signal ended it), so it is
    // not printed; for a failed start runCaptured has put the reason into err.
    if (status > 0) reason += " (exit status " + std::to_string(status) + ")";
    if (!err.empty()) reason += ": " + firstLine(err);
    throw std::runtime_error(reason);
  }
}

// ---- systemd

class SystemdBackend : public BackendImpl {
 public:
  std::optional<ServiceStatus> query(const std::string& name) override {
    std::string out;
    std::string err;
    const std::vector<std::string> argv{"systemctl",
                                        "show",
                                        unit(name),
                                        "--property=LoadState",
                                        "--property=ActiveState",
                                        "--property=SubState",
                                        "--property=CanStop"};
    // systemctl show ends with 0 for an unknown unit as well, so absence has to be read from
    // LoadState further down.
    if (runCaptured(argv, out, err) != 0) {
      throw std::runtime_error("\"" + joined(argv) + "\" failed" +
                               (err.empty() ? "" : ": " + firstLine(err)));
    }
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // Cut at the first '=', so a value may hold more of them: "CanStop=yes" is stored as CanStop
      // with the value yes.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (values["LoadState"] == "not-found" || values["LoadState"].empty()) return std::nullopt;
    const auto state = systemdState(values["ActiveState"], values["SubState"]);
    if (!state) throw std::runtime_error("Service State unknown");
    ServiceStatus status;
    status.state = *state;
    // Only an explicit "no" forbids stopping; a property missing from the answer reads as empty
    // and permits it.
    status.accepts_stop = values["CanStop"] != "no";
    return status;
  }
  void start(const std::string& name) override { runOrThrow({"systemctl", "start", unit(name)}); }
  void stop(const std::string& name) override { runOrThrow({"systemctl", "stop", unit(name)}); }
  void create(const std::string&, const std::string&, const std::string& path) override {
    // The program installs its own unit, so neither name is passed on.
    runOrThrow({path, "--install"});
  }

 private:
  static std::string unit(const std::string& name) { return name + ".service"; }
};

// ---- Process

std::string withoutQuotes(std::string text) {
  // Undoes the quoting done by create. The size check leaves a lone quote character as it is,
  // since it would be both front and back.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

// The file a process runs, without the " (deleted)" mark of a replaced file; "" when it cannot be read.
std::string processExecutable(pid_t pid) {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec) return "";
  const std::string deleted = " (deleted)";
  // A running program whose file was replaced by an update still has to match its path. For
  // "/opt/x (deleted)" the last ten characters are dropped, which leaves "/opt/x".
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
    exe.resize(exe.size() - deleted.size());
  }
  return exe;
}

bool isZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself hold spaces or a ')', so the last ')'
  // is the one to look for. In "812 (a) b) Z 1" the state is two characters after it.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// The exe link in /proc is already resolved, so a configured path with symbolic links must be
// resolved too before the two are compared. A path that cannot be resolved is compared as written.
std::string canonicalOr(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical.string();
}

// The folder of the service's files: $BS2_QUENDRA_HOME, else the executable's folder.
std::filesystem::path serviceFolder(const std::filesystem::path& executable) {
  const char* home = std::getenv("BS2_QUENDRA_HOME");
  if (home != nullptr && *home != '\0') return home;
  return executable.parent_path();
}

class ProcessBackend : public BackendImpl {
 public:
  ProcessBackend(ServiceKey key, std::filesystem::path pid_folder)
      : key_(std::move(key)), pid_folder_(std::move(pid_folder)) {}

  std::optional<ServiceStatus> query(const std::string& name) override {
    const std::string executable = imagePath();
    if (executable.empty()) return std::nullopt;
    ServiceStatus status;
    status.state = runningPid(name, executable) > 0 ? TServiceState::ssRunning : TServiceState::ssStopped;
    return status;
  }

  void start(const std::string& name) override {
    const std::string executable = imagePath();
    if (executable.empty()) throw std::runtime_error("Service not found");
    // Starting a service that already runs does nothing, which keeps a second copy from taking
    // over the pid file.
    if (runningPid(name, executable) > 0) return;
    const pid_t pid = spawnDetached(executable, serviceFolder(executable) / (name + ".out"));
    writePidFile(name, pid);
  }

  void stop(const std::string& name) override {
    const pid_t pid = runningPid(name, imagePath());
    // A service that is not running counts as stopped. Otherwise this only sends the signal and
    // returns at once; waiting for the end is up to the caller, and the pid file stays behind for
    // runningPid to reject.
    if (pid <= 0) return;
    if (::kill(pid, SIGTERM) != 0) {
      throw std::runtime_error("Cannot stop process " + std::to_string(pid) + ": " + std::strerror(errno));
    }
  }

  void create(const std::string&, const std::string&, const std::string& path) override {
    if (::access(path.c_str(), X_OK) != 0) {
      throw std::runtime_error("\"" + path + "\" is not an executable program: " + std::strerror(errno));
    }
    // The path is stored in quotes, which imagePath takes off again.
    key_.write("\"" + path + "\"");
  }

 private:
  std::string imagePath() const { return withoutQuotes(key_.read_image_path()); }
  std::filesystem::path pidFile(const std::string& name) const { return pid_folder_ / (name + ".pid"); }

  // The recorded pid while that process is alive and runs the service's executable; 0 otherwise (a stale
  // pid file reads as stopped).
  pid_t runningPid(const std::string& name, const std::string& executable) const {
    std::ifstream in(pidFile(name));
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return 0;
    const pid_t p = static_cast<pid_t>(pid);
    // Signal 0 only tests whether the process exists; EPERM means that it does but belongs to
    // another user.
    if (::kill(p, 0) != 0 && errno != EPERM) return 0;
    // A zombie still answers signal 0 although its program has ended.
    if (isZombie(p)) return 0;
    const std::string running = processExecutable(p);
    // Pids are reused, so a live process counts only when it runs the service's own file.
    if (running.empty() || running != canonicalOr(executable)) return 0;
    return p;
  }

  void writePidFile(const std::string& name, pid_t pid) const {
    const auto path = pidFile(name);
    // The temporary file is in the same folder as the final one, so the rename replaces it in one
    // step and a reader never meets a half-written pid.
    const auto temp = pid_folder_ / ("." + name + ".pid.tmp");
    {
      std::ofstream out(temp, std::ios::trunc);
      out << pid << "\n";
      if (!out) throw std::runtime_error("Cannot write \"" + temp.string() + "\": " + std::strerror(errno));
    }
    std::filesystem::rename(temp, path);
  }

  // Starts the program in a session of its own, re-parented to init (fork, setsid, fork, exec), with its
  // output appended to `output`; returns its pid once the exec has happened.
  static pid_t spawnDetached(const std::string& executable, const std::filesystem::path& output) {
    const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (out_fd < 0) {
      throw std::runtime_error("Cannot open \"" + output.string() +
                               "\" for the service's output: " + std::strerror(errno));
    }
    int report[2];  // the grandchild's pid, then (on a failed exec) its errno
    // O_CLOEXEC is what signals success: a successful exec closes the write end, and the parent
    // then reads end of file where an errno would have been.
    if (::pipe2(report, O_CLOEXEC) != 0) {
      ::close(out_fd);
      throw std::runtime_error(std::string("Cannot start the service: ") + std::strerror(errno));
    }
    // Built before the fork, because allocating memory in the child could hang if another thread
    // held the allocator's lock at that moment.
    std::vector<char*> argv{const_cast<char*>(executable.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      ::setsid();
      // The second fork leaves a process that is not a session leader and so cannot acquire a
      // controlling terminal by opening one; the exit of the middle process hands it over to init.
      const pid_t grandchild = ::fork();
      if (grandchild != 0) {
        if (grandchild > 0) (void)!::write(report[1], &grandchild, sizeof grandchild);
        ::_exit(grandchild > 0 ? 0 : 1);
      }
      // A blocked signal mask and ignored signals survive an exec. Without this reset the service
      // could inherit a blocked or ignored SIGTERM, and stop would have no effect.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGTERM, SIG_DFL);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGPIPE, SIG_DFL);
      const int null_fd = ::open("/dev/null", O_RDONLY);
      if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
      ::dup2(out_fd, STDOUT_FILENO);
      ::dup2(out_fd, STDERR_FILENO);
      ::execve(argv[0], argv.data(), environ);
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(out_fd);
    ::close(report[1]);
    if (child < 0) {
      ::close(report[0]);
      throw std::runtime_error(std::string("Cannot start the service: ") + std::strerror(errno));
    }
    int status = 0;
    // Reaps the middle process, which exits right after its fork, so that it does not remain as a
    // zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t pid = 0;
    int exec_error = 0;
    const bool got_pid = ::read(report[0], &pid, sizeof pid) == sizeof pid;
    // Blocks until the exec has happened or failed: end of file gives 0 bytes and so failed is
    // false, a full int is the errno of the exec.
    const bool failed = ::read(report[0], &exec_error, sizeof exec_error) == sizeof exec_error;
    ::close(report[0]);
    if (!got_pid) throw std::runtime_error("Cannot start the service: the start-up process failed");
    if (failed) {
      throw std::runtime_error("Cannot run \"" + executable + "\": " + std::strerror(exec_error));
    }
    return pid;
  }

  ServiceKey key_;
  std::filesystem::path pid_folder_;
};

}  // namespace

std::shared_ptr<BackendImpl> makeSystemdBackend() {
  return std::make_shared<SystemdBackend>();
}

std::shared_ptr<BackendImpl> makeProcessBackend(ServiceKey key, std::filesystem::path pid_folder) {
  return std::make_shared<ProcessBackend>(std::move(key), std::move(pid_folder));
}

}  // namespace servicecontrol
