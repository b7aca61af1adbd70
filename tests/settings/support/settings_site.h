// SettingsSite: what a test of the settings window needs — a temporary hive, the fake BioStar 2 and vendor
// servers, scripted message boxes, the program's modules — and the real main window opened on them.
#pragma once

#include <QStringList>
#include <memory>
#include <string>

#include "settings/app/main_window.h"
#include "support/prompt_script.h"
#include "support/temp_hive.h"
#include "tools/sim/biostar_fake.h"
#include "tools/sim/skello_fake.h"
#include "tools/sim/vendor_fake.h"

namespace settingstest {

// Shows the window and waits until its start-up steps (version check, automatic login) have run.
void showAndStart(TFMain& window);

class SettingsSite {
 public:
  static constexpr const char* kLogin = "admin";
  static constexpr const char* kPassword = "admin123";

  // Starts the fakes; the hive holds the vendor service's address and credentials.
  SettingsSite();
  ~SettingsSite();

  // The BioStar 2 connection of the fake (HTTP, 127.0.0.1, its port) with the given password.
  void storeConnection(const std::string& password = kPassword);
  // One Skello account ("Main", organisation "org-1", no shops) that the fake Skello answers.
  void storeSkelloAccount();
  void setString(const std::string& name, const std::string& value);
  void setInteger(const std::string& name, int value);
  std::string getString(const std::string& name) const;
  int getInteger(const std::string& name) const;
  bool exists(const std::string& name) const;

  // The main window, built as the program builds it.
  std::unique_ptr<TFMain> open(const QStringList& arguments = {});
  // Types the password into the connection panel and clicks the login button; true when unlocked.
  static bool login(TFMain& window, const QString& password = kPassword);

  testsupport::TempHive hive;
  sim::BioStarFake biostar;
  sim::SkelloFake skello;
  sim::VendorFake vendor;
  ScriptedPrompts prompts;
  std::unique_ptr<SettingsModules> modules;  // created once the vendor service is configured
};

}  // namespace settingstest
