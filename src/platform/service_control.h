// Service control for the settings program: TServiceManager / TServiceInfo over systemd or, where systemd
// does not run, over a detached process with a pid file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The states of a service, in the order of the service control manager's states 1 to 7.
enum class TServiceState {
  ssStopped,
  ssStartPending,
  ssStopPending,
  ssRunning,
  ssContinuePending,
  ssPausePending,
  ssPaused
};
enum class TServiceAccept { saStop, saPauseContinue, saShutdown };

namespace servicecontrol {

enum class Backend { Systemd, Process };

// $BS2_QUENDRA_SERVICE_CONTROL ("systemd" or "process") when set, else systemd when /run/systemd/system
// exists, else the process backend. Another value of the variable throws.
Backend chooseBackend();
const char* backendName(Backend backend);

// The service's own key in the configuration hive, as the caller reads and writes it. The process backend
// keeps its "installed" mark there: `write` records the quoted executable path, with the other values that
// `BS2_Quendra --install` writes into the key.
struct ServiceKey {
  std::function<std::string()> read_image_path;  // "" when the service is not installed
  std::function<void(const std::string& quoted_image_path)> write;
};

// One status read.
struct ServiceStatus {
  TServiceState state = TServiceState::ssStopped;
  bool accepts_stop = true;
  unsigned checkpoint = 0;
  unsigned wait_hint_ms = 0;  // 0: the default wait
};

// How long a wait for a state sleeps when the status gives no hint (5000 ms; tests shorten it).
void setDefaultWaitHint(std::chrono::milliseconds hint);
std::chrono::milliseconds defaultWaitHint();

// Where the package installs the service program: the install prefix's sbin folder (/usr/sbin for the
// package), which Debian leaves off ordinary users' $PATH.
std::filesystem::path installedProgramFolder();

// The service program to install: `program` in the working directory; when there is none there, the one
// beside the running program; then the first on $PATH; then the one in `installed_folder`. Nothing found:
// the working-directory path.
std::filesystem::path locateServiceExecutable(
    const std::string& program, const std::filesystem::path& installed_folder = installedProgramFolder());

// Runs argv (no shell) and collects its standard output and error; the exit status, or -1 when the
// program could not be run or did not exit normally.
int runCaptured(const std::vector<std::string>& argv, std::string& out, std::string& err);

class BackendImpl;

}  // namespace servicecontrol

// One service: its name and the status read when it was looked up.
class TServiceInfo {
 public:
  TServiceInfo(std::shared_ptr<servicecontrol::BackendImpl> backend, std::string name,
               servicecontrol::ServiceStatus status);

  const std::string& Name() const { return name_; }
  const servicecontrol::ServiceStatus& Status() const { return status_; }
  // The state read when the service was looked up (a new manager reads it again).
  TServiceState GetState() const { return status_.state; }
  // Starts the service; with Wait, until it runs ("Service did not react within timeframe given" when it
  // stays in another state without progress).
  void ServiceStart(bool Wait);
  // Stops the service ("Service cannot be Stopped" when it does not accept the stop); with Wait, until
  // it has stopped.
  void ServiceStop(bool Wait);

 private:
  void waitFor(TServiceState wanted);

  std::shared_ptr<servicecontrol::BackendImpl> backend_;
  std::string name_;
  servicecontrol::ServiceStatus status_;
};

class TServiceManager {
 public:
  TServiceManager(servicecontrol::ServiceKey key, servicecontrol::Backend backend);
  ~TServiceManager();

  // Opens or closes the manager; opening checks that the backend can be used.
  void SetActive(bool active);
  bool Active() const { return backend_ != nullptr; }
  servicecontrol::Backend Kind() const { return kind_; }
  // The service of that name (compared ignoring case with the one service this system manages); throws
  // "Service not found" when it is not installed.
  TServiceInfo GetServiceByName(const std::string& Name);
  // Installs the service (systemd: runs `path --install`; process: records the path in the service key).
  // Failure: "ERROR Creating Service !\r\n" + the reason.
  void CreateService(const std::string& application, const std::string& service_name,
                     const std::string& display_name, const std::string& path);

 private:
  servicecontrol::ServiceKey key_;
  servicecontrol::Backend kind_;
  std::shared_ptr<servicecontrol::BackendImpl> backend_;
};
