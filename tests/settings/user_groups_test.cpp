// The user-group tree: groups ticked and devices unticked by default, devices only where selected, a
// group before its parent left out, nothing stored while loading, every item stored on any change.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "shared/foundation/settings_index.h"
#include "support/app_page_fixture.h"

namespace {

// The tests build the user-group tree from a fake BioStar site and check the items shown and the
// values stored. The constructor only prepares two devices and two extra groups; each test then
// writes the stored flags or faults it needs before calling Upload, because Upload reads them
// while building the tree. Items are looked up by names built from ids, userGroup_ plus the group,
// with the device id appended for a device below it.
class UserGroupsTest : public ::testing::Test {
 protected:
  UserGroupsTest() {
    page.addDevice("541", "Entrance", true);
    page.addDevice("600", "Back door", false);
    site.biostar().addGroup({"2", "Staff", "1"});
    site.biostar().addGroup({"10", "Night shift", "2"});  // listed before "2" (ids sort as text)
  }
  QTreeWidgetItem* item(const char* name) { return page.groups->item(name); }
  settingstest::AppPageFixture page;
  // Declared after page because members initialise in declaration order and this reference is
  // taken from page.
  testsupport::SiteFixture& site = page.site;
};

TEST_F(UserGroupsTest, AFreshSiteShowsGroupsTickedAndDevicesUnticked) {
  // A stored value wins over the default tick: group 2 comes up unticked, while group 1, with
  // nothing stored, stays ticked.
  site.setBool(settings::userGroup("2"), false);
  page.groups->Upload();
  ASSERT_NE(item("userGroup_1"), nullptr);
  ASSERT_NE(item("userGroup_2"), nullptr);
  EXPECT_EQ(item("userGroup_1")->text(0), "All Users");
  EXPECT_EQ(item("userGroup_1")->checkState(0), Qt::Checked);
  EXPECT_EQ(item("userGroup_2")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(item("userGroup_2")->parent(), item("userGroup_1"));
  EXPECT_EQ(item("userGroup_10"), nullptr) << "listed before its parent";

  QTreeWidgetItem* device = item("userGroup_2_541");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->text(0), "Entrance(541)");
  EXPECT_EQ(device->data(0, TUserGroupsTI::kTagRole).toInt(), 541);
  EXPECT_EQ(device->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(device->font(0).italic());
  EXPECT_EQ(device->foreground(0).color(), QColor("#1565c0"));
  EXPECT_TRUE(item("userGroup_2")->isExpanded());
  EXPECT_NE(item("userGroup_1_541"), nullptr);
  EXPECT_EQ(item("userGroup_1_600"), nullptr) << "not selected for punches";
  EXPECT_FALSE(site.valueExists(settings::userGroup("1"))) << "loading stores nothing";
  EXPECT_FALSE(site.valueExists(settings::userGroupDevice("1", "541")));
}

TEST_F(UserGroupsTest, OneChangeStoresEveryItem) {
  // Stored as ticked so that the later untick is a real change; Qt reports nothing when an item is
  // set to the state it already has.
  site.setBool(settings::userGroupDevice("1", "541"), true);
  page.groups->Upload();
  EXPECT_EQ(item("userGroup_1_541")->checkState(0), Qt::Checked);
  item("userGroup_1_541")->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(settingstest::storedInteger(settings::userGroupDevice("1", "541")), 0);
  EXPECT_EQ(settingstest::storedInteger(settings::userGroupDevice("2", "541")), 0);
  EXPECT_EQ(settingstest::storedInteger(settings::userGroup("1")), 1);
  EXPECT_EQ(settingstest::storedInteger(settings::userGroup("2")), 1);

  page.groups->Clean();
  EXPECT_EQ(page.groups->tree()->topLevelItemCount(), 0);
  page.groups->Upload();  // a rebuild reads what was stored and attaches the handler once
  // The earlier change left 1 stored for this group, so reading 0 shows that the rebuilt tree
  // still saves.
  item("userGroup_2")->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(settingstest::storedInteger(settings::userGroup("2")), 0);
}

TEST_F(UserGroupsTest, ADeviceListFailureLeavesTheGroupsWithoutDevices) {
  site.biostar().addFault(settingstest::fault("/api/devices", 500));
  page.groups->Upload();
  EXPECT_NE(item("userGroup_2"), nullptr);
  EXPECT_EQ(item("userGroup_2_541"), nullptr);
  site.biostar().addFault(settingstest::fault("/api/user_groups", 500));
  EXPECT_THROW(page.groups->Upload(), std::exception);
}

}  // namespace
