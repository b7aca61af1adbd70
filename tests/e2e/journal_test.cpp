// What the service tells the journal: ERROR lines and start-up failures on standard error, with the
// syslog priority prefix systemd reads when standard error is the journal.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "e2e/e2e_harness.h"

namespace {

using namespace std::chrono_literals;

const std::string kBinary = QUENDRA_SERVICE_BIN;

// The program with standard error as systemd gives it to a unit: $JOURNAL_STREAM names that very file.
std::vector<std::string> underJournal(const std::vector<std::string>& args) {
  std::vector<std::string> argv{
      "-c", "export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2); exec \"$0\" \"$@\"", kBinary};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TEST(Journal, AnErrorLineOfTheLogIsAnErrorOfTheJournal) {
  e2e::ServiceSite site;
  const e2e::RunResult result = e2e::run("/bin/sh", underJournal({"--run-once", "refresh-punch"}), site);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("<3>BS2_Quendra_Service: \" ERROR: BS2_Quendra_Service: \"\" NOT ready"),
            std::string::npos)
      << result.output;
  EXPECT_NE(site.logText().find("NOT ready"), std::string::npos);
}

// Without the variable, or with one inherited from a unit by a program whose standard error is another
// file (a terminal, a pipe), the lines come plain.
TEST(Journal, WithoutTheJournalTheLinesComePlain) {
  for (const std::optional<std::string>& inherited :
       {std::optional<std::string>(), std::optional<std::string>("8:12345")}) {
    testsupport::ScopedEnv journal("JOURNAL_STREAM", inherited);
    e2e::ServiceSite site;
    const e2e::RunResult result = e2e::run(kBinary, {"--run-once", "refresh-punch"}, site);
    EXPECT_EQ(result.output.rfind("BS2_Quendra_Service: \" ERROR:", 0), 0u) << result.output;
    EXPECT_EQ(result.output.find("<3>"), std::string::npos) << result.output;
  }
}

// The service's start and stop reach the journal at info; nothing of them comes without it.
TEST(Journal, TheServiceStartAndStopAreInfoLines) {
  e2e::ServiceSite site;
  e2e::Program service("/bin/sh", underJournal({}), site.environment(), site.home());
  ASSERT_TRUE(e2e::waitUntil([&] { return site.logText().find("NOT ready") != std::string::npos; }, 60s))
      << service.output();
  service.signal(SIGTERM);
  ASSERT_EQ(service.waitExit(60s), std::optional<int>(0)) << service.output();
  const std::string out = service.output();
  EXPECT_NE(out.find("<6>BS2_Quendra: Start - V."), std::string::npos) << out;
  EXPECT_NE(out.find("<3>BS2_Quendra_Service: \" ERROR: "), std::string::npos) << out;
  EXPECT_NE(out.find("<6>BS2_Quendra: Service Stopped"), std::string::npos) << out;
}

// The service cannot make its log folder: the journal gets the cause and the folder, as critical.
TEST(Journal, AStartUpFailureNamesItsCauseAndFile) {
  e2e::ServiceSite site;
  const auto blocker = site.home() / "logs";
  std::ofstream(blocker) << "a file where the log folder should be";
  const e2e::RunResult result = e2e::run("/bin/sh", underJournal({}), site);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("<2>BS2_Quendra: the service stopped: "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(blocker.string()), std::string::npos) << result.output;
}

}  // namespace
