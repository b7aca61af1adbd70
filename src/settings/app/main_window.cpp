/*
 * Assembles the settings window from a stack of four pages, a busy strip and the bottom panel, and
 * joins them with callbacks. The constructor does the local work in a fixed order, because later
 * steps use widgets made by earlier ones. The first show event queues startUp, which runs the
 * remote steps from the event loop. Page changes go through the stack, whose signal updates the
 * bottom panel. Closing saves the window placement once and raises the quit request that the HTTP
 * stop check looks at.
 */
#include "settings/app/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/http_client.h"
#include "settings/app/account_check.h"
#include "settings/app/bottom_panel.h"
#include "settings/app/command_line.h"
#include "settings/config/app_config.h"
#include "settings/pages/devices_ti.h"
#include "settings/pages/options_list.h"
#include "settings/pages/test_page.h"
#include "settings/pages/user_groups_ti.h"
#include "settings/pages/user_id_change.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

// The page always gets a layout without margins; scrolled and buildPages add their content through
// page->layout() and rely on it being there.
QWidget* newPage(QWidget* parent, const QString& name, const QString& accessible) {
  auto* page = new QWidget(parent);
  page->setObjectName(name);
  page->setAccessibleName(accessible);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  return page;
}

// Puts a page's content in a frameless scroll area filling the page, so the window can be smaller than
// the content (scroll bars then appear) and keeps the size the administrator gave it.
template <class Content>
Content* scrolled(QWidget* page, Content* content) {
  auto* area = new QScrollArea(page);
  area->setObjectName(page->objectName() + "_scroll");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  // The scroll area becomes the owner of the content, which is why callers can create it without a
  // parent. As the area is resizable, the content also grows with the window.
  area->setWidget(content);
  page->layout()->addWidget(area);
  return content;
}

}  // namespace

// Only a reference to the modules is kept, so they must outlive the window.
TFMain::TFMain(SettingsModules& modules, const QStringList& arguments, QWidget* parent)
    : QWidget(parent), modules_(modules) {
  setObjectName("FMain");
  // A close request while a remote call runs cuts the call short (see off_ui_call.h).
  settingsui::resetQuitRequest();
  // The request is reset first, so that one left by an earlier window does not stop the calls of
  // this one. The check is not held by this object, so the destructor has to take it out again.
  http::setStopCheck(&settingsui::quitRequested);
  // 1. The identity of the settings program (a test program may have fixed it already).
  if (!appIdentityReady())
    InitAppIdentity("Quendra", "SKELLO To Biostar2", AppVersionText(), ">> Parameters SKELLO T&&A Service >>",
                    true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // 2. Pages without headers; the first application tab.
  buildPages();
  // Stretch 1 gives the spare height to the pages; the busy strip and the bottom panel keep their
  // own height.
  layout->addWidget(TC_, 1);
  buildBusyIndicator(layout);
  FAppBottomPanel_ = new TFAppBottomPanel(this);
  layout->addWidget(FAppBottomPanel_);
  FAppConfig_->setBottomPanel(FAppBottomPanel_);
  FAppConfig_->setVendor(&modules_.DM_apiMorvaneKeepAlive);
  // The flag is set in either case, so closeRequested() also tells of a request made before the
  // window is visible, when there is nothing to close yet. For a visible window the close is
  // queued, which lets the calling code finish before closeEvent runs.
  FAppConfig_->setCloseProgram([this] {
    close_requested_ = true;
    if (isVisible()) QTimer::singleShot(0, this, &QWidget::close);
  });
  // 3. The settings frame: its local start-up, then the locked view on the configuration page. The steps
  // that talk to remotes (version check, automatic login) run once the window is shown (startUp).
  FAppConfig_->Inicialitzar(this, true, FAppBottomPanel_->Btn_AccesAplicacio(), 570, 605);
  FAppConfig_->VisualitzarSettings();
  TC_->setCurrentWidget(TI_config_);
  // 4-6. The generated panels.
  FAppConfig_->API_Multi_APIKey("skello", "Multi-Account Access API SKELLO", "", true, "organisationId",
                                "X-API-Key", [this](QPushButton* sender) {
                                  // account_check_ is still null when this handler is handed over.
                                  // It is read through the captured this at the click, after
                                  // buildAccountCheck has set it.
                                  account_check_->VerifySkelloAPIAccessClick(sender,
                                                                             sender->property("Tag").toInt());
                                });
  FAppConfig_->TimerPeriodically_Afegir(QString::fromStdString(settings::job_refresh_punch), "Refresh punch",
                                        0, 5, 0, 0);
  FAppConfig_->TimerPeriodically_Afegir(QString::fromStdString(settings::job_refresh_users), "Refresh users",
                                        0, 30, 0, 2);
  // 7-8. The devices tab and the user-group tab; the account check that fills them.
  buildApplicationTabs();
  // Must follow the building of pages and tabs, whose pointers it copies, and precede
  // connectNavigation, which connects to the object created here.
  buildAccountCheck();
  // 9. "language=" arguments.
  storeLanguageArguments(arguments);
  // 10. The bottom panel.
  FAppBottomPanel_->Inicialitzar(TC_, TI_config_, TI_aplicacio_, TI_test_, TI_user_id_change_, nullptr,
                                 TFHelp::helpMultiLanguage);
  // The panel received TI_aplicacio_ as its settings page and null as its application page, so
  // imgSettings leads there and imgAplicacio stays hidden. btnRefresh_B is given no page and
  // therefore does not appear.
  FAppBottomPanel_->AddRefresh(FAppBottomPanel_->btnRefresh_A(), TI_aplicacio_, "Refresh");
  // 11. The user-id tool shows no application picture of its own here.
  FUserChange_->applicationPicture()->hide();
  connectNavigation();
  FAppConfig_->VisualitzarSettings();
  setTabOrder(FAppConfig_, FAppBottomPanel_);
}

// Undoes the state set outside this object: without it, the quit request raised by closeEvent
// would still be set for HTTP calls made after the window is gone.
TFMain::~TFMain() {
  http::setStopCheck(nullptr);
  settingsui::resetQuitRequest();
}

// A window gets a show event each time it is shown again, so the flag limits the scheduling to the
// first. The zero timer lets the showing finish before the remote steps start.
void TFMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!startup_scheduled_) {
    startup_scheduled_ = true;
    QTimer::singleShot(0, this, &TFMain::startUp);
  }
}

// Can be called directly as well as by the timer. The running flag stops a second entry while the
// steps are under way with the window still usable, and the done flag stops a later one. After a
// close the remote steps are skipped, yet start-up counts as done.
void TFMain::startUp() {
  if (startup_done_ || startup_running_) return;
  startup_running_ = true;
  if (!closed_) FAppConfig_->startRemoteSteps(this);
  startup_running_ = false;
  startup_done_ = true;
}

void TFMain::buildPages() {
  TC_ = new QStackedWidget(this);
  TC_->setObjectName("TC");
  TI_config_ = newPage(TC_, "TI_config", "Configuration");
  // Created before the other contents because OptionsList and TestPage take the API object that
  // this frame holds.
  FAppConfig_ = new TFAppConfig(TI_config_);
  TI_config_->layout()->addWidget(FAppConfig_);
  TI_aplicacio_ = newPage(TC_, "TI_aplicacio", "Application settings");
  TC_aplicacio_ = new QTabWidget(TI_aplicacio_);
  TC_aplicacio_->setObjectName("TC_aplicacio");
  TI_aplicacio_->layout()->addWidget(TC_aplicacio_);
  TI_options_ = newPage(TC_aplicacio_, "TI_options", "Configuration Parameters");
  options_ = scrolled(TI_options_, new OptionsList(*FAppConfig_->gAPI()));
  TC_aplicacio_->addTab(TI_options_, "Configuration Parameters");
  TI_test_ = newPage(TC_, "TI_test", "Test API");
  test_page_ = scrolled(TI_test_, new TestPage(*FAppConfig_->gAPI(), modules_.DM_apiSKELLO));
  TI_user_id_change_ = newPage(TC_, "TI_user_id_change", "Change User-Id");
  FUserChange_ = scrolled(TI_user_id_change_, new TFUserIdChange);
  // Being children of TC_ does not make the widgets pages; addWidget does. The first one added,
  // TI_config_, becomes the current page.
  for (QWidget* page : {TI_config_, TI_aplicacio_, TI_test_, TI_user_id_change_}) TC_->addWidget(page);
}

// The two tabs made at run time are the tabs themselves (named TI_Devices and TI_UserGroups).
void TFMain::buildApplicationTabs() {
  TDM_BS2API& gAPI = *FAppConfig_->gAPI();
  TI_Devices_ = new TDevicesTI(this, gAPI, "Devices to Punch", "device_");
  TI_Devices_->setAccessibleName("Devices to Punch");
  // addTab moves the tab into TC_aplicacio_, behind "Configuration Parameters", which was added in
  // buildPages and stays first.
  TC_aplicacio_->addTab(TI_Devices_, TI_Devices_->header());
  TI_UserGroups_ = new TUserGroupsTI(this, gAPI, "User Groups", "userGroup_", true, "device_");
  TI_UserGroups_->setAccessibleName("User Groups");
  TC_aplicacio_->addTab(TI_UserGroups_, TI_UserGroups_->header());
}

// Hands AccountCheck the widgets it works on, and the window's actions as callbacks, so that it
// need not know this class. The widget pointers are copied now, whereas the callbacks look up the
// members when they are called.
void TFMain::buildAccountCheck() {
  AccountCheck::Parts parts;
  parts.cbx_select_account_test = test_page_->accountCombo();
  parts.cbx_select_shopid_test = test_page_->shopCombo();
  parts.options = options_;
  parts.TI_Devices = TI_Devices_;
  parts.TI_UserGroups = TI_UserGroups_;
  parts.API_Multi_APIKey_GetList = [this](QComboBox* combo) {
    FAppConfig_->API_Multi_APIKey_GetList("skello", combo);
  };
  parts.btn_try_api_loginClick = [this] { FAppConfig_->btn_try_api_loginClick(); };
  parts.showApplicationPage = [this] { showPage(TI_aplicacio_); };
  parts.loginValid = [this] { return FAppConfig_->loginValid(); };
  // Same order as a click on imgConfig: the settings frame goes back to its locked view before the
  // page appears.
  parts.showConfigPage = [this] {
    FAppConfig_->VisualitzarSettings();
    showPage(TI_config_);
  };
  account_check_ = new AccountCheck(this, modules_.DM_apiSKELLO, std::move(parts));
}

// A strip above the bottom panel that shows what runs while a remote or service call is under way.
void TFMain::buildBusyIndicator(QVBoxLayout* layout) {
  busy_strip_ = new QWidget(this);
  busy_strip_->setObjectName("busy_indicator");
  auto* strip = new QHBoxLayout(busy_strip_);
  strip->setContentsMargins(8, 2, 8, 2);
  busy_bar_ = new QProgressBar(busy_strip_);
  // An equal minimum and maximum of 0 makes the bar show continuous movement instead of a
  // percentage, as the length of a call is not known.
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
  // BusyState is a shared instance; giving this as context ends the connection with the window. An
  // activity "Login" would read "Login ...".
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
  // Inicialitza runs at each click, before the page is shown, and not once at construction.
  connect(panel->imgUserIdChange(), &QToolButton::clicked, this, [this] {
    FUserChange_->Inicialitza(*FAppConfig_->gAPI());
    showPage(TI_user_id_change_);
  });
  // Access and refresh run the same slot, so a refresh repeats the whole account check. Unlike the
  // lambdas above, connect takes the value of account_check_ now, so the object must already
  // exist.
  connect(panel->Btn_AccesAplicacio(), &QPushButton::clicked, account_check_,
          &AccountCheck::FAppConfigBtn_AccesAplicacioClick);
  connect(panel->btnRefresh_A(), &QToolButton::clicked, account_check_,
          &AccountCheck::FAppConfigBtn_AccesAplicacioClick);
}

// The page must already be in the stack. A real change emits currentChanged, which updates the
// buttons of the bottom panel, so callers need not do it.
void TFMain::showPage(QWidget* page) {
  TC_->setCurrentWidget(page);
}

// Runs before the bottom panel reads the stored language, so that "language=ESP" already counts
// for the combo box at this start. A failure is reported and the window is still built.
void TFMain::storeLanguageArguments(const QStringList& arguments) {
  try {
    settingsui::StoreLanguageArguments(arguments);
  } catch (const std::exception& e) {
    settingsui::showError(this, "Language not saved", QString::fromStdString(e.what()));
  }
}

// closed_ is set before Tancar, so a second close event does not save the placement again. A
// failed save is reported but does not keep the window open.
void TFMain::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    try {
      FAppConfig_->Tancar(this, true);
    } catch (const std::exception& e) {
      settingsui::showError(this, "Window placement not saved", QString::fromStdString(e.what()));
    }
  }
  settingsui::requestQuit();  // a start-up step still to come is not started
  event->accept();
}
