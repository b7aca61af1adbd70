// TFAppConfig: the settings frame of the configuration page — the BioStar 2 connection panel, the generated
// setting panels (Skello accounts, job timings), the service panel, the access lock and the window placement.
#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QComboBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TDM_BS2API;
class TDM_apiMorvaneKeepAlive;
class ConnectionPanel;
class ServicePanel;
class TTabControl_amb_Variables;

// The message of a failed version check: what failed and what the administrator can do.
QString versionCheckFailure(const std::exception& e);

// Raised by Inicialitzar after the administrator message: the program must end at once.
class StartupAborted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TFAppConfig : public QFrame {
  Q_OBJECT
 public:
  // The Skello verification handler of an account tab's Test button (the button is the sender).
  using VerifyHandler = std::function<void(QPushButton*)>;

  explicit TFAppConfig(QWidget* parent = nullptr);
  ~TFAppConfig() override;

  // The vendor client for the version check (owned by the program); none: no check.
  void setVendor(TDM_apiMorvaneKeepAlive* vendor) { vendor_ = vendor; }
  // Called when the version upgrade wants the settings program to close.
  void setCloseProgram(std::function<void()> close) { close_program_ = std::move(close); }

  // Sets up the frame before the window is shown: caption, access button, window placement, the
  // connection panel filled from the configuration folder, the locked view. Calls no remote: returns
  // false (not logged in yet). When the configuration folder cannot be opened for writing, shows the
  // administrator message and throws StartupAborted.
  bool Inicialitzar(QWidget* cform, bool activar_control_acces, QPushButton* _btn_acces_aplicacio,
                    int def_width, int def_height);
  // The start-up steps that talk to remotes, run once the window is shown (each call off the UI thread,
  // with the busy strip): the version check, then the automatic BioStar 2 login, after which the
  // password field is emptied. True when that login succeeded.
  bool startRemoteSteps(QWidget* cform);
  // The locked view: only the connection panel.
  void VisualitzarSettings();
  void GravarMidaFinestra(QWidget* cform);
  void Tancar(QWidget* cform, bool _gravar_mida_finestra);

  // Generated panels.
  QFrame* API_Panel(const QString& descripcio, int h);
  void TimerPeriodically_Afegir(const QString& nom, const QString& descripcio, int def_repeat_each_hour,
                                int def_repeat_each_minute, int def_start_time_hour,
                                int def_start_time_minute);
  void API_Multi_APIKey(const QString& nom, const QString& descripcio, const QString& _url, bool isMulti,
                        const QString& _url_header, const QString& _apikey_header,
                        VerifyHandler procedure_verify_access);
  // Appends the account names of editor _nom to cbx and selects the first.
  void API_Multi_APIKey_GetList(const QString& _nom, QComboBox* cbx);
  void API_Multi_BasicAutheticator_GetList(const QString& _nom, QComboBox* cbx);

  // The connection panel's login and the service panel's refresh/action (Sender none: refresh only).
  void btn_try_api_loginClick();
  void Btn_ServiceClick(QObject* Sender);
  // The version check: Sender none at start (automatic), the service image on a double-click.
  void TryUpgradeVersion(QObject* Sender);

  TDM_BS2API* gAPI() const { return gAPI_.get(); }
  ConnectionPanel* connectionPanel() const { return connection_; }
  ServicePanel* servicePanel() const { return service_; }
  QPushButton* accessButton() const { return access_button_; }
  // True while the BioStar 2 login is valid (LBI_bs2_api Tag 1).
  bool loginValid() const;
  const QList<QFrame*>& lbiSettings() const { return lbi_settings_; }
  // The bottom panel that the views show and hide (set by the main window).
  void setBottomPanel(QWidget* panel) { bottom_panel_ = panel; }

 private:
  void applyLoginView(bool valid);
  void setGeneratedPanelsEnabled(bool enabled);
  void restoreWindow(QWidget* cform, int def_width, int def_height);
  void upgradeOnRequest();
  // The frame's stop-service callback for the new-version dialog.
  bool stopServiceForUpgrade(class QProgressBar* indicator, QPushButton* button,
                             const std::function<void()>& done);

  std::unique_ptr<TDM_BS2API> gAPI_;
  TDM_apiMorvaneKeepAlive* vendor_ = nullptr;
  std::function<void()> close_program_;
  QPushButton* access_button_ = nullptr;
  QWidget* bottom_panel_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* LB_components_ = nullptr;
  QVBoxLayout* list_layout_ = nullptr;
  ConnectionPanel* connection_ = nullptr;
  ServicePanel* service_ = nullptr;
  QList<QFrame*> lbi_settings_;
  QList<TTabControl_amb_Variables*> account_editors_;
};
