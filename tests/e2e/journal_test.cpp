// What the service tells the journal: ERROR lines and start-up failures on standard error, with the
// syslog priority prefix systemd reads when standard error is the journal.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/e2e_harness.h"

namespace {

const std::string kBinary = QUENDRA_SERVICE_BIN;

TEST(Journal, AnErrorLineOfTheLogIsAnErrorOfTheJournal) {
  testsupport::ScopedEnv journal("JOURNAL_STREAM", "8:12345");
  e2e::ServiceSite site;
  const e2e::RunResult result = e2e::run(kBinary, {"--run-once", "refresh-punch"}, site);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("<3>BS2_Quendra_Service: \" ERROR: BS2_Quendra_Service: \"\" NOT ready"),
            std::string::npos)
      << result.output;
  EXPECT_NE(site.logText().find("NOT ready"), std::string::npos);
}

TEST(Journal, WithoutTheJournalTheLinesComePlain) {
  testsupport::ScopedEnv journal("JOURNAL_STREAM", std::nullopt);
  e2e::ServiceSite site;
  const e2e::RunResult result = e2e::run(kBinary, {"--run-once", "refresh-punch"}, site);
  EXPECT_EQ(result.output.rfind("BS2_Quendra_Service: \" ERROR:", 0), 0u) << result.output;
  EXPECT_EQ(result.output.find("<3>"), std::string::npos) << result.output;
}

// The service cannot make its log folder: the journal gets the cause and the folder, as critical.
TEST(Journal, AStartUpFailureNamesItsCauseAndFile) {
  testsupport::ScopedEnv journal("JOURNAL_STREAM", "8:12345");
  e2e::ServiceSite site;
  const auto blocker = site.home() / "logs";
  std::ofstream(blocker) << "a file where the log folder should be";
  const e2e::RunResult result = e2e::run(kBinary, {}, site);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("<2>BS2_Quendra: the service stopped: "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(blocker.string()), std::string::npos) << result.output;
}

}  // namespace
