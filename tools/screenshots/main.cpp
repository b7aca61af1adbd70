// settings_screenshots OUT_DIR PASSWORD: opens the settings window on the hive of $BS2_QUENDRA_REGISTRY
// (a bs2-sim site), logs in with PASSWORD, works the service panel through Create, Start and Stop, then
// the application settings page, the test page, the user-id change tool, the service status view and the
// messages of a failed version check and a failed login on the access button, and writes one PNG per
// page, view and dialog into OUT_DIR. Message boxes are answered with their default
// button.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdio>

#include "settings/app/bottom_panel.h"
#include "settings/app/main_window.h"
#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "settings/config/service_panel.h"
#include "settings/dialogs/new_version_dialog.h"
#include "settings/widgets/look.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "shots.h"
#include "site_pages.h"

namespace {

using shots::shoot;

void expectService(ServicePanel* panel, const QString& word) {
  if (panel->E_Service_Status()->text() != word)
    shots::fail("the service panel reads \"" + panel->E_Service_Status()->text() + "\", expected \"" + word +
                "\"");
}

// The locked view, the login, and the service panel through Create, Start and Stop.
bool configurationPages(TFMain& window, const char* password) {
  TFAppConfig* config = window.FAppConfig();
  ServicePanel* service = config->servicePanel();
  shoot(&window, "01_locked");
  config->connectionPanel()->E_bs2_password()->setText(QString::fromLocal8Bit(password));
  config->connectionPanel()->btn_try_api_login()->click();
  if (!config->loginValid()) {
    shots::fail("the login to the simulated BioStar 2 failed");
    return false;
  }
  expectService(service, "Not Exist");
  shoot(&window, "02_config_unlocked_service_not_exist");
  service->Btn_Service()->click();  // Create
  expectService(service, "Stopped");
  shoot(&window, "03_service_stopped");
  service->Btn_Service()->click();  // Start
  expectService(service, "Running");
  shoot(&window, "04_service_running");
  service->Btn_Service()->click();  // Stop
  expectService(service, "Stopped");
  return true;
}

// The messages of a version check that fails (the vendor service cannot be reached) and of an access
// button whose BioStar 2 login fails; the window is left logged in again.
void failureMessages(TFMain& window, const char* password) {
  TFAppConfig* config = window.FAppConfig();
  const std::string folder = appIdentity().config_folder;
  const std::string vendor = TAPIRegistry::GetString(folder, settings::vendor_service_url);
  TAPIRegistry::SetString(folder, settings::vendor_service_url, "http://127.0.0.1:9");
  settingsui::setPromptHandler({});  // the real message boxes
  auto* image = window.findChild<QToolButton*>("img_service");
  if (image == nullptr) {
    shots::fail("no service image");
  } else {
    shots::shootNextMessageBox("16_version_check_failed", [&] { QTest::mouseDClick(image, Qt::LeftButton); });
  }
  TAPIRegistry::SetString(folder, settings::vendor_service_url, vendor);
  QLineEdit* field = config->connectionPanel()->E_bs2_password();
  field->setText("not-the-password");
  shots::shootNextMessageBox("17_access_login_failed",
                             [&] { window.FAppBottomPanel()->Btn_AccesAplicacio()->click(); });
  shots::answerPromptsWithDefault();
  field->setText(QString::fromLocal8Bit(password));
  config->connectionPanel()->btn_try_api_login()->click();
  if (!config->loginValid()) shots::fail("the login after the failed one did not work");
}

void newVersionDialog(TFMain& window) {
  newversion::setRunner([](TFNewVersion& dialog) {
    dialog.show();
    shoot(&dialog, "15_new_version");
    return static_cast<int>(QDialog::Rejected);
  });
  TFNewVersion::Execute(
      &window, "V.1.1.04",
      "[ENG]Version %25s of \"%25s\" is ready.\r\n[ESP]La versi%C3%B3n %25s de \"%25s\" est%C3%A1 lista."
      "\r\n\r\nWhat is new:\r\n- punches of several shops in one account\r\n- faster employee job"
      "\r\n\r\nDownload: [https://downloads.example.com/quendra]",
      {}, "ENG");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  settingsui::applyLook();
  if (argc != 3) {
    std::fprintf(stderr, "usage: settings_screenshots OUT_DIR PASSWORD\n");
    return 2;
  }
  shots::setOutputFolder(argv[1]);
  shots::answerPromptsWithDefault();
  SettingsModules modules;
  try {
    TFMain window(modules, {});
    window.show();
    window.startUp();  // the version check and the automatic login, as after the first show
    if (!configurationPages(window, argv[2])) return 1;
    shots::applicationPages(window);
    shots::testPage(window);
    shots::userIdPage(window);
    shots::statusView(window);
    failureMessages(window, argv[2]);
    newVersionDialog(window);
    window.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "settings_screenshots: %s\n", e.what());
    return 1;
  }
  return shots::failures() == 0 ? 0 : 1;
}
