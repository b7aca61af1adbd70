/*
 * Fills the hive and the fakes before any window exists, then drives the real window with key
 * presses and clicks until its locked pages can be shown. The constructor only prepares data, so
 * open() has to run before pages(), whose callbacks hold the window open() built. The free
 * functions keep no state: they run pending Qt events, or read the widget tree and the
 * accessibility interface for the controls, names and positions the tests compare.
 */
#include "support/unlocked_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "settings/app/bottom_panel.h"
#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "shared/foundation/settings_index.h"
#include "support/settings_site.h"

namespace settingstest {

UnlockedWindow::UnlockedWindow() {
  site.setString(settings::bs2_api_protocol, "http");
  site.setString(settings::bs2_api_ip, "127.0.0.1");
  // Both port settings get the one port of the fake, so calls to either API arrive at the same
  // server.
  site.setString(settings::bs2_api_port, std::to_string(site.biostar().port()));
  site.setString(settings::bs2_api_ta_port, std::to_string(site.biostar().port()));
  site.setString(settings::help, R"([{"name_ENG": "Manual", "url_ENG": "https://example.com/manual"}])");
  site.addDevice("541", "Entrance", 1, 0, true);
  site.addDevice("600", "Warehouse", 1, 0, false);
  site.skello().addShop(testsupport::SiteFixture::kOrganisation, "1041", "Barcelona");
  site.addUser("1201", "Marta Vidal");
  site.addUser("2201", "Marta Vidal (new id)");
  site.vendor().setLatestVersion("Quendra", "V.1.1.03", "You have the latest version.");
}

TFMain& UnlockedWindow::open() {
  // The window takes the modules by reference, so they are built first; as members declared in
  // that order they are also destroyed after it.
  modules = std::make_unique<SettingsModules>();
  window = std::make_unique<TFMain>(*modules, QStringList{});
  // The site fixes the service's identity, which has no access caption: the program's own caption.
  window->FAppBottomPanel()->Btn_AccesAplicacio()->setText(">> Parameters SKELLO T&&A Service >>");
  // The start-up steps must be over before the password is typed, or an automatic login could run
  // in between.
  showAndStart(*window);
  ConnectionPanel* panel = window->FAppConfig()->connectionPanel();
  QTest::keyClicks(panel->E_bs2_password(), testsupport::SiteFixture::kBs2Password);
  QTest::mouseClick(panel->btn_try_api_login(), Qt::LeftButton);
  // These clicks follow the login because click() does nothing on a disabled button.
  window->FAppBottomPanel()->Btn_AccesAplicacio()->click();
  window->FAppBottomPanel()->imgUserIdChange()->click();
  window->TC()->setCurrentWidget(window->TI_config());
  settle();
  return *window;
}

std::vector<UnlockedWindow::Page> UnlockedWindow::pages() {
  // The callbacks capture this raw pointer, so they are good only as long as the present window
  // lives.
  TFMain* w = window.get();
  // An application tab needs two steps, the outer page and then the inner tab; the tab number is
  // captured by value because the callback outlives this call.
  auto application = [w](int tab) {
    return [w, tab] {
      w->TC()->setCurrentWidget(w->TI_aplicacio());
      w->TC_aplicacio()->setCurrentIndex(tab);
    };
  };
  return {{"configuration", [w] { w->TC()->setCurrentWidget(w->TI_config()); }},
          {"options", application(0)},
          {"devices", application(1)},
          {"user groups", application(2)},
          {"test", [w] { w->TC()->setCurrentWidget(w->TI_test()); }},
          {"user-id change", [w] { w->TC()->setCurrentWidget(w->TI_user_id_change()); }}};
}

void settle() {
  // One round is not enough: handling a layout request can post a resize, which in turn posts a
  // paint.
  for (int i = 0; i < 4; ++i) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
  }
}

namespace {

// Parts Qt makes inside a control: they are the control's, not controls of their own.
bool innerPart(const QWidget* w) {
  // Only the direct parent is tested, so a view's viewport is left out while an editor placed
  // inside that viewport still counts.
  const QWidget* parent = w->parentWidget();
  if (qobject_cast<const QHeaderView*>(w) != nullptr) return true;
  if (w->objectName() == "qt_spinbox_lineedit") return true;
  if (parent != nullptr && qobject_cast<const QTabBar*>(parent) != nullptr) return true;  // scroll arrows
  if (parent != nullptr && qobject_cast<const QAbstractItemView*>(parent) != nullptr) return true;
  return false;
}

}  // namespace

QList<QWidget*> inputControls(QWidget* root) {
  QList<QWidget*> controls;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // A combo's popup is a window of its own, so comparing windows drops it and the list inside
    // it.
    if (w->window() != root->window() || innerPart(w)) continue;
    const bool input =
        qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr ||
        qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr ||
        qobject_cast<QPlainTextEdit*>(w) != nullptr || qobject_cast<QTextEdit*>(w) != nullptr ||
        qobject_cast<QAbstractItemView*>(w) != nullptr || qobject_cast<QTabBar*>(w) != nullptr;
    if (input) controls.append(w);
  }
  return controls;
}

QString spokenName(QAccessibleInterface* control) {
  const QString name = control->text(QAccessible::Name).trimmed();
  if (!name.isEmpty()) return name;
  // A control without a name of its own takes the first label whose text is not blank; an empty
  // result means a screen reader has nothing to say.
  for (const auto& [label, relation] : control->relations(QAccessible::Label)) {
    (void)relation;
    const QString text = label->text(QAccessible::Name).trimmed();
    if (!text.isEmpty()) return text;
  }
  return QString();
}

QRect windowRect(const QWidget* widget) {
  return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

}  // namespace settingstest
