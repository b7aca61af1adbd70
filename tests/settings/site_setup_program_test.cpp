// A site set up from the settings program alone: a device selected, two of its keys mapped to clock-in
// and clock-out in a shop, the user group and the device under it ticked, all through the real widgets;
// then the built BS2_Quendra's punch run posts exactly that.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "settings/pages/device_editor.h"
#include "settings/pages/device_key_row.h"
#include "settings/pages/device_tile.h"
#include "shared/foundation/settings_index.h"
#include "support/app_page_fixture.h"

namespace {

TEST(SiteSetupProgram, ThePunchRunPostsWhatTheSettingsProgramSetUp) {
  settingstest::AppPageFixture page;
  testsupport::SiteFixture& site = page.site;
  page.addDevice("541", "Entrance", false);
  page.addDevice("600", "Back door", false);
  site.skello().addShop("org-1", "shop-A", "Barcelona");
  site.skello().addShop("org-1", "shop-B", "Girona");
  site.addUser("7", "Ann", "1", "ann@example.com");
  site.addUser("8", "Bob", "1", "bob@example.com");
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  site.addPunch("541", "7", "2025-01-09T17:00:00Z", 3);  // an unmapped key: nothing
  site.addPunch("600", "8", "2025-01-09T09:00:00Z", 1);  // the unselected device: nothing
  page.devices->resize(700, 300);
  page.devices->setParent(nullptr);
  page.devices->show();

  // First login: the page loads; tick the device and map its keys 1 and 2.
  page.clickAccess();
  ASSERT_TRUE(page.prompts.shown().isEmpty()) << page.prompts.lastText().toStdString();
  QCoreApplication::processEvents();  // new tiles show with the next turn of the event loop
  pages::TDeviceBlock* tile = page.devices->tile("541");
  ASSERT_NE(tile, nullptr);
  QTest::mouseClick(tile->selectedBox(), Qt::LeftButton);
  deviceeditor::setRunner([](TFDeviceParameters& editor) {
    editor.row(1)->actionCombo()->setCurrentIndex(editor.row(1)->actionCombo()->findText("Clock-In"));
    editor.row(1)->shopCombo()->setCurrentIndex(editor.row(1)->shopCombo()->findText("Barcelona"));
    editor.row(2)->actionCombo()->setCurrentIndex(editor.row(2)->actionCombo()->findText("Clock-Out"));
    editor.row(2)->shopCombo()->setCurrentIndex(editor.row(2)->shopCombo()->findText("Barcelona"));
    editor.show();
    QTest::mouseClick(editor.okButton(), Qt::LeftButton);
    return editor.result() == QDialog::Accepted;
  });
  QTest::mouseDClick(tile->edDevId(), Qt::LeftButton);
  deviceeditor::setRunner({});

  // Refresh: the selected device now shows under the groups; tick it under "All Users".
  page.clickAccess();
  QTreeWidgetItem* device_item = page.groups->item("userGroup_1_541");
  ASSERT_NE(device_item, nullptr);
  EXPECT_EQ(page.groups->item("userGroup_1_600"), nullptr);
  EXPECT_EQ(page.groups->item("userGroup_1")->checkState(0), Qt::Checked);
  device_item->setCheckState(0, Qt::Checked);
  delete page.devices;

  ASSERT_EQ(testsupport::SiteFixture::runOnce(QUENDRA_SERVICE_BIN, settings::job_refresh_punch), 0)
      << site.logText();
  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 1u) << site.skello().summary() << site.logText();
  EXPECT_EQ(shifts[0].user_id, "7");
  EXPECT_EQ(shifts[0].shop_id, "shop-A");
  EXPECT_EQ(shifts[0].in, "2025-01-09T09:00:00.000+01:00");
  EXPECT_EQ(shifts[0].out, "2025-01-09T17:00:00.000+01:00");
  EXPECT_TRUE(site.skello().shiftsOf("8").empty());
  int clock_calls = 0;
  for (const auto& request : site.skello().requests())
    if (request.path == "/v1/clocks-in-out") ++clock_calls;
  EXPECT_EQ(clock_calls, 2) << "one clock-in, one clock-out";
}

}  // namespace
