// The jobs against remote services that answer too much, drip, hang or send hostile text: each case ends
// with a clear line, a bounded log, the pending punches kept and every body sent valid JSON.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/json_path.h"
#include "service/core/service_log.h"
#include "service/core/service_module.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"
#include "support/employee_scenario.h"
#include "support/site_fixture.h"

namespace {

std::atomic<bool> g_stop{false};
bool stopCheck() {
  return g_stop.load();
}

constexpr http::Limits kShort{
    .connect_seconds = 5, .idle_seconds = 5, .total_seconds = 1, .max_answer_bytes = 1u << 20};

sim::Fault onPath(const std::string& path, sim::Fault fault) {
  fault.path_prefix = path;
  return fault;
}
sim::Fault huge() {
  sim::Fault f;
  f.body_bytes = 30u << 20;
  return f;
}
sim::Fault drip() {
  sim::Fault f;
  f.drip = std::chrono::milliseconds(50);
  return f;
}
sim::Fault hang() {
  sim::Fault f;
  f.delay = std::chrono::hours(1);
  return f;
}

// The message of a log line (after "date time - ").
std::string messageOf(const std::string& line) {
  const size_t dash = line.find(" - ");
  return dash == std::string::npos ? line : line.substr(dash + 3);
}

// Device 541 in UTC+1: key 1 "in", key 3 "break"; user 7 (Ann) of group 1.
void seed(testsupport::SiteFixture& s) {
  s.addDevice("541", "Entrance", 1);
  s.mapKey("541", 1, "in", "shop-1");
  s.mapKey("541", 3, "break");
  s.enableGroup("1", "541");
  s.addUser("7", "Ann", "1", "ann@example.com", "T7");
}

class HostileRemotesTest : public testsupport::SiteTest {
 protected:
  HostileRemotesTest() { seed(site); }
};

TEST(HostileRemotes, EveryCaseEndsClearlyBoundedAndKeepsThePendingPunches) {
  struct Case {
    const char* name;
    std::function<void(testsupport::SiteFixture&)> arrange;
    bool stop_after_a_moment;  // a stop is requested once Skello hangs (the total time-out is then 30 s)
    size_t queued;             // punches still queued afterwards
    const char* line;          // part of a log line
  };
  const std::string big_name = "Eve\r\n2026-01-01 00:00:00 - fake line <script>alert(1)</script>";
  const Case cases[] = {
      {"Skello answers a clock call beyond the limit",
       [](auto& s) { s.skello().addFault(onPath("/v1/clocks-in-out", huge())); }, false, 1,
       "larger than the 1048576 bytes this client accepts"},
      {"Skello drips its answer", [](auto& s) { s.skello().addFault(onPath("/v1/clocks-in-out", drip())); },
       false, 1, "timed out"},
      {"a stop during a Skello hang",
       [](auto& s) { s.skello().addFault(onPath("/v1/clocks-in-out", hang())); }, true, 1,
       "the transfer was ended: a stop was requested"},
      {"BioStar 2 answers the events beyond the limit",
       [](auto& s) { s.biostar().addFault(onPath("/api/events", huge())); }, false, 0,
       "larger than the 1048576 bytes this client accepts"},
      {"a user name with CR LF and <script>",
       [&](auto& s) {
         s.addUser("9", big_name, "1", "eve@example.com", "T9");
         s.setBool(settings::CB_use_debug_info_in_log_file, true);
         s.setBool(settings::CB_send_email_on_clock_not_sent, true);
       },
       false, 0, "user_name=Eve\\r\\n2026-01-01 00:00:00 - fake line <script>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SiteFixture s;  // a fresh site per case
    seed(s);
    c.arrange(s);
    const bool eve = s.biostar().user("9").has_value();
    s.addPunch("541", eve ? "9" : "7", "2025-01-09T08:00:00Z", eve ? 3 : 1);  // Eve: a break without shift
    http::Limits limits = kShort;
    if (c.stop_after_a_moment) limits.total_seconds = 30;
    s.service().DM_apiSKELLO().setLimits(limits);
    s.service().DM_BS2API().setLimits(kShort);
    http::setStopCheck(&stopCheck);
    g_stop = false;
    std::thread stopper;
    if (c.stop_after_a_moment) {
      // The stop comes once the hang has begun, however slow the machine is in reaching it.
      stopper = std::thread([&s] {
        for (int waited = 0; s.skello().faultsHit() == 0 && waited < 20000; waited += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_stop = true;
      });
    }
    s.runPunchJob();
    if (stopper.joinable()) stopper.join();
    http::setStopCheck(nullptr);
    g_stop = false;

    EXPECT_EQ(s.queuedPunches().size(), c.queued) << s.logText().substr(0, 3000);
    EXPECT_NE(s.logText().find(c.line), std::string::npos) << s.logText().substr(0, 3000);
    EXPECT_LT(s.logText().size(), 20000u);
    for (const auto& line : s.logLines()) {
      EXPECT_LT(line.size(), 2000u);
      EXPECT_NE(messageOf(line).rfind("2026-01-01", 0), 0u) << "a forged line: " << line;
    }
    for (const auto& mail : s.vendor().emails()) {
      EXPECT_EQ(mail.body.find("<script>"), std::string::npos) << mail.body;
      EXPECT_NE(mail.body.find("Eve\r\n2026-01-01 00:00:00 - fake line &lt;script&gt;"), std::string::npos)
          << mail.body;
    }
    if (eve) {
      EXPECT_EQ(s.vendor().emails().size(), 1u);
    }
  }
}

// A Skello name with a line break stays on the employee job's own line; a vendor answer in Latin-1 that the
// log quotes is later sent, with that log, in a valid JSON body.
TEST_F(HostileRemotesTest, OutsideTextNeitherForgesLogLinesNorSpoilsLaterBodies) {
  site.addEmployee(employeetest::employee("E9", "Eve\r\n2026-01-01 00:00:00 - fake", "Line"));
  site.runUsersJob();
  for (const auto& line : site.logLines())
    EXPECT_NE(messageOf(line).rfind("2026-01-01", 0), 0u) << "a forged line: " << line;
  EXPECT_NE(site.logText().find("NEW: E9 / Eve\\r\\n2026-01-01 00 00 00 - fake Line"), std::string::npos)
      << site.logText();

  sim::Fault refusal;
  refusal.path_prefix = "/aplicacio_client/keep_alive";
  refusal.status = 200;
  refusal.body = "{\"result\":\"false\",\"status\":\"ERR\",\"message\":\"Jos\xe9 Mu\xf1oz\"}";
  refusal.content_type = "application/json";
  refusal.remaining = 1;
  site.vendor().addFault(refusal);
  site.runPunchTick();  // the keep-alive is refused: its line quotes the answer
  site.vendor().queueRequest(testsupport::SiteFixture::kClientId, "[LOG]ops@example.com",
                             "log_" + servicelog::dayStamp(qclock::now()) + ".log");
  site.runPunchTick();  // the keep-alive goes through and the log is sent

  const auto mails = site.vendor().emails();
  ASSERT_EQ(mails.size(), 1u) << site.logText();
  EXPECT_NE(mails[0].body.find("Jos\xef\xbf\xbd Mu\xef\xbf\xbdoz"), std::string::npos) << mails[0].body;
}

}  // namespace
