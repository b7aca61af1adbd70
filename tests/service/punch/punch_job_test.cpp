// The punch job end to end in process: BioStar 2 events of the selected devices -> the queue -> Skello, with
// the read marks, the installation figures and every failure level of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/iso_time.h"
#include "platform/json_path.h"
#include "platform/service_host.h"
#include "service/core/service_module.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/settings_index.h"
#include "support/site_fixture.h"
#include "tools/sim/fake_server.h"

namespace {

// Device 541 in UTC+1: keys 1 in, 2 out, 3 break, 4 unmapped; users 7 (Ann) and 8 (Bob) of group 1.
class PunchJobTest : public testsupport::SiteTest {
 protected:
  // This runs before each test body, so a test starts with device 541 selected, both users allowed
  // there and no read mark stored. A test that needs another device, group or user adds it on top
  // of this.
  PunchJobTest() {
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-1");
    site.mapKey("541", 2, "out");
    site.mapKey("541", 3, "break");
    site.enableGroup("1", "541");
    site.addUser("7", "Ann", "1", "ann@example.com", "T7");
    site.addUser("8", "Bob", "1", "bob@example.com", "T8");
  }

  // The whole path must match, so a request for one user is not counted for another whose id
  // merely begins the same way. The records are copies and keep the order in which the fake holds
  // them.
  std::vector<sim::RecordedRequest> requestsTo(const sim::FakeServer& fake, const std::string& path) {
    std::vector<sim::RecordedRequest> found;
    for (const auto& r : fake.requests()) {
      if (r.path == path) found.push_back(r);
    }
    return found;
  }
  // This counts calls that reached the fake's clock endpoint, not shifts: a clock-in and its
  // clock-out are two calls but one shift. A job pointed at a closed port adds nothing here.
  size_t clockCalls() { return requestsTo(site.skello(), "/v1/clocks-in-out").size(); }
  // Marks are compared as instants, not as text, because 08:00:00Z and 08:00:00.000Z are the same
  // moment. A text that does not parse throws, which fails the test.
  isotime::TimePoint at(const std::string& iso) const { return isotime::parseOrThrow(iso); }
  // A punch queued by an earlier run.
  void queue(const std::string& user, const std::string& key, const std::string& datetime) {
    TdmDDBB store;
    store.connectar(site.ddbbPath().string());
    // The datetime must be local time with its offset, the form the job itself queues, and not the
    // UTC text of a BioStar 2 event. Name and e-mail are Ann's whichever user is passed.
    store.FitxatgeAgrupatDeviceInsert({user, "Ann", "ann@example.com", key, datetime, "1", "", "541"});
  }
};

TEST_F(PunchJobTest, PunchesBecomeOneShiftAndTheReadMarkMoves) {
  // Key 1 opens the shift, the first key 3 starts a break, the second key 3 ends it and key 2
  // closes the shift. Four events therefore give one shift with one pair in its breaks.
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T12:00:00Z", 3);
  site.addPunch("541", "7", "2025-01-09T12:30:00Z", 3);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);

  site.runPunchJob();

  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 1u) << site.logText();
  EXPECT_EQ(shifts[0].user_id, "7");
  EXPECT_EQ(shifts[0].shop_id, "shop-1");
  // The events are in UTC and the device is in UTC+1, so 08:00Z is sent as 09:00+01:00 and 16:00Z
  // as 17:00+01:00.
  EXPECT_EQ(shifts[0].in, "2025-01-09T09:00:00.000+01:00");
  EXPECT_EQ(shifts[0].out, "2025-01-09T17:00:00.000+01:00");
  EXPECT_EQ(jsonpath::dump(shifts[0].breaks),
            "[[\"2025-01-09T13:00:00.000+01:00\",\"2025-01-09T13:30:00.000+01:00\"]]");
  EXPECT_TRUE(site.queuedPunches().empty());
  // The mark is the instant of the last event read, here the clock-out, and the next search starts
  // from it.
  EXPECT_EQ(at(site.readMark("541")), at("2025-01-09T16:00:00Z"));
  for (const char* line : {"START refresh-punch: (1)", "#fitxades device \"541\": 4",
                           "->punch's device to DDBB -> \"541\": OK=4 / ERRORS=0",
                           "->punch's DDBB to API.Skello: OK=4 / ERRORS=0", "END refresh-punch: (1)"}) {
    EXPECT_TRUE(site.logHasLine(line)) << line << "\n" << site.logText();
  }

  // The next run reads after the mark: nothing new, nothing sent again.
  const size_t calls = clockCalls();
  site.runPunchJob();
  // Equal counts show that the event standing exactly on the mark is not read a second time;
  // otherwise the clock-out of 16:00Z would be posted again.
  EXPECT_EQ(clockCalls(), calls);
  EXPECT_TRUE(site.logHasLine("#fitxades device \"541\": 0"));
  EXPECT_TRUE(site.logHasLine("END refresh-punch: (2)"));
}

TEST_F(PunchJobTest, FirstReadStartsAtTheDefaultMarkWithTheJobsEventTypes) {
  // The setting holds quoted, comma-separated codes; the search body must carry them as a JSON
  // array of strings.
  site.setString(settings::event_type_punches, "'4867','4868'");
  site.runPunchJob();
  const auto searches = requestsTo(site.biostar(), "/api/events/search");
  ASSERT_EQ(searches.size(), 1u);
  // With no mark stored for the device, the search falls back to the start of 2020, so older
  // events are not fetched.
  EXPECT_NE(searches[0].body.find("\"values\": [\"2020-01-01T00:00:00.000Z\"]"), std::string::npos)
      << searches[0].body;
  EXPECT_NE(searches[0].body.find("\"values\":[\"4867\",\"4868\"]"), std::string::npos) << searches[0].body;
  // The limit is what makes a read "full"; the test with 2997 single events and five at one
  // instant is built around this number.
  EXPECT_NE(searches[0].body.find("\"limit\":3000"), std::string::npos) << searches[0].body;
  EXPECT_EQ(site.readMark("541"), "");  // no event: the mark stays as it was
}

TEST_F(PunchJobTest, UnknownUsersGroupsNotEnabledAndUnmappedKeysSendNothing) {
  site.addGroup("2", "Visitors");
  site.addUser("9", "Eve", "2");
  site.addDevice("542", "Back door", 1, 0, /*selected=*/false);
  site.mapKey("542", 1, "in");
  site.enableGroup("1", "542");
  // Each of these four events is dropped for a different reason, and not all at the same stage of
  // the run, which the two log figures below tell apart.
  site.addPunch("541", "99", "2025-01-09T08:00:00Z", 1);  // not a BioStar 2 user
  site.addPunch("541", "9", "2025-01-09T08:01:00Z", 1);   // group 2 not enabled at 541
  site.addPunch("541", "7", "2025-01-09T08:02:00Z", 4);   // key 4 has no action
  site.addPunch("542", "7", "2025-01-09T08:03:00Z", 1);   // device not selected

  site.runPunchJob();

  EXPECT_EQ(clockCalls(), 0u) << site.logText();
  // User and group are checked before queuing, so users 99 and 9 never enter the queue. The key 4
  // punch passes those checks and is queued, which gives OK=1 out of three events read.
  EXPECT_TRUE(site.logHasLine("->punch's device to DDBB -> \"541\": OK=1 / ERRORS=0")) << site.logText();
  // Drained, but not counted as taken by Skello: nothing was sent.
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=0 / ERRORS=0")) << site.logText();
  // An unselected device is not read at all, so it has no count line in the log and its mark stays
  // empty, even though its key and group are set up.
  EXPECT_EQ(site.logCount("#fitxades device \"542\""), 0);
  EXPECT_TRUE(site.queuedPunches().empty());
  EXPECT_EQ(at(site.readMark("541")), at("2025-01-09T08:02:00Z"));  // the mark passes the skipped events
  EXPECT_EQ(site.readMark("542"), "");
}

TEST_F(PunchJobTest, DeviceDescriptionsAndFiguresAreWritten) {
  sim::Bs2Device quoted;
  quoted.id = "543";
  quoted.name = "Hall \"B\"";
  // The quotes in the names are there to break any description put together without JSON escaping.
  // Labels are numbered from key 1, so this second entry is read back below as tna_keys[2].
  quoted.tna_keys = {{"In", true}, {"Out \"late\"", true}};
  site.addDevice(quoted, /*selected=*/false);
  // Key 0 can be mapped like the others, but the device has no label for it; the description must
  // still carry its action and location.
  site.mapKey("541", 0, "io", "shop-0");

  site.runPunchJob();

  // The first figure counts device 543 although it is not selected. The second counts 541 alone,
  // in line with the "ta" values 1 and 0 checked further down.
  EXPECT_EQ(site.getString(settings::info_num_devices), "2");
  EXPECT_EQ(site.getString(settings::info_num_ta_devices), "1");
  std::vector<jsonpath::Json> described;
  for (int i = 1; i <= 2; ++i) {
    const std::string text = site.getString(settings::infoNumDevicesOf(i));
    const auto json = jsonpath::tryParse(text);
    // A parse failure comes back as a discarded value, not as an exception. Stopping here keeps
    // the lookups below from working on such a value.
    ASSERT_FALSE(json.is_discarded()) << text;
    described.push_back(json);
  }
  // The settings are numbered from 1, but which device gets which number is not part of what is
  // tested, so the two are told apart by id.
  const jsonpath::Json& entrance = described[0]["id"] == "541" ? described[0] : described[1];
  const jsonpath::Json& hall = described[0]["id"] == "541" ? described[1] : described[0];
  EXPECT_EQ(entrance["name"], "Entrance");
  EXPECT_EQ(entrance["ta"], 1);
  EXPECT_EQ(entrance["status"], 1);
  EXPECT_TRUE(entrance["version"].is_object());
  EXPECT_TRUE(entrance["lan"].is_object());
  EXPECT_EQ(entrance["tna"]["required"], "0");
  const auto& keys = entrance["tna"]["tna_keys"];
  // Indexes 0 to 16 make seventeen entries, so an index is the key number itself. The list has
  // this length however few keys the device has.
  ASSERT_EQ(keys.size(), 17u);
  EXPECT_FALSE(keys[0].contains("label"));
  EXPECT_EQ(keys[0]["url"], "io");
  EXPECT_EQ(keys[0]["location_id"], "shop-0");
  EXPECT_EQ(keys[1]["label"], "F1");
  EXPECT_EQ(keys[1]["url"], "in");
  EXPECT_EQ(keys[1]["location_id"], "shop-1");
  EXPECT_EQ(keys[5]["label"], "");  // the device has 4 keys
  EXPECT_EQ(hall["name"], "Hall \"B\"");
  EXPECT_EQ(hall["ta"], 0);
  EXPECT_EQ(hall["tna"]["tna_keys"][2]["label"], "Out \"late\"");
}

// A passing BioStar 2 failure on a user check: the device's reading stops there for this run, and the
// failed event and those after it are read again next run, without any punch queued twice.
struct UserCheckFault {
  // It becomes the last part of the test's name, so it has to be unique in its suite and made of
  // letters and digits.
  const char* name;
  sim::Fault fault;
};

// PunchJobTest already brings in the gtest base class, so just the parameter interface is added.
// TestWithParam would add a second testing::Test base.
class UserCheckFailure : public PunchJobTest, public ::testing::WithParamInterface<UserCheckFault> {};

TEST_P(UserCheckFailure, StopsTheDeviceAndReadsTheEventAgainNextRun) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "8", "2025-01-09T09:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T10:00:00Z", 2);
  // The fault is used up by one request: Bob's check fails in the first run and succeeds in the
  // second without the test removing anything.
  site.biostar().addFault(GetParam().fault);

  site.runPunchJob();

  // Ann's 08:00 event is queued and posted, Bob's 09:00 check fails, and Ann's 10:00 event is not
  // taken although her own check would pass. Taking it would move the mark past Bob's punch and
  // lose it.
  EXPECT_EQ(site.logCount("reading STOPPED at the event of"), 1) << site.logText();
  EXPECT_TRUE(site.logHasLine("->punch's device to DDBB -> \"541\": OK=1 / ERRORS=0")) << site.logText();
  EXPECT_EQ(at(site.readMark("541")), at("2025-01-09T08:00:00Z"));
  ASSERT_EQ(site.skello().shifts().size(), 1u);

  site.runPunchJob();

  // Reading after the 08:00 mark returns the events of 09:00 and 10:00, hence 2.
  EXPECT_TRUE(site.logHasLine("#fitxades device \"541\": 2")) << site.logText();
  EXPECT_EQ(at(site.readMark("541")), at("2025-01-09T10:00:00Z"));
  const auto ann = site.skello().shiftsOf("7");
  const auto bob = site.skello().shiftsOf("8");
  ASSERT_EQ(ann.size(), 1u) << site.skello().summary();
  ASSERT_EQ(bob.size(), 1u) << site.skello().summary();
  EXPECT_EQ(ann[0].out, "2025-01-09T11:00:00.000+01:00");
  EXPECT_EQ(bob[0].in, "2025-01-09T10:00:00.000+01:00");
  // Three punches and three calls over both runs: the 08:00 punch posted by the first run was not
  // sent again by the second.
  EXPECT_EQ(clockCalls(), 3u);
}

// Remaining is 1, so the first GET of user 8 gets this answer and the next one is served normally.
// This lets a test run the job twice, first failing and then recovering.
sim::Fault faultOnUser8(int status, std::optional<std::string> body = std::nullopt) {
  sim::Fault f;
  f.path_prefix = "/api/users/8";
  f.method = "GET";
  f.status = status;
  f.body = std::move(body);
  f.remaining = 1;
  return f;
}

// A 404 status belongs with the passing failures: it must stop the reading, unlike user 99 above,
// whose event is skipped and passed by the mark. A 200 with a body that is not JSON counts as a
// failure too.
INSTANTIATE_TEST_SUITE_P(
    Faults, UserCheckFailure,
    ::testing::Values(UserCheckFault{"ServerError", faultOnUser8(500)},
                      UserCheckFault{"Unavailable", faultOnUser8(503)},
                      UserCheckFault{"NotFoundStatus", faultOnUser8(404)},
                      UserCheckFault{"AnswerNotJson", faultOnUser8(200, "<html>proxy error</html>")}),
    [](const ::testing::TestParamInfo<UserCheckFault>& info) { return std::string(info.param.name); });

TEST_F(PunchJobTest, AFailedUserCheckReadsEveryEventOfItsInstantAgain) {
  // The mark holds a time and no event id, so it cannot say that Ann's event of 08:00 is done
  // while Bob's of the same instant is not.
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "8", "2025-01-09T08:00:00Z", 1);  // the same instant
  site.biostar().addFault(faultOnUser8(500));

  site.runPunchJob();
  EXPECT_EQ(site.readMark("541"), "");  // no instant was completed
  // Ann's check succeeded, yet her punch is not queued either. Had it been, reading the instant
  // again would queue and post it twice.
  EXPECT_EQ(clockCalls(), 0u);

  site.runPunchJob();
  EXPECT_EQ(site.skello().shiftsOf("7").size(), 1u);
  EXPECT_EQ(site.skello().shiftsOf("8").size(), 1u);
  // One call for each user over both runs, so nothing was doubled by the second read.
  EXPECT_EQ(clockCalls(), 2u);
  EXPECT_EQ(at(site.readMark("541")), at("2025-01-09T08:00:00Z"));
}

// A read of 3000 events that ends inside an instant leaves that instant to the next read, which gets every
// event of it: none is skipped by a mark that moved past the events beyond the 3000.
TEST_F(PunchJobTest, AFullReadEndingInsideAnInstantLeavesThatInstantToTheNextRead) {
  char utc[32];
  for (int minute = 0; minute < 2997; ++minute) {
    // Minute 0 is 2025-01-06T00:00 and minute 1440 is the 7th at 00:00. The last one, 2996, is two
    // days and 116 minutes on, 2025-01-08T01:56, so all of them are distinct and lie before the
    // shared instant.
    std::snprintf(utc, sizeof utc, "2025-01-%02dT%02d:%02d:00Z", 6 + minute / 1440, minute / 60 % 24,
                  minute % 60);
    site.addPunch("541", minute % 2 == 0 ? "7" : "8", utc, 1);
  }
  const std::string last_instant = "2025-01-09T12:00:00Z";
  // Users alternate and the keys run 1, 1, 2, 2, 3, so the five punches of one instant all differ
  // in user or key. A missing or doubled one would then show in the queue's size.
  for (int i = 0; i < 5; ++i) site.addPunch("541", i % 2 == 0 ? "7" : "8", last_instant, 1 + i / 2);
  // Skello does not answer: every collected punch stays queued, and the queue counts what was read.
  site.setString(settings::endpoint_clocks,
                 "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/v1/clocks-in-out");

  site.runPunchJob();
  // The read returns 3000 events: the 2997 single ones and three of the five at 12:00. Those three
  // are held back, because with the mark at 12:00 the other two would be skipped.
  EXPECT_EQ(site.queuedPunches().size(), 2997u);
  EXPECT_TRUE(
      site.logHasLine("->punch's device \"541\": the 3 events of 2025-01-09T12:00:00.000Z that end a "
                      "full read are read again, with the rest of that instant, next run"))
      << site.logText().substr(site.logText().size() - 2000);
  // The mark has to stay below the split instant, or the next search would begin after it.
  EXPECT_LT(at(site.readMark("541")), at(last_instant));

  site.runPunchJob();
  // The second run brings the whole instant: 2997 + 5 = 3002, with none of the first 2997 queued
  // again.
  EXPECT_EQ(site.queuedPunches().size(), 3002u);
  EXPECT_EQ(at(site.readMark("541")), at(last_instant));
}

TEST_F(PunchJobTest, AUserRecordThatCannotBeReadIsReadAgainNotPassed) {
  site.addPunch("541", "8", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T09:00:00Z", 1);
  // This answer is valid JSON, but User is a text where an object is expected. It must not pass
  // for "no such user", which would skip the event and move the mark.
  site.biostar().addFault(faultOnUser8(200, R"({"User":"8"})"));

  site.runPunchJob();

  EXPECT_EQ(site.logCount("reading STOPPED at the event of 2025-01-09T08:00:00"), 1) << site.logText();
  EXPECT_EQ(site.logCount("Error on UserExist: "), 1);
  // Stopping at an event is not counted as an error, and Ann's later event is not reached, so both
  // figures are 0.
  EXPECT_TRUE(site.logHasLine("->punch's device to DDBB -> \"541\": OK=0 / ERRORS=0")) << site.logText();
  EXPECT_EQ(site.readMark("541"), "");
}

// The users of a read are read from BioStar 2 together, ahead of their checks, each once; an answer read
// ahead is what its user's first check gets, a failure too: the reading stops at that user's event.
TEST_F(PunchJobTest, TheUsersOfAReadAreReadTogetherAndEachAnswerGoesToItsUsersFirstCheck) {
  for (const std::string id : {"31", "32", "33", "34", "35"}) site.addUser(id, "User " + id);
  int minute = 0;
  // Six events from 08:00 to 08:05 belong to five users. User 31 comes twice, to show that a
  // repeated user does not cause a second request.
  for (const std::string id : {"31", "32", "33", "34", "35", "31"})
    site.addPunch("541", id, "2025-01-09T08:0" + std::to_string(minute++) + ":00Z", 1);
  sim::Fault slow;
  slow.path_prefix = "/api/users/";
  // Each user request is held for 200 ms so that requests sent together overlap at the fake.
  // Requests sent one after another would never have two held at once.
  slow.delay = std::chrono::milliseconds(200);
  site.biostar().addFault(slow);

  site.runPunchJob();
  EXPECT_GE(site.biostar().mostDelayedAtOnce(), 2u);
  for (const std::string id : {"31", "32", "33", "34", "35"})
    EXPECT_EQ(requestsTo(site.biostar(), "/api/users/" + id).size(), 1u) << id;
  EXPECT_TRUE(site.logHasLine("->punch's device to DDBB -> \"541\": OK=6 / ERRORS=0")) << site.logText();

  // User 33 fails once: the events before it are queued, the reading stops at its event, the next run
  // reads it again.
  site.biostar().clearFaults();
  // The counter stands at 6 after the first six events, so these fall at 08:06 to 08:09 and user
  // 33 gets 08:08, the time expected in the log line below.
  for (const std::string id : {"31", "32", "33", "34"})
    site.addPunch("541", id, "2025-01-10T08:0" + std::to_string(minute++ % 10) + ":00Z", 1);
  site.biostar().addFault({"/api/users/33", "", 500, std::nullopt, "text/html", {}, 1});
  site.runPunchJob();
  EXPECT_EQ(site.logCount("reading STOPPED at the event of 2025-01-10T08:08:00"), 1) << site.logText();
  // Users 31 and 32 come before the failing one. User 34 may have been read ahead successfully,
  // but its event lies after the stop and is left for the next run.
  EXPECT_TRUE(site.logHasLine("->punch's device to DDBB -> \"541\": OK=2 / ERRORS=0")) << site.logText();
  site.runPunchJob();
  // The same line is expected twice: the second run queued users 31 and 32, the third queued 33
  // and 34. The first run logged OK=6 and does not count here.
  EXPECT_EQ(site.logCount("->punch's device to DDBB -> \"541\": OK=2 / ERRORS=0"), 2) << site.logText();
  EXPECT_EQ(requestsTo(site.biostar(), "/api/users/33").size(), 3u) << "once a run";
}

// Each BioStar 2 user is read once per run, for all its events and, with several Skello accounts, for its
// punches' account too; the next run reads it again and sees what changed. Only the members the punch job
// reads are taken from the answer: one it does not read may be anything.
TEST_F(PunchJobTest, EachUserIsReadOncePerRunAndAgainTheNextRun) {
  // With a second account set up, the job also needs the user's custom field to choose where a
  // punch goes, which is another use of the same user record.
  site.configureAccount(2, "Second", "org-2", "key-2");
  site.biostar().addCustomField({"1", "Account"});
  sim::Bs2User zoe;
  zoe.user_id = "21";
  zoe.name = "Zoe";
  zoe.custom_fields["1"] = "Second";
  site.addUser(zoe);
  site.addPunch("541", "21", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "21", "2025-01-09T12:00:00Z", 3);
  site.addPunch("541", "21", "2025-01-09T16:00:00Z", 2);
  site.addPunch("541", "8", "2025-01-09T09:00:00Z", 1);
  // Bob's answer is written out by hand so that card_count can be a text. It serves one request,
  // which is enough because he is read once in that run.
  site.biostar().addFault(faultOnUser8(
      200, R"({"User":{"user_id":"8","name":"Bob","user_group_id":{"id":"1"},"card_count":"many",)"
           R"("user_custom_fields":[{"custom_field":{"id":"1","name":"Account"},"item":"Main"}]},)"
           R"("Response":{"code":"0"}})"));

  site.runPunchJob();
  EXPECT_EQ(requestsTo(site.biostar(), "/api/users/21").size(), 1u) << "three events, three punches";
  EXPECT_EQ(requestsTo(site.biostar(), "/api/users/8").size(), 1u);
  EXPECT_EQ(site.skello().shiftsOf("8").size(), 1u) << site.logText();
  EXPECT_EQ(site.skello().shiftsOf("21").size(), 1u) << site.logText();
  // Three punches of Zoe and one of Bob make 4, although they belong to different accounts.
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=4 / ERRORS=0")) << site.logText();

  site.addPunch("541", "21", "2025-01-10T08:00:00Z", 1);
  site.runPunchJob();
  // The count covers both runs: one read in the first and one in the second, so a record is not
  // carried from run to run.
  EXPECT_EQ(requestsTo(site.biostar(), "/api/users/21").size(), 2u);
}

// A user read that failed, or answered a user of the wrong shape, is not kept: the next read of that user
// in the same run asks again.
class UserReadNotKept : public PunchJobTest, public ::testing::WithParamInterface<UserCheckFault> {};

TEST_P(UserReadNotKept, TheNextReadInTheRunAsksAgain) {
  site.addDevice("542", "Exit", 1);
  site.mapKey("542", 1, "in", "shop-1");
  site.enableGroup("1", "542");
  // Both devices hold an event of the same user. Device 541 is read first and uses up the fault,
  // so the check for 542 shows whether the bad answer was remembered.
  site.addPunch("541", "8", "2025-01-09T08:00:00Z", 1);
  site.addPunch("542", "8", "2025-01-09T09:00:00Z", 1);
  site.biostar().addFault(GetParam().fault);

  site.runPunchJob();
  EXPECT_EQ(requestsTo(site.biostar(), "/api/users/8").size(), 2u);
  EXPECT_EQ(site.readMark("541"), "") << "the device whose read failed is read again next run";
  EXPECT_EQ(at(site.readMark("542")), at("2025-01-09T09:00:00Z"));
  // This shift comes from the punch at 542 alone; the one at 541 was not queued and waits behind
  // its unmoved mark.
  EXPECT_EQ(site.skello().shiftsOf("8").size(), 1u);
}

// In the wrong shape, user_group_id is the text "1" where a good answer has an object with an id,
// so the group cannot be read although the rest looks right.
INSTANTIATE_TEST_SUITE_P(
    Answers, UserReadNotKept,
    ::testing::Values(UserCheckFault{"ServerError", faultOnUser8(500)},
                      UserCheckFault{"WrongShape", faultOnUser8(200, R"({"Response":{"code":"0"},)"
                                                                     R"("User":{"user_id":"8","name":"Bob",)"
                                                                     R"("user_group_id":"1"}})")}),
    [](const ::testing::TestParamInfo<UserCheckFault>& info) { return std::string(info.param.name); });

TEST_F(PunchJobTest, SkelloWithoutAnswerKeepsThePunchAndTheNextRunPostsIt) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
  // judge.
  site.setString(settings::endpoint_clocks,
                 "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/v1/clocks-in-out");

  site.runPunchJob();

  EXPECT_TRUE(site.logHasLine("ERROR apiSKELLO: no_ha_passat_per_restrequesthttpprtocolerror"))
      << site.logText();
  EXPECT_TRUE(
      site.logHasLine("--> \"Access violation at address xxxxxx\" or Error without "
                      "\"RESTRequestHTTPProtocolError\" or \"SKELLO API Server not accessible\" ==> \"Stop "
                      "pendent punches for later\""));
  // Two punches are queued but one error is counted: the draining stops at the first punch without
  // an answer. Going on could post the clock-out ahead of its clock-in.
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=0 / ERRORS=1"));
  EXPECT_TRUE(site.logHasLine("END refresh-punch: (1)"));
  ASSERT_EQ(site.queuedPunches().size(), 2u);
  EXPECT_EQ(site.queuedPunches()[0].tnakey, "1");

  site.setString(settings::endpoint_clocks, site.skello().clocksUrl());
  site.runPunchJob();

  EXPECT_TRUE(site.queuedPunches().empty());
  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_EQ(shifts[0].in, "2025-01-09T09:00:00.000+01:00");
  EXPECT_EQ(shifts[0].out, "2025-01-09T17:00:00.000+01:00");
}

TEST_F(PunchJobTest, SkelloOverloadedKeepsThePunchQueued) {
  // Each round queues one punch, has it refused once and posts it in the next run. The first
  // round's clock-in must survive for the second round's clock-out to close that same shift.
  for (int status : {429, 503}) {
    SCOPED_TRACE(status);
    site.addPunch("541", "7", status == 429 ? "2025-01-09T08:00:00Z" : "2025-01-09T16:00:00Z",
                  status == 429 ? 1 : 2);
    site.skello().addFault({"/v1/clocks-in-out", "", status, std::nullopt, "text/html", {}, 1});
    site.runPunchJob();
    EXPECT_EQ(site.queuedPunches().size(), 1u) << site.logText();
    site.runPunchJob();
    EXPECT_TRUE(site.queuedPunches().empty()) << site.logText();
  }
  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 1u) << site.skello().summary();
  EXPECT_EQ(shifts[0].out, "2025-01-09T17:00:00.000+01:00");
}

TEST_F(PunchJobTest, ASkelloAnswerThatIsNotJsonKeepsThePunchForTheNextRun) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  // The status is 200, so a job that looked at the status alone would delete the punch although
  // Skello never recorded it.
  site.skello().addFault({"/v1/clocks-in-out", "POST", 200, "<html>maintenance</html>", "text/html", {}, 1});

  site.runPunchJob();

  EXPECT_EQ(site.logCount("not taken as done, will be tried again: Skello answered 200"), 1)
      << site.logText();
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=0 / ERRORS=1"));
  EXPECT_EQ(site.queuedPunches().size(), 1u);
  // The shift state is not written for an answer that was not accepted. If it were, the retry
  // would find a shift already open for a clock-in that Skello does not have.
  EXPECT_FALSE(site.shiftState("7").has_value());

  site.runPunchJob();
  EXPECT_TRUE(site.queuedPunches().empty()) << site.logText();
  EXPECT_TRUE(site.shiftState("7").has_value());
}

TEST_F(PunchJobTest, AStopRequestEndsTheDrainingAfterTheCurrentPunch) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "8", "2025-01-09T08:10:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  // The stop is requested before the run starts. The devices are still read and one punch is still
  // posted, because the request takes effect after a punch and not before the first.
  svchost::requestStop();

  site.runPunchJob();
  // The stop flag belongs to the process, not to the fixture; left set, it would cut short the
  // jobs of later tests.
  svchost::resetStop();

  EXPECT_EQ(clockCalls(), 1u);
  EXPECT_EQ(site.queuedPunches().size(), 2u);
  EXPECT_EQ(site.logCount("service stop requested, the pending punches stay queued"), 1) << site.logText();
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=1 / ERRORS=0"));
  EXPECT_TRUE(site.logHasLine("END refresh-punch: (1)"));

  site.runPunchJob();
  EXPECT_TRUE(site.queuedPunches().empty());
  // One call before the stop and two after it: the punches left in the queue were posted once
  // each.
  EXPECT_EQ(clockCalls(), 3u);
}

TEST_F(PunchJobTest, TheQueueDrainsInTimeOrderAcrossTimeZones) {
  // The clock-in happens at 12:00 UTC in UTC+1 (13:00+01:00), the clock-out at 14:00 UTC in UTC-5
  // (09:00-05:00): as text the clock-out would come first.
  site.addDevice("600", "Branch", -5);
  site.mapKey("600", 2, "out");
  site.enableGroup("1", "600");
  // The two punches come from different devices, so their order has to be settled in the queue by
  // instant, not by the order of reading.
  site.addPunch("541", "7", "2025-01-09T12:00:00Z", 1);
  site.addPunch("600", "7", "2025-01-09T14:00:00Z", 2);

  site.runPunchJob();

  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 1u) << site.logText();
  EXPECT_EQ(shifts[0].in, "2025-01-09T13:00:00.000+01:00");
  // Each end of the shift keeps the offset of the device it was punched on; they are not brought
  // to a common zone.
  EXPECT_EQ(shifts[0].out, "2025-01-09T09:00:00.000-05:00");
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=2 / ERRORS=0")) << site.logText();
}

TEST_F(PunchJobTest, AKeyTextThatIsNotANumberDropsThatPunchOnly) {
  // This punch is the earlier of the two, so it is drained first. Kept in the queue, it would fail
  // the same way at each run and stay ahead of the good one.
  queue("7", "x1", "2025-01-09T08:00:00.000+01:00");
  queue("7", "1", "2025-01-09T09:00:00.000+01:00");

  site.runPunchJob();

  EXPECT_EQ(site.logCount("ERROR apiSKELLO: "), 1) << site.logText();
  // The bad punch counts as an error without ending the draining, unlike a Skello that does not
  // answer, where the punch is kept.
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=1 / ERRORS=1")) << site.logText();
  EXPECT_TRUE(site.queuedPunches().empty());
  EXPECT_EQ(site.skello().shifts().size(), 1u);
}

TEST_F(PunchJobTest, ADamagedStoreEndsTheRunAndIsLeftAsItIs) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  {
    // The inner block closes the stream, so the bytes are on disk before the job opens the file.
    std::ofstream out(site.ddbbPath(), std::ios::binary);
    out << "this is not a database, but somebody's punches might be in here";
  }

  site.runPunchJob();

  EXPECT_EQ(site.logCount("--> ERROR: TimerRefreshPunch: "), 1) << site.logText();
  EXPECT_TRUE(site.logHasLine("START refresh-punch: (1)"));
  EXPECT_EQ(site.logCount("END refresh-punch"), 0);
  // The unmoved mark means the event can still be read from BioStar 2 once the store works again.
  EXPECT_EQ(site.readMark("541"), "");
  std::ifstream in(site.ddbbPath(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is compared byte for byte: a store that replaced a file it cannot open would destroy
  // whatever was in it.
  EXPECT_EQ(text, "this is not a database, but somebody's punches might be in here");
}

TEST_F(PunchJobTest, AReadMarkThatDoesNotParseSkipsTheDevicesButDrains) {
  site.setString(settings::deviceUltimLlegit("541"), "last tuesday");
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  queue("7", "1", "2025-01-08T08:00:00.000+01:00");

  site.runPunchJob();

  // The failure is caught around the device step, so the draining below still runs and posts the
  // punch of the earlier run.
  EXPECT_EQ(site.logCount("--> ERROR: TimerRefreshPunch on Read devices and save DD.BB.: "), 1)
      << site.logText();
  // The unreadable mark is left as it stands. Falling back to the default mark would read the
  // device's events from 2020 on again.
  EXPECT_EQ(site.readMark("541"), "last tuesday");
  EXPECT_FALSE(site.valueExists(settings::info_num_devices));
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=1 / ERRORS=0"));
  EXPECT_TRUE(site.logHasLine("END refresh-punch: (1)"));
}

TEST_F(PunchJobTest, EventsRefusedByTheServerSkipTheRemainingDevices) {
  // The search itself is refused here, not a single user check, so the error is logged for the
  // whole device step and the run still reaches its END line.
  site.biostar().addFault({"/api/events/search",
                           "POST",
                           400,
                           R"({"Response":{"code":"31","message":"bad"}})",
                           "application/json",
                           {},
                           1});
  site.runPunchJob();
  EXPECT_TRUE(
      site.logHasLine("--> ERROR: TimerRefreshPunch on Read devices and save DD.BB.: Error getEvents"))
      << site.logText();
  EXPECT_TRUE(site.logHasLine("END refresh-punch: (1)"));
}

TEST_F(PunchJobTest, ADeviceListFailureDrainsNothingButTheExportStepRuns) {
  queue("7", "1", "2025-01-08T08:00:00.000+01:00");
  site.setString(settings::gestio_peticions_EVENTS, "{\"events\":\"all\"}");
  site.biostar().addFault({"/api/devices", "GET", 500, std::nullopt, "text/html", {}, 1});

  site.runPunchJob();

  EXPECT_TRUE(site.logHasLine("--> ERROR: Refresh-Punch: HTTPProtocolError:500")) << site.logText();
  EXPECT_TRUE(site.logHasLine("END refresh-punch: (1)"));
  // Here the punch stays queued, unlike after an unreadable mark: a failing device list ends this
  // part of the run before the draining.
  EXPECT_EQ(site.queuedPunches().size(), 1u);
  // The export step ran (and failed on the incomplete request, which stays stored).
  EXPECT_EQ(site.logCount("--> ERROR: TimerRefreshPunch: "), 1) << site.logText();
  EXPECT_EQ(site.getString(settings::gestio_peticions_EVENTS), "{\"events\":\"all\"}");
}

TEST_F(PunchJobTest, ARefusedLoginEndsTheRunBeforeItsStartLine) {
  site.setSecret(settings::bs2_password, "wrong");
  site.runPunchJob();
  EXPECT_TRUE(site.logHasLine("--> ERROR: TimerRefreshPunch: Invalid Login")) << site.logText();
  // The login comes before the START line, so a refused one leaves no START that lacks its END.
  EXPECT_EQ(site.logCount("START refresh-punch"), 0);
  EXPECT_EQ(site.logText().find("wrong"), std::string::npos);  // no password in the log
}

TEST_F(PunchJobTest, DebugLinesShowEveryDrainedPunch) {
  site.setBool(settings::CB_use_debug_info_in_log_file, true);
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.runPunchJob();
  EXPECT_TRUE(site.logHasLine("DEGUB \"BBDD PostFitxatge:\": ")) << site.logText();
  // The message's second line stands on a log line of its own.
  const auto lines = site.logLines();
  // The line prints the punch as it is queued: the event of 08:00Z already shows as 09:00+01:00.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "user_id=7 / user_name=Ann / tnakey=1 / datetime=2025-01-09T09:00:00.000+01:00 / "
                      "user_group_id=1 / user_titleT7 / device_id=541"),
            lines.end())
      << site.logText();
}

}  // namespace
