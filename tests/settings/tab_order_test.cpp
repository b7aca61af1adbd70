// The Tab key walks every page in screen order — top to bottom, and left to right along a line — and then
// the bottom panel; pressed for real in the shown window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "settings/app/bottom_panel.h"
#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "settings/pages/device_editor.h"
#include "settings/pages/device_key_row.h"
#include "settings/pages/device_tile.h"
#include "settings/pages/devices_ti.h"
#include "support/unlocked_window.h"

namespace {

using settingstest::windowRect;

QString nameOf(const QWidget* w) {
  QString name = w->objectName();
  for (const QWidget* p = w->parentWidget(); name.isEmpty() && p != nullptr; p = p->parentWidget())
    name = QString(w->metaObject()->className()) + " in " + p->objectName();
  return name;
}

// b comes after a in reading order: on the same line (their heights overlap by half) and not to its left,
// or on a line below.
bool readsAfter(const QRect& a, const QRect& b) {
  const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  if (overlap * 2 >= std::min(a.height(), b.height())) return b.left() >= a.left();
  return b.center().y() > a.center().y();
}

// The stops of the Tab key from `first` until it comes round again (at most `limit` presses).
QList<QWidget*> tabWalk(QWidget* first, int limit = 200) {
  first->setFocus(Qt::TabFocusReason);
  QList<QWidget*> stops{first};
  for (int i = 0; i < limit; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == stops.back()) continue;  // the next field of a time edit
    if (now == nullptr || stops.contains(now)) break;
    stops.append(now);
  }
  return stops;
}

// The pairs of consecutive stops that go against the reading order.
QStringList outOfOrder(const QList<QWidget*>& stops) {
  QStringList wrong;
  for (int i = 1; i < stops.size(); ++i) {
    const QRect a = windowRect(stops[i - 1]);
    const QRect b = windowRect(stops[i]);
    if (!readsAfter(a, b)) wrong << nameOf(stops[i - 1]) + " -> " + nameOf(stops[i]);
  }
  return wrong;
}

class TabOrderTest : public ::testing::Test {
 protected:
  settingstest::UnlockedWindow site;
};

TEST_F(TabOrderTest, EveryPageIsWalkedInScreenOrderThenTheBottomPanel) {
  TFMain& window = site.open();
  window.resize(1200, 720);  // every page fits without scrolling, so positions compare as seen
  QApplication::setActiveWindow(&window);
  settingstest::settle();
  for (const auto& page : site.pages()) {
    page.show();
    settingstest::settle();
    QWidget* shown = window.TC()->currentWidget();
    const QList<QWidget*> controls = settingstest::inputControls(shown);
    // The first control of the page in its tab chain: the one nearest the top left.
    QWidget* first = nullptr;
    for (QWidget* c : controls) {
      if (!c->isVisible() || !c->isEnabled() || !(c->focusPolicy() & Qt::TabFocus)) continue;
      if (first == nullptr || readsAfter(windowRect(c), windowRect(first))) first = c;
    }
    ASSERT_NE(first, nullptr) << page.name.toStdString();
    const QList<QWidget*> stops = tabWalk(first);
    EXPECT_EQ(outOfOrder(stops), QStringList()) << "page " << page.name.toStdString();
    // Every stop is a control of the page or of the bottom panel, and the bottom panel comes last.
    bool in_bottom = false;
    for (QWidget* stop : stops) {
      const bool bottom = window.FAppBottomPanel()->isAncestorOf(stop);
      EXPECT_TRUE(bottom || shown->isAncestorOf(stop)) << nameOf(stop).toStdString();
      EXPECT_FALSE(in_bottom && !bottom) << page.name.toStdString() << ": " << nameOf(stop).toStdString();
      in_bottom = in_bottom || bottom;
    }
    QStringList names;
    for (QWidget* stop : stops) names << nameOf(stop);
    EXPECT_TRUE(in_bottom) << page.name.toStdString() << ": " << names.join(", ").toStdString();
    EXPECT_GT(stops.size(), 3) << page.name.toStdString();
  }
}

// The account tab added by "+" takes its place in the order: right after the account tabs' bar.
TEST_F(TabOrderTest, AnAddedAccountTabIsWalkedWhereItIsShown) {
  TFMain& window = site.open();
  window.resize(1200, 720);
  QApplication::setActiveWindow(&window);
  auto* tabs = window.FAppConfig()->findChild<QTabWidget*>("TC_skello");
  ASSERT_NE(tabs, nullptr);
  QTabBar* bar = tabs->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->count() - 2).center());  // "+"
  settingstest::settle();
  ASSERT_EQ(tabs->currentIndex(), 1);
  const QList<QWidget*> stops =
      tabWalk(window.FAppConfig()->connectionPanel()->findChild<QWidget*>("RB_https"));
  EXPECT_EQ(outOfOrder(stops), QStringList());
  EXPECT_TRUE(stops.contains(window.FAppConfig()->findChild<QWidget*>("skello-api-name-2")));
}

// The device editor: the header left to right, the seventeen rows top to bottom, then Ok and Cancel.
TEST_F(TabOrderTest, TheDeviceEditorIsWalkedHeaderRowsThenButtons) {
  TFMain& window = site.open();
  QList<QWidget*> stops;
  QList<QWidget*> expected;
  deviceeditor::setRunner([&](TFDeviceParameters& editor) {
    editor.show();
    QApplication::setActiveWindow(&editor);
    settingstest::settle();
    expected = {editor.modeCombo()};
    for (QWidget* shown :
         {static_cast<QWidget*>(editor.requiredSwitch()), static_cast<QWidget*>(editor.fixedCodeCombo())})
      if (shown->isVisible() && shown->isEnabled()) expected.append(shown);
    if (editor.allShopsCombo() != nullptr) expected.append(editor.allShopsCombo());
    for (DeviceKeyRow* row : editor.rows()) {
      if (row->labelField()->isEnabled()) expected.append(row->labelField());
      expected.append(row->actionCombo());
      if (row->shopCombo() != nullptr) expected.append(row->shopCombo());
    }
    expected += {editor.okButton(), editor.cancelButton()};
    stops = tabWalk(editor.modeCombo());
    return false;
  });
  window.TI_Devices()->tile("541")->Seleccionar_SelectEditFullDeviceParameters();
  deviceeditor::setRunner({});
  EXPECT_EQ(stops, expected);
}

}  // namespace
