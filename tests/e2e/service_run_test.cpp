// The built BS2_Quendra as a service and as a one-off job tick, with a temporary hive and service folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "e2e/e2e_harness.h"
#include "platform/service_host.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "tools/sim/vendor_fake.h"

namespace {

// Starts the service program against a temporary site and judges it by its exit status, its
// printed output and its log. ServiceRun schedules both jobs and points them at a fake vendor
// service, for the tests that need a job to start; the RunOnce and InstallCommands tests use a
// bare site to see how the program refuses. In the long-running tests a log line is the signal for
// the next step: they poll for it, send SIGTERM, wait for the exit and only then examine the order
// of the lines. The Program object is local to each test, so it is gone before the fixture's site
// and fake are.
const std::string kBinary = QUENDRA_SERVICE_BIN;

// Counts CRLF pairs, stepping two characters past each match, so an empty line counts too:
// "a\r\n\r\n" gives 2.
int lineCount(const std::string& text) {
  int count = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++count;
  return count;
}

// A missing part gives npos, the largest size_t. It would pass as "later" in an EXPECT_LT, so a
// position used on the right-hand side needs its own check for npos.
size_t find(const std::string& text, const std::string& part, size_t from = 0) {
  return text.find(part, from);
}

// A site whose two jobs are scheduled and whose vendor service is the fake.
class ServiceRun : public ::testing::Test {
 protected:
  ServiceRun() {
    vendor_.start();
    // The address is asked for after start(), once the fake is running.
    site_.setString(settings::vendor_service_url, vendor_.url());
    site_.setString(settings::vendor_service_user, "quendra");
    // The password goes into the hive scrambled, the form in which the service expects to find it.
    site_.setString(settings::vendor_service_password, TCrypt::Scramble("secret"));
    site_.setString(settings::client_id, "B12345678");
    schedule(settings::job_refresh_punch, "Refresh punch", 0, 5);
    schedule(settings::job_refresh_users, "Refresh users", 2, 30);
  }
  // Writes the three values that make a job runnable. Without them the program answers "NOT
  // ready", as the test on an empty hive shows.
  void schedule(const std::string& job, const std::string& description, int start, int period) {
    site_.setString(settings::jobDescripcio(job), description);
    site_.setInteger(settings::jobStartTime(job), start);
    site_.setInteger(settings::jobRepetitions(job), period);
  }
  bool logHas(const std::string& text) const { return site_.logText().find(text) != std::string::npos; }

  e2e::ServiceSite site_;
  sim::VendorFake vendor_;
};

TEST_F(ServiceRun, BothJobsRunAtTheirFirstChecksAndSigtermStopsTheService) {
  e2e::Program service(kBinary, {}, site_.environment(), site_.folder());
  const std::string users_end = "************ END. \"Refresh users\" *************\r\n";
  const std::string punch_end = "************ END. \"Refresh punch\" *************\r\n";
  // Waits for the END lines of both jobs, not their first lines, so that SIGTERM arrives after one
  // full run of each.
  ASSERT_TRUE(
      e2e::waitUntil([&] { return logHas(users_end) && logHas(punch_end); }, std::chrono::seconds(120)))
      << site_.logText() << service.output();
  service.signal(SIGTERM);
  ASSERT_EQ(service.waitExit(std::chrono::seconds(120)), 0) << service.output();

  const std::string log = site_.logText();
  const size_t start = find(log, " - BS2_Quendra: Start - V.1.1.03\r\n\r\n");
  const size_t users = find(log, " - ************** Refresh users ****************\r\n");
  const size_t users_done = find(log, users_end);
  const size_t punch = find(log, " - ************** Refresh punch ****************\r\n");
  const size_t punch_done = find(log, punch_end);
  const size_t stopped = find(log, " - Service Stopped\r\n");
  ASSERT_NE(start, std::string::npos) << log;
  // Must be an ASSERT: substr() below throws when its start lies beyond the end of the text.
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(start, users);  // users first (5 s), then punch (20 s)
  EXPECT_LT(users_done, punch);
  EXPECT_LT(punch_done, stopped);
  EXPECT_NE(find(log, "Keep Alive: {"), std::string::npos);
  EXPECT_NE(find(log, "Next \"refresh-users\" day "), std::string::npos);
  EXPECT_NE(find(log, "Next \"refresh-punch\" day "), std::string::npos);
  // The last two lines: "Service Stopped", then the end line and its empty line.
  const std::string tail = log.substr(stopped);
  EXPECT_TRUE(tail.ends_with(" - BS2_Quendra: End\r\n\r\n")) << tail;
  // Three CRLF pairs: one after "Service Stopped", one after "End" and one for the empty line. A
  // fourth would mean that something was logged during or after the shutdown.
  EXPECT_EQ(lineCount(tail), 3) << tail;
  // One keep-alive for each job's run is the minimum; more are allowed because a job may come due
  // again before the signal arrives.
  EXPECT_GE(vendor_.keepAlives().size(), 2u);
}

TEST_F(ServiceRun, AStopDuringATickEndsTheTransferAtOnceAndThenTheService) {
  // The fault holds back the answer for 60000 ms. Its path is the beginning of the one in the log
  // line below, "/aplicacio_client/keep_alive_i_versio_2".
  vendor_.addFault(sim::Fault{"/aplicacio_client/keep_alive", "", 0, std::nullopt, "text/html",
                              std::chrono::milliseconds(60000), 1});
  e2e::Program service(kBinary, {}, site_.environment(), site_.folder());
  // The heading of the job is logged before its keep-alive, so seeing it means that the tick has
  // begun.
  ASSERT_TRUE(e2e::waitUntil([&] { return logHas("************** Refresh users ****************"); },
                             std::chrono::seconds(60)))
      << site_.logText();
  service.signal(SIGTERM);  // while the keep-alive of that tick waits a minute for its answer
  // The limit of 30 seconds is half the delay of the answer, so a service that waited for the
  // transfer to finish would fail here.
  ASSERT_EQ(service.waitExit(std::chrono::seconds(30)), 0) << service.output();

  const std::string log = site_.logText();
  const size_t cut = find(log,
                          "apiMorvaneKeepAlive./aplicacio_client/keep_alive_i_versio_2:the transfer was "
                          "ended: a stop was requested");
  const size_t stopped = find(log, " - Service Stopped\r\n");
  ASSERT_NE(cut, std::string::npos) << log;
  // The transfer has to be cut before the service reports that it stopped, which shows that the
  // stop waits for the running tick to unwind.
  EXPECT_LT(cut, stopped) << log;
  EXPECT_EQ(find(log, "START update-users"), std::string::npos) << "the job does not run after the stop";
  EXPECT_EQ(find(log, "Refresh punch ****"), std::string::npos) << "the punch job's first check never came";
}

// The job could not run: exit status 1, and the error line it logged is shown.
TEST(RunOnce, OnAnEmptyHiveExitsOneAndLogsTheNotReadyLine) {
  e2e::ServiceSite site;
  // Nothing has been set in this hive, so the run ends at the check of the job's schedule; the log
  // line names the integer that is absent.
  const e2e::RunResult result = e2e::run(kBinary, {"--run-once", "refresh-punch"}, site);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("the run wrote 1 error line"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("NOT ready"), std::string::npos) << result.output;
  const std::string log = site.logText();
  EXPECT_NE(log.find(" - BS2_Quendra_Service: \" ERROR: BS2_Quendra_Service: \"\" NOT ready "
                     "(\"refresh-punch-timer-periodically-repetitions\" integer don't exists.).\r\n"
                     "  --> Execute \"BS2_Quendra_Settings\" to finish installation\r\n\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Start - "), std::string::npos) << "a one-off tick is no service start";
}

// A mistyped hive path: the service and --run-once say so and make no hive, no folder, no log.
TEST(RunOnce, AHiveThatDoesNotExistIsReportedAndNothingIsMade) {
  e2e::ServiceSite site;
  // Two parent folders are missing as well as the file, so creating any part of the path would
  // leave "nonexistent" behind for the check at the end.
  const std::filesystem::path missing = site.folder() / "nonexistent" / "dir" / "registry.db";
  std::vector<std::string> env = site.environment();
  for (std::string& entry : env) {
    // The entry is replaced in place so that the variable occurs once; with two definitions, which
    // one counts would be up to the reader. rfind with position 0 is a test for a prefix.
    if (entry.rfind("BS2_QUENDRA_REGISTRY=", 0) == 0) entry = "BS2_QUENDRA_REGISTRY=" + missing.string();
  }
  // The same mistake ends with 1 for a one-off tick and with 78 for a service start, so a caller
  // can tell the two apart.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"--run-once", "refresh-punch"}, 1}, {{}, 78}};
  for (const auto& c : cases) {
    e2e::Program program(kBinary, c.args, env, site.home());
    const std::optional<int> status = program.waitExit(std::chrono::seconds(60));
    // Comparing optionals lets a program that is still running after 60 seconds show up as a
    // failed expectation, with its output.
    EXPECT_EQ(status, std::optional<int>(c.status)) << program.output();
    EXPECT_NE(program.output().find(missing.string() + ": there is no such file"), std::string::npos)
        << program.output();
  }
  EXPECT_FALSE(std::filesystem::exists(site.folder() / "nonexistent"));
  EXPECT_FALSE(std::filesystem::exists(site.home() / "logs"));
}

TEST(RunOnce, AMissingOrUnknownJobIsAUsageError) {
  e2e::ServiceSite site;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--run-once"}, std::vector<std::string>{"--run-once", "refresh-all"}}) {
    const e2e::RunResult result = e2e::run(kBinary, args, site);
    EXPECT_EQ(result.status, 2) << result.output;
    // Neither argument list contains "refresh-punch", so the name can only come from the program
    // listing the jobs it accepts.
    EXPECT_NE(result.output.find("refresh-punch"), std::string::npos) << result.output;
  }
  EXPECT_EQ(site.logText(), "");
}

TEST_F(ServiceRun, RunOnceRunsTheDueTickOfTheNamedJob) {
  const e2e::RunResult result = e2e::run(kBinary, {"--run-once", "refresh-users"}, site_);
  // This site has no BioStar 2 server, so the job's login fails: an error line, exit status 1.
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("TimerRefreshUsers"), std::string::npos) << result.output;
  const std::string log = site_.logText();
  EXPECT_NE(log.find("************** Refresh users ****************"), std::string::npos) << log;
  // The keep-alive goes to the vendor fake before the login to BioStar 2 is tried, so it succeeds
  // even though the job fails afterwards.
  EXPECT_NE(log.find("Keep Alive: {"), std::string::npos) << log;
  EXPECT_NE(log.find("************ END. \"Refresh users\" *************"), std::string::npos) << log;
  EXPECT_EQ(log.find("Refresh punch"), std::string::npos) << log;
  EXPECT_EQ(vendor_.keepAlives().size(), 1u);
}

TEST(InstallCommands, ReportClearlyWhenSystemdIsNotThere) {
  if (svchost::systemdRunning())
    GTEST_SKIP() << "systemd runs here: installing for real is not a test's business";
  e2e::ServiceSite site;
  // Both commands must fail with status 1 and give the reason; an uninstall with nothing to remove
  // is no silent success.
  for (const char* command : {"--install", "--uninstall"}) {
    const e2e::RunResult result = e2e::run(kBinary, {command}, site);
    EXPECT_EQ(result.status, 1) << command << result.output;
    EXPECT_NE(result.output.find("systemd is not running"), std::string::npos) << result.output;
  }
}

}  // namespace
