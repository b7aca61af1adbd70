// BS2_Quendra status: each selected device's last event and its last 14 days, in text and JSON, and the
// --check warning for a device gone quiet (--quiet-hours).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "service/admin/status_cmd.h"
#include "service/core/app_service.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/service_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Now is 10 January 2025, 12:00 local. The entrance (541) had events until the evening of the 9th, the
// kitchen (542) until 11:30 today; 543 is not selected.
class StatusHealthTest : public servicetest::ServiceFixture {
 protected:
  // The rows hold device, day, events read, posted and set aside, a further count that these tests
  // do not look at, and the time of the last event. The clock is set first, and both the 14 days
  // and the hours of silence are counted back from it.
  StatusHealthTest() {
    setNow("2025-01-10T12:00:00+01:00");
    for (const char* id : {"541", "542"})
      TAPIRegistry::SetBool(appIdentity().config_folder, settings::deviceSelected(id), true);
    // Only 541 gets a name, so 542 covers the line that shows a bare id.
    setString(settings::infoNumDevicesOf(1), R"({"name":"Entrance","id":"541","ta":1})");
    TdmDDBB store;
    store.connectar(TAppService::GetPathServei() + "DDBB.db");
    store.AddDeviceHealth({"541", "2024-12-20", 9, 9, 0, 0, "2024-12-20T18:00:00.000+01:00"});  // 21 days ago
    store.AddDeviceHealth({"541", "2025-01-08", 12, 10, 1, 1, "2025-01-08T18:00:00.000+01:00"});
    store.AddDeviceHealth({"541", "2025-01-09", 8, 7, 0, 1, "2025-01-09T17:00:00.000+01:00"});
    store.AddDeviceHealth({"542", "2025-01-10", 4, 4, 0, 0, "2025-01-10T11:30:00.000+01:00"});
    // This row would show up if the report went by the stored health rows instead of by the
    // selected devices.
    store.AddDeviceHealth({"543", "2025-01-10", 4, 4, 0, 0, "2025-01-10T11:30:00.000+01:00"});
    store.desconnectar();
  }

  // Returns both streams joined, because a wrong argument is reported on the error stream or in
  // the plugin's line, depending on --check.
  std::string run(const std::vector<std::string>& args, int expected) {
    std::ostringstream out, err;
    EXPECT_EQ(admincli::status(args, out, err, statusreport::UnitQuery{false, {"systemctl"}}), expected)
        << err.str();
    return out.str() + err.str();
  }
};

TEST_F(StatusHealthTest, TextShowsLastEventAndFourteenDays) {
  // The columns run from 28 December to 10 January, so the row of 20 December is left out and days
  // without a row show 0. From 17:00 on the 9th to 12:00 on the 10th is 19 hours.
  const std::string text = run({}, 0);
  EXPECT_THAT(text, HasSubstr("Device health, the last 14 days (oldest first, to 2025-01-10):"));
  EXPECT_THAT(
      text,
      HasSubstr("  541 \"Entrance\": last event 2025-01-09T17:00:00.000+01:00 (19 h ago)\n"
                "    read         0    0    0    0    0    0    0    0    0    0    0   12    8    0\n"));
  EXPECT_THAT(
      text,
      HasSubstr("    set aside    0    0    0    0    0    0    0    0    0    0    0    1    0    0\n"));
  EXPECT_THAT(text, HasSubstr("  542: last event 2025-01-10T11:30:00.000+01:00 (30 min ago)"));
  EXPECT_THAT(text, Not(HasSubstr("543")));
}

TEST_F(StatusHealthTest, JsonGivesTheSameDays) {
  const auto json = nlohmann::ordered_json::parse(run({"--json"}, 0));
  const auto& devices = json["health"]["devices"];
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["id"], "541");
  EXPECT_EQ(devices[0]["last_event"], "2025-01-09T17:00:00.000+01:00");
  EXPECT_EQ(devices[0]["hours_since_last_event"], 19.0);
  ASSERT_EQ(devices[0]["days"].size(), 14u);
  // Today is the last of the 14 days, so the first is 13 days back: 10 January gives 28 December.
  // Index 11 is then the 8th, 12 the 9th and 13 the 10th.
  EXPECT_EQ(devices[0]["days"][0]["day"], "2024-12-28");
  EXPECT_EQ(devices[0]["days"][12]["events_read"], 8);
  EXPECT_EQ(devices[0]["days"][11]["set_aside"], 1);
  EXPECT_EQ(devices[1]["days"][13]["posted"], 4);
}

TEST_F(StatusHealthTest, CheckWarnsOfAQuietDeviceOnlyWhenAsked) {
  // The jobs have no schedule here: WARNING already, so the text tells the quiet device apart.
  EXPECT_THAT(run({"--check"}, 1), Not(HasSubstr("no events")));
  // 541 has been silent for 19 hours, more than 12; 542 for half an hour, so it must not be named.
  const std::string quiet = run({"--check", "--quiet-hours", "12"}, 1);
  EXPECT_THAT(quiet, HasSubstr("WARNING"));
  EXPECT_THAT(quiet, HasSubstr("no events for over 12 h from 541 \"Entrance\" (19 h)"));
  EXPECT_THAT(quiet, Not(HasSubstr("542 (")));
  // The plugin's performance data: value 1, warning above 0, no critical limit, minimum 0.
  EXPECT_THAT(quiet, HasSubstr("quiet_devices=1;0;;0"));
  // 19 hours is within 24, so no device is quiet. The exit status stays 1 because of the jobs
  // without a schedule, which is why the text is checked and not the status alone.
  const std::string calm = run({"--check", "--quiet-hours", "24"}, 1);
  EXPECT_THAT(calm, HasSubstr("quiet_devices=0"));
  EXPECT_THAT(calm, Not(HasSubstr("no events")));
}

TEST_F(StatusHealthTest, QuietHoursTakesAWholeNumberWithCheck) {
  // With --check a mistake is the plugin's UNKNOWN line; without it, a usage error.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "--quiet-hours"},
                                               {"--check", "--quiet-hours", "0"},
                                               {"--check", "--quiet-hours=12h"}}) {
    // Status 3 is UNKNOWN for a monitoring plugin. The three cases are a missing value, a zero and
    // a number with a unit after it.
    EXPECT_THAT(run(args, 3), HasSubstr("UNKNOWN - --quiet-hours takes a whole number")) << args.back();
  }
  // Without --check the option has no meaning and is refused with the usage status 2, even though
  // its value is good.
  EXPECT_THAT(run({"--quiet-hours", "12"}, 2), HasSubstr("--quiet-hours goes with --check"));
  // The form with an equals sign is accepted like the one with two arguments.
  EXPECT_THAT(run({"--check", "--quiet-hours=12"}, 1), HasSubstr("quiet_devices=1"));
}

}  // namespace
