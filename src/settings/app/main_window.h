// TFMain: the settings program's main window — four pages switched by code, the bottom panel, the busy
// indicator — and the modules the program creates at start.
#pragma once

#include <QStringList>
#include <QWidget>

#include "shared/foundation/comuns.h"
#include "shared/skello/skello_api.h"
#include "shared/vendor/vendor_api.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;
class AccountCheck;
class TDevicesTI;
class TFAppBottomPanel;
class TFAppConfig;
class TFUserIdChange;
class OptionsList;
class TestPage;
class TUserGroupsTI;

// The program-wide client modules, created in this order before the main window.
struct SettingsModules {
  TDM_Comuns DM_Comuns;
  TDM_apiSKELLO DM_apiSKELLO;
  TDM_apiMorvaneKeepAlive DM_apiMorvaneKeepAlive;
};

class TFMain : public QWidget {
  Q_OBJECT
 public:
  // Builds the window (FormCreate). Throws StartupAborted when the program must end at once (the
  // administrator message has been shown).
  TFMain(SettingsModules& modules, const QStringList& arguments, QWidget* parent = nullptr);
  ~TFMain() override;

  TFAppConfig* FAppConfig() const { return FAppConfig_; }
  TFAppBottomPanel* FAppBottomPanel() const { return FAppBottomPanel_; }
  SettingsModules& modules() const { return modules_; }

  // The main tab control (no headers) and its four pages.
  QStackedWidget* TC() const { return TC_; }
  QWidget* TI_config() const { return TI_config_; }
  QWidget* TI_aplicacio() const { return TI_aplicacio_; }
  QWidget* TI_test() const { return TI_test_; }
  QWidget* TI_user_id_change() const { return TI_user_id_change_; }
  // The application settings: the inner tabs — the options list on "Configuration Parameters", the
  // devices tab and the user-group tab.
  QTabWidget* TC_aplicacio() const { return TC_aplicacio_; }
  QWidget* TI_options() const { return TI_options_; }
  OptionsList* optionsList() const { return options_; }
  TDevicesTI* TI_Devices() const { return TI_Devices_; }
  TUserGroupsTI* TI_UserGroups() const { return TI_UserGroups_; }
  // The test page and the user-id change tool.
  TestPage* testPage() const { return test_page_; }
  TFUserIdChange* FUserChange() const { return FUserChange_; }
  // What the access button and btnRefresh_A run: the account check and the loading of TI_aplicacio.
  AccountCheck* accountCheck() const { return account_check_; }

  // True when start-up asked the program to close (the version upgrade).
  bool closeRequested() const { return close_requested_; }

  // The start-up steps that talk to remotes (version check, automatic BioStar 2 login), run once when
  // the window is first shown; the window is usable (busy strip) meanwhile.
  void startUp();
  bool startupDone() const { return startup_done_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildPages();
  void buildBusyIndicator(QVBoxLayout* layout);
  void buildApplicationTabs();
  void buildAccountCheck();
  void connectNavigation();
  void storeLanguageArguments(const QStringList& arguments);
  void showPage(QWidget* page);

  SettingsModules& modules_;
  TFAppConfig* FAppConfig_ = nullptr;
  TFAppBottomPanel* FAppBottomPanel_ = nullptr;
  QStackedWidget* TC_ = nullptr;
  QWidget* TI_config_ = nullptr;
  QWidget* TI_aplicacio_ = nullptr;
  QWidget* TI_test_ = nullptr;
  QWidget* TI_user_id_change_ = nullptr;
  QTabWidget* TC_aplicacio_ = nullptr;
  QWidget* TI_options_ = nullptr;
  OptionsList* options_ = nullptr;
  TDevicesTI* TI_Devices_ = nullptr;
  TUserGroupsTI* TI_UserGroups_ = nullptr;
  TestPage* test_page_ = nullptr;
  TFUserIdChange* FUserChange_ = nullptr;
  AccountCheck* account_check_ = nullptr;
  QWidget* busy_strip_ = nullptr;
  QLabel* busy_label_ = nullptr;
  QProgressBar* busy_bar_ = nullptr;
  bool close_requested_ = false;
  bool closed_ = false;
  bool startup_scheduled_ = false;
  bool startup_running_ = false;
  bool startup_done_ = false;
};
