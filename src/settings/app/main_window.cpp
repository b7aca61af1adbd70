#include "settings/app/main_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "settings/app/bottom_panel.h"
#include "settings/app/off_ui_call.h"
#include "settings/app/prompts.h"
#include "settings/config/app_config.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

QWidget* newPage(QWidget* parent, const QString& name, const QString& accessible) {
  auto* page = new QWidget(parent);
  page->setObjectName(name);
  page->setAccessibleName(accessible);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  return page;
}

}  // namespace

TFMain::TFMain(TSettingsModules& modules, const QStringList& arguments, QWidget* parent)
    : QWidget(parent), modules_(modules) {
  setObjectName("FMain");
  // 1. The identity of the settings program (a test program may have fixed it already).
  if (!appIdentityReady())
    InitAppIdentity("Quendra", "SKELLO To Biostar2", "V.1.1.03", ">> Parameters SKELLO T&&A Service >>",
                    true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // 2. Pages without headers; the first application tab.
  buildPages();
  layout->addWidget(TC_, 1);
  buildBusyIndicator(layout);
  FAppBottomPanel_ = new TFAppBottomPanel(this);
  layout->addWidget(FAppBottomPanel_);
  FAppConfig_->setBottomPanel(FAppBottomPanel_);
  FAppConfig_->setVendor(&modules_.DM_apiMorvaneKeepAlive);
  FAppConfig_->setCloseProgram([this] {
    close_requested_ = true;
    if (isVisible()) QTimer::singleShot(0, this, &QWidget::close);
  });
  // 3. The settings frame: start-up, then the locked view on the configuration page.
  FAppConfig_->Inicialitzar(this, true, FAppBottomPanel_->Btn_AccesAplicacio(), 570, 605);
  FAppConfig_->VisualitzarSettings();
  TC_->setCurrentWidget(TI_config_);
  // 4-6. The generated panels.
  FAppConfig_->API_Multi_APIKey("skello", "Multi-Account Access API SKELLO", "", true, "organisationId",
                                "X-API-Key",
                                [this](QPushButton* sender) { VerifySkelloAPIAccessClick(sender); });
  FAppConfig_->TimerPeriodically_Afegir(QString::fromStdString(settings::job_refresh_punch), "Refresh punch",
                                        0, 5, 0, 0);
  FAppConfig_->TimerPeriodically_Afegir(QString::fromStdString(settings::job_refresh_users), "Refresh users",
                                        0, 30, 0, 2);
  // 7-8. TI_Devices and TI_UserGroups are in TC_aplicacio (buildPages); their tabs fill them.
  // 9. "language=" arguments.
  storeLanguageArguments(arguments);
  // 10. The bottom panel.
  FAppBottomPanel_->Inicialitzar(TC_, TI_config_, TI_aplicacio_, TI_test_, TI_user_id_change_, nullptr,
                                 TFHelp::helpMultiLanguage);
  FAppBottomPanel_->AddRefresh(FAppBottomPanel_->btnRefresh_A(), TI_aplicacio_, "Refresh");
  connectNavigation();
  FAppConfig_->VisualitzarSettings();
  setTabOrder(FAppConfig_, FAppBottomPanel_);
}

TFMain::~TFMain() = default;

void TFMain::buildPages() {
  TC_ = new QStackedWidget(this);
  TC_->setObjectName("TC");
  TI_config_ = newPage(TC_, "TI_config", "Configuration");
  FAppConfig_ = new TFAppConfig(TI_config_);
  TI_config_->layout()->addWidget(FAppConfig_);
  TI_aplicacio_ = newPage(TC_, "TI_aplicacio", "Application settings");
  TC_aplicacio_ = new QTabWidget(TI_aplicacio_);
  TC_aplicacio_->setObjectName("TC_aplicacio");
  TI_aplicacio_->layout()->addWidget(TC_aplicacio_);
  TI_options_ = newPage(TC_aplicacio_, "TI_options", "Configuration Parameters");
  TI_Devices_ = newPage(TC_aplicacio_, "TI_Devices", "Devices to Punch");
  TI_UserGroups_ = newPage(TC_aplicacio_, "TI_UserGroups", "User Groups");
  TC_aplicacio_->addTab(TI_options_, "Configuration Parameters");
  TC_aplicacio_->addTab(TI_Devices_, "Devices to Punch");
  TC_aplicacio_->addTab(TI_UserGroups_, "User Groups");
  TI_test_ = newPage(TC_, "TI_test", "Test API");
  TI_user_id_change_ = newPage(TC_, "TI_user_id_change", "Change User-Id");
  for (QWidget* page : {TI_config_, TI_aplicacio_, TI_test_, TI_user_id_change_}) TC_->addWidget(page);
}

// A strip above the bottom panel that shows what runs while a remote or service call is under way.
void TFMain::buildBusyIndicator(QVBoxLayout* layout) {
  busy_strip_ = new QWidget(this);
  busy_strip_->setObjectName("busy_indicator");
  auto* strip = new QHBoxLayout(busy_strip_);
  strip->setContentsMargins(8, 2, 8, 2);
  busy_bar_ = new QProgressBar(busy_strip_);
  busy_bar_->setRange(0, 0);
  busy_bar_->setTextVisible(false);
  busy_bar_->setFixedSize(80, 12);
  busy_bar_->setAccessibleName("Busy");
  busy_label_ = new QLabel(busy_strip_);
  busy_label_->setObjectName("busy_activity");
  strip->addWidget(busy_bar_);
  strip->addWidget(busy_label_, 1);
  busy_strip_->hide();
  layout->addWidget(busy_strip_);
  connect(&settingsui::BusyState::instance(), &settingsui::BusyState::busyChanged, this,
          [this](bool busy, const QString& activity) {
            busy_label_->setText(activity + " ...");
            busy_strip_->setVisible(busy);
          });
}

void TFMain::connectNavigation() {
  TFAppBottomPanel* panel = FAppBottomPanel_;
  connect(panel->imgConfig(), &QToolButton::clicked, this, [this] {
    FAppConfig_->VisualitzarSettings();
    showPage(TI_config_);
  });
  connect(panel->imgSettings(), &QToolButton::clicked, this, [this] { showPage(TI_aplicacio_); });
  connect(panel->imgAplicacio(), &QToolButton::clicked, this, [this] { showPage(TI_aplicacio_); });
  connect(panel->imgTest(), &QToolButton::clicked, this, [this] { showPage(TI_test_); });
  connect(panel->imgUserIdChange(), &QToolButton::clicked, this, [this] {
    if (user_id_opener_) user_id_opener_();
    showPage(TI_user_id_change_);
  });
  connect(panel->Btn_AccesAplicacio(), &QPushButton::clicked, this, [this] { runAccountCheck(); });
  connect(panel->btnRefresh_A(), &QToolButton::clicked, this, [this] { runAccountCheck(); });
}

void TFMain::runAccountCheck() {
  if (account_check_) {
    account_check_();
  } else {
    showPage(TI_aplicacio_);
  }
}

void TFMain::showPage(QWidget* page) {
  TC_->setCurrentWidget(page);
}

void TFMain::storeLanguageArguments(const QStringList& arguments) {
  const QString marker = "language=";
  for (const QString& argument : arguments) {
    const int at = static_cast<int>(argument.indexOf(marker));
    if (at < 0) continue;
    try {
      TAPIRegistry::SetString(appIdentity().config_folder, settings::language,
                              argument.mid(at + marker.size()).toStdString());
    } catch (const std::exception& e) {
      settingsui::showError(this, "Language not saved", QString::fromStdString(e.what()));
    }
  }
}

void TFMain::VerifySkelloAPIAccessClick(QPushButton* sender) {
  const int n = sender->property("Tag").toInt();
  const std::string folder = appIdentity().config_folder;
  bool ok = false;
  try {
    const std::string url = TAPIRegistry::GetString(folder, settings::endpoint_organisations) + "/" +
                            TAPIRegistry::GetString(folder, settings::skelloApiUrl(n)) + "/config";
    settingsui::runOffUiThread("Trying the Skello access", [&] { modules_.DM_apiSKELLO.Get(n, url, false); });
    ok = true;
  } catch (const std::exception&) {
    ok = false;
  }
  sender->setText(ok ? "Ok" : "Nok");
}

void TFMain::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    try {
      FAppConfig_->Tancar(this, true);
    } catch (const std::exception& e) {
      settingsui::showError(this, "Window placement not saved", QString::fromStdString(e.what()));
    }
  }
  event->accept();
}
