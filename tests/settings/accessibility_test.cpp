// What a screen reader hears: the accessibility tree of every page of the window and of its editors and
// dialogs, walked the way an assistive technology walks it, has no input control without a name; and the
// names say what the control shows (the service action, a tile's start date, which key a combo is for).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>

#include "settings/app/bottom_panel.h"
#include "settings/config/app_config.h"
#include "settings/config/service_panel.h"
#include "settings/config/service_status_view.h"
#include "settings/dialogs/new_version_dialog.h"
#include "settings/dialogs/start_date_dialog.h"
#include "settings/pages/device_editor.h"
#include "settings/pages/device_key_row.h"
#include "settings/pages/device_tile.h"
#include "settings/pages/devices_ti.h"
#include "settings/pages/test_page.h"
#include "settings/pages/user_id_change.h"
#include "support/unlocked_window.h"

namespace {

using settingstest::spokenName;

bool isInputRole(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::List:
      return true;
    default:
      return false;
  }
}

QString describe(QAccessibleInterface* node) {
  QObject* object = node->object();
  QString path = object != nullptr ? QString(object->metaObject()->className()) : QString("?");
  for (QObject* o = object; o != nullptr; o = o->parent())
    if (!o->objectName().isEmpty()) return path + " in " + o->objectName();
  return path;
}

// Walks the tree below `node` as an assistive technology does and collects the unnamed input controls.
// Items of lists, tables and trees are their view's; a combo's popup list is the combo's.
void collectUnnamed(QAccessibleInterface* node, QStringList& unnamed, int depth = 0) {
  ASSERT_LT(depth, 60);
  const QAccessible::Role role = node->role();
  if (isInputRole(role) && spokenName(node).isEmpty()) unnamed << describe(node);
  if (role == QAccessible::Table || role == QAccessible::Tree || role == QAccessible::List) return;
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (child == nullptr) continue;
    if (role == QAccessible::ComboBox && child->role() == QAccessible::List) continue;
    collectUnnamed(child, unnamed, depth + 1);
  }
}

QStringList unnamedControls(QWidget* root) {
  QStringList unnamed;
  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(root);
  EXPECT_NE(top, nullptr);
  if (top != nullptr) collectUnnamed(top, unnamed);
  return unnamed;
}

QString nameOf(QWidget* widget) {
  return spokenName(QAccessible::queryAccessibleInterface(widget));
}

class AccessibilityTest : public ::testing::Test {
 protected:
  settingstest::UnlockedWindow site;
};

TEST_F(AccessibilityTest, EveryInputControlOfEveryPageHasAName) {
  TFMain& window = site.open();
  for (const auto& page : site.pages()) {
    page.show();
    settingstest::settle();
    QWidget* shown = window.TC()->currentWidget();
    EXPECT_EQ(unnamedControls(shown), QStringList()) << "page " << page.name.toStdString();
  }
  EXPECT_EQ(unnamedControls(window.FAppBottomPanel()), QStringList());
  EXPECT_EQ(unnamedControls(window.FAppConfig()->servicePanel()), QStringList());
  // The walk reaches the controls the names were missing on.
  EXPECT_EQ(nameOf(window.FUserChange()->findChild<QLineEdit*>("E_filter")->findChild<QToolButton*>()),
            "Clear the filter");
  EXPECT_EQ(nameOf(window.testPage()->findChild<QComboBox*>("CE_test_endpoint_url")->lineEdit()),
            "Request URL");
}

TEST_F(AccessibilityTest, TheDeviceEditorAndTheDialogsNameEveryInputControl) {
  TFMain& window = site.open();
  pages::TDeviceBlock* tile = window.TI_Devices()->tile("541");
  ASSERT_NE(tile, nullptr);
  QStringList editor_unnamed{"not opened"};
  QString undo_name;
  deviceeditor::setRunner([&](TFDeviceParameters& editor) {
    editor.show();
    settingstest::settle();
    editor_unnamed = unnamedControls(&editor);
    DeviceKeyRow* row = editor.row(3);
    undo_name = nameOf(row->labelField()->findChild<QToolButton*>());
    return false;
  });
  tile->Seleccionar_SelectEditFullDeviceParameters();
  deviceeditor::setRunner({});
  EXPECT_EQ(editor_unnamed, QStringList());
  EXPECT_EQ(undo_name, "Undo the label of key 3");

  QStringList dialog_unnamed{"not opened"};
  startdate::setRunner([&](StartDateDialog& dialog) {
    dialog.show();
    dialog_unnamed = unnamedControls(&dialog);
    return false;
  });
  tile->DeviceBlockLabel_DragDrop(tile->startLabel());
  startdate::setRunner({});
  EXPECT_EQ(dialog_unnamed, QStringList());

  ServicePanel* service = window.FAppConfig()->servicePanel();
  service->Btn_Service_Report()->click();
  ASSERT_NE(service->statusView(), nullptr);
  EXPECT_EQ(unnamedControls(service->statusView()), QStringList());
  service->statusView()->close();

  TFNewVersion dialog(&window);
  EXPECT_EQ(unnamedControls(&dialog), QStringList());
}

// The combos of a key row are labelled after their key, whatever item they show (an empty shop combo
// included); the label field and its undo button after the key too.
TEST_F(AccessibilityTest, KeyRowCombosAreLabelledAfterTheirKey) {
  const nlohmann::ordered_json actions =
      nlohmann::ordered_json::array({{{"id", "1"}, {"url", "in"}, {"text", "Clock-in"}, {"icon", "in"}}});
  const nlohmann::ordered_json shops = nlohmann::ordered_json::array({{{"id", "9"}, {"name", "Girona"}}});
  QWidget list;
  DeviceKeyRow row(7, "F7", actions, shops, &list);
  row.selectStored("", "", "");  // no shop stored: the shop combo shows nothing
  auto labelOf = [](QWidget* combo) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(combo);
    const auto labels = control->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.front().first->text(QAccessible::Name);
  };
  EXPECT_EQ(labelOf(row.actionCombo()), "Skello action of key 7");
  EXPECT_EQ(labelOf(row.shopCombo()), "Skello shop of key 7");
  row.setCode(2);  // the row moved
  EXPECT_EQ(labelOf(row.actionCombo()), "Skello action of key 2");
  EXPECT_EQ(nameOf(row.labelField()->findChild<QToolButton*>()), "Undo the label of key 2");
}

// What is spoken includes what is shown: the service button's action and a tile's start date.
TEST_F(AccessibilityTest, NamesSayTheValueShown) {
  TFMain& window = site.open();
  QPushButton* action = window.FAppConfig()->servicePanel()->Btn_Service();
  EXPECT_EQ(nameOf(action), action->text());
  EXPECT_TRUE(action->text() == "Create" || action->text() == "Start" || action->text() == "Stop")
      << action->text().toStdString();

  pages::TDeviceBlock* tile = window.TI_Devices()->tile("541");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(nameOf(tile->startLabel()), "Start date of Entrance (541): --");
  startdate::setRunner([](StartDateDialog& dialog) {
    dialog.findChild<QDateEdit*>("edDate")->setDate(QDate(2026, 3, 2));
    dialog.findChild<QTimeEdit*>("edTime")->setTime(QTime(7, 30, 0));
    return true;
  });
  tile->DeviceBlockLabel_DragDrop(tile->startLabel());
  startdate::setRunner({});
  EXPECT_TRUE(nameOf(tile->startLabel()).startsWith("Start date of Entrance (541): 2026-03-02T07:30:00"))
      << nameOf(tile->startLabel()).toStdString();

  // The language choice is labelled; it is named by its item otherwise.
  QComboBox* language = window.FAppBottomPanel()->CB_Language();
  const auto labels = QAccessible::queryAccessibleInterface(language)->relations(QAccessible::Label);
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Language:");
}

}  // namespace
