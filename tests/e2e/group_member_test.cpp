// A member of the administrators' group runs the site as the service does: after the service's own run
// has made the lock, the store and the log, a second user of the group runs a job and drops a punch.
// Needs root, to run the built program under other ids (setpriv); the ids are numbers no account has, so
// nothing outside the test's temporary folders is made or changed.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/settings_index.h"
#include "support/site_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBinary = QUENDRA_SERVICE_BIN;
constexpr unsigned kServiceUid = 61501;
constexpr unsigned kMemberUid = 61502;
constexpr unsigned kOutsiderUid = 61503;  // in no group of the site
// The administrators' group where the package made it (the programs then let only its members in), a
// number no group has otherwise.
const unsigned kGroup = [] {
  const group* admins = ::getgrnam("bs2_quendra");
  return admins != nullptr ? static_cast<unsigned>(admins->gr_gid) : 61500u;
}();

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// The site's folders as the package leaves them: the service's account and the group own everything.
void handToTheService(const fs::path& folder) {
  ASSERT_EQ(::chown(folder.c_str(), kServiceUid, kGroup), 0) << folder;
  ASSERT_EQ(::chmod(folder.c_str(), 02770), 0) << folder;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kServiceUid, kGroup), 0) << entry.path();
    if (entry.is_directory()) {
      ASSERT_EQ(::chmod(entry.path().c_str(), 02770), 0);
    }
  }
}

class GroupMember : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as two other users of one group";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-A");
    site.mapKey("541", 2, "out");
    site.enableGroup("1", "541");
    site.addUser("7", "Ann", "1", "ann@example.com");
    site.addUser("8", "Bob", "1", "bob@example.com");
    site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
    site.addPunch("541", "8", "2025-01-09T08:05:00Z", 1);
    handToTheService(site.hive().folder());
  }

  e2e::RunResult runAs(const std::vector<std::string>& ids, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"--clear-groups"};
    if (ids.size() > 2) argv = {"--groups=" + ids[2]};
    argv.insert(argv.begin(), {"--reuid=" + ids[0], "--regid=" + ids[1]});
    argv.push_back("--");
    argv.push_back(kBinary);
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::Program program("/usr/bin/setpriv", argv, currentEnvironment(), site.hive().folder());
    e2e::RunResult result;
    result.status = program.waitExit(120s).value_or(-1);
    result.output = program.output();
    return result;
  }
  e2e::RunResult asService(const std::vector<std::string>& args) {
    return runAs({std::to_string(kServiceUid), std::to_string(kGroup)}, args);
  }
  e2e::RunResult asOutsider(const std::vector<std::string>& args) {
    return runAs({std::to_string(kOutsiderUid), std::to_string(kOutsiderUid)}, args);
  }
  e2e::RunResult asMember(const std::vector<std::string>& args) {
    return runAs({std::to_string(kMemberUid), std::to_string(kMemberUid), std::to_string(kGroup)}, args);
  }
};

TEST_F(GroupMember, RunsAJobAndDropsAPunchAfterTheServiceMadeTheLockStoreAndLog) {
  // Skello refuses the first run's calls with a server error: both punches stay queued.
  site.skello().addFault({"/v1/clocks-in-out", "POST", 500, std::string("{}"), "application/json", 0ms, -1});
  const e2e::RunResult service = asService({"--run-once", settings::job_refresh_punch});
  ASSERT_EQ(site.queuedPunches().size(), 2u) << service.output << site.logText();
  for (const char* made : {"DDBB.lock", "DDBB.db", "logs"}) {
    struct stat st {};
    ASSERT_EQ(::stat((site.home() / made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, kServiceUid) << made;
    EXPECT_EQ(st.st_gid, kGroup) << made;
  }
  site.skello().clearFaults();

  const std::string first_id =
      std::to_string(PunchStoreView(site.ddbbPath().string()).QueueRows().front().id);
  const e2e::RunResult dropped = asMember({"queue", "drop", first_id});
  EXPECT_EQ(dropped.status, 0) << dropped.output;
  const e2e::RunResult run = asMember({"--run-once", settings::job_refresh_punch});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("Permission denied"), std::string::npos) << run.output;

  EXPECT_TRUE(site.queuedPunches().empty()) << site.logText();
  EXPECT_EQ(site.skello().shiftCount(), 1u) << "the punch left in the queue was posted";
  EXPECT_EQ(site.logCount("QUEUE DROP by the administrator (uid " + std::to_string(kMemberUid)), 1)
      << site.logText();
  // What the member made, the service can go on writing.
  for (const auto& entry : fs::recursive_directory_iterator(site.home())) {
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kGroup) << entry.path();
    EXPECT_EQ(st.st_mode & 0060, 0060u) << entry.path();
    EXPECT_EQ(st.st_mode & 0007, 0u) << entry.path();
  }
}

// Someone outside the group: the check cannot tell the state (UNKNOWN, on standard output), and a job run
// names the permission problem instead of a missing hive; nothing is made.
TEST_F(GroupMember, AnOutsiderGetsUnknownFromTheCheckAndAPermissionProblemFromARun) {
  const e2e::RunResult check = asOutsider({"status", "--check"});
  EXPECT_EQ(check.status, 3) << check.output;
  EXPECT_EQ(check.output.rfind("BS2_QUENDRA UNKNOWN - ", 0), 0u) << check.output;
  for (const char* unknown :
       {"configuration not readable by this user", "punch store unreadable", "log unreadable"})
    EXPECT_NE(check.output.find(unknown), std::string::npos) << unknown << "\n" << check.output;
  const e2e::RunResult run = asOutsider({"--run-once", settings::job_refresh_punch});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Permission denied"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("there is no such file"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(site.home() / "DDBB.lock"));
}

}  // namespace
