// The delivery's remaining paths against faulty remotes and a failing disk: poison punches set aside, an
// employee held alone, answers of the wrong shape, a refused re-login, a sent call never answered, a log
// that cannot be written.
#include <SQLiteCpp/SQLiteCpp.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/service_host.h"
#include "service/core/service_module.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"
#include "support/site_fixture.h"

namespace {

// A Skello call that gets no answer gives up after a second.
constexpr http::Limits kOneSecond{
    .connect_seconds = 5, .idle_seconds = 5, .total_seconds = 1, .max_answer_bytes = 1u << 20};

// Device 541 in UTC+1: keys 1 in, 2 out; users 7 to 11 in group 1.
class DeliveryPathsTest : public testsupport::SiteTest {
 protected:
  DeliveryPathsTest() {
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-1");
    site.mapKey("541", 2, "out");
    site.enableGroup("1", "541");
    for (const char* user : {"7", "8", "9", "10", "11"}) site.addUser(user, std::string("U") + user, "1");
    site.setString(settings::skelloIdToBiostar(1), "id");
  }

  size_t requests(const std::string& method) {
    size_t n = 0;
    for (const auto& r : site.skello().requests()) n += r.path == "/v1/clocks-in-out" && r.method == method;
    return n;
  }

  // 08:07 for user 7, 08:10 for user 10: the users' clock-ins in their order.
  static std::string at(const std::string& user) {
    return "2025-01-09T08:" + std::string(user.size() == 1 ? "0" : "") + user + ":00Z";
  }

  std::vector<PunchStoreView::Row> rows() { return PunchStoreView(site.ddbbPath().string()).QueueRows(); }

  // Two accounts, the "Account" field (id 1) and each user's value of it.
  void twoAccounts(const std::vector<std::pair<std::string, std::string>>& values) {
    site.configureAccount(2, "Second", "org-2", "key-2");
    site.biostar().addCustomField({"1", "Account"});
    for (const auto& [user_id, account] : values) {
      sim::Bs2User user = *site.biostar().user(user_id);
      user.custom_fields["1"] = account;
      site.addUser(user);
    }
  }
};

TEST_F(DeliveryPathsTest, PoisonPunchesAreSetAsideAndEveryOtherPunchIsPosted) {
  site.setBool(settings::CB_send_email_on_clock_not_sent, true);
  site.setString(settings::E_send_email_on_clock_not_sent, "hr@example.com");
  for (const char* user : {"7", "8", "9"}) {
    site.addPunch("541", user, at(user), 1);
    site.skello().failClockInsOf(user, 500);
  }
  site.addPunch("541", "10", at("10"), 1);
  site.addPunch("541", "11", at("11"), 1);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);  // waits behind the set-aside clock-in

  site.runPunchJob();  // three fresh failures: Skello may be out, the draining stops
  EXPECT_EQ(requests("POST"), 3u) << site.logText();
  EXPECT_EQ(site.skello().shiftCount(), 0u);
  site.runPunchJob();  // the same three again, then one more punch is tried: Skello takes it
  EXPECT_EQ(site.skello().shiftCount(), 2u) << site.logText();
  site.runPunchJob();
  EXPECT_EQ(site.logCount("is SET ASIDE"), 0);
  EXPECT_TRUE(site.vendor().emails().empty());
  site.runPunchJob();  // the third run that tells them from an outage

  EXPECT_EQ(site.logCount("is SET ASIDE: it failed in 3 runs in a row (Skello answered HTTP 500"), 3)
      << site.logText();
  EXPECT_EQ(site.logCount("ERROR: the punch of user \"7\" at 2025-01-09T09:07:00.000+01:00"), 1);
  ASSERT_EQ(site.vendor().emails().size(), 3u);
  EXPECT_EQ(site.vendor().emails()[0].subject, "Biostar 2 to Skello - Clock Not Sent");
  const auto queued = rows();
  ASSERT_EQ(queued.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(queued[i].attempts.has_value());
    EXPECT_FALSE(queued[i].attempts->set_aside.empty()) << queued[i].punch.user_id;
  }
  EXPECT_FALSE(queued[3].attempts.has_value()) << "Ann's clock-out waits, untried";

  const size_t before = requests("POST") + requests("PATCH");
  site.runPunchJob();
  EXPECT_EQ(requests("POST") + requests("PATCH"), before) << "set-aside punches are not sent again";
  EXPECT_EQ(site.vendor().emails().size(), 3u) << "the e-mail goes once";

  // Put back (as queue retry does) once Skello takes Ann's record: her shift is posted whole, in order.
  {
    TdmDDBB store;
    store.connectar(site.ddbbPath().string());
    store.ForgetAttempts(queued[0].punch);
  }
  site.skello().failClockInsOf("7", 0);
  site.runPunchJob();
  const auto shifts = site.skello().shiftsOf("7");
  ASSERT_EQ(shifts.size(), 1u) << site.logText();
  EXPECT_FALSE(shifts[0].out.empty());
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(DeliveryPathsTest, AnOutageSetsNothingAsideAndStopsAfterThreeFailures) {
  for (const char* user : {"7", "8", "9", "10", "11"}) site.addPunch("541", user, at(user), 1);
  site.skello().addFault({"/v1/clocks-in-out", "POST", 500, std::nullopt, "text/html", {}, -1});

  for (int run = 1; run <= 5; ++run) {
    const size_t before = requests("POST");
    site.runPunchJob();
    EXPECT_LE(requests("POST") - before, 4u) << "run " << run;
  }
  EXPECT_EQ(site.logCount("is SET ASIDE"), 0) << site.logText();
  EXPECT_EQ(site.logCount("3 punches in a row were not taken by Skello"), 5);

  site.skello().clearFaults();
  site.runPunchJob();
  EXPECT_TRUE(rows().empty()) << site.logText();
  EXPECT_EQ(site.skello().shiftCount(), 5u);
}

// Skello hangs on one employee's clock-in: each run that call times out once (the short limit below), the
// others are posted, and at the third run it is set aside with its outcome-unknown records kept.
TEST_F(DeliveryPathsTest, APunchWhoseClockCallAlwaysHangsIsSetAsideAndTheOthersArePosted) {
  site.setBool(settings::CB_send_email_on_clock_not_sent, true);
  site.setString(settings::E_send_email_on_clock_not_sent, "hr@example.com");
  site.service().DM_apiSKELLO().setLimits(kOneSecond);
  site.skello().failClockInsOf("7", 503, std::chrono::hours(1));
  site.addPunch("541", "7", at("7"), 1);
  site.addPunch("541", "8", at("8"), 1);
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);  // waits behind Ann's clock-in

  const char* const later[] = {"9", "10", "11"};  // a new punch of another employee in every run
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    site.addPunch("541", later[run - 1], "2025-01-09T1" + std::to_string(6 + run) + ":00:00Z", 1);
    site.runPunchJob();
    EXPECT_EQ(site.skello().failedClockInsOf("7"), run) << "one time-out per run" << site.logText();
    EXPECT_EQ(site.skello().shiftsOf(later[run - 1]).size(), 1u) << "the others are posted" << site.logText();
    EXPECT_EQ(site.logCount("\"Stop pendent punches for later\""), 0);
  }
  EXPECT_EQ(site.skello().shiftsOf("8").size(), 1u);
  EXPECT_EQ(requests("PATCH"), 0u) << "Ann's clock-out never went out before her clock-in";
  EXPECT_EQ(site.logCount("ERROR: the punch of user \"7\" at 2025-01-09T09:07:00.000+01:00 (key 1, device "
                          "\"541\") is SET ASIDE: it failed in 3 runs in a row (a clock call was sent and no "
                          "usable answer came); its outcome is unknown: Skello may hold it"),
            1)
      << site.logText();
  ASSERT_EQ(site.vendor().emails().size(), 1u);
  EXPECT_EQ(site.vendor().emails()[0].subject, "Biostar 2 to Skello - Clock Not Sent");
  const auto queued = rows();
  ASSERT_EQ(queued.size(), 2u);
  ASSERT_TRUE(queued[0].attempts.has_value());
  EXPECT_FALSE(queued[0].attempts->set_aside.empty());
  EXPECT_FALSE(queued[1].attempts.has_value()) << "the clock-out waits, untried";
  const auto unknown = PunchStoreView(site.ddbbPath().string()).OutcomesUnknown();
  ASSERT_EQ(unknown.size(), 3u) << "one record per unanswered call, kept for the administrator";
  for (const auto& record : unknown) EXPECT_EQ(record.queue_id, queued[0].id);

  site.runPunchJob();
  EXPECT_EQ(site.skello().failedClockInsOf("7"), 3) << "a set-aside punch is not sent again";
  EXPECT_EQ(site.vendor().emails().size(), 1u) << "the e-mail goes once";

  // Put back (as queue retry does) once Skello answers for Ann: her shift is posted whole, in order.
  {
    TdmDDBB store;
    store.connectar(site.ddbbPath().string());
    store.ForgetAttempts(queued[0].punch);
  }
  site.skello().failClockInsOf("7", 0);
  site.runPunchJob();
  ASSERT_EQ(site.skello().shiftsOf("7").size(), 1u) << site.logText();
  EXPECT_FALSE(site.skello().shiftsOf("7")[0].out.empty());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(PunchStoreView(site.ddbbPath().string()).OutcomesUnknown().size(), 3u) << "until queue forget";
}

// Every clock call hangs: three time-outs in a row stop the run as an outage, which sets nothing aside
// even when one failed run would.
TEST_F(DeliveryPathsTest, AnOutageWhereEveryCallHangsStopsAfterThreeAndSetsNothingAside) {
  site.setInteger(settings::E_punch_set_aside_runs, 1);
  site.service().DM_apiSKELLO().setLimits(kOneSecond);
  for (const char* user : {"7", "8", "9", "10", "11"}) site.addPunch("541", user, at(user), 1);
  sim::Fault hang{"/v1/clocks-in-out", "POST", 0, std::nullopt, "text/html", std::chrono::hours(1), -1};
  site.skello().addFault(hang);

  site.runPunchJob();

  EXPECT_EQ(site.skello().faultsHit(), 3u) << site.logText();
  EXPECT_EQ(site.logCount("3 punches in a row were not taken by Skello"), 1);
  EXPECT_EQ(site.logCount("is SET ASIDE"), 0);
  EXPECT_EQ(PunchStoreView(site.ddbbPath().string()).OutcomesUnknown().size(), 3u);

  site.skello().clearFaults();
  site.runPunchJob();
  EXPECT_TRUE(rows().empty()) << site.logText();
  EXPECT_EQ(site.skello().shiftCount(), 5u);
}

// A hang ended by a stop of the service is the stop's doing, not the punch's: it counts no failed run.
TEST_F(DeliveryPathsTest, AHangEndedByAStopOfTheServiceCountsAgainstNoPunch) {
  site.setInteger(settings::E_punch_set_aside_runs, 1);
  site.service().DM_apiSKELLO().setLimits(
      {.connect_seconds = 5, .idle_seconds = 30, .total_seconds = 30, .max_answer_bytes = 1u << 20});
  site.skello().failClockInsOf("7", 503, std::chrono::hours(1));
  site.addPunch("541", "8", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T08:07:00Z", 1);
  http::setStopCheck(&svchost::stopRequested);
  std::thread stopper([this] {
    while (site.skello().failedClockInsOf("7") == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    svchost::requestStop();  // while Ann's clock-in hangs
  });

  site.runPunchJob();
  stopper.join();
  svchost::resetStop();
  http::setStopCheck(nullptr);

  EXPECT_EQ(site.skello().shiftsOf("8").size(), 1u) << site.logText();
  EXPECT_EQ(site.logCount("is SET ASIDE"), 0);
  ASSERT_EQ(rows().size(), 1u);
  ASSERT_TRUE(rows()[0].attempts.has_value());
  EXPECT_EQ(rows()[0].attempts->counted_runs, 0);
  EXPECT_EQ(PunchStoreView(site.ddbbPath().string()).OutcomesUnknown().size(), 1u);
}

TEST_F(DeliveryPathsTest, APunchRefusedForGoodEndsARunOfFailures) {
  site.skello().failClockInsOf("7", 500);
  site.skello().failClockInsOf("8", 500);
  site.skello().failClockInsOf("9", 422);  // refused for good: dropped, and Skello is not out
  site.skello().failClockInsOf("10", 500);
  for (const char* user : {"7", "8", "9", "10", "11"}) site.addPunch("541", user, at(user), 1);

  site.runPunchJob();

  EXPECT_EQ(site.logCount("punches in a row were not taken by Skello"), 0) << site.logText();
  EXPECT_EQ(site.skello().shiftsOf("11").size(), 1u);
}

TEST_F(DeliveryPathsTest, AUserReadFailingAtDrainTimeHoldsOnlyThatEmployee) {
  twoAccounts({{"7", "Main"}, {"8", "Second"}});
  {
    // Bob's punch was queued by an earlier run, so this run's first read of Bob is the account lookup of
    // the posting (a user read by the run's collection is not read again), and every one meets a 500.
    TdmDDBB store;
    store.connectar(site.ddbbPath().string());
    store.FitxatgeAgrupatDeviceInsert({"8", "U8", "", "1", "2025-01-09T09:00:00.000+01:00", "1", "", "541"});
  }
  site.addPunch("541", "7", "2025-01-09T08:05:00Z", 1);
  site.biostar().addFault({"/api/users/8", "", 500, std::nullopt, "text/html", {}, -1});

  site.runPunchJob();

  EXPECT_EQ(site.skello().shiftsOf("7").size(), 1u) << site.logText();
  EXPECT_EQ(site.logCount("\"Stop pendent punches for later\""), 0);
  EXPECT_EQ(site.logCount("stays queued: BioStar 2 could not tell its user's Skello account"), 1);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].punch.user_id, "8");
}

TEST_F(DeliveryPathsTest, AUserWithoutAnAccountValueIsHeldUntilItHasOne) {
  twoAccounts({{"7", "Main"}});
  site.addPunch("541", "8", "2025-01-09T08:00:00Z", 1);  // Bob's "Account" value was never written
  site.addPunch("541", "7", "2025-01-09T08:05:00Z", 1);

  site.runPunchJob();

  EXPECT_EQ(site.logCount("ERROR PostFitxatge - User.Id. 8 has no \"Account\" value in BioStar 2"), 1)
      << site.logText();
  EXPECT_EQ(site.logCount("without assigned account"), 0);
  EXPECT_EQ(site.skello().shiftsOf("7").size(), 1u);
  ASSERT_EQ(rows().size(), 1u);

  twoAccounts({{"8", "Second"}});  // as the employee job repairs it
  site.runPunchJob();
  EXPECT_TRUE(rows().empty()) << site.logText();
  EXPECT_EQ(site.skello().shiftsOf("8").size(), 1u);
}

// A user check answered 200 with members of the wrong types: the event is read again, not passed over.
TEST_F(DeliveryPathsTest, AUserCheckAnswerOfTheWrongShapeIsReadAgain) {
  for (const char* body :
       {R"({"User":{"user_id":"7","name":5,"user_group_id":{"id":"1"}}})",
        R"({"User":{"user_id":"7","name":"Ann","user_group_id":[{"id":"1"}]}})",
        R"({"User":{"user_id":"7","name":"Ann","user_group_id":{"id":"1"},"user_custom_fields":{"a":1}}})"}) {
    SCOPED_TRACE(body);
    testsupport::SiteFixture s;
    s.addDevice("541", "Entrance", 1);
    s.mapKey("541", 1, "in", "shop-1");
    s.enableGroup("1", "541");
    s.addUser("7", "Ann", "1");
    s.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
    s.biostar().addFault({"/api/users/7", "GET", 200, body, "application/json", {}, 1});

    s.runPunchJob();
    EXPECT_EQ(s.logCount("reading STOPPED at the event of 2025-01-09T08:00:00"), 1) << s.logText();
    EXPECT_EQ(s.readMark("541"), "");
    EXPECT_EQ(s.skello().shiftCount(), 0u);
    s.runPunchJob();
    EXPECT_EQ(s.skello().shiftCount(), 1u) << s.logText();
  }
}

TEST_F(DeliveryPathsTest, ARefusedReLoginStopsTheReadingBeforeTheRest) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "8", "2025-01-09T08:05:00Z", 1);
  // The session expires at Ann's user check, and the new login is refused.
  site.biostar().addFault({"/api/users/7",
                           "",
                           401,
                           R"({"Response":{"code":"1","message":"Login required."}})",
                           "application/json",
                           {},
                           1});
  site.biostar().addFault({"/api/login", "", 0, std::nullopt, "text/html", {}, 1});  // the run's own login
  site.biostar().addFault({"/api/login",
                           "",
                           401,
                           R"({"Response":{"code":"1","message":"Login failed."}})",
                           "application/json",
                           {},
                           1});

  site.runPunchJob();

  EXPECT_EQ(site.logCount("--> ERROR: TimerRefreshPunch on Read devices and save DD.BB.: reading stopped at "
                          "device \"541\": the BioStar 2 session expired and the new login was refused "
                          "(Login failed.)"),
            1)
      << site.logText();
  EXPECT_EQ(site.readMark("541"), "");
  EXPECT_EQ(site.skello().shiftCount(), 0u);

  site.runPunchJob();
  EXPECT_EQ(site.skello().shiftCount(), 2u) << site.logText();
}

// A server that reads one request and closes the connection without answering.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!done_) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char buffer[4096];
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        ::close(client);
      }
    });
  }
  ~SilentServer() {
    done_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/clocks-in-out"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(DeliveryPathsTest, ACallSentAndNeverAnsweredIsAnOutcomeUnknownNotANotDone) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  {
    const SilentServer silent;
    site.setString(settings::endpoint_clocks, silent.url());
    site.runPunchJob();
  }

  EXPECT_EQ(site.logCount("OUTCOME UNKNOWN: the request was sent and no answer came"), 1) << site.logText();
  EXPECT_EQ(site.logCount("not done, will be tried again"), 0);
  EXPECT_EQ(site.logCount("the outcome of the punch of user \"7\" at 2025-01-09T09:00:00.000+01:00 (key 1, "
                          "device \"541\") is unknown (a clock call was sent and no usable answer came)"),
            1);
  const auto unknown = PunchStoreView(site.ddbbPath().string()).OutcomesUnknown();
  ASSERT_EQ(unknown.size(), 1u);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(unknown[0].queue_id, rows()[0].id);

  // Nothing listens there now: the call was not sent, Skello has nothing of it.
  site.setString(settings::endpoint_clocks, "http://127.0.0.1:1/v1/clocks-in-out");
  site.runPunchJob();
  EXPECT_EQ(site.logCount("not done, will be tried again: no answer: "), 1) << site.logText();
  EXPECT_EQ(PunchStoreView(site.ddbbPath().string()).OutcomesUnknown().size(), 1u);

  site.setString(settings::endpoint_clocks, site.skello().clocksUrl());
  site.runPunchJob();
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(PunchStoreView(site.ddbbPath().string()).OutcomesUnknown().size(), 1u)
      << "named until the administrator has looked";
}

TEST_F(DeliveryPathsTest, ALogThatCannotBeWrittenLosesNoTakenPunch) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.runPunchJob();  // the folders and the store exist
  site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
  // A full disk, as far as the log goes: a folder where today's log file belongs.
  const std::filesystem::path logs = site.logFolder();
  std::filesystem::rename(logs, site.home() / "logs.kept");
  for (const auto& entry : std::filesystem::directory_iterator(site.home() / "logs.kept"))
    std::filesystem::create_directories(logs / entry.path().filename());

  testing::internal::CaptureStderr();
  site.runPunchJob();
  const std::string journal = testing::internal::GetCapturedStderr();

  EXPECT_NE(journal.find("the log is lost"), std::string::npos);
  EXPECT_TRUE(rows().empty()) << "the clock-out Skello took left the queue";
  std::filesystem::remove_all(logs);
  std::filesystem::rename(site.home() / "logs.kept", logs);
  site.runPunchJob();
  EXPECT_EQ(requests("PATCH"), 1u) << site.logText();
  ASSERT_EQ(site.skello().shiftsOf("7").size(), 1u);
  EXPECT_FALSE(site.skello().shiftsOf("7")[0].out.empty());
}

// A user id with a line break in it stays on its line in every line that names a punch.
TEST_F(DeliveryPathsTest, UserIdsFromBioStarStayOnTheirLine) {
  site.addUser("7\nX", "Eve", "1");
  site.addPunch("541", "7\nX", "2025-01-09T08:00:00Z", 1);
  site.biostar().addFault({"/api/users/", "GET", 500, std::nullopt, "text/html", {}, -1});
  for (int run = 0; run < 3; ++run) site.runPunchJob();
  EXPECT_EQ(site.logCount("ERROR: the punch of user \"7\\nX\" at device \"541\" at "), 1) << site.logText();

  site.biostar().clearFaults();
  {
    // As a run killed while posting leaves it.
    SQLite::Database db(site.ddbbPath().string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO fitxatges_agrupats_device (user_id, tnakey, datetime, device_id) VALUES ('8' || "
        "char(10) "
        "|| 'Y', '1', '2025-01-09T10:00:00.000+01:00', '541')");
    db.exec(
        "INSERT INTO posting_note SELECT user_id, tnakey, datetime, device_id, user_group_id, user_title, "
        "user_name, user_email FROM fitxatges_agrupats_device");
  }
  site.runPunchJob();
  EXPECT_EQ(site.logCount("the outcome of the punch of user \"8\\nY\" at 2025-01-09T10:00:00.000+01:00"), 1)
      << site.logText();
  for (const std::string& line : site.logLines()) EXPECT_NE(line.rfind("X\"", 0), 0u) << line;
}

}  // namespace
