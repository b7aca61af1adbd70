// The built BS2_Quendra running "refresh-punch" ticks (--run-once) against the fakes of this process: the
// punches of the devices end as Skello clock entries, repairs and remote requests as e-mails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/json_path.h"
#include "service/core/service_log.h"
#include "shared/foundation/settings_index.h"
#include "support/site_fixture.h"
#include "tools/sim/fake_server.h"

namespace fs = std::filesystem;

namespace {

// Runs the service program one job tick at a time and compares what the fake servers received with
// what the site holds afterwards. The fixture constructor fills the site with devices, key
// mappings, groups and users; a test then adds punches or settings, calls tick() and reads shifts,
// requests, mails, settings and the log back from the same site. Whatever passes from one tick to
// the next, such as queued punches or a stored request, lives in that site, which is why some
// tests tick twice. Punches are entered in UTC and expected in the offset of their device.
const std::string kBinary = QUENDRA_SERVICE_BIN;

// Two devices: 541 in UTC+1 and 600 in UTC-5; keys 1 in, 2 out, 3 break, 4 unmapped. Ann (7) and Bob (8)
// are in group 1, enabled at both; Eve (9) is in group 2, enabled nowhere.
class PunchProgramRun : public testsupport::SiteTest {
 protected:
  PunchProgramRun() {
    site.addDevice("541", "Entrance", 1);
    site.addDevice("600", "Branch NY", -5);
    for (const char* device : {"541", "600"}) {
      // The device is compared as a std::string because it is a const char*, which == would
      // compare by address. Only the clock-in key carries a shop, so a shift gets its shop from
      // the device of the clock-in: shop-A at 541, shop-B at 600.
      site.mapKey(device, 1, "in", device == std::string("541") ? "shop-A" : "shop-B");
      site.mapKey(device, 2, "out");
      site.mapKey(device, 3, "break");
      site.enableGroup("1", device);
    }
    site.addGroup("2", "Visitors");
    site.addUser("7", "Ann", "1", "ann@example.com");
    site.addUser("8", "Bob", "1", "bob@example.com");
    site.addUser("9", "Eve", "2", "eve@example.com");
  }

  // Gives the exit status of the run: the tests expect 0 when no error line was logged and 1 when
  // one was, so the log text is the place to look when an assertion on it fails.
  int tick() { return testsupport::SiteFixture::runOnce(kBinary, settings::job_refresh_punch); }

  // Keeps the order in which the fake recorded the calls, since the tests check them by index; the
  // filter on the path stops other calls to the fake from shifting those indexes.
  std::vector<sim::RecordedRequest> clockRequests() {
    std::vector<sim::RecordedRequest> found;
    for (const auto& r : site.skello().requests()) {
      if (r.path == "/v1/clocks-in-out") found.push_back(r);
    }
    return found;
  }
  static std::string breaks(const sim::SkelloShift& s) { return jsonpath::dump(s.breaks); }
};

TEST_F(PunchProgramRun, ThreeKeysOfTwoUsersOnTwoDevicesBecomeTheirShifts) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  // The break key works as a toggle: the press at 12:00Z opens a break and the one at 12:30Z
  // closes it.
  site.addPunch("541", "7", "2025-01-09T12:00:00Z", 3);
  site.addPunch("541", "7", "2025-01-09T12:30:00Z", 3);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  site.addPunch("600", "8", "2025-01-09T13:00:00Z", 1);
  site.addPunch("600", "8", "2025-01-09T17:00:00Z", 3);
  site.addPunch("600", "8", "2025-01-09T17:45:00Z", 3);
  site.addPunch("600", "8", "2025-01-09T22:00:00Z", 2);
  // None of these reaches Skello: an unknown user, a group not enabled, an unmapped key.
  site.addPunch("541", "99", "2025-01-09T09:00:00Z", 1);
  site.addPunch("541", "9", "2025-01-09T09:05:00Z", 1);
  site.addPunch("600", "8", "2025-01-09T14:00:00Z", 4);

  ASSERT_EQ(tick(), 0) << site.logText();

  const auto ann = site.skello().shiftsOf("7");
  const auto bob = site.skello().shiftsOf("8");
  // Two shifts in all also proves that users 99 and 9 got none. The size checks that follow must
  // be ASSERTs, because the lines after them index the vectors.
  ASSERT_EQ(site.skello().shiftCount(), 2u) << site.skello().summary() << site.logText();
  ASSERT_EQ(ann.size(), 1u);
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(ann[0].shop_id, "shop-A");
  // 08:00Z at a device in UTC+1 is 09:00+01:00; for Bob below, 13:00Z at a device in UTC-5 is
  // 08:00-05:00.
  EXPECT_EQ(ann[0].in, "2025-01-09T09:00:00.000+01:00");
  EXPECT_EQ(ann[0].out, "2025-01-09T17:00:00.000+01:00");
  EXPECT_EQ(breaks(ann[0]), "[[\"2025-01-09T13:00:00.000+01:00\",\"2025-01-09T13:30:00.000+01:00\"]]");
  EXPECT_EQ(bob[0].shop_id, "shop-B");
  EXPECT_EQ(bob[0].in, "2025-01-09T08:00:00.000-05:00");
  EXPECT_EQ(bob[0].out, "2025-01-09T17:00:00.000-05:00");
  EXPECT_EQ(breaks(bob[0]), "[[\"2025-01-09T12:00:00.000-05:00\",\"2025-01-09T12:45:00.000-05:00\"]]");

  // The bodies as sent, in time order of the punches.
  const auto requests = clockRequests();
  // The two devices are merged by time, not handled one after the other: 0 to 2 are Ann's in and
  // two breaks, 3 is Bob's in (13:00Z), 4 is Ann's out (16:00Z), and 5 to 7 are Bob's breaks and
  // out.
  ASSERT_EQ(requests.size(), 8u);
  const std::string ann_id = std::to_string(ann[0].id);
  const std::string bob_id = std::to_string(bob[0].id);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body,
            "{\"badgedFrom\":\"api\",\"in\":\"2025-01-09T09:00:00.000+01:00\",\"shopId\":\"shop-A\","
            "\"userId\":\"7\"}");
  EXPECT_EQ(requests[1].method, "PATCH");
  // The id is the one the fake gave to the shift at the POST, so each later call has to find the
  // open shift of its own user.
  EXPECT_EQ(requests[1].query, "id=" + ann_id);
  // An open break is sent as a list with its start alone. The next call sends the completed pair
  // in its place, and the clock-out repeats the whole list.
  EXPECT_EQ(requests[1].body, "{\"badgedFrom\":\"api\",\"breaks\":[[\"2025-01-09T13:00:00.000+01:00\"]]}");
  EXPECT_EQ(requests[2].body,
            "{\"badgedFrom\":\"api\",\"breaks\":[[\"2025-01-09T13:00:00.000+01:00\",\"2025-01-09T13:30:00."
            "000+01:00\"]]}");
  EXPECT_EQ(requests[3].body,
            "{\"badgedFrom\":\"api\",\"in\":\"2025-01-09T08:00:00.000-05:00\",\"shopId\":\"shop-B\","
            "\"userId\":\"8\"}");
  EXPECT_EQ(requests[4].body,
            "{\"badgedFrom\":\"api\",\"out\":\"2025-01-09T17:00:00.000+01:00\",\"breaks\":[[\"2025-01-09T13:"
            "00:00.000+01:00\","
            "\"2025-01-09T13:30:00.000+01:00\"]]}");
  EXPECT_EQ(requests[4].query, "id=" + ann_id);
  EXPECT_EQ(requests[7].body,
            "{\"badgedFrom\":\"api\",\"out\":\"2025-01-09T17:00:00.000-05:00\",\"breaks\":[[\"2025-01-09T12:"
            "00:00.000-05:00\","
            "\"2025-01-09T12:45:00.000-05:00\"]]}");
  EXPECT_EQ(requests[7].query, "id=" + bob_id);

  EXPECT_TRUE(site.queuedPunches().empty());
  EXPECT_TRUE(site.logHasLine("************** Refresh punch ****************"));
  // Device 541 holds six punches, Ann's four and those of users 99 and 9, of which four are
  // stored. Device 600 stores all five of Bob's, as the unmapped key is left out only at the step
  // towards Skello.
  EXPECT_TRUE(site.logHasLine("#fitxades device \"541\": 6")) << site.logText();
  EXPECT_TRUE(site.logHasLine("->punch's device to DDBB -> \"541\": OK=4 / ERRORS=0"));
  EXPECT_TRUE(site.logHasLine("->punch's device to DDBB -> \"600\": OK=5 / ERRORS=0"));
  // Nine punches drained; Skello took eight (the unmapped key sends nothing).
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=8 / ERRORS=0")) << site.logText();
  EXPECT_TRUE(site.logHasLine("END refresh-punch: (1)"));
  EXPECT_EQ(site.logCount("Next \"refresh-punch\" day "), 1);
  EXPECT_EQ(site.vendor().keepAlives().size(), 1u);
  EXPECT_EQ(site.getString(settings::info_num_ta_devices), "2");
}

TEST_F(PunchProgramRun, SkelloUnreachableKeepsTheFirstPunchAndTheNextRunPostsIt) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  // The clock calls go to a port that refuses them while the other fakes stay reachable, so the
  // punches are still read from the device and only the last step fails.
  site.setString(settings::endpoint_clocks,
                 "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/v1/clocks-in-out");

  ASSERT_EQ(tick(), 1);  // the clock calls were not sent: the run ends with error lines

  const auto queued = site.queuedPunches();
  // Both punches stay queued although the stop is logged once: the first failure ends the sending,
  // so the clock-out is not sent ahead of its clock-in.
  ASSERT_EQ(queued.size(), 2u) << site.logText();
  // The queue holds the time already converted to the device's offset, with the user's name and
  // e-mail beside it.
  EXPECT_EQ(queued[0].datetime, "2025-01-09T09:00:00.000+01:00");
  EXPECT_EQ(queued[0].user_name, "Ann");
  EXPECT_EQ(queued[0].user_email, "ann@example.com");
  EXPECT_EQ(queued[0].device_id, "541");
  EXPECT_EQ(site.logCount("\"Stop pendent punches for later\""), 1);
  EXPECT_EQ(site.skello().shiftCount(), 0u);

  // Only the address is put back and no punch is added, so the shift found below can come from the
  // queue alone.
  site.setString(settings::endpoint_clocks, site.skello().clocksUrl());
  ASSERT_EQ(tick(), 0);

  EXPECT_TRUE(site.queuedPunches().empty()) << site.logText();
  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_EQ(shifts[0].in, "2025-01-09T09:00:00.000+01:00");
  EXPECT_EQ(shifts[0].out, "2025-01-09T17:00:00.000+01:00");
}

TEST_F(PunchProgramRun, AutoInAndAutoOutRepairAndReportByEmail) {
  // Both repairs get a limit of 12 hours. Forced attendance has an address of its own, while the
  // mail for a clock that was not sent has none.
  site.setBool(settings::CB_autodefine_in, true);
  site.setString(settings::E_autodefine_in_worktime_hours, "12");
  site.setBool(settings::CB_autodefine_out, true);
  site.setString(settings::E_autodefine_out_worktime_hours, "12");
  site.setBool(settings::CB_send_email_on_forced_attendance, true);
  site.setString(settings::E_send_email_on_forced_attendance, "hr@example.com");
  site.setBool(settings::CB_send_email_on_clock_not_sent, true);
  // Ann forgets her clock-out, clocks in again, and presses clock-out twice.
  site.addPunch("541", "7", "2025-01-09T07:00:00Z", 1);
  // At this punch the shift begun at 07:00Z is still open. It is two hours old, within the 12
  // hours, so it is closed at 09:00Z (10:00+01:00) and a new one starts at that same time.
  site.addPunch("541", "7", "2025-01-09T09:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  site.addPunch("541", "7", "2025-01-09T16:30:00Z", 2);
  // Bob presses clock-out again 13 hours after his clock-in.
  site.addPunch("541", "8", "2025-01-09T06:00:00Z", 1);
  site.addPunch("541", "8", "2025-01-09T14:00:00Z", 2);
  // From 06:00Z to 19:00Z is 13 hours, over the limit of 12, so the shift keeps its end of 14:00Z,
  // which is 15:00+01:00.
  site.addPunch("541", "8", "2025-01-09T19:00:00Z", 2);

  ASSERT_EQ(tick(), 1);  // Bob's second clock-out cannot be sent: an error line

  const auto ann = site.skello().shiftsOf("7");
  ASSERT_EQ(ann.size(), 2u) << site.skello().summary() << site.logText();
  EXPECT_EQ(ann[0].out, "2025-01-09T10:00:00.000+01:00");  // forced at the second clock-in
  EXPECT_EQ(ann[1].in, "2025-01-09T10:00:00.000+01:00");
  EXPECT_EQ(ann[1].out, "2025-01-09T17:30:00.000+01:00");  // the second clock-out moved the end
  // Two patches for two presses: the first set 17:00 and the second replaced it with 17:30.
  EXPECT_EQ(ann[1].patches, 2);
  const auto bob = site.skello().shiftsOf("8");
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0].out, "2025-01-09T15:00:00.000+01:00");  // the late clock-out was not sent

  const auto mails = site.vendor().emails();
  ASSERT_EQ(mails.size(), 2u) << site.logText();
  EXPECT_EQ(mails[0].to, "hr@example.com");
  EXPECT_EQ(mails[0].subject, "Biostar 2 to Skello - Forced Attendance");
  EXPECT_EQ(mails[0].body,
            "<p><b><u>Forced Attendance</b></u><br>User: Ann (Id.7)<br>Forced \"Clock-Out\" "
            "[2025-01-09T10:00:00.000+01:00], to close an \"open shift\" before opening a new one</p>");
  EXPECT_EQ(mails[1].to, "bob@example.com");  // no addresses configured: the employee's own
  EXPECT_EQ(mails[1].subject, "Biostar 2 to Skello - Clock Not Sent");
  EXPECT_NE(
      mails[1].body.find("Unable to Sent \"Clock-Out\": Cannot increase worktime because worktime from "
                         "\"2025-01-09T07:00:00.000+01:00\" to \"2025-01-09T20:00:00.000+01:00\" exceeded "
                         "the 12 hours set as \"Maximum Worktime\""),
      std::string::npos)
      << mails[1].body;
  EXPECT_EQ(site.logCount("FORCED \"clock_out\" at 2025-01-09T10:00:00.000+01:00"), 1);
  EXPECT_EQ(site.logCount("+ Send Email to \"hr@example.com\" on \"Forced Attendance\""), 1);
  // The late clock-out goes out without an entry, Skello refuses it and the punch is dropped.
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=6 / ERRORS=1")) << site.logText();
  // Seven punches went in, and the log counts six as OK and one as an error; the forced clock-out
  // is not counted apart. A refused punch leaves the queue, unlike one that could not be
  // delivered.
  EXPECT_TRUE(site.queuedPunches().empty());
}

TEST_F(PunchProgramRun, ALogRequestIsEmailedAtTheKeepAlive) {
  ASSERT_EQ(tick(), 0);  // writes today's log file
  const std::string today = "log_" + servicelog::dayStamp(qclock::now()) + ".log";
  // The address to answer travels inside the request's tag, after "[LOG]", and the payload is the
  // bare name of a file in the log folder.
  site.vendor().queueRequest(testsupport::SiteFixture::kClientId, "[LOG]ops@example.com", today);

  ASSERT_EQ(tick(), 0);

  const auto mails = site.vendor().emails();
  ASSERT_EQ(mails.size(), 1u) << site.logText();
  EXPECT_EQ(mails[0].to, "ops@example.com");
  EXPECT_EQ(mails[0].subject, std::string(testsupport::SiteFixture::kClientId) +
                                  " (Logfile= " + (site.logFolder() / today).string() + ")");
  // The mail carries the text of the log file with its line ends turned into <br>. The START line
  // it needs was written by the first tick.
  EXPECT_NE(mails[0].body.find("START refresh-punch: (1)<br>"), std::string::npos) << mails[0].body;
  EXPECT_TRUE(site.logHasLine("START refresh-punch: (1)"));
}

TEST_F(PunchProgramRun, AnEventsRequestIsExportedAndEmailedOneTickLater) {
  const fs::path exports = site.hive().folder() / "exports";
  fs::create_directories(exports);
  // The fake writes its export into the folder from which the service is told to fetch it, so both
  // settings must name the same path.
  site.biostar().setExportFolder(exports.string());
  site.setString(settings::event_export_path, exports.string());
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  const std::string request =
      R"({"events":"all","devices":"all","from":"2025-01-01T00:00:00.000+01:00","to":"2025-01-31T00:00:00.000+01:00","email":"ops@example.com"})";
  // Unlike a log request, the tag holds no address: the filters and the address are in the JSON,
  // which is sent as base64.
  site.vendor().queueRequest(testsupport::SiteFixture::kClientId, "[EVT]",
                             sim::VendorFake::base64Encode(request));

  ASSERT_EQ(tick(), 0);  // the keep-alive stores the request, the end of the run exports

  ASSERT_EQ(site.biostar().exports().size(), 1u) << site.logText();
  const std::string name = site.biostar().exports()[0].uri;
  EXPECT_TRUE(site.logHasLine("Gestió Peticio Events: \"" + name + "\"")) << site.logText();
  // The export has been brought into the log folder, where the mail step of the next tick looks
  // for it under the same name.
  EXPECT_TRUE(fs::exists(site.logFolder() / name));
  // The stored request is cleared once it is served; left in place, it would be exported again at
  // the next run.
  EXPECT_EQ(site.getString(settings::gestio_peticions_EVENTS), "");
  EXPECT_TRUE(site.vendor().emails().empty());

  ASSERT_EQ(tick(), 0);  // the next keep-alive fetches the queued "[LOG]" answer and mails the file

  const auto mails = site.vendor().emails();
  ASSERT_EQ(mails.size(), 1u) << site.logText();
  EXPECT_EQ(mails[0].to, "ops@example.com");
  EXPECT_NE(mails[0].subject.find("(Logfile= " + (site.logFolder() / name).string() + ")"),
            std::string::npos);
  EXPECT_NE(mails[0].body.find("Date,Door,Device ID,Device,User Group,User,Event,TNA Key<br>"),
            std::string::npos)
      << mails[0].body;
}

TEST_F(PunchProgramRun, AnUnreachableVendorServiceSkipsTheRun) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  // The keep-alive comes first in a run, so its failure has to stop everything after it.
  site.setString(settings::vendor_service_url, "http://127.0.0.1:" + std::to_string(sim::closedPort()));

  ASSERT_EQ(tick(), 1);  // the run could not reach the vendor service

  EXPECT_EQ(site.logCount(" - BS2_Quendra_Service: \"Refresh punch ERROR: ERROR "
                          "\"/license_morvane/src/public/apliacio_client/keep_alive\": "),
            1)
      << site.logText();
  EXPECT_EQ(site.logCount("START refresh-punch"), 0);
  EXPECT_EQ(site.skello().shiftCount(), 0u);
  // The read mark must stay unset: had it moved on, the next run would start after this punch and
  // lose it.
  EXPECT_EQ(site.readMark("541"), "");  // nothing was read: the punch waits for a run
  EXPECT_FALSE(site.valueExists(settings::info_num_devices));
}

}  // namespace
