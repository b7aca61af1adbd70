/*
 * Prepares the stored settings and running fakes that the whole settings program needs, then opens
 * its main window on them. The constructor stores just the vendor service; a test adds the BioStar
 * 2 connection or a Skello account before opening the window, since start-up may log in with what
 * is stored. All values go to one configuration folder, with secrets scrambled as they are
 * written.
 */
#include "support/settings_site.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"

namespace settingstest {
namespace {
const std::string kFolder = "BS2_Quendra_CONF";
}

SettingsSite::SettingsSite() {
  // The fakes start before their addresses are stored, and the modules are made last, when the
  // vendor settings are already in place.
  biostar.start();
  skello.start();
  vendor.start();
  setString(settings::vendor_service_url, vendor.url());
  setString(settings::vendor_service_user, "quendra");
  setString(settings::vendor_service_password, TCrypt::Scramble("secret"));
  modules = std::make_unique<SettingsModules>();
}

void SettingsSite::storeSkelloAccount() {
  setString(settings::endpoint_jwt_token, skello.tokenUrl());
  setString(settings::endpoint_organisations, skello.organisationsUrl());
  setString(settings::skelloApiName(1), "Main");
  setString(settings::skelloApiUrl(1), "org-1");
  setString(settings::skelloApiKey(1), TCrypt::Scramble("key-1"));
  // The fake gets the plain key while the folder holds the scrambled one; both must come from the
  // same text for the account to be accepted.
  skello.addApiKey("key-1");
  skello.addOrganisation("org-1");
}

// The modules go first (members in reverse order), closing their connections, so the fakes stop at once.
SettingsSite::~SettingsSite() = default;

void SettingsSite::storeConnection(const std::string& password) {
  setString(settings::bs2_api_protocol, "http");
  setString(settings::bs2_api_ip, "127.0.0.1");
  setString(settings::bs2_api_port, std::to_string(biostar.port()));
  setString(settings::bs2_userid, kLogin);
  setString(settings::bs2_password, TCrypt::Scramble(password));
}

void SettingsSite::setString(const std::string& name, const std::string& value) {
  TAPIRegistry::SetString(kFolder, name, value);
}

void SettingsSite::setInteger(const std::string& name, int value) {
  TAPIRegistry::SetInteger(kFolder, name, value);
}

std::string SettingsSite::getString(const std::string& name) const {
  return TAPIRegistry::GetString(kFolder, name);
}

int SettingsSite::getInteger(const std::string& name) const {
  return TAPIRegistry::GetInteger(kFolder, name);
}

bool SettingsSite::exists(const std::string& name) const {
  return TAPIRegistry::Create(kFolder, true)->ValueExists(name);
}

// The window keeps working with the modules of this site, so it must be destroyed before the site.
std::unique_ptr<TFMain> SettingsSite::open(const QStringList& arguments) {
  auto window = std::make_unique<TFMain>(*modules, arguments);
  showAndStart(*window);
  return window;
}

// Waiting keeps the event loop turning, which start-up needs to finish. A timeout after 60 seconds
// marks the test as failed but does not stop it, so the caller still gets its window.
void showAndStart(TFMain& window) {
  window.show();
  if (!QTest::qWaitFor([&] { return window.startupDone(); }, 60000)) ADD_FAILURE() << "start-up did not end";
}

// The result is read right after the click, with no wait in between, and tells whether the login
// is valid now.
bool SettingsSite::login(TFMain& window, const QString& password) {
  ConnectionPanel* panel = window.FAppConfig()->connectionPanel();
  panel->E_bs2_password()->setText(password);
  QTest::mouseClick(panel->btn_try_api_login(), Qt::LeftButton);
  return window.FAppConfig()->loginValid();
}

}  // namespace settingstest
