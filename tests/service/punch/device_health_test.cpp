// The device health table of the punch store: what a punch run counts per device and day, that a second run
// counts nothing twice, the days kept, and that an existing store keeps its tables and rows as they are.
#include "service/punch/device_health.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/settings_index.h"
#include "support/clock_fault.h"
#include "support/site_fixture.h"

namespace {

using testsupport::clockFault;

std::vector<DeviceHealthDay> healthRows(const testsupport::SiteFixture& site) {
  return PunchStoreView(site.ddbbPath().string()).DeviceHealthSince("0000-00-00");
}

class DeviceHealthTest : public testsupport::SiteTest {
 protected:
  DeviceHealthTest() {
    site.addDevice("541", "Entrance", 1);
    site.addDevice("542", "Kitchen", 1);
    for (const char* device : {"541", "542"}) {
      site.mapKey(device, 1, "in", "shop-1");
      site.mapKey(device, 2, "out");
      site.mapKey(device, 4, "");
      site.enableGroup("1", device);
    }
    site.addUser("7", "Ann", "1");
    site.addUser("8", "Bob", "1");
    site.addUser("10", "Dora", "2");
    site.setString(settings::skelloIdToBiostar(1), "id");
    // The days are kept from the day of "now": now is the day after the punches.
    qclock::setNowSource([] { return isotime::parseOrThrow("2025-01-10T12:00:00+01:00"); });
  }
  ~DeviceHealthTest() override { qclock::setNowSource({}); }
};

TEST_F(DeviceHealthTest, CountsReadPostedSetAsideAndSkippedPerDeviceAndDay) {
  site.addPunch("541", "8", "2025-01-08T07:00:00Z", 1);   // set aside: Skello refuses it for good
  site.addPunch("541", "7", "2025-01-08T08:00:00Z", 1);   // posted
  site.addPunch("541", "7", "2025-01-08T16:00:00Z", 2);   // posted
  site.addPunch("541", "8", "2025-01-08T16:30:00Z", 4);   // skipped: no action
  site.addPunch("541", "10", "2025-01-08T17:00:00Z", 1);  // skipped: group not counted
  site.addPunch("542", "7", "2025-01-09T09:00:00Z", 1);   // posted
  site.skello().addFault(clockFault(400, "POST", 1));
  site.runPunchJob();
  const std::vector<DeviceHealthDay> after_first = healthRows(site);
  ASSERT_EQ(after_first.size(), 2u) << site.logText();
  EXPECT_EQ(after_first[0],
            (DeviceHealthDay{"541", "2025-01-08", 5, 2, 1, 2, "2025-01-08T18:00:00.000+01:00"}));
  EXPECT_EQ(after_first[1],
            (DeviceHealthDay{"542", "2025-01-09", 1, 1, 0, 0, "2025-01-09T10:00:00.000+01:00"}));

  site.runPunchJob();  // nothing new to read or post
  EXPECT_EQ(healthRows(site), after_first);
}

TEST_F(DeviceHealthTest, KeepsSixtyDays) {
  qclock::setNowSource([] { return isotime::parseOrThrow("2025-03-10T12:00:00+01:00"); });
  {
    TdmDDBB store;
    store.connectar(site.ddbbPath().string());
    store.AddDeviceHealth({"541", "2025-01-09", 3, 3, 0, 0, "2025-01-09T18:00:00.000+01:00"});  // 60 days ago
    store.AddDeviceHealth({"541", "2025-01-10", 2, 2, 0, 0, "2025-01-10T18:00:00.000+01:00"});  // 59 days ago
    store.desconnectar();
  }
  site.runPunchJob();
  const std::vector<DeviceHealthDay> rows = healthRows(site);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].day, "2025-01-10");
}

// A store of the version before: its three tables with a row each. Opened, it gains the health table, and
// the rows and the schema of the other tables stay exactly as they were.
TEST_F(DeviceHealthTest, AnExistingStoreKeepsItsTablesAndRows) {
  const std::string file = site.ddbbPath().string();
  auto dump = [&](bool with_health) {
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    std::string text;
    SQLite::Statement tables(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.executeStep()) {
      const std::string name = tables.getColumn(0).getString();
      const bool old_table =
          name == "fitxatges" || name == "fitxatges_agrupats_device" || name == "active_user_clock";
      if (!old_table && !(with_health && name == "device_health")) continue;
      text += tables.getColumn(1).getString() + "\n";
      SQLite::Statement rows(db, "SELECT * FROM \"" + name + "\" ORDER BY rowid");
      while (rows.executeStep())
        for (int c = 0; c < rows.getColumnCount(); ++c) text += rows.getColumn(c).getString() + "|";
      text += "\n";
    }
    return text;
  };
  {
    SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE fitxatges (user_id TEXT NOT NULL, tnakey TEXT NOT NULL, datetime TEXT NOT NULL);"
        "CREATE TABLE fitxatges_agrupats_device (user_id TEXT NOT NULL, tnakey TEXT NOT NULL, datetime TEXT "
        "NOT NULL, device_id TEXT NOT NULL DEFAULT '', user_group_id TEXT NOT NULL DEFAULT '', user_title "
        "TEXT NOT NULL DEFAULT '', user_name TEXT NOT NULL DEFAULT '', user_email TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE active_user_clock (user_id TEXT NOT NULL PRIMARY KEY, id TEXT NOT NULL, break TEXT NOT "
        "NULL, start_time TEXT NOT NULL, id_closed TEXT NOT NULL, break_closed TEXT NOT NULL);"
        "INSERT INTO fitxatges VALUES ('7', '1', '2025-01-09T08:00:00.000+01:00');"
        "INSERT INTO fitxatges_agrupats_device VALUES ('8', '1', '2025-01-09T08:00:00.000+01:00', '541', "
        "'1', "
        "'', 'Bob', '');"
        "INSERT INTO active_user_clock VALUES ('9', '55', '[]', '2025-01-09T07:00:00.000+01:00', '', '');");
  }
  const std::string before = dump(false);
  TdmDDBB store;
  store.connectar(file);
  store.desconnectar();
  EXPECT_EQ(dump(false), before);
  EXPECT_NE(dump(true).find("CREATE TABLE device_health"), std::string::npos);
}

}  // namespace
