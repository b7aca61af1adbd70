/*
 * Picks the backend, finds the service's program and drives a service through the chosen backend.
 * TServiceManager holds the backend while it is active and hands out TServiceInfo objects that
 * share it, so they keep working after the manager is closed. SetActive(true) must come before
 * GetServiceByName and CreateService. Start and stop requests go to the backend, and waiting is
 * done here by repeated queries.
 */
#include "platform/service_control.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/config_hive.h"
#include "platform/program_run.h"
#include "platform/service_backends.h"

namespace servicecontrol {
namespace {

// Atomic, so it can be changed while another thread waits; waitFor reads it anew each round when
// the status gives no hint of its own.
std::atomic<long long> g_default_wait_hint_ms{5000};

std::string lowered(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  // access alone would also accept a folder, where the X permission means that it can be entered.
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Backend chooseBackend() {
  const char* forced = std::getenv("BS2_QUENDRA_SERVICE_CONTROL");
  // An empty variable counts as unset. Any other unknown value is an error, so that a typing
  // mistake does not silently select a backend.
  if (forced != nullptr && *forced != '\0') {
    const std::string value = lowered(forced);
    if (value == "systemd") return Backend::Systemd;
    if (value == "process") return Backend::Process;
    throw std::runtime_error("BS2_QUENDRA_SERVICE_CONTROL must be \"systemd\" or \"process\", not \"" +
                             std::string(forced) + "\"");
  }
  std::error_code ec;
  // This folder exists only where systemd is the running init, not merely installed. An error
  // while looking counts as its absence.
  return std::filesystem::is_directory("/run/systemd/system", ec) ? Backend::Systemd : Backend::Process;
}

const char* backendName(Backend backend) {
  return backend == Backend::Systemd ? "systemd" : "process";
}

void setDefaultWaitHint(std::chrono::milliseconds hint) {
  g_default_wait_hint_ms = hint.count();
}

std::chrono::milliseconds defaultWaitHint() {
  return std::chrono::milliseconds(g_default_wait_hint_ms.load());
}

std::filesystem::path installedProgramFolder() {
  return QUENDRA_INSTALL_SBINDIR;
}

// The first hit wins: the working directory, the folder of this program, $PATH, then the installed
// folder. When nothing is found the path in the working directory is returned all the same, so the
// result need not exist.
std::filesystem::path locateServiceExecutable(const std::string& program,
                                              const std::filesystem::path& installed_folder) {
  std::error_code ec;
  const auto in_cwd = std::filesystem::current_path(ec) / program;
  if (isExecutableFile(in_cwd)) return in_cwd;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && isExecutableFile(self.parent_path() / program)) return self.parent_path() / program;
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    size_t start = 0;
    // An empty entry is skipped. With "/usr/bin::/bin" the starts are 0, 9 and 10, and the one at
    // 9 gives an empty folder. The <= lets a trailing colon end the loop through the npos check.
    while (start <= list.size()) {
      const size_t end = list.find(':', start);
      const std::string folder =
          list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!folder.empty() && isExecutableFile(std::filesystem::path(folder) / program)) {
        return std::filesystem::path(folder) / program;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (!installed_folder.empty() && isExecutableFile(installed_folder / program))
    return installed_folder / program;
  return in_cwd;
}

int runCaptured(const std::vector<std::string>& argv, std::string& out, std::string& err) {
  programrun::Options options;
  // A command that asks for input meets end of file and does not wait on this program's terminal.
  options.input = programrun::Stream::Null;
  programrun::Result result = programrun::run(argv, options);
  out = std::move(result.output);
  // Callers get one place to look for a reason: the child's error output, or why it did not start.
  err = result.started ? std::move(result.error) : std::move(result.failure);
  return result.status;
}

}  // namespace servicecontrol

// ---- TServiceInfo

TServiceInfo::TServiceInfo(std::shared_ptr<servicecontrol::BackendImpl> backend, std::string name,
                           servicecontrol::ServiceStatus status)
    : backend_(std::move(backend)), name_(std::move(name)), status_(status) {}

void TServiceInfo::ServiceStart(bool Wait) {
  backend_->start(name_);
  if (Wait) waitFor(TServiceState::ssRunning);
}

void TServiceInfo::ServiceStop(bool Wait) {
  // Asks afresh, because status_ may date from long before this call.
  const auto now = backend_->query(name_);
  if (!now) throw std::runtime_error("Service not found");
  if (!now->accepts_stop) throw std::runtime_error("Service cannot be Stopped");
  backend_->stop(name_);
  if (Wait) waitFor(TServiceState::ssStopped);
}

// Waits while the state is not the wanted one: each round notes the checkpoint, sleeps for the wait hint
// (looking every 50 ms whether the state has been reached) and gives up when the checkpoint did not move.
void TServiceInfo::waitFor(TServiceState wanted) {
  auto read = [this] {
    const auto status = backend_->query(name_);
    if (!status) throw std::runtime_error("Service not found");
    // Each look also refreshes status_, so the object holds the last state seen even when the wait
    // fails.
    status_ = *status;
    return *status;
  };
  servicecontrol::ServiceStatus status = read();
  while (status.state != wanted) {
    const unsigned noted = status.checkpoint;
    const auto hint = status.wait_hint_ms > 0 ? std::chrono::milliseconds(status.wait_hint_ms)
                                              : servicecontrol::defaultWaitHint();
    const auto until = std::chrono::steady_clock::now() + hint;
    do {
      // A hint shorter than 50 ms shortens the sleep as well, so a round does not overrun it by
      // much.
      std::this_thread::sleep_for(std::min(std::chrono::milliseconds(50), hint));
      status = read();
    } while (status.state != wanted && std::chrono::steady_clock::now() < until);
    if (status.state == wanted) break;
    // A checkpoint that went from 3 to 4 during the round earns another full round; one still at 3
    // ends the wait.
    if (status.checkpoint <= noted) throw std::runtime_error("Service did not react within timeframe given");
  }
}

// ---- TServiceManager

TServiceManager::TServiceManager(servicecontrol::ServiceKey key, servicecontrol::Backend backend)
    : key_(std::move(key)), kind_(backend) {}

TServiceManager::~TServiceManager() {
  SetActive(false);
}

void TServiceManager::SetActive(bool active) {
  if (!active) {
    // Drops only the manager's share; a TServiceInfo still in use keeps the backend alive.
    backend_.reset();
    return;
  }
  // Activating twice keeps the existing backend.
  if (backend_) return;
  if (kind_ == servicecontrol::Backend::Systemd) {
    backend_ = servicecontrol::makeSystemdBackend();
  } else {
    backend_ = servicecontrol::makeProcessBackend(
        key_, std::filesystem::path(ConfigHive::currentPath()).parent_path());
  }
}

TServiceInfo TServiceManager::GetServiceByName(const std::string& Name) {
  if (!backend_) throw std::runtime_error("The service manager is not open");
  const auto status = backend_->query(Name);
  if (!status) throw std::runtime_error("Service not found");
  return TServiceInfo(backend_, Name, *status);
}

void TServiceManager::CreateService(const std::string& /*application*/, const std::string& service_name,
                                    const std::string& display_name, const std::string& path) {
  try {
    // Checked inside the try, so this message gets the same prefix as a failure of the backend.
    if (!backend_) throw std::runtime_error("The service manager is not open");
    backend_->create(service_name, display_name, path);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("ERROR Creating Service !\r\n") + e.what());
  }
}
