/*
 * Shows the service's state in a fixed-height strip and offers the one action that fits it. Every
 * state read opens a fresh service manager, so nothing about the service is cached here, and the
 * slow calls go through runOffUiThread. Btn_ServiceClick() is the centre: it reads the state,
 * updates texts, button and setting panels, and on a real press hands over to runAction(), which
 * ends by calling it again without a press. stopForUpgrade() is a separate path that works with
 * the caller's own indicator and button.
 */
#include "settings/config/service_panel.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "settings/config/service_state_texts.h"
#include "settings/config/service_status_view.h"
#include "settings/widgets/off_ui_call.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

QString appCode() {
  return QString::fromStdString(appIdentity().app_code);
}

// The "---" stays until the first Btn_ServiceClick() fills the field. Tab focus lets keyboard and
// screen reader users reach the text, while a mouse click does not move the focus there.
QLineEdit* readOnlyText(QWidget* parent, const QString& name, const QString& accessible) {
  auto* edit = new QLineEdit("---", parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  edit->setAccessibleName(accessible);
  edit->setFocusPolicy(Qt::TabFocus);
  return edit;
}

}  // namespace

ServicePanel::ServicePanel(QWidget* parent) : QFrame(parent) {
  setObjectName("P_service");
  setFixedHeight(48);
  setFrameShape(QFrame::StyledPanel);
  img_ = new QToolButton(this);
  img_->setObjectName("img_service");
  img_->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  img_->setIconSize(QSize(32, 32));
  img_->setAutoRaise(true);
  img_->setToolTip("<dbl-click> to upgrade App");
  img_->setAccessibleName("Upgrade App");
  img_->setAccessibleDescription("<dbl-click> to upgrade App");
  img_->setGeometry(6, 6, 36, 36);
  // QToolButton has no double-click signal, so the panel watches the image's events in
  // eventFilter().
  img_->installEventFilter(this);
  // From the keyboard: Space or Enter on the image runs the same check as the double-click.
  connect(img_, &QToolButton::clicked, this, [this] {
    // A click signal also comes from a single mouse click, which must not start an upgrade. The
    // "keyboard" property tells them apart: eventFilter() sets it on a key press and clears it on
    // a mouse press. Until then it is unset and reads as false.
    if (img_->property("keyboard").toBool() && upgrade_) upgrade_();
  });
  E_Service_ = readOnlyText(this, "E_Service", "Service state");
  E_Service_->setGeometry(48, 13, 214, 22);
  E_Service_Status_ = readOnlyText(this, "E_Service_Status", "Service status");
  E_Service_Status_->setGeometry(268, 13, 100, 22);
  QFont bold = E_Service_Status_->font();
  bold.setBold(true);
  E_Service_Status_->setFont(bold);
  E_Service_Status_->setAlignment(Qt::AlignCenter);
  AIndicator_ = new QProgressBar(this);
  AIndicator_->setObjectName("AIndicator_ActualitzarServei");
  // Equal minimum and maximum make the bar a busy indicator without a percentage.
  AIndicator_->setRange(0, 0);
  AIndicator_->setTextVisible(false);
  AIndicator_->setAccessibleName("Service action running");
  AIndicator_->setGeometry(372, 18, 20, 12);
  AIndicator_->hide();
  Btn_Service_ = new QPushButton("---", this);
  Btn_Service_->setObjectName("Btn_Service");
  Btn_Service_->setAccessibleName("Service action");
  Btn_Service_->setGeometry(396, 11, 80, 26);
  connect(Btn_Service_, &QPushButton::clicked, this, [this] { Btn_ServiceClick(true); });
  Btn_Service_Report_ = new QPushButton("Status", this);
  Btn_Service_Report_->setObjectName("Btn_Service_Report");
  Btn_Service_Report_->setAccessibleName("Service status report");
  Btn_Service_Report_->setToolTip("What the service does: next runs, queued punches, read marks, errors");
  Btn_Service_Report_->setGeometry(480, 11, 70, 26);
  connect(Btn_Service_Report_, &QPushButton::clicked, this, &ServicePanel::showStatusReport);
}

void ServicePanel::showStatusReport() {
  // Created on the first request and then reused, so its contents and position survive closing.
  // The top-level window is its parent and deletes it. The reader captures nothing, because
  // currentState() is static.
  if (status_view_ == nullptr) status_view_ = new ServiceStatusView(window(), [] { return currentState(); });
  status_view_->refresh();
  status_view_->show();
  status_view_->raise();
  status_view_->activateWindow();
}

// Turns events on the image into upgrade requests. A double-click, Return or Enter calls the
// handler here and is consumed; other keys only mark the input as keyboard, and the button's own
// handling of Space then emits the click.
bool ServicePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == img_) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      if (upgrade_) upgrade_();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (upgrade_) upgrade_();
        return true;
      }
      img_->setProperty("keyboard", true);
    }
    // Clears the mark left by an earlier key, otherwise a single mouse click after a Space would
    // count as a keyboard click.
    if (event->type() == QEvent::MouseButtonPress) img_->setProperty("keyboard", false);
  }
  return QFrame::eventFilter(watched, event);
}

// Builds a new manager for each call, and the caller owns it. The two key functions keep their own
// copies of the strings because the manager holds them after this function has returned. The
// manager is activated before it is handed out, so callers use it at once.
std::unique_ptr<TServiceManager> ServicePanel::openManager() {
  const AppIdentity& id = appIdentity();
  const std::string key_folder = id.service_name;
  servicecontrol::ServiceKey key;
  key.read_image_path = [key_folder] {
    return TAPIRegistry::GetString(key_folder, settings::service_ImagePath);
  };
  const std::string description = id.log_prefix + " - PRE-INSTAL";
  key.write = [key_folder, description](const std::string& quoted_image_path) {
    auto registry = TAPIRegistry::Create(key_folder, true);
    registry->WriteString(settings::service_Description, description);
    registry->WriteString(settings::service_ImagePath, quoted_image_path);
  };
  auto manager = std::make_unique<TServiceManager>(std::move(key), servicecontrol::chooseBackend());
  manager->SetActive(true);
  return manager;
}

TServiceState ServicePanel::currentState() {
  // The temporary manager lives until the end of this statement, long enough for GetState() to
  // finish.
  return openManager()->GetServiceByName(appIdentity().service_name).GetState();
}

std::string ServicePanel::serviceExecutable() {
  return servicecontrol::locateServiceExecutable("BS2_" + appIdentity().app_code).string();
}

// Colours the state word green for running, red for missing and amber for everything else. The
// choice compares the displayed words, so a change to "Running" in serviceStateTexts() must be
// made here too.
void ServicePanel::showState(const QString& word, const QString& sentence) {
  E_Service_Status_->setText(word);
  E_Service_->setText(appCode() + sentence);
  const bool running = word == "Running";
  const bool missing = word == missingServiceTexts().word;
  E_Service_Status_->setStyleSheet(running ? "color: #1a7f37;"
                                           : (missing ? "color: #c62828;" : "color: #8a5a00;"));
}

// The reset at the top also clears what a previous action left on screen. With pressed false it
// only refreshes, which is how runAction() can call it without starting another action.
void ServicePanel::Btn_ServiceClick(bool pressed) {
  AIndicator_->hide();
  AIndicator_->setEnabled(false);
  Btn_Service_->setEnabled(true);
  TServiceState state = TServiceState::ssStopped;
  try {
    state = settingsui::runOffUiThread("Reading the service state", [] { return currentState(); });
  } catch (const std::exception&) {
    // not installed, or the state cannot be read: offer to create it
    if (pressed) {
      runAction("create");
      return;
    }
    const ServiceStateTexts texts = missingServiceTexts();
    showState(texts.word, texts.sentence);
    Btn_Service_->setText("Create");
    // Without a service nothing can be using the settings, so the panels may be edited.
    if (enable_panels_) enable_panels_(true);
    return;
  }
  const ServiceStateTexts texts = serviceStateTexts(state);
  showState(texts.word, texts.sentence);
  const bool running = state == TServiceState::ssRunning;
  Btn_Service_->setText(running ? "Stop" : "Start");
  if (enable_panels_) enable_panels_(!running);
  // Both tests use the state read above, not the one after the action: a start that leaves the
  // service running is not followed by a stop. A press in a pending or paused state only
  // refreshes.
  if (pressed && state == TServiceState::ssStopped) runAction("start");
  if (pressed && running) runAction("stop");
}

// TThreadGestioServei: the action runs off the UI thread; the indicator shows meanwhile, the button is
// disabled; its error is not shown — the refresh that follows shows the outcome.
void ServicePanel::runAction(const QString& action) {
  AIndicator_->show();
  AIndicator_->setEnabled(true);
  Btn_Service_->setEnabled(false);
  const std::string name = appIdentity().service_name;
  const QString activity = action == "start"  ? "Starting the service"
                           : action == "stop" ? "Stopping the service"
                                              : "Creating the service";
  // Only create needs the program's path, so the other actions do not look for it.
  const std::string path = action == "create" ? serviceExecutable() : std::string();
  try {
    // The reference captures rely on runOffUiThread() returning only when the work is done, since
    // they point at locals of this method. The manager is opened inside, so that work is off the
    // UI thread as well.
    settingsui::runOffUiThread(activity, [&] {
      auto manager = openManager();
      if (action == "start") {
        manager->GetServiceByName(name).ServiceStart(true);
      } else if (action == "stop") {
        manager->GetServiceByName(name).ServiceStop(true);
      } else {
        const AppIdentity& id = appIdentity();
        manager->CreateService(id.app_description, name, id.service_display_name, path);
      }
    });
  } catch (const std::exception&) {
  }
  AIndicator_->hide();
  AIndicator_->setEnabled(false);
  Btn_Service_->setEnabled(true);
  // False here ends the chain: true would read the new state and act on it again, for example
  // stopping the service just started.
  Btn_ServiceClick(false);
}

// Two levels of handling separate the failures. If the state cannot be read, the outer handler
// returns false and `stopped` is not called. If the stop itself fails, the inner handler lets the
// method go on, so true does not prove that the service has stopped.
bool ServicePanel::stopForUpgrade(QProgressBar* indicator, QPushButton* button,
                                  const std::function<void()>& stopped) {
  const std::string name = appIdentity().service_name;
  try {
    const TServiceState state =
        settingsui::runOffUiThread("Reading the service state", [] { return currentState(); });
    // In any other state, pending and paused included, no stop is requested and `stopped` is
    // called directly.
    if (state == TServiceState::ssRunning) {
      indicator->show();
      indicator->setEnabled(true);
      button->setEnabled(false);
      try {
        settingsui::runOffUiThread("Stopping the service",
                                   [&] { openManager()->GetServiceByName(name).ServiceStop(true); });
      } catch (const std::exception&) {
        // the dialog closes all the same; the upgrade goes on
      }
      indicator->hide();
      button->setEnabled(true);
    }
    stopped();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
