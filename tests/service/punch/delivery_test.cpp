// The delivery of queued punches when Skello or BioStar 2 fails: what stays queued, what the draining goes
// on with, what it stops for, and the store left in agreement with Skello.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/punch/posting.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/settings_index.h"
#include "support/site_fixture.h"
#include "tools/sim/fake_server.h"

namespace {

// Device 541 in UTC+1: keys 1 in, 2 out; Ann (7), Bob (8), Carl (9) and Dora (10) in group 1.
class DeliveryTest : public testsupport::SiteTest {
 protected:
  DeliveryTest() {
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-1");
    site.mapKey("541", 2, "out");
    site.enableGroup("1", "541");
    site.addUser("7", "Ann", "1", "ann@example.com", "T7");
    site.addUser("8", "Bob", "1", "bob@example.com", "T8");
    site.addUser("9", "Carl", "1", "carl@example.com", "T9");
    site.addUser("10", "Dora", "1", "dora@example.com", "T10");
    site.setString(settings::skelloIdToBiostar(1), "id");
  }

  // Ann and Bob clock in and out, Ann first each time.
  void addTwoShifts() {
    site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
    site.addPunch("541", "8", "2025-01-09T08:05:00Z", 1);
    site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
    site.addPunch("541", "8", "2025-01-09T16:05:00Z", 2);
  }

  size_t clockIns() {
    size_t n = 0;
    for (const auto& r : site.skello().requests()) n += r.path == "/v1/clocks-in-out" && r.method == "POST";
    return n;
  }

  // Each employee's one shift is complete in Skello and closed in the store.
  void expectClosedShift(const std::string& user) {
    const auto shifts = site.skello().shiftsOf(user);
    ASSERT_EQ(shifts.size(), 1u) << user << "\n" << site.skello().summary() << site.logText();
    EXPECT_FALSE(shifts[0].out.empty()) << user;
    const auto state = site.shiftState(user);
    ASSERT_TRUE(state.has_value()) << user;
    EXPECT_EQ(state->id, "") << user;
    EXPECT_EQ(state->id_closed, std::to_string(shifts[0].id)) << user;
  }
};

// One fault on Ann's clock-in, the first call of the run; the second run posts everything once.
struct FaultCase {
  const char* name;
  sim::Fault fault;
  bool others_go_on;  // the draining goes on with Bob's punches in the first run
};

class DeliveryFault : public DeliveryTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DeliveryFault, KeepsThePunchAndGoesOnOnlyWhereTheFaultIsThePunchs) {
  const FaultCase& c = GetParam();
  addTwoShifts();
  site.skello().addFault(c.fault);

  site.runPunchJob();

  const auto queued = site.queuedPunches();
  if (c.others_go_on) {
    // Ann's punches wait behind her kept clock-in; Bob's shift is complete.
    ASSERT_EQ(queued.size(), 2u) << site.logText();
    EXPECT_EQ(queued[0].user_id, "7");
    EXPECT_EQ(queued[1].user_id, "7");
    expectClosedShift("8");
    EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=2 / ERRORS=1")) << site.logText();
  } else {
    EXPECT_EQ(queued.size(), 4u) << site.logText();
    EXPECT_EQ(site.skello().shiftCount(), 0u);
    EXPECT_EQ(site.logCount("\"Stop pendent punches for later\""), 1) << site.logText();
    EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=0 / ERRORS=1")) << site.logText();
  }
  EXPECT_FALSE(site.shiftState("7").has_value()) << "nothing stored of a kept punch";

  site.skello().clearFaults();
  site.runPunchJob();
  EXPECT_TRUE(site.queuedPunches().empty()) << site.logText();
  expectClosedShift("7");
  expectClosedShift("8");
  EXPECT_EQ(site.skello().shiftCount(), 2u);
}

sim::Fault onClockIn(int status, std::optional<std::string> body, int times = 1) {
  return sim::Fault{"/v1/clocks-in-out", "POST", status, std::move(body), "text/html", {}, times};
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeliveryFault,
    ::testing::Values(FaultCase{"ServerError", onClockIn(500, "<html>oops</html>"), true},
                      FaultCase{"Unavailable", onClockIn(503, std::nullopt), true},
                      FaultCase{"TooManyRequests", onClockIn(429, std::nullopt), false},
                      FaultCase{"MaintenancePage", onClockIn(200, "<html>maintenance</html>"), false},
                      FaultCase{"EmptyAnswer", onClockIn(201, ""), false},
                      FaultCase{"IdOfTheWrongType", onClockIn(200, R"({"id":{"n":1001}})"), false},
                      // Refused again right after a fresh token: the key or its rights, not the punch.
                      FaultCase{"RefusedWithAFreshToken", onClockIn(401, R"({"message":"no"})", 2), false},
                      FaultCase{"ForbiddenWithAFreshToken", onClockIn(403, R"({"message":"no"})", 2), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeliveryTest, ThreeKeptPunchesInARowStopTheDraining) {
  for (const char* user : {"7", "8", "9", "10"})
    site.addPunch("541", user, std::string("2025-01-09T08:0") + user[0] + ":00Z", 1);
  site.skello().addFault(onClockIn(500, std::nullopt, -1));

  site.runPunchJob();

  EXPECT_EQ(clockIns(), 3u) << site.logText();
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: 3 punches in a row were not taken by Skello"))
      << site.logText();
  EXPECT_EQ(site.queuedPunches().size(), 4u);
}

TEST_F(DeliveryTest, ARevokedKeyKeepsEveryPunchAndTheCorrectedKeyPostsEachOnce) {
  addTwoShifts();
  // The key is revoked: the cached token is refused, and so is the key at the token fetch.
  site.setSecret(settings::skelloApiKey(1), "revoked-key");
  site.skello().expireTokens();

  site.runPunchJob();

  EXPECT_EQ(site.queuedPunches().size(), 4u) << site.logText();
  EXPECT_EQ(site.skello().shiftCount(), 0u);
  EXPECT_EQ(site.logCount("TOKEN_EXPIRED (HTTP 401: the API key was refused)"), 1) << site.logText();
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=0 / ERRORS=1"));

  site.setSecret(settings::skelloApiKey(1), testsupport::SiteFixture::kApiKey);
  site.runPunchJob();

  EXPECT_TRUE(site.queuedPunches().empty()) << site.logText();
  EXPECT_EQ(site.skello().shiftCount(), 2u);
  expectClosedShift("7");
  expectClosedShift("8");
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=4 / ERRORS=0")) << site.logText();
}

TEST_F(DeliveryTest, AUserCheckFailingAtTheSameEventInThreeRunsSkipsItAndReadsOn) {
  site.setBool(settings::CB_send_email_on_clock_not_sent, true);
  site.setString(settings::E_send_email_on_clock_not_sent, "hr@example.com");
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);  // Ann's record answers 500
  site.addPunch("541", "8", "2025-01-09T08:05:00Z", 1);
  site.biostar().addFault({"/api/users/7", "", 500, std::nullopt, "text/html", {}, -1});

  for (int run = 1; run <= 2; ++run) {
    site.runPunchJob();
    EXPECT_EQ(site.logCount("reading STOPPED at the event of"), run) << site.logText();
    EXPECT_EQ(site.skello().shiftCount(), 0u);
  }
  EXPECT_TRUE(site.vendor().emails().empty());
  site.runPunchJob();

  EXPECT_EQ(site.logCount("ERROR: the punch of user \"7\" at device \"541\" at 2025-01-09T08:00:00"), 1)
      << site.logText();
  EXPECT_EQ(site.logCount("is SKIPPED: its user check failed in 3 runs in a row"), 1);
  ASSERT_EQ(site.vendor().emails().size(), 1u);
  EXPECT_EQ(site.vendor().emails()[0].subject, "Biostar 2 to Skello - Clock Not Sent");
  EXPECT_EQ(site.skello().shiftsOf("8").size(), 1u) << "the later event is read and posted";
  EXPECT_EQ(site.readMark("541").rfind("2025-01-09T08:05:00", 0), 0u) << site.readMark("541");
}

TEST_F(DeliveryTest, ASessionThatExpiresDuringTheRunLogsInAgainAndSkipsNoPunch) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  // The user check meets the expired session once.
  site.biostar().addFault({"/api/users/7",
                           "",
                           401,
                           R"({"Response":{"code":"1","message":"Login required."}})",
                           "application/json",
                           {},
                           1});

  site.runPunchJob();

  EXPECT_TRUE(site.logHasLine("->punch's device to DDBB -> \"541\": OK=1 / ERRORS=0")) << site.logText();
  EXPECT_EQ(site.skello().shiftsOf("7").size(), 1u);
  size_t logins = 0;
  for (const auto& r : site.biostar().requests()) logins += r.path == "/api/login";
  EXPECT_EQ(logins, 2u) << "the run's login and one more";
}

TEST_F(DeliveryTest, AStoreFailureHalfwayThroughAnInstantQueuesNoneOfItTwice) {
  site.runPunchJob();  // creates the store
  {
    SQLite::Database db(site.ddbbPath().string(), SQLite::OPEN_READWRITE);
    db.exec(
        "CREATE TRIGGER full_disk BEFORE INSERT ON fitxatges_agrupats_device WHEN NEW.user_id = '8' "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  }
  site.addPunch("541", "7", "2025-01-09T07:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 2);  // Ann and Bob at one instant
  site.addPunch("541", "8", "2025-01-09T08:00:00Z", 1);

  site.runPunchJob();
  EXPECT_EQ(clockIns(), 1u) << site.logText();
  EXPECT_EQ(site.readMark("541").rfind("2025-01-09T07:00:00", 0), 0u) << site.readMark("541");
  {
    SQLite::Database db(site.ddbbPath().string(), SQLite::OPEN_READWRITE);
    db.exec("DROP TRIGGER full_disk");
  }
  site.runPunchJob();

  expectClosedShift("7");
  EXPECT_EQ(site.skello().shiftsOf("8").size(), 1u);
  EXPECT_EQ(clockIns(), 2u) << site.logText();
  EXPECT_EQ(site.skello().shiftsOf("7")[0].patches, 1) << "Ann's clock-out sent once";
  // By the calls made: a clock-out queued twice would go out a second time with an empty id, which no
  // shift of the employee shows.
  std::vector<std::string> calls;
  for (const auto& r : site.skello().requests()) {
    if (r.path.rfind("/v1/clocks-in-out", 0) == 0) calls.push_back(r.method + " " + r.path);
  }
  EXPECT_EQ(calls.size(), 3u) << site.skello().summary();
  size_t patches = 0;
  for (const std::string& call : calls) patches += call.rfind("PATCH", 0) == 0;
  EXPECT_EQ(patches, 1u) << site.skello().summary();
}

TEST_F(DeliveryTest, APunchLeftBeingPostedIsNamedOnceAndPostedAgain) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.runPunchJob();  // creates the store; Ann's shift is open
  ASSERT_EQ(site.skello().shiftCount(), 1u);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  site.skello().addFault({"/v1/clocks-in-out", "PATCH", 500, std::nullopt, "text/html", {}, 1});
  site.runPunchJob();  // the clock-out is kept
  ASSERT_EQ(site.queuedPunches().size(), 1u);
  {
    // As a run killed after Skello answered leaves it: the note of the punch, the punch still queued.
    SQLite::Database db(site.ddbbPath().string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO posting_note SELECT user_id, tnakey, datetime, device_id, user_group_id, user_title, "
        "user_name, user_email FROM fitxatges_agrupats_device");
  }
  site.runPunchJob();

  EXPECT_EQ(site.logCount("the outcome of the punch of user \"7\" at 2025-01-09T17:00:00.000+01:00 (key 2, "
                          "device \"541\") is unknown"),
            1)
      << site.logText();
  expectClosedShift("7");
  site.runPunchJob();
  EXPECT_EQ(site.logCount("is unknown"), 1) << "named once";

  // As a run killed after a posting's commit leaves it: the note names a punch that left the queue.
  {
    SQLite::Database db(site.ddbbPath().string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO posting_note VALUES ('7', '2', '2025-01-09T17:00:00.000+01:00', '541', '1', '', 'Ann', "
        "'')");
  }
  EXPECT_FALSE(PunchStoreView(site.ddbbPath().string()).BeingPosted().has_value());
  site.runPunchJob();
  EXPECT_EQ(site.logCount("is unknown"), 1) << site.logText();
  EXPECT_EQ(site.skello().shiftsOf("7")[0].patches, 1) << "nothing posted again";
}

// The note as this version leaves it when killed during a posting: its file beside the store.
TEST_F(DeliveryTest, ANoteLeftInItsFileNamesThePunchOnceAndItIsPostedAgain) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.runPunchJob();
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  site.skello().addFault({"/v1/clocks-in-out", "PATCH", 500, std::nullopt, "text/html", {}, 1});
  site.runPunchJob();  // the clock-out is kept
  {
    TdmDDBB store;
    store.connectar(site.ddbbPath().string());
    const std::vector<int64_t> ids = store.QueueIds();
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(store.NoteBeingPosted(ids[0], [](const QueuedPunch&) { return true; }).has_value());
  }
  EXPECT_TRUE(PunchStoreView(site.ddbbPath().string()).BeingPosted().has_value());
  site.runPunchJob();

  EXPECT_EQ(site.logCount("the outcome of the punch of user \"7\" at 2025-01-09T17:00:00.000+01:00 (key 2, "
                          "device \"541\") is unknown"),
            1)
      << site.logText();
  expectClosedShift("7");
  EXPECT_FALSE(PunchStoreView(site.ddbbPath().string()).BeingPosted().has_value());
  site.runPunchJob();
  EXPECT_EQ(site.logCount("is unknown"), 1) << "named once";
}

}  // namespace
