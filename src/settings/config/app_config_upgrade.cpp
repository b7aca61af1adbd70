// TFAppConfig's version upgrade: the check against the vendor service's latest version and the
// stop-service callback of the new-version dialog.
#include <QProgressBar>
#include <QPushButton>
#include <stdexcept>

#include "settings/config/app_config.h"
#include "settings/config/service_panel.h"
#include "settings/dialogs/new_version_dialog.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "shared/vendor/vendor_api.h"

namespace {

// "V.major.minor.patch" as major × 10000 + minor × 100 + patch; a text of another form throws.
int versionValue(const std::string& version) {
  // Converts one part and insists that the whole text was used: "3b" stops after one of its two
  // characters and is refused, as is an empty part.
  auto number = [&](const std::string& text) {
    size_t used = 0;
    int value = 0;
    try {
      value = std::stoi(text, &used, 10);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != text.size())
      throw std::runtime_error("\"" + version + "\" is not a valid version");
    return value;
  };
  const size_t first = version.find('.');
  // The position npos is passed along instead of being searched from, because npos + 1 wraps to 0
  // and would start again at the beginning.
  const size_t second = first == std::string::npos ? first : version.find('.', first + 1);
  const size_t third = second == std::string::npos ? second : version.find('.', second + 1);
  if (third == std::string::npos) throw std::runtime_error("\"" + version + "\" is not a valid version");
  // The text before the first dot is not looked at. "V.1.2.3" gives 1 × 10000 + 2 × 100 + 3 =
  // 10203. Minor and patch must stay below 100 to keep the order: patch 100 of 1.0 would equal
  // 1.1.0. A fourth dot makes the last part "3.4", which throws.
  return number(version.substr(first + 1, second - first - 1)) * 10000 +
         number(version.substr(second + 1, third - second - 1)) * 100 + number(version.substr(third + 1));
}

}  // namespace

void TFAppConfig::TryUpgradeVersion(QObject* Sender) {
  if (vendor_ == nullptr) return;
  const AppIdentity& id = appIdentity();
  std::string latest;
  std::string release;
  // The call fills latest and release by reference, and both are read only after it has returned.
  const bool offered = settingsui::runOffUiThread(
      "Asking for the latest version", [&] { return vendor_->UltimaVersio(id.app_code, latest, release); });
  if (!offered) return;
  if (latest.empty()) return;  // no latest version known to the installation: nothing to compare
  // At start an equal or newer installed version ends the check silently, while a request by the
  // user opens the dialog even then. Both versions are converted before the sender is looked at,
  // so a malformed one throws in either case.
  if (versionValue(id.app_version) >= versionValue(latest) && Sender == nullptr) return;
  const std::string language = TAPIRegistry::GetString(id.config_folder, settings::language);
  // The dialog gets a callback and so needs to know nothing of the service panel.
  auto stop = [this](QProgressBar* indicator, QPushButton* button, const std::function<void()>& done) {
    return stopServiceForUpgrade(indicator, button, done);
  };
  if (TFNewVersion::Execute(window(), QString::fromStdString(latest), QString::fromStdString(release), stop,
                            QString::fromStdString(language))) {
    // A true result of the dialog means that the settings program has to close; the callback is
    // optional.
    if (close_program_) close_program_();
  }
}

QString versionCheckFailure(const std::exception& e) {
  return "The check for a new version failed:\r\n" + QString::fromStdString(e.what()) +
         "\r\n\r\nCheck that the vendor service can be reached (the installation value \"" +
         QString::fromStdString(settings::vendor_service_url) +
         "\", set with \"BS2_Quendra config import FILE\") and try again.";
}

// The double-click on the service image: a failure is told, not raised into the event loop.
void TFAppConfig::upgradeOnRequest() {
  try {
    // The service panel serves as a non-null sender, which marks the check as asked for by the
    // user.
    TryUpgradeVersion(service_);
  } catch (const std::exception& e) {
    settingsui::showWarning(window(), "Version check", versionCheckFailure(e));
  }
}

bool TFAppConfig::stopServiceForUpgrade(QProgressBar* indicator, QPushButton* button,
                                        const std::function<void()>& done) {
  return service_->stopForUpgrade(indicator, button, done);
}
