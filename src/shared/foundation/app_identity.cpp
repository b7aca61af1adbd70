/*
 * Keeps one process-wide identity record behind a mutex. InitAppIdentity derives the service, log
 * and folder names from its arguments and fills the slot once; appIdentity then hands out a
 * reference to it, so an initialising call has to come first. InitServiceAppIdentity makes that
 * call with the service's fixed values and the version text of the build.
 */
#include "shared/foundation/app_identity.h"

#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

std::mutex& identityMutex() {
  static std::mutex m;
  return m;
}

// Empty until InitAppIdentity succeeds; callers hold identityMutex while they look at it or fill
// it.
std::optional<AppIdentity>& identitySlot() {
  static std::optional<AppIdentity> identity;
  return identity;
}

// The derived fields need no comparison, since they follow from these five or are constant.
bool sameArguments(const AppIdentity& a, const AppIdentity& b) {
  return a.app_code == b.app_code && a.app_description == b.app_description &&
         a.app_version == b.app_version && a.access_button_text == b.access_button_text &&
         a.check_version_at_start == b.check_version_at_start;
}

}  // namespace

void InitAppIdentity(const std::string& app_code, const std::string& app_description,
                     const std::string& app_version, const std::string& access_button_text,
                     bool check_version_at_start) {
  AppIdentity identity;
  identity.app_code = app_code;
  identity.app_description = app_description;
  identity.app_version = app_version;
  identity.access_button_text = access_button_text;
  identity.check_version_at_start = check_version_at_start;
  identity.service_name = "BS2_" + app_code + "_Service";
  identity.service_display_name = "MORVANE-BS2 - " + app_description;
  identity.log_prefix = "BS2_" + app_code;
  identity.config_folder = "BS2_" + app_code + "_CONF";
  identity.registry_root = "HKEY_LOCAL_MACHINE";
  identity.has_service = true;

  std::lock_guard guard(identityMutex());
  auto& slot = identitySlot();
  if (slot) {
    if (!sameArguments(*slot, identity))
      throw std::logic_error("The application identity is already fixed as " + slot->app_code + " " +
                             slot->app_version);
    // A repeated call with equal arguments leaves the slot untouched, so references already handed
    // out stay valid.
    return;
  }
  slot = std::move(identity);
}

const AppIdentity& appIdentity() {
  std::lock_guard guard(identityMutex());
  const auto& slot = identitySlot();
  if (!slot) throw std::logic_error("The application identity is used before InitAppIdentity");
  // The reference outlives the lock, which works because a filled slot is not assigned again.
  return *slot;
}

bool appIdentityReady() {
  std::lock_guard guard(identityMutex());
  return identitySlot().has_value();
}

std::string AppVersionText() {
  const int patch = QUENDRA_VERSION_PATCH;
  // Only the patch is padded: 3 becomes "03", 12 stays "12".
  return "V." + std::to_string(QUENDRA_VERSION_MAJOR) + "." + std::to_string(QUENDRA_VERSION_MINOR) + "." +
         (patch < 10 ? "0" : "") + std::to_string(patch);
}

void InitServiceAppIdentity() {
  InitAppIdentity("Quendra", "SKELLO To Biostar2", AppVersionText(), "", true);
}
