/*
 * Checks the building blocks of a service process: a stop request, a loop that repeats a step
 * until that request, starting other programs, and the text and file of the systemd unit. The stop
 * request is shared by the whole process and stays set until resetStop, so the tests that use it
 * share a fixture. The unit text is compared with the packaging template in the source tree.
 */
#include "platform/service_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_hive.h"

namespace {

// A request left over from one test would end the next test's waits at once, so it is cleared on
// both sides.
class StopRequests : public ::testing::Test {
 protected:
  void SetUp() override { svchost::resetStop(); }
  void TearDown() override { svchost::resetStop(); }
};

TEST_F(StopRequests, ARequestEndsTheWaitAndStaysPendingUntilReset) {
  EXPECT_FALSE(svchost::waitForStop(std::chrono::milliseconds(1)));
  svchost::requestStop();
  EXPECT_TRUE(svchost::stopRequested());
  // The hour is only an upper limit: with a request pending the wait returns at once. The second
  // wait shows that waiting does not use the request up.
  EXPECT_TRUE(svchost::waitForStop(std::chrono::hours(1)));
  EXPECT_TRUE(svchost::waitForStop(std::chrono::hours(1)));
  svchost::resetStop();
  EXPECT_FALSE(svchost::stopRequested());
}

TEST_F(StopRequests, SigtermAndSigintBecomeStopRequests) {
  svchost::installStopSignals();
  for (int signal : {SIGTERM, SIGINT}) {
    svchost::resetStop();
    // raise signals the calling thread itself. The default action of both signals ends the
    // process, so the test gets past this line only once installStopSignals has replaced it.
    ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(svchost::waitForStop(std::chrono::hours(1))) << signal;
  }
}

TEST_F(StopRequests, TheLoopRunsUntilAStopAndOutlivesAFailingStep) {
  int runs = 0;
  svchost::runLoop(
      [&] {
        ++runs;
        // Run 1 throws and the loop goes on, run 2 does nothing, and run 3 asks for the stop,
        // after which no run 4 may follow.
        if (runs == 1) throw std::runtime_error("a failing tick");
        if (runs == 3) svchost::requestStop();
      },
      std::chrono::milliseconds(1));
  EXPECT_EQ(runs, 3);
}

TEST_F(StopRequests, AStopFromAnotherThreadWakesTheWait) {
  // The request may come before the wait begins or during it; since it stays pending, both orders
  // give true.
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
  // program_invocation_name is glibc's argv[0] and may be relative, so only the file names are
  // compared.
  EXPECT_EQ(svchost::executablePath().filename(), std::filesystem::path(program_invocation_name).filename());
}

svchost::UnitSpec spec() {
  return svchost::UnitSpec{"BS2_Quendra_Service", "/opt/quendra/BS2_Quendra"};
}

// If the template cannot be opened the result is empty, and the caller's ASSERT on the placeholder
// fails.
std::string packagedUnit() {
  std::ifstream in(std::string(QUENDRA_SOURCE_DIR) + "/packaging/BS2_Quendra_Service.service.in");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// --install writes the package's unit, the same text but for the program's path.
TEST(UnitFile, IsThePackagesUnitWithThisProgram) {
  std::string expected = packagedUnit();
  ASSERT_NE(expected.find("ExecStart=@QUENDRA_EXECSTART@\n"), std::string::npos);
  // 19 is the length of the placeholder with both its @ signs.
  expected.replace(expected.find("@QUENDRA_EXECSTART@"), 19, "\"/opt/quendra/BS2_Quendra\"");
  EXPECT_EQ(svchost::unitFileText(spec()), expected);
  // These lines are checked by themselves, because a change made to both the template and the
  // generator would still compare equal.
  for (const char* line : {"User=bs2_quendra\n", "Group=bs2_quendra\n", "StateDirectory=bs2_quendra\n",
                           "UMask=0007\n", "Type=notify\n", "EnvironmentFile=-/etc/bs2_quendra/environment\n",
                           "Restart=on-failure\n", "Description=MORVANE-BS2 - SKELLO To Biostar2\n"})
    EXPECT_NE(expected.find(line), std::string::npos) << line;
}

TEST(UnitFile, TheProgramPathIsEscapedForSystemd) {
  svchost::UnitSpec s = spec();
  // Quotes and backslashes get a backslash, while $ and % are doubled; systemd would otherwise
  // expand $HOME and %d.
  s.executable = "/opt/my \"q\" $HOME%d\\x/BS2_Quendra";
  const std::string text = svchost::unitFileText(s);
  EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"q\\\" $$HOME%%d\\\\x/BS2_Quendra\"\n"), std::string::npos)
      << text;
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
  // A missing folder is not created; the write throws.
  EXPECT_THROW(svchost::writeUnitFile(folder.folder() / "missing", spec()), std::exception);
}

}  // namespace
