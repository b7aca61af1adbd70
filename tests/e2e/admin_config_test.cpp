// The built BS2_Quendra's config commands, run as a program against a temporary hive.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "e2e/e2e_harness.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"

namespace {

// Starts the built service program as a separate process and judges it from outside, by exit
// status, printed text and what it leaves in the hive. Each test has its own ServiceSite, which
// gives the program a temporary folder, so values set in one run are there for the next run of the
// same test but not for other tests. Exit status 0 means success, 1 a command that failed, 2 wrong
// usage, and 3 the UNKNOWN result of the monitoring check.
const std::string kBinary = QUENDRA_SERVICE_BIN;

// Reads the write-ahead log along with the database, because a value just written may so far be
// only in the log. If one of the files does not exist, it simply adds nothing.
std::string hiveFileBytes(const e2e::ServiceSite& site) {
  std::string all;
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream in(site.folder() / (std::string("registry.db") + suffix), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

TEST(AdminConfigProgram, SetThenGetPrintsTheValue) {
  e2e::ServiceSite site;
  EXPECT_EQ(e2e::run(kBinary, {"config", "set", "bs2-userid", "admin"}, site).status, 0);
  const auto get = e2e::run(kBinary, {"config", "get", "bs2-userid"}, site);
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.output, "admin\n");
}

TEST(AdminConfigProgram, ASecretReachesTheHiveOnlyScrambledAndAnewEachTime) {
  e2e::ServiceSite site;
  const std::string password = "Very-Clear-Password-42";
  ASSERT_EQ(e2e::run(kBinary, {"config", "set", "bs2-password", password, "--type", "secret"}, site).status,
            0);
  const std::string first = TAPIRegistry::GetString("BS2_Quendra_CONF", settings::bs2_password);
  ASSERT_EQ(e2e::run(kBinary, {"config", "set", "bs2-password", password, "--type", "secret"}, site).status,
            0);
  const std::string second = TAPIRegistry::GetString("BS2_Quendra_CONF", settings::bs2_password);
  // The same password gives a different stored text each time, so two stored secrets cannot be
  // compared directly; they have to be unscrambled first.
  EXPECT_NE(first, second);
  EXPECT_EQ(TCrypt::Unscramble(second), password);
  // Searches the raw bytes, so a clear copy left anywhere in the database or its log would be
  // found, not just one in the current value.
  EXPECT_EQ(hiveFileBytes(site).find(password), std::string::npos);
  const auto list = e2e::run(kBinary, {"config", "list"}, site);
  EXPECT_EQ(list.output, "bs2-password\tsecret\t<scrambled>\n");
}

TEST(AdminConfigProgram, ExitStatusOfUsageErrorsAndFailures) {
  e2e::ServiceSite site;
  EXPECT_EQ(e2e::run(kBinary, {"config", "set", "Left", "x", "--type", "integer"}, site).status, 2);
  EXPECT_EQ(e2e::run(kBinary, {"config", "set", "Left", "1", "--type", "unknown"}, site).status, 2);
  EXPECT_EQ(e2e::run(kBinary, {"no-such-command"}, site).status, 2);
  EXPECT_EQ(e2e::run(kBinary, {"config", "get", "never-set"}, site).status, 1);
  EXPECT_EQ(e2e::run(kBinary, {"config", "import", (site.folder() / "none.conf").string()}, site).status, 1);
  // The rejected set commands must not leave anything behind, not even an empty value under the
  // name.
  EXPECT_TRUE(TAPIRegistry::Create("BS2_Quendra_CONF", true)->ListValues().empty());
}

}  // namespace

namespace {

// "--help" after any command prints the usage and succeeds; the monitoring check answers every mistake with
// its UNKNOWN line on standard output.
TEST(AdminProgram, HelpOfEveryCommandAndTheCheckOfAMistake) {
  e2e::ServiceSite site;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"status", "--help"},
                                               {"config", "--help"},
                                               {"config", "set", "--help"},
                                               {"queue", "--help"},
                                               {"queue", "drop", "--help"},
                                               {"queue", "list", "-h"},
                                               {"--run-once", "--help"}}) {
    const auto result = e2e::run(kBinary, args, site);
    EXPECT_EQ(result.status, 0) << args[0] << " " << args[1] << "\n" << result.output;
    // Help given after one command prints the usage of the whole program, so the queue drop line
    // has to appear even for status --help.
    EXPECT_NE(result.output.find("BS2_Quendra queue drop ID"), std::string::npos) << result.output;
  }
  const auto check = e2e::run(kBinary, {"status", "--check", "--json"}, site);
  // Monitoring systems read exit status 3 as UNKNOWN. The usual 2 for wrong usage would be taken
  // for a critical state.
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.output.rfind("BS2_QUENDRA UNKNOWN - status takes --json or --check, not both", 0), 0u)
      << check.output;
}

// A reader that stops early ends the listing quietly: no signal, no complaint, status 0.
TEST(AdminProgram, AListingIntoAReaderThatStopsEarlyEndsQuietly) {
  e2e::ServiceSite site;
  // Writes enough values for the program to be likely still printing when head has taken its one
  // line and closed the pipe.
  for (int i = 0; i < 3000; ++i) site.setInteger("userGroup_" + std::to_string(i) + "_541", 1);
  const auto result =
      e2e::run("/bin/bash", {"-c", "set -o pipefail; \"$0\" config list | head -1", kBinary}, site);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
}

}  // namespace
