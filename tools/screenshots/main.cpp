// settings_screenshots OUT_DIR PASSWORD: opens the settings window on the hive of $BS2_QUENDRA_REGISTRY,
// logs in with PASSWORD, works the service panel through Create, Start and Stop, and writes one PNG per
// page, view and dialog into OUT_DIR. Message boxes are answered with their default button.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>

#include "settings/app/bottom_panel.h"
#include "settings/app/look.h"
#include "settings/app/main_window.h"
#include "settings/app/prompts.h"
#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "settings/config/service_panel.h"
#include "settings/dialogs/new_version_dialog.h"

namespace {

QString g_out;
int g_failures = 0;

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void shoot(QWidget* widget, const QString& name) {
  settle();
  const QString file = g_out + "/" + name + ".png";
  if (!widget->grab().save(file)) {
    std::fprintf(stderr, "settings_screenshots: cannot write %s\n", qPrintable(file));
    ++g_failures;
    return;
  }
  std::printf("    %s\n", qPrintable(file));
}

void expectService(TServicePanel* panel, const QString& word) {
  if (panel->E_Service_Status()->text() != word) {
    std::fprintf(stderr, "settings_screenshots: the service panel reads \"%s\", expected \"%s\"\n",
                 qPrintable(panel->E_Service_Status()->text()), qPrintable(word));
    ++g_failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  settingsui::applyLook();
  if (argc != 3) {
    std::fprintf(stderr, "usage: settings_screenshots OUT_DIR PASSWORD\n");
    return 2;
  }
  g_out = argv[1];
  settingsui::setPromptHandler([](const settingsui::Prompt& prompt) {
    std::printf("    (message \"%s\": %s)\n", qPrintable(prompt.title), qPrintable(prompt.text));
    return prompt.default_button;
  });
  TSettingsModules modules;
  try {
    TFMain window(modules, {});
    window.show();
    TFAppConfig* config = window.FAppConfig();
    TServicePanel* service = config->servicePanel();
    shoot(&window, "01_locked");

    config->connectionPanel()->E_bs2_password()->setText(QString::fromLocal8Bit(argv[2]));
    config->connectionPanel()->btn_try_api_login()->click();
    if (!config->loginValid()) {
      std::fprintf(stderr, "settings_screenshots: the login to the simulated BioStar 2 failed\n");
      return 1;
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

    TFAppBottomPanel* bottom = window.FAppBottomPanel();
    bottom->Btn_AccesAplicacio()->click();
    shoot(&window, "05_application_settings");
    bottom->imgTest()->click();
    shoot(&window, "06_test_page");
    bottom->imgUserIdChange()->click();
    shoot(&window, "07_user_id_change");
    bottom->imgConfig()->click();

    newversion::setRunner([](TFNewVersion& dialog) {
      dialog.show();
      shoot(&dialog, "08_new_version");
      return static_cast<int>(QDialog::Rejected);
    });
    TFNewVersion::Execute(
        &window, "V.1.1.04",
        "[ENG]Version %25s of \"%25s\" is ready.\r\n[ESP]La versi%C3%B3n %25s de \"%25s\" est%C3%A1 lista."
        "\r\n\r\nWhat is new:\r\n- punches of several shops in one account\r\n- faster employee job"
        "\r\n\r\nDownload: [https://downloads.example.com/quendra]",
        {}, "ENG");
    window.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "settings_screenshots: %s\n", e.what());
    return 1;
  }
  return g_failures == 0 ? 0 : 1;
}
