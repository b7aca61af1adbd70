// BS2_Quendra queue list / queue drop, and what status tells of the work under way: the running job from
// its lock and the punches waiting longer than one run.
#include "service/admin/queue_cmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/file_lock.h"
#include "service/admin/status_cmd.h"
#include "service/core/app_service.h"
#include "service/core/run_lock.h"
#include "service/punch/punch_store.h"
#include "support/service_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class QueueCmdTest : public servicetest::ServiceFixture {
 protected:
  // Ann's punch failed twice (kept), Bob's is new.
  void seedQueue() {
    TdmDDBB store;
    store.connectar(store_file());
    store.FitxatgeAgrupatDeviceInsert({"7", "Ann", "", "1", "2025-01-09T08:00:00.000+01:00", "1", "", "541"});
    store.FitxatgeAgrupatDeviceInsert({"8", "Bob", "", "2", "2025-01-09T09:30:00.000+01:00", "1", "", "541"});
    const QueuedPunch ann{"7", "Ann", "", "1", "2025-01-09T08:00:00.000+01:00", "1", "", "541"};
    store.RecordFailedAttempt(ann, "Skello answered HTTP 500 Internal Server Error",
                              "2025-01-09T08:05:00+01:00");
    store.RecordFailedAttempt(ann, "Skello answered HTTP 503 Service Unavailable",
                              "2025-01-09T08:10:00+01:00");
    store.desconnectar();
  }
  std::string store_file() const { return TAppService::GetPathServei() + "DDBB.db"; }

  int run(int (*command)(const admincli::Args&, std::ostream&, std::ostream&), const admincli::Args& args) {
    out_.str("");
    err_.str("");
    return command(args, out_, err_);
  }

  std::vector<QueuedPunch> queue() const {
    std::vector<QueuedPunch> punches;
    for (const auto& row : PunchStoreView(store_file()).QueueRows()) punches.push_back(row.punch);
    return punches;
  }

  std::ostringstream out_, err_;
};

TEST_F(QueueCmdTest, ListShowsEveryPunchInPostingOrderWithItsAttempts) {
  seedQueue();
  ASSERT_EQ(run(admincli::queueList, {}), admincli::kExitOk) << err_.str();
  const std::string text = out_.str();
  EXPECT_THAT(text, HasSubstr("2 punch(es) queued"));
  EXPECT_THAT(
      text,
      HasSubstr("  1  user \"7\" Ann  2025-01-09T08:00:00.000+01:00  device \"541\" key 1  age 2 h 17 min"
                "  2 attempt(s), last error: Skello answered HTTP 503 Service Unavailable\n"));
  EXPECT_THAT(
      text,
      HasSubstr("  2  user \"8\" Bob  2025-01-09T09:30:00.000+01:00  device \"541\" key 2  age 47 min\n"));
  EXPECT_LT(text.find("user \"7\""), text.find("user \"8\""));
}

TEST_F(QueueCmdTest, DropRemovesOnePunchAndLogsWhoDidIt) {
  seedQueue();
  ASSERT_EQ(run(admincli::queueDrop, {"1"}), admincli::kExitOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("Punch 1 of user \"7\" at 2025-01-09T08:00:00.000+01:00 removed"));
  const auto left = queue();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].user_id, "8");
  EXPECT_THAT(todaysLog(), HasSubstr("QUEUE DROP by the administrator (uid " + std::to_string(::getuid())));
  EXPECT_THAT(todaysLog(),
              HasSubstr("punch #1 of user \"7\" at 2025-01-09T08:00:00.000+01:00 (device \"541\", key 1) "
                        "removed from the queue, not posted"));
}

TEST_F(QueueCmdTest, DropRefusesBadIdsUnknownIdsAndARunningJob) {
  seedQueue();
  struct Case {
    admincli::Args args;
    int status;
    const char* message;
  };
  for (const Case& c : {Case{{}, admincli::kExitUsage, "queue drop takes one ID"},
                        Case{{"x1"}, admincli::kExitUsage, "\"x1\" is not a punch id"},
                        Case{{"99"}, admincli::kExitFailure, "no queued punch has the id 99"}}) {
    EXPECT_EQ(run(admincli::queueDrop, c.args), c.status);
    EXPECT_THAT(err_.str(), HasSubstr(c.message));
  }
  {
    std::optional<FileLock> job = FileLock::tryAcquire(runlock::jobLockFile());
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(run(admincli::queueDrop, {"1"}), admincli::kExitFailure);
    EXPECT_THAT(err_.str(), HasSubstr("queue drop: nothing done: process " + std::to_string(::getpid()) +
                                      " is running a job on "));
  }
  EXPECT_EQ(queue().size(), 2u) << "nothing dropped";
  EXPECT_THAT(todaysLog(), Not(HasSubstr("QUEUE DROP")));
}

TEST_F(QueueCmdTest, StatusTellsTheRunningJobAndTheWaitingPunches) {
  seedQueue();
  const statusreport::UnitQuery no_systemd{false, {"systemctl"}};
  std::ostringstream out, err;
  {
    std::optional<FileLock> job = FileLock::tryAcquire(runlock::jobLockFile());
    ASSERT_TRUE(job.has_value());
    ASSERT_EQ(admincli::status({}, out, err, no_systemd), admincli::kExitOk);
  }
  const std::string text = out.str();
  EXPECT_THAT(text, HasSubstr("Service process on this folder: no\n"));
  EXPECT_THAT(text, HasSubstr("Job running now: yes (pid " + std::to_string(::getpid()) + ")\n"));
  EXPECT_THAT(
      text,
      HasSubstr("Punches waiting longer than one run: 1\n  #1 user \"7\" at 2025-01-09T08:00:00.000+01:00 "
                "(device \"541\", key 1): age 2 h 17 min, 2 attempt(s), last error: Skello answered "
                "HTTP 503 Service Unavailable\n"));

  std::ostringstream json_out;
  ASSERT_EQ(admincli::status({"--json"}, json_out, err, no_systemd), admincli::kExitOk);
  const auto json = nlohmann::ordered_json::parse(json_out.str());
  EXPECT_EQ(json["activity"]["job"]["running"], false) << "the lock is free again";
  ASSERT_EQ(json["activity"]["waiting"].size(), 1u);
  EXPECT_EQ(json["activity"]["waiting"][0]["attempts"], 2);
  EXPECT_EQ(json["activity"]["waiting"][0]["first_failed"], "2025-01-09T08:05:00+01:00");
}

}  // namespace
