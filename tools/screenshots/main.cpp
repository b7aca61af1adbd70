// settings_screenshots OUT_DIR PASSWORD: opens the settings window on the hive of $BS2_QUENDRA_REGISTRY
// (a bs2-sim site), logs in with PASSWORD, works the service panel through Create, Start and Stop, then
// the application settings page, the test page, the user-id change tool and the service status view, and
// writes one PNG per page, view and dialog into OUT_DIR. Message boxes are answered with their default
// button.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "settings/app/main_window.h"
#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "settings/config/service_panel.h"
#include "settings/dialogs/new_version_dialog.h"
#include "settings/widgets/look.h"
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
    if (!configurationPages(window, argv[2])) return 1;
    shots::applicationPages(window);
    shots::testPage(window);
    shots::userIdPage(window);
    shots::statusView(window);
    newVersionDialog(window);
    window.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "settings_screenshots: %s\n", e.what());
    return 1;
  }
  return shots::failures() == 0 ? 0 : 1;
}
