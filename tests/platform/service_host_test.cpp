#include "platform/service_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_hive.h"

namespace {

class StopRequests : public ::testing::Test {
 protected:
  void SetUp() override { svchost::resetStop(); }
  void TearDown() override { svchost::resetStop(); }
};

TEST_F(StopRequests, ARequestEndsTheWaitAndStaysPendingUntilReset) {
  EXPECT_FALSE(svchost::waitForStop(std::chrono::milliseconds(1)));
  svchost::requestStop();
  EXPECT_TRUE(svchost::stopRequested());
  EXPECT_TRUE(svchost::waitForStop(std::chrono::hours(1)));
  EXPECT_TRUE(svchost::waitForStop(std::chrono::hours(1)));
  svchost::resetStop();
  EXPECT_FALSE(svchost::stopRequested());
}

TEST_F(StopRequests, SigtermAndSigintBecomeStopRequests) {
  svchost::installStopSignals();
  for (int signal : {SIGTERM, SIGINT}) {
    svchost::resetStop();
    ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(svchost::waitForStop(std::chrono::hours(1))) << signal;
  }
}

TEST_F(StopRequests, TheLoopRunsUntilAStopAndOutlivesAFailingStep) {
  int runs = 0;
  svchost::runLoop(
      [&] {
        ++runs;
        if (runs == 1) throw std::runtime_error("a failing tick");
        if (runs == 3) svchost::requestStop();
      },
      std::chrono::milliseconds(1));
  EXPECT_EQ(runs, 3);
}

TEST_F(StopRequests, AStopFromAnotherThreadWakesTheWait) {
  std::thread stopper([] { svchost::requestStop(); });
  EXPECT_TRUE(svchost::waitForStop(std::chrono::hours(1)));
  stopper.join();
}

TEST(RunProgram, GivesTheExitStatusAndMinusOneWhenItCannotStart) {
  EXPECT_EQ(svchost::runProgram({"true"}), 0);
  EXPECT_EQ(svchost::runProgram({"sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(svchost::runProgram({"/nonexistent/quendra-program"}), -1);
  EXPECT_EQ(svchost::runProgram({}), -1);
}

TEST(ExecutablePath, IsThisTestProgram) {
  EXPECT_TRUE(std::filesystem::is_regular_file(svchost::executablePath()));
  EXPECT_EQ(svchost::executablePath().filename(), std::filesystem::path(program_invocation_name).filename());
}

svchost::UnitSpec spec() {
  return svchost::UnitSpec{"BS2_Quendra_Service",
                           "MORVANE-BS2 - SKELLO To Biostar2",
                           "/opt/quendra/BS2_Quendra",
                           {{"BS2_QUENDRA_HOME", "/var/lib/bs2_quendra"}}};
}

TEST(UnitFile, RunsTheServiceInTheForegroundWithRestartAndStopTimeOut) {
  EXPECT_EQ(svchost::unitFileText(spec()),
            "[Unit]\n"
            "Description=MORVANE-BS2 - SKELLO To Biostar2\n"
            "After=network-online.target\n"
            "Wants=network-online.target\n\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=\"/opt/quendra/BS2_Quendra\"\n"
            "Environment=\"BS2_QUENDRA_HOME=/var/lib/bs2_quendra\"\n"
            "Restart=on-failure\n"
            "TimeoutStopSec=120\n\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

TEST(UnitFile, ValuesAreEscapedForSystemd) {
  svchost::UnitSpec s = spec();
  s.description = "100% sync";
  s.executable = "/opt/my \"q\" $HOME%d\\x/BS2_Quendra";
  s.environment = {{"BS2_QUENDRA_HOME", "/srv/a b/%h/$x"}};
  const std::string text = svchost::unitFileText(s);
  EXPECT_NE(text.find("Description=100%% sync\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"q\\\" $$HOME%%d\\\\x/BS2_Quendra\"\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Environment=\"BS2_QUENDRA_HOME=/srv/a b/%%h/$x\"\n"), std::string::npos) << text;
}

TEST(UnitFile, IsWrittenReplacedAndRemoved) {
  testsupport::TempHive folder;
  const auto path = svchost::writeUnitFile(folder.folder(), spec());
  EXPECT_EQ(path, folder.folder() / "BS2_Quendra_Service.service");
  svchost::UnitSpec other = spec();
  other.executable = "/usr/bin/BS2_Quendra";
  svchost::writeUnitFile(folder.folder(), other);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), svchost::unitFileText(other));
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));
  EXPECT_TRUE(svchost::removeUnitFile(folder.folder(), "BS2_Quendra_Service"));
  EXPECT_FALSE(svchost::removeUnitFile(folder.folder(), "BS2_Quendra_Service"));
  EXPECT_THROW(svchost::writeUnitFile(folder.folder() / "missing", spec()), std::exception);
}

}  // namespace
