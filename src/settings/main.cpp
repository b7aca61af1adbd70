// BS2_Quendra_Settings: the settings program's entry — the modules in their order, the main window, the
// message loop until the window closes.
#include <QApplication>

#include "platform/installation_env.h"
#include "settings/app/main_window.h"
#include "settings/config/app_config.h"
#include "settings/widgets/guarded_application.h"
#include "settings/widgets/look.h"

int main(int argc, char** argv) {
  installenv::loadEnvironmentDefaults();  // the hive and folders the service uses, unless set
  settingsui::GuardedApplication app(argc, argv);  // a handler's escaped error is shown, not fatal
  QApplication::setApplicationName("BS2_Quendra_Settings");
  settingsui::applyLook();
  SettingsModules modules;  // TDM_Comuns, TDM_apiSKELLO, TDM_apiMorvaneKeepAlive, in this order
  try {
    TFMain window(modules, QApplication::arguments());
    window.show();  // the version check and the automatic login follow, the window showing their progress
    return QApplication::exec();
  } catch (const StartupAborted&) {
    return 1;
  }
}
