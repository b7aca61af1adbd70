// The built BS2_Quendra's config commands, run as a program against a temporary hive.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e/e2e_harness.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"

namespace {

const std::string kBinary = QUENDRA_SERVICE_BIN;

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
  EXPECT_NE(first, second);
  EXPECT_EQ(TCrypt::Unscramble(second), password);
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
  EXPECT_TRUE(TAPIRegistry::Create("BS2_Quendra_CONF", true)->ListValues().empty());
}

}  // namespace
