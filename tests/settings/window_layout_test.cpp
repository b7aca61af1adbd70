// The window on the screen it runs on — CTest runs this program on a 1366 × 768 screen at 100 %, 150 % and
// 200 % (QT_SCALE_FACTOR): the default window and its bottom panel lie on the screen; at 420 × 380 every
// control can be scrolled into sight; maximised, the pages use the width; captions get the room they need;
// long remote names do not widen the window; a stored size from a bigger screen is made to fit.
// Geometry only: nothing here depends on which fonts the machine has.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "settings/app/bottom_panel.h"
#include "settings/config/app_config.h"
#include "settings/config/service_panel.h"
#include "settings/pages/device_tile.h"
#include "settings/pages/devices_ti.h"
#include "settings/pages/test_page.h"
#include "settings/pages/user_id_change.h"
#include "settings/widgets/fitting.h"
#include "settings/widgets/look.h"
#include "shared/foundation/settings_index.h"
#include "support/unlocked_window.h"

namespace {

using settingstest::settle;
using settingstest::windowRect;

QRect available() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

QRect globalRect(const QWidget* widget) {
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The nearest scroll area that `widget` scrolls in (the strip areas of one line included).
QScrollArea* scrollAreaOf(QWidget* widget) {
  for (QWidget* p = widget->parentWidget(); p != nullptr; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p);
        area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(widget))
      return area;
  return nullptr;
}

// Scrolls every area that holds `control` so that it shows, innermost first, and says whether it can
// then be seen in the window.
bool reachable(QWidget* control) {
  QWidget* inner = control;
  while (QScrollArea* area = scrollAreaOf(inner)) {
    // The whole control when it fits (ensureWidgetVisible would show a field's text cursor only).
    const QRect rect(inner->mapTo(area->widget(), QPoint(0, 0)), inner->size());
    area->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2 + 4, rect.height() / 2 + 4);
    settle();
    inner = area;
  }
  QRect seen = windowRect(control->window()).translated(-windowRect(control->window()).topLeft());
  for (QScrollArea* area = scrollAreaOf(control); area != nullptr; area = scrollAreaOf(area))
    seen &= windowRect(area->viewport());
  // A control wider or taller than the view cannot show whole: at least half of what fits shows (a field
  // scrolls to its text cursor).
  const QRect rect = windowRect(control);
  const QRect shown = rect & seen;
  return !shown.isEmpty() && shown.width() * 2 >= std::min(rect.width(), seen.width()) &&
         shown.height() * 2 >= std::min(rect.height(), seen.height());
}

// The controls of the shown page and of the bottom panel that are on the screen now.
QList<QWidget*> shownControls(TFMain& window) {
  QList<QWidget*> shown;
  for (QWidget* root : {window.TC()->currentWidget(), static_cast<QWidget*>(window.FAppBottomPanel())})
    for (QWidget* control : settingstest::inputControls(root))
      if (control->isVisible()) shown.append(control);
  return shown;
}

class WindowLayoutTest : public ::testing::Test {
 protected:
  settingstest::UnlockedWindow site;
};

TEST_F(WindowLayoutTest, TheDefaultWindowAndItsBottomPanelAreOnTheScreen) {
  TFMain& window = site.open();
  const QRect screen = available();
  if (screen.width() >= 600 && screen.height() >= 650) {
    EXPECT_EQ(window.size(), QSize(570, 605));  // the default fits: it is kept
  }
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << "frame " << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on "
      << screen.width() << "x" << screen.height();
  for (const auto& page : site.pages()) {
    page.show();
    settle();
    QWidget* bottom = window.FAppBottomPanel();
    ASSERT_TRUE(bottom->isVisible()) << page.name.toStdString();
    EXPECT_TRUE(screen.contains(globalRect(bottom))) << page.name.toStdString();
    EXPECT_EQ(windowRect(bottom).bottom(), window.height() - 1) << page.name.toStdString();
  }
  QWidget* service = window.FAppConfig()->servicePanel();
  site.pages().front().show();
  settle();
  ASSERT_TRUE(service->isVisible());
  EXPECT_TRUE(screen.contains(globalRect(service->parentWidget())));
}

TEST_F(WindowLayoutTest, AtFourHundredTwentyByThreeHundredEightyEveryControlCanBeReached) {
  TFMain& window = site.open();
  window.resize(420, 380);
  settle();
  ASSERT_EQ(window.size(), QSize(420, 380)) << "the window does not get that small";
  for (const auto& page : site.pages()) {
    page.show();
    settle();
    const QList<QWidget*> controls = shownControls(window);
    EXPECT_GT(controls.size(), 2) << page.name.toStdString();
    for (QWidget* control : controls)
      EXPECT_TRUE(reachable(control))
          << page.name.toStdString() << ": " << control->objectName().toStdString() << " ("
          << control->metaObject()->className() << ")";
  }
}

TEST_F(WindowLayoutTest, MaximisedThePagesUseTheWidth) {
  TFMain& window = site.open();
  QWidget* ip = window.FAppConfig()->findChild<QLineEdit*>("E_bs2_api_ip");
  QWidget* url = window.testPage()->findChild<QWidget*>("CE_test_endpoint_url");
  QWidget* filter = window.FUserChange()->findChild<QLineEdit*>("E_filter");
  const int ip_width = ip->width();
  window.TC()->setCurrentWidget(window.TI_user_id_change());
  settle();
  const int filter_width = filter->width();
  window.TC()->setCurrentWidget(window.TI_test());
  settle();
  const int url_width = url->width();
  window.showMaximized();
  settle();
  ASSERT_GT(window.width(), 570);
  EXPECT_GT(window.width(), available().width() * 9 / 10);
  window.TC()->setCurrentWidget(window.TI_config());
  settle();
  EXPECT_GT(ip->width(), ip_width);
  for (const auto& page : site.pages()) {
    page.show();
    settle();
    // The page's content spans the window, not a column of the default width.
    QWidget* content = window.TC()->currentWidget();
    for (QScrollArea* area : content->findChildren<QScrollArea*>()) {
      if (!area->isVisible() || area->widget() == nullptr) continue;
      EXPECT_GT(area->widget()->width(), window.width() * 8 / 10)
          << page.name.toStdString() << ": " << area->objectName().toStdString();
    }
  }
  window.TC()->setCurrentWidget(window.TI_test());
  settle();
  EXPECT_GT(url->width(), url_width);
  window.TC()->setCurrentWidget(window.TI_user_id_change());
  settle();
  EXPECT_GE(filter->width(), filter_width);
}

// Every caption shown gets at least the width (and, wrapped, the height) its text needs in the desktop's
// font, whatever that font and the scale are.
TEST_F(WindowLayoutTest, CaptionsAreNotCut) {
  TFMain& window = site.open();
  QStringList cut;
  for (const auto& page : site.pages()) {
    page.show();
    settle();
    for (QWidget* root : {window.TC()->currentWidget(), static_cast<QWidget*>(window.FAppBottomPanel())}) {
      for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || qobject_cast<settingsui::ElidedLabel*>(label))
          continue;
        const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                            : label->width() >= label->sizeHint().width();
        if (!fits) cut << page.name + ": " + label->text();
      }
      for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        auto* tool = qobject_cast<QToolButton*>(button);
        const bool icon_only = tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly;
        if (!button->isVisible() || button->text().isEmpty() || icon_only) continue;
        if (button->width() < button->sizeHint().width()) cut << page.name + ": " + button->text();
      }
    }
  }
  EXPECT_EQ(cut, QStringList());
}

// A Skello account of 300 characters and a device name as long: shown in their combo and tile, elided,
// and the window keeps its size.
TEST_F(WindowLayoutTest, LongRemoteNamesLeaveTheWindowAtItsSize) {
  const std::string long_name(300, 'W');
  site.site.setString(settings::skelloApiName(1), long_name);
  site.site.addDevice("777", "Gate " + long_name, 1, 0, true);
  TFMain& window = site.open();
  const QSize before = window.size();
  for (const auto& page : site.pages()) {
    page.show();
    settle();
    EXPECT_EQ(window.size(), before) << page.name.toStdString();
    EXPECT_LE(window.minimumSizeHint().width(), 570) << page.name.toStdString();
  }
  QComboBox* accounts = window.testPage()->accountCombo();
  ASSERT_EQ(accounts->currentText().toStdString(), long_name);
  EXPECT_LT(accounts->sizeHint().width(), 400);
  pages::TDeviceBlock* tile = window.TI_Devices()->tile("777");
  ASSERT_NE(tile, nullptr);
  EXPECT_LT(tile->minimumSizeHint().width(), 570);
}

// A size and place stored on a bigger screen: the window comes back on this one.
TEST_F(WindowLayoutTest, AStoredSizeIsClampedToTheScreen) {
  site.site.setInteger(settings::Left, 40);
  site.site.setInteger(settings::Top, 30);
  site.site.setInteger(settings::Width, 3000);
  site.site.setInteger(settings::Height, 2000);
  TFMain& window = site.open();
  EXPECT_TRUE(available().contains(window.frameGeometry()))
      << window.frameGeometry().width() << "x" << window.frameGeometry().height();
  EXPECT_LE(window.width(), available().width());
}

// The look sets the style and nothing else: the desktop's font (family and size) stays the program's.
TEST(LookTest, TheDesktopFontIsKept) {
  const QFont desktop = QApplication::font();
  settingsui::applyLook();
  EXPECT_EQ(QApplication::font(), desktop);
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
}

}  // namespace
