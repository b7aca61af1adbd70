/*
 * Builds the settings frame and decides what of it is visible. The constructor puts the connection
 * panel in a scrolling list and the service panel below it; generated panels join the list later,
 * hidden, and are kept in lbi_settings_. Inicialitzar must run first, as it fills the connection
 * fields from the local store; startRemoteSteps then checks the version and logs in with those
 * fields. Every login attempt comes back through the login handler to applyLoginView, which shows
 * or hides the panels by its result. Tancar saves the window placement and releases the panels and
 * the API client.
 */
#include "settings/config/app_config.h"

#include <unistd.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/config_hive.h"
#include "platform/installation_env.h"
#include "settings/config/account_editor.h"
#include "settings/config/connection_panel.h"
#include "settings/config/field_builders.h"
#include "settings/config/service_panel.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

// Why the hive cannot be written by this user ("" when it can): the file, or the folder that holds it
// (SQLite writes its journal files beside the hive).
std::string hiveNotWritable(const std::filesystem::path& hive) {
  // With an error code, exists() reports a file system error as false instead of throwing, so this
  // function answers with a reason text or "".
  std::error_code ec;
  // A bare file name has an empty parent path, which access() could not test, so the current
  // folder stands in for it.
  const auto folder = hive.parent_path().empty() ? std::filesystem::path(".") : hive.parent_path();
  if (std::filesystem::exists(hive, ec)) {
    if (::access(hive.c_str(), R_OK | W_OK) != 0) return "the hive file cannot be written";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder of the hive cannot be written";
  } else if (std::filesystem::exists(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) != 0) {
    // A hive that does not exist yet is acceptable as long as its folder lets this user create it.
    // If the folder is absent too, the result is "" and the later open of the registry decides.
    return "the folder of the hive cannot be written";
  }
  return "";
}

}  // namespace

TFAppConfig::TFAppConfig(QWidget* parent) : QFrame(parent) {
  setObjectName("FAppConfig");
  resize(528, 572);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("LB_components_scroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  LB_components_ = new QWidget(scroll_);
  LB_components_->setObjectName("LB_components");
  list_layout_ = new QVBoxLayout(LB_components_);
  list_layout_->setContentsMargins(4, 4, 4, 4);
  list_layout_->setSpacing(2);
  // The stretch stays the last item of the list and pushes the panels to the top; API_Panel counts
  // on it being there.
  list_layout_->addStretch(1);
  scroll_->setWidget(LB_components_);
  layout->addWidget(scroll_, 1);
  // The client must exist before the connection panel, which receives a plain pointer to it while
  // this frame keeps the ownership.
  gAPI_ = std::make_unique<TDM_BS2API>();
  connection_ = new ConnectionPanel(LB_components_, gAPI_.get());
  list_layout_->insertWidget(0, connection_);
  // The handler runs after failed logins as well, so a failed retry hides the panels that an
  // earlier success had shown.
  connection_->setLoginHandler([this] { applyLoginView(connection_->valid()); });
  service_ = new ServicePanel(this);
  // The service panel is added to the outer layout, not to the scrolled list, so it stays in place
  // while the settings scroll.
  layout->addWidget(service_);
  service_->setPanelsEnabler([this](bool enabled) { setGeneratedPanelsEnabled(enabled); });
  service_->setUpgradeHandler([this] { upgradeOnRequest(); });
}

// Defined here because the header only forward-declares TDM_BS2API, and unique_ptr needs the
// complete type to delete it.
TFAppConfig::~TFAppConfig() = default;

bool TFAppConfig::Inicialitzar(QWidget* cform, bool /*activar_control_acces*/,
                               QPushButton* _btn_acces_aplicacio, int def_width, int def_height) {
  const AppIdentity& id = appIdentity();
  cform->setWindowTitle(QString::fromStdString(id.app_description + " (" + id.app_version + ")"));
  access_button_ = _btn_acces_aplicacio;
  if (access_button_ != nullptr) {
    access_button_->setText(QString::fromStdString(id.access_button_text));
    // The button stays disabled until applyLoginView sees a valid login.
    access_button_->setEnabled(false);
  }
  lbi_settings_.clear();
  try {
    const std::string refused = installenv::accessRefusal();
    if (!refused.empty()) throw std::runtime_error(refused);
    const std::string hive = ConfigHive::currentPath();
    // Tested before the registry is opened, so that the administrator message can name the file or
    // the folder as the cause.
    const std::string reason = hiveNotWritable(hive);
    if (!reason.empty()) throw std::runtime_error(reason);
    auto registry = TAPIRegistry::Create(id.config_folder, true);  // one open for the local steps
    restoreWindow(cform, def_width, def_height);
    connection_->fill();
    registry.reset();
  } catch (const std::exception& e) {
    settingsui::showError(cform, "Administrator rights needed",
                          "\"" + QString::fromStdString(id.app_description) +
                              "\" must be executed as Administrator !" + "\r\n(" +
                              QString::fromStdString(ConfigHive::currentPath()) + ": " +
                              QString::fromStdString(e.what()) + ")");
    // Any failure of the local steps ends here, after the message has been shown; the new
    // exception type tells the caller to stop the program.
    throw StartupAborted(e.what());
  }
  VisualitzarSettings();
  return false;
}

bool TFAppConfig::startRemoteSteps(QWidget* cform) {
  if (appIdentity().check_version_at_start && vendor_ != nullptr) {
    try {
      TryUpgradeVersion(nullptr);
    } catch (const std::exception& e) {
      // A failed version check is only a warning, and the login below still takes place.
      settingsui::showWarning(cform, "Version check", versionCheckFailure(e));
    }
  }
  // The version check can end with a request to close the program, in which case no login is
  // started.
  if (settingsui::quitRequested()) return false;
  const bool logged_in = connection_->tryLogin();
  // Emptied only after tryLogin, which reads the password from this field and, on success, stores
  // it from there.
  connection_->E_bs2_password()->clear();
  // A successful login has just shown the panels through the handler, so they are hidden again
  // here. The login state and the access button keep what the login gave them.
  VisualitzarSettings();  // the program always starts locked: the password is typed again to unlock
  return logged_in;
}

void TFAppConfig::restoreWindow(QWidget* cform, int def_width, int def_height) {
  const std::string folder = appIdentity().config_folder;
  // Each value falls back on its own: one that cannot be read takes its default without affecting
  // the others.
  auto integer = [&](const std::string& name, int missing) {
    try {
      return TAPIRegistry::GetInteger(folder, name);
    } catch (const std::exception&) {
      return missing;
    }
  };
  int left = integer(settings::Left, 0);
  int top = integer(settings::Top, 0);
  const int width = integer(settings::Width, def_width);
  const int height = integer(settings::Height, def_height);
  const int state = integer(settings::WindowState, 0);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen != nullptr ? screen->virtualGeometry() : QRect(0, 0, 1920, 1080);
  // A window that would reach outside the desktop goes back to the edge at 0. On a desktop 1920
  // wide, a width of 528 with left 1500 would end at 2028, so left becomes 0.
  if (left + width > desktop.x() + desktop.width() || left < desktop.x()) left = 0;
  if (top + height > desktop.y() + desktop.height() || top < desktop.y()) top = 0;
  cform->resize(width, height);
  cform->move(left, top);
  // The codes 1 and 2 are those written by GravarMidaFinestra; any other value leaves the window
  // normal. Size and position are set first, so they remain the geometry to return to.
  if (state == 2) {
    cform->setWindowState(Qt::WindowMaximized);
  } else if (state == 1) {
    cform->setWindowState(Qt::WindowMinimized);
  }
}

void TFAppConfig::GravarMidaFinestra(QWidget* cform) {
  const Qt::WindowStates state = cform->windowState();
  // Minimized is tested first, so a window that is both minimized and maximized is stored as 1.
  const int code = state & Qt::WindowMinimized ? 1 : (state & Qt::WindowMaximized ? 2 : 0);
  // For a minimized or maximized window the normal geometry is stored, otherwise the next start
  // would restore the full-screen size as the ordinary one.
  const QRect normal = code == 0 ? QRect(cform->pos(), cform->size()) : cform->normalGeometry();
  using Kind = TAPIRegistry::ValueKind;
  auto integer = [](const std::string& name, int value) {
    return TAPIRegistry::ValueInfo{name, Kind::Integer, "", value, {}};
  };
  TAPIRegistry::Create(appIdentity().config_folder, true)
      ->WriteValues({integer(settings::WindowState, code), integer(settings::Left, normal.x()),
                     integer(settings::Top, normal.y()), integer(settings::Width, normal.width()),
                     integer(settings::Height, normal.height())});
}

void TFAppConfig::Tancar(QWidget* cform, bool _gravar_mida_finestra) {
  if (_gravar_mida_finestra) GravarMidaFinestra(cform);
  // deleteLater leaves the deletion to the event loop. The account editors are children of these
  // panels and go with them, so their list is only cleared.
  for (QFrame* panel : lbi_settings_) panel->deleteLater();
  lbi_settings_.clear();
  account_editors_.clear();
  // The connection panel still holds the plain pointer to this client, so no login may be started
  // after Tancar.
  gAPI_.reset();
}

bool TFAppConfig::loginValid() const {
  return connection_->valid();
}

// ---- Views

void TFAppConfig::VisualitzarSettings() {
  connection_->show();
  for (QFrame* panel : lbi_settings_) panel->hide();
  service_->hide();
  if (bottom_panel_ != nullptr) bottom_panel_->hide();
}

void TFAppConfig::applyLoginView(bool valid) {
  for (QFrame* panel : lbi_settings_) panel->setVisible(valid);
  service_->setVisible(valid && appIdentity().has_service);
  if (bottom_panel_ != nullptr) bottom_panel_->setVisible(valid);
  if (access_button_ != nullptr) access_button_->setEnabled(valid);
  // A null sender asks the service panel for a refresh only, without an action.
  if (valid && appIdentity().has_service) Btn_ServiceClick(nullptr);
}

void TFAppConfig::setGeneratedPanelsEnabled(bool enabled) {
  // Only the generated panels are affected; the connection panel stays usable.
  for (QFrame* panel : lbi_settings_) panel->setEnabled(enabled);
}

void TFAppConfig::btn_try_api_loginClick() {
  connection_->tryLogin();
}

void TFAppConfig::Btn_ServiceClick(QObject* Sender) {
  service_->Btn_ServiceClick(Sender != nullptr);
}

// ---- Generated panels

QFrame* TFAppConfig::API_Panel(const QString& descripcio, int h) {
  auto* panel = new QFrame(LB_components_);
  // The object name comes from the description, so "Job timings" gives "LBI_Job_timings"; equal
  // descriptions would give equal names.
  panel->setObjectName("LBI_" + QString(descripcio).replace(' ', '_'));
  panel->setFixedHeight(h);
  auto* title = new QLabel(descripcio.toUpper(), panel);
  title->setObjectName(panel->objectName() + "_caption");
  title->setGeometry(16, 0, 500, 25);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setStyleSheet("color: #1a7f37;");
  auto* line = new QFrame(panel);
  line->setGeometry(0, h - 1, 2000, 1);
  line->setStyleSheet("background-color: rgba(0, 0, 139, 102);");
  // Panels start hidden and become visible with the next valid login.
  panel->hide();
  lbi_settings_.append(panel);
  // The last index belongs to the stretch, so the panel goes just before it. With the connection
  // panel and the stretch alone, count is 2 and the panel gets index 1.
  list_layout_->insertWidget(list_layout_->count() - 1, panel);
  return panel;
}

void TFAppConfig::TimerPeriodically_Afegir(const QString& nom, const QString& descripcio,
                                           int def_repeat_each_hour, int def_repeat_each_minute,
                                           int def_start_time_hour, int def_start_time_minute) {
  QFrame* panel = API_Panel(descripcio, 76);
  const std::string job = nom.toStdString();
  QTimeEdit* start = fieldbuilders::NewTimeField(
      panel, QString::fromStdString(settings::jobStartTime(job)), "Start Time (hh:mm)", 16, 22, 105,
      QTime(def_start_time_hour, def_start_time_minute), QTime(0, 0));
  QTimeEdit* repeat = fieldbuilders::NewTimeField(
      panel, QString::fromStdString(settings::jobRepetitions(job)), "Repeat each", 128, 22, 105,
      QTime(def_repeat_each_hour, def_repeat_each_minute), QTime(0, 1));
  // The visible captions are the same for each job, so the accessible names carry the description
  // to tell them apart.
  start->setAccessibleName(descripcio + ": Start Time (hh:mm)");
  repeat->setAccessibleName(descripcio + ": Repeat each");
  fieldbuilders::writeString(QString::fromStdString(settings::jobDescripcio(job)), descripcio.toStdString(),
                             this);
}

void TFAppConfig::API_Multi_APIKey(const QString& nom, const QString& descripcio, const QString& _url,
                                   bool isMulti, const QString& _url_header, const QString& _apikey_header,
                                   VerifyHandler procedure_verify_access) {
  QFrame* panel = API_Panel(descripcio, 221);
  auto* tabs = new TTabControl_amb_Variables(panel, nom, _url, _url_header, _apikey_header,
                                             std::move(procedure_verify_access));
  // The tabs start under the 25 pixel title and end at 217, which leaves the panel's bottom line
  // at 220 visible.
  tabs->setGeometry(8, 25, 512, 192);
  tabs->build(isMulti);
  account_editors_.append(tabs);
}

void TFAppConfig::API_Multi_APIKey_GetList(const QString& _nom, QComboBox* cbx) {
  auto registry = TAPIRegistry::Create(appIdentity().config_folder, true);
  for (int n = 1;; ++n) {
    // Account 1 is added without testing its name, so the box gets at least one entry, possibly an
    // empty one. The list ends at the first missing name: with names 1, 2 and 4 stored, only 1 and
    // 2 are listed.
    cbx->addItem(QString::fromStdString(registry->ReadString(accountValueNames(_nom, n).name)));
    if (registry->ReadString(accountValueNames(_nom, n + 1).name).empty()) break;
  }
  cbx->setCurrentIndex(cbx->count() > 0 ? 0 : -1);
}

void TFAppConfig::API_Multi_BasicAutheticator_GetList(const QString& _nom, QComboBox* cbx) {
  API_Multi_APIKey_GetList(_nom, cbx);
}
