// The installation's environment file and who may use the installation.
#include "platform/installation_env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "support/temp_hive.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Names that do not begin with BS2_QUENDRA_ are dropped, so PATH and LD_PRELOAD in the file never
// reach the result. The kept pairs come in file order, without the blanks around name and value,
// the carriage return or the enclosing quotes; the blank inside /srv/a b stays.
TEST(EnvironmentFile, ReadsTheLinesSystemdReads) {
  EXPECT_EQ(installenv::parseEnvironment("# comment\n"
                                         "; comment too\n"
                                         "\n"
                                         "BS2_QUENDRA_HOME=/var/lib/bs2_quendra\n"
                                         "  BS2_QUENDRA_REGISTRY = \"/srv/a b/registry.db\"  \r\n"
                                         "BS2_QUENDRA_SECURITY_FILE='/etc/x'\n"
                                         "PATH=/tmp/evil\n"
                                         "LD_PRELOAD=/tmp/evil.so\n"
                                         "no equals sign\n"),
            (Pairs{{"BS2_QUENDRA_HOME", "/var/lib/bs2_quendra"},
                   {"BS2_QUENDRA_REGISTRY", "/srv/a b/registry.db"},
                   {"BS2_QUENDRA_SECURITY_FILE", "/etc/x"}}));
}

// A variable given to the command wins; the file fills in the others; a missing file changes nothing.
TEST(EnvironmentFile, FillsOnlyTheVariablesThatAreNotSet) {
  testsupport::TempHive temp;
  const auto file = temp.folder() / "environment";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the load reads it.
  std::ofstream(file) << "BS2_QUENDRA_HOME=/from/file\nBS2_QUENDRA_REGISTRY=/from/file/registry.db\n";
  testsupport::ScopedEnv env_file("BS2_QUENDRA_ENVIRONMENT", file.string());
  testsupport::ScopedEnv home("BS2_QUENDRA_HOME", "/given");
  // A variable that is set but empty counts as not set: the load must fill it.
  testsupport::ScopedEnv registry("BS2_QUENDRA_REGISTRY", "");
  installenv::loadEnvironmentDefaults();
  EXPECT_STREQ(std::getenv("BS2_QUENDRA_HOME"), "/given");
  EXPECT_STREQ(std::getenv("BS2_QUENDRA_REGISTRY"), "/from/file/registry.db");

  testsupport::ScopedEnv missing("BS2_QUENDRA_ENVIRONMENT", (temp.folder() / "none").string());
  // The first load filled this variable, so it is emptied again; otherwise the old value would
  // hide whether the second load wrote anything.
  testsupport::ScopedEnv registry_again("BS2_QUENDRA_REGISTRY", "");
  installenv::loadEnvironmentDefaults();
  EXPECT_STREQ(std::getenv("BS2_QUENDRA_REGISTRY"), "");
}

struct AccessCase {
  const char* what;
  uid_t euid;
  std::vector<gid_t> groups;
  // nullopt stands for a machine without the group.
  std::optional<gid_t> admin_group;
  bool allowed;
};

class Access : public ::testing::TestWithParam<AccessCase> {};

// An empty refusal means access; any other must hold the command that adds the user to the group.
TEST_P(Access, RootAndTheGroupsMembersOnly) {
  const AccessCase& c = GetParam();
  const std::string refusal = installenv::accessRefusal(c.euid, "alice", c.groups, c.admin_group);
  EXPECT_EQ(refusal.empty(), c.allowed) << refusal;
  if (!c.allowed) {
    EXPECT_NE(refusal.find("adduser alice bs2_quendra"), std::string::npos) << refusal;
  }
}

// With group 120, root passes without being in it, and user 1000 passes with {1000, 120} but not
// with {1000, 27}. Without a group, the same user passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Access,
    ::testing::Values(AccessCase{"root", 0, {0}, 120, true},
                      AccessCase{"member", 1000, {1000, 120}, 120, true},
                      AccessCase{"the service user", 110, {120}, 120, true},
                      AccessCase{"not a member", 1000, {1000, 27}, 120, false},
                      AccessCase{"no such group on this machine", 1000, {1000}, std::nullopt, true}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores here, so "not a member" becomes
      // not_a_member.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
