// The devices tab: tiles in BioStar 2 order without the skipped types, the selection stored at once, the
// start date by click and by drop, the id field's looks, copy and paste between tiles.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include "platform/json_path.h"
#include "settings/dialogs/start_date_dialog.h"
#include "settings/pages/device_editor.h"
#include "settings/pages/device_key_row.h"
#include "settings/pages/device_tile.h"
#include "shared/devices/tna_settings.h"
#include "shared/foundation/settings_index.h"
#include "support/app_page_fixture.h"

namespace {

using settingstest::AppPageFixture;
using settingsui::PromptButton;

// Five devices are registered before each test: 541 and 600 are ordinary ones, while 700, 701 and
// 702 have types the tab leaves out unless they are selected. The stored settings are prepared
// next, and upload() then builds the tiles from both and shows the tab.
class DevicesTabTest : public ::testing::Test {
 protected:
  DevicesTabTest() {
    page.addDevice("541", "Entrance", true);
    page.addDevice("600", "Back door", false, 0);
    page.addDevice("700", "Door controller", true, 1, "7");
    page.addDevice("701", "Wiegand reader", true, 1, "255");
    page.addDevice("702", "Extension module", false, 1, "6");
  }
  void TearDown() override {
    // Both runners may refer to locals of the finished test, so they are removed here.
    startdate::setRunner({});
    deviceeditor::setRunner({});
    // upload() takes the tab away from its parent, and with it the owner that would delete it. If
    // upload() failed before that step, the parent still owns the tab and it must not be deleted
    // here.
    if (page.devices->parent() == nullptr) delete page.devices;
  }
  void upload() {
    // Comes first, so an exception leaves the tab with its parent.
    page.devices->Upload(tna::ActionList(), nlohmann::ordered_json::array());
    page.devices->resize(700, 400);
    page.devices->setParent(nullptr);  // shown as its own window, as a tab page would be
    page.devices->show();
  }
  pages::TDeviceBlock* tile(const char* id) { return page.devices->tile(id); }
  AppPageFixture page;
  testsupport::SiteFixture& site = page.site;
};

TEST_F(DevicesTabTest, TilesFollowBioStarWithoutTheSkippedTypes) {
  site.setString(settings::deviceUltimLlegit("541"), "2025-01-09T08:00:00.000Z");
  upload();
  // 541, 600, 700 and 701. Device 702 is of a skipped type and not selected, so it gets no tile.
  ASSERT_EQ(page.devices->tiles().size(), 4) << "skipped types get a tile only while selected";
  EXPECT_EQ(page.devices->tiles()[0]->id(), "541");
  EXPECT_EQ(page.devices->tiles()[1]->id(), "600");
  EXPECT_FALSE(tile("541")->markedNotTimeAndAttendance());
  for (const char* id : {"700", "701"}) {
    ASSERT_NE(tile(id), nullptr) << id;
    EXPECT_TRUE(tile(id)->markedNotTimeAndAttendance()) << id;
    // Qt reads a single & in a button text as a shortcut mark, so it is doubled to be displayed.
    // The accessible name carries it once.
    EXPECT_EQ(tile(id)->selectedBox()->text(), "not a T&&A device");
    EXPECT_TRUE(tile(id)->selectedBox()->accessibleName().endsWith("(not a T&A device)"));
  }
  EXPECT_EQ(tile("702"), nullptr);
  QTest::mouseClick(tile("700")->selectedBox(), Qt::LeftButton);
  EXPECT_EQ(settingstest::storedInteger(settings::deviceSelected("700")), 0) << "it can be unselected";
  EXPECT_EQ(tile("541")->objectName(), "device_541");
  EXPECT_TRUE(tile("541")->selectedBox()->isChecked());
  EXPECT_FALSE(tile("600")->selectedBox()->isChecked());
  // The stored time is UTC and the label shows local time with its offset: 08:00Z in January
  // appears as 09:00+01:00. The expected text needs a local zone one hour ahead of UTC.
  EXPECT_EQ(tile("541")->startLabel()->text(), "Entrance [2025-01-09T09:00:00.000+01:00]");
  // An unselected, inactive device with no stored start shows two dashes in place of a date.
  EXPECT_EQ(tile("600")->startLabel()->text(), "Back door [--]");
  EXPECT_TRUE(tile("541")->edDevId()->font().bold());
  EXPECT_FALSE(tile("541")->edDevId()->font().italic());
  EXPECT_TRUE(tile("600")->edDevId()->font().italic()) << "inactive: grey italic";
  EXPECT_TRUE(tile("600")->edDevId()->styleSheet().contains("grey"));

  // A click on the box writes the setting at once, 1 for selected and 0 for not, with no OK to
  // confirm it.
  QTest::mouseClick(tile("600")->selectedBox(), Qt::LeftButton);
  EXPECT_EQ(settingstest::storedInteger(settings::deviceSelected("600")), 1);
  QTest::mouseClick(tile("541")->selectedBox(), Qt::LeftButton);
  EXPECT_EQ(settingstest::storedInteger(settings::deviceSelected("541")), 0);
}

TEST_F(DevicesTabTest, AClickProposesNowForNoStartAndADropHandsTheDateOver) {
  site.setString(settings::deviceUltimLlegit("541"), "2025-03-01T07:30:00.000Z");
  upload();
  QString proposed;
  startdate::setRunner([&](StartDateDialog& dialog) {
    proposed = dialog.windowTitle() + " " + dialog.dateField()->date().toString(Qt::ISODate);
    const QDateTime shown(dialog.dateField()->date(), dialog.timeField()->time());
    // Device 600 has no start, so the dialog proposes the current time. Five seconds allow for the
    // time between opening the dialog and this check.
    EXPECT_LE(std::abs(shown.secsTo(QDateTime::currentDateTime())), 5);
    dialog.dateField()->setDate(QDate(2025, 2, 1));
    dialog.timeField()->setTime(QTime(6, 0, 0));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    return dialog.result() == QDialog::Accepted;
  });
  QTest::mouseClick(tile("600")->startLabel(), Qt::LeftButton);  // a plain click: a drop on itself
  EXPECT_TRUE(proposed.startsWith("600 ")) << proposed.toStdString();
  // The time entered is taken as local and stored with its offset, not converted to UTC.
  EXPECT_EQ(site.getString(settings::deviceUltimLlegit("600")), "2025-02-01T06:00:00.000+01:00");
  EXPECT_EQ(tile("600")->startLabel()->text(), "Back door [2025-02-01T06:00:00.000+01:00]");

  // A drag from 541 onto 600: the dialog proposes 541's date for device 600.
  startdate::setRunner([&](StartDateDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "600");
    EXPECT_EQ(dialog.dateField()->date(), QDate(2025, 3, 1));
    // 07:30Z from device 541, shown as local time.
    EXPECT_EQ(dialog.timeField()->time(), QTime(8, 30, 0));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    return true;
  });
  // Called on the target with the label of the source, so 600 is the device that changes and 541
  // just supplies the date.
  tile("600")->DeviceBlockLabel_DragDrop(tile("541")->startLabel());
  // The same instant as 07:30Z, written in local form.
  EXPECT_EQ(site.getString(settings::deviceUltimLlegit("600")), "2025-03-01T08:30:00.000+01:00");

  startdate::setRunner([](StartDateDialog& dialog) {
    dialog.reject();
    return false;
  });
  // Source and target swapped, with the dialog rejected. The text still ending in Z shows that the
  // old value was not even rewritten.
  tile("541")->DeviceBlockLabel_DragDrop(tile("600")->startLabel());
  EXPECT_EQ(site.getString(settings::deviceUltimLlegit("541")), "2025-03-01T07:30:00.000Z") << "closed: kept";
}

TEST_F(DevicesTabTest, TheIdFieldIsBlueWhileTheEditorIsOpen) {
  upload();
  QString looks;
  bool italic = false;
  // The look is read inside the runner, as that is the moment when the editor is open.
  deviceeditor::setRunner([&](TFDeviceParameters&) {
    looks = tile("600")->edDevId()->styleSheet();
    italic = tile("600")->edDevId()->font().italic();
    return false;
  });
  QTest::mouseDClick(tile("600")->edDevId(), Qt::LeftButton);
  EXPECT_TRUE(looks.contains("#1565c0")) << looks.toStdString();
  // Blue replaces the grey, but the italic for the inactive device stays. After the editor ends
  // the grey is back.
  EXPECT_TRUE(italic) << "status other than 1";
  EXPECT_TRUE(tile("600")->edDevId()->styleSheet().contains("grey")) << "restored";
}

TEST_F(DevicesTabTest, CopyAndPasteBetweenTwoTiles) {
  site.mapKey("541", 1, "in", "shop-A");
  site.mapKey("541", 2, "out");
  site.mapKey("600", 3, "break", "shop-B");
  page.addDevice("800", "Side door", true);
  upload();
  // There is nothing to paste until a tile has been copied; the action then carries the source id
  // in its text.
  EXPECT_FALSE(page.devices->pasteAction()->isEnabled());
  // The menu is opened for a tile, and that tile is the one the triggered action works on.
  page.devices->showMenu(tile("541"), QPoint(10, 10));
  page.devices->copyAction()->trigger();
  page.devices->menu()->hide();
  EXPECT_TRUE(page.devices->pasteAction()->isEnabled());
  EXPECT_EQ(page.devices->pasteAction()->text(), "Paste [541]");

  page.prompts.answer(PromptButton::No);
  // The question comes before any write, so after No the old choice under code 3 of device 600 is
  // intact.
  page.devices->DeviceInfoPaste(tile("600"));
  ASSERT_EQ(page.prompts.shown().size(), 1);
  EXPECT_EQ(page.prompts.lastText(),
            "Copy ALL the settings defined on Device [541] to device [600].\r\nAre you sure?");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("600", "3"), "break") << "No changes nothing";

  int editors = 0;
  // The runner returns false, so the editor that opens after the paste is not accepted and sends
  // nothing itself.
  deviceeditor::setRunner([&](TFDeviceParameters& editor) {
    ++editors;
    EXPECT_TRUE(editor.windowTitle().startsWith("Side door (800)"));
    return false;
  });
  page.prompts.answer(PromptButton::Yes);
  page.devices->showMenu(tile("800"), QPoint(10, 10));
  page.devices->pasteAction()->trigger();
  page.devices->menu()->hide();
  EXPECT_EQ(editors, 1) << "the target's editor opens after the paste";
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("800", "1"), "in");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("800", "1"), "shop-A");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("800", "2"), "out");
  // As that editor was not accepted, the one update comes from the paste.
  EXPECT_EQ(site.biostar().device("800")->config_updates, 1) << "an active target gets the body";
}

TEST_F(DevicesTabTest, BioStarFailingHalfwayLeavesATabWithoutTiles) {
  // The answer is valid JSON with a total and one row, but the row has an id and nothing else, so
  // the failure comes while the list is being worked through.
  site.biostar().addFault(settingstest::fault(
      "/api/devices", 0, "{\"DeviceCollection\":{\"total\":\"1\",\"rows\":[{\"id\":\"9\"}]}}"));
  // The exception reaches the caller, and no half-built set of tiles may remain on the tab.
  EXPECT_THROW(upload(), std::exception);
  EXPECT_TRUE(page.devices->tiles().isEmpty());
}

}  // namespace
