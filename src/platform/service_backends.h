// The two backends behind TServiceManager: systemd (systemctl) and a detached process with a pid file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/service_control.h"

namespace servicecontrol {

class BackendImpl {
 public:
  virtual ~BackendImpl() = default;
  // The status of the service, or nothing when it is not installed.
  virtual std::optional<ServiceStatus> query(const std::string& name) = 0;
  virtual void start(const std::string& name) = 0;
  virtual void stop(const std::string& name) = 0;
  virtual void create(const std::string& name, const std::string& display_name, const std::string& path) = 0;
};

// systemd: the unit name + ".service" that `BS2_Quendra --install` writes.
std::shared_ptr<BackendImpl> makeSystemdBackend();
// The process backend; the pid file lives in pid_folder.
std::shared_ptr<BackendImpl> makeProcessBackend(ServiceKey key, std::filesystem::path pid_folder);

// Maps systemd's ActiveState / SubState to a service state; nothing for an unknown ActiveState.
std::optional<TServiceState> systemdState(const std::string& active_state, const std::string& sub_state);

}  // namespace servicecontrol
