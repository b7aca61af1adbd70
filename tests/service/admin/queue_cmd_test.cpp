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

// Each test fills a real store file through TdmDDBB, runs the admin commands against that same
// file, then checks the command's text, exit status, log and remaining rows. The expected ages put
// the current time at 10:17 on 2025-01-09: a punch of 08:00 is 2 h 17 min old and one of 09:30 is
// 47 min old. Changing a seeded time means changing those texts too.
class QueueCmdTest : public servicetest::ServiceFixture {
 protected:
  // Ann's punch failed twice (kept), Bob's is new.
  void seedQueue() {
    // Insert order fixes the ids the tests use: Ann's punch becomes #1 and Bob's #2.
    TdmDDBB store;
    store.connectar(store_file());
    store.FitxatgeAgrupatDeviceInsert({"7", "Ann", "", "1", "2025-01-09T08:00:00.000+01:00", "1", "", "541"});
    store.FitxatgeAgrupatDeviceInsert({"8", "Bob", "", "2", "2025-01-09T09:30:00.000+01:00", "1", "", "541"});
    // Carries the same eight values as Ann's insert above, and the failures recorded with it show
    // up on her queued punch. Keep the two in step when editing either.
    const QueuedPunch ann{"7", "Ann", "", "1", "2025-01-09T08:00:00.000+01:00", "1", "", "541"};
    store.RecordFailedAttempt(ann, "Skello answered HTTP 500 Internal Server Error",
                              "2025-01-09T08:05:00+01:00");
    // The second failure raises the count to 2 and replaces the error shown, so lists show the 503
    // and not the 500. The time of the first one, 08:05, stays as first_failed.
    store.RecordFailedAttempt(ann, "Skello answered HTTP 503 Service Unavailable",
                              "2025-01-09T08:10:00+01:00");
    store.desconnectar();
  }
  std::string store_file() const { return TAppService::GetPathServei() + "DDBB.db"; }

  // Empties both streams before the call, so out_ and err_ hold the text of the latest command
  // alone. A test must therefore check one command's output before it runs the next.
  int run(int (*command)(const admincli::Args&, std::ostream&, std::ostream&), const admincli::Args& args) {
    out_.str("");
    err_.str("");
    return command(args, out_, err_);
  }

  // Opens a new view on the file for each call, so the result shows what a command left on disk
  // and not something a test kept in memory.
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
  // The two checks above prove that both users are in the text, so comparing positions really
  // tests the order: the older punch comes first.
  EXPECT_LT(text.find("user \"7\""), text.find("user \"8\""));
}

TEST_F(QueueCmdTest, DropRemovesOnePunchAndLogsWhoDidIt) {
  seedQueue();
  ASSERT_EQ(run(admincli::queueDrop, {"1"}), admincli::kExitOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("Dropped punch #1 of user \"7\" Ann at 2025-01-09T08:00:00.000+01:00 "
                                    "(device \"541\", key 1): removed from the queue"));
  // Bob's punch must survive, which shows that the id selects one row rather than emptying the
  // queue.
  const auto left = queue();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].user_id, "8");
  EXPECT_THAT(todaysLog(), HasSubstr("QUEUE DROP by the administrator (uid " + std::to_string(::getuid())));
  // The log has to name the punch in full, because once the row is gone the queue can no longer
  // tell which one was dropped.
  EXPECT_THAT(todaysLog(),
              HasSubstr("punch #1 of user \"7\" Ann at 2025-01-09T08:00:00.000+01:00 (device \"541\", key 1) "
                        "removed from the queue, not posted"));
}

TEST_F(QueueCmdTest, DropRefusesBadIdsUnknownIdsAndARunningJob) {
  seedQueue();
  struct Case {
    admincli::Args args;
    int status;
    const char* message;
  };
  // A missing or malformed id is a usage error, while a well-formed id that matches no row, such
  // as 99, is a failure. The two exit statuses let a calling script tell them apart.
  for (const Case& c : {Case{{}, admincli::kExitUsage, "queue drop takes one ID"},
                        Case{{"x1"}, admincli::kExitUsage, "\"x1\" is not a punch id"},
                        Case{{"99"}, admincli::kExitFailure, "no queued punch has the id 99"}}) {
    EXPECT_EQ(run(admincli::queueDrop, c.args), c.status);
    EXPECT_THAT(err_.str(), HasSubstr(c.message));
  }
  {
    // The test process itself takes the job lock, so the refusal names its own pid. The lock is
    // held until the block ends, and id 1 does exist, so the lock is the reason for this failure.
    std::optional<FileLock> job = FileLock::tryAcquire(runlock::jobLockFile());
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(run(admincli::queueDrop, {"1"}), admincli::kExitFailure);
    EXPECT_THAT(err_.str(), HasSubstr("queue drop: nothing done: process " + std::to_string(::getpid()) +
                                      " is running a job on "));
  }
  EXPECT_EQ(queue().size(), 2u) << "nothing dropped";
  // Refused drops must leave no entry, or the log would report removals that never took place.
  EXPECT_THAT(todaysLog(), Not(HasSubstr("QUEUE DROP")));
}

TEST_F(QueueCmdTest, StatusTellsTheRunningJobAndTheWaitingPunches) {
  seedQueue();
  const statusreport::UnitQuery no_systemd{false, {"systemctl"}};
  std::ostringstream out, err;
  {
    std::optional<FileLock> job = FileLock::tryAcquire(runlock::jobLockFile());
    ASSERT_TRUE(job.has_value());
    // Called directly, since status takes a fourth argument that the function pointer of run() has
    // no room for. The lock must still be held here for the job to be reported as running.
    ASSERT_EQ(admincli::status({}, out, err, no_systemd), admincli::kExitOk);
  }
  const std::string text = out.str();
  EXPECT_THAT(text, HasSubstr("Service process on this folder: no\n"));
  EXPECT_THAT(text, HasSubstr("Job running now: yes (pid " + std::to_string(::getpid()) + ")\n"));
  // Ann's punch at 2 h 17 min counts as waiting and Bob's at 47 min does not, so the limit of one
  // run lies between those two ages.
  EXPECT_THAT(
      text,
      HasSubstr("Punches waiting longer than one run: 1\n  #1 user \"7\" at 2025-01-09T08:00:00.000+01:00 "
                "(device \"541\", key 1): age 2 h 17 min, 2 attempt(s), last error: Skello answered "
                "HTTP 503 Service Unavailable\n"));

  std::ostringstream json_out;
  // The block above has ended and released the lock, so this second call sees no job while the
  // waiting punch is unchanged.
  ASSERT_EQ(admincli::status({"--json"}, json_out, err, no_systemd), admincli::kExitOk);
  const auto json = nlohmann::ordered_json::parse(json_out.str());
  EXPECT_EQ(json["activity"]["job"]["running"], false) << "the lock is free again";
  ASSERT_EQ(json["activity"]["waiting"].size(), 1u);
  EXPECT_EQ(json["activity"]["waiting"][0]["attempts"], 2);
  EXPECT_EQ(json["activity"]["waiting"][0]["first_failed"], "2025-01-09T08:05:00+01:00");
}

// Ids must not start again after the queue empties. If they did, Carl's punch would become #1, and
// a drop typed from an old list would remove a punch the administrator never saw.
TEST_F(QueueCmdTest, AnIdOfAnOlderListNamesNoNewPunchOnceTheQueueWasEmpty) {
  seedQueue();
  ASSERT_EQ(run(admincli::queueDrop, {"1"}), admincli::kExitOk) << err_.str();
  ASSERT_EQ(run(admincli::queueDrop, {"2"}), admincli::kExitOk) << err_.str();
  {
    TdmDDBB store;  // the queue is empty; a new punch comes
    store.connectar(store_file());
    store.FitxatgeAgrupatDeviceInsert(
        {"9", "Carl", "", "1", "2025-01-09T10:00:00.000+01:00", "1", "", "541"});
  }
  EXPECT_EQ(run(admincli::queueDrop, {"1"}), admincli::kExitFailure);
  EXPECT_EQ(run(admincli::queueDrop, {"2"}), admincli::kExitFailure);
  ASSERT_EQ(queue().size(), 1u) << "Carl's punch is not taken for an old id";
  // Ids 1 and 2 were used and dropped, so the next insert gets 3.
  EXPECT_EQ(PunchStoreView(store_file()).QueueRows()[0].id, 3);
}

TEST_F(QueueCmdTest, SetAsideWaitingAndOutcomeUnknownPunchesAreListedAndHandled) {
  seedQueue();
  const QueuedPunch ann{"7", "Ann", "", "1", "2025-01-09T08:00:00.000+01:00", "1", "", "541"};
  const QueuedPunch bob{"8", "Bob", "", "2", "2025-01-09T09:30:00.000+01:00", "1", "", "541"};
  {
    TdmDDBB store;
    store.connectar(store_file());
    // A second punch of user 7, later than the one about to be set aside. It becomes #3 and has to
    // wait behind #1, whereas Bob's belongs to another user and is not held up.
    store.FitxatgeAgrupatDeviceInsert({"7", "Ann", "", "2", "2025-01-09T16:00:00.000+01:00", "1", "", "541"});
    // Failed runs are counted apart from failed attempts: seedQueue recorded two attempts, yet the
    // list speaks of 3 failed runs. The last answer still comes from the attempts, hence the 503.
    for (int run = 0; run < 3; ++run) store.CountFailedRun(ann);
    store.SetAside(ann, "2025-01-09T10:00:00+01:00");
    store.RecordOutcomeUnknown(bob, "a clock call was sent and no usable answer came",
                               "2025-01-09T10:05:00+01:00");
  }
  ASSERT_EQ(run(admincli::queueList, {}), admincli::kExitOk) << err_.str();
  const std::string text = out_.str();
  EXPECT_THAT(text,
              HasSubstr("key 1  age 2 h 17 min  SET ASIDE since 2025-01-09T10:00:00+01:00 after 3 failed "
                        "runs, last answer: Skello answered HTTP 503 Service Unavailable (queue retry 1 "
                        "puts it back)\n"));
  // The match stops after "age " because this punch's time, 16:00, lies after the 10:17 that the
  // other ages are measured from.
  EXPECT_THAT(text,
              HasSubstr("  3  user \"7\" Ann  2025-01-09T16:00:00.000+01:00  device \"541\" key 2  age "));
  EXPECT_THAT(text, HasSubstr("  waiting behind #1\n"));
  EXPECT_THAT(text, HasSubstr("1 punch(es) with an outcome unknown: Skello may hold them twice"));
  EXPECT_THAT(text,
              HasSubstr("  2  user \"8\" Bob  2025-01-09T09:30:00.000+01:00  device \"541\" key 2  noted "
                        "2025-01-09T10:05:00+01:00: a clock call was sent and no usable answer came\n"));

  const statusreport::UnitQuery no_systemd{false, {"systemctl"}};
  std::ostringstream status_out, status_err;
  ASSERT_EQ(admincli::status({}, status_out, status_err, no_systemd), admincli::kExitOk);
  EXPECT_THAT(status_out.str(), HasSubstr("Punches set aside (queue retry ID puts one back): 1\n"));
  EXPECT_THAT(status_out.str(),
              HasSubstr("Punches with an outcome unknown (Skello may hold them twice; queue "
                        "list names them): 1\n"));

  // Bob's punch is queued and has an unknown outcome, but retry accepts set-aside punches alone,
  // so a valid queue id is not enough.
  EXPECT_EQ(run(admincli::queueRetry, {"2"}), admincli::kExitFailure) << "Bob's punch is not set aside";
  EXPECT_THAT(err_.str(), HasSubstr("no set-aside punch has the id 2"));
  ASSERT_EQ(run(admincli::queueRetry, {"1"}), admincli::kExitOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("Put back punch #1 of user \"7\" Ann at 2025-01-09T08:00:00.000+01:00"));
  EXPECT_THAT(todaysLog(), HasSubstr("QUEUE RETRY by the administrator (uid "));
  // Putting a punch back also clears its attempt record, so it starts afresh instead of carrying
  // the old failures along.
  EXPECT_FALSE(PunchStoreView(store_file()).QueueRows()[0].attempts.has_value());

  // Forget works on outcome-unknown records. Punch #1 has none here, so it fails although #1 is in
  // the queue, while #2 succeeds and leaves no such record behind.
  EXPECT_EQ(run(admincli::queueForget, {"1"}), admincli::kExitFailure);
  ASSERT_EQ(run(admincli::queueForget, {"2"}), admincli::kExitOk) << err_.str();
  EXPECT_TRUE(PunchStoreView(store_file()).OutcomesUnknown().empty());
  EXPECT_THAT(todaysLog(), HasSubstr("QUEUE FORGET by the administrator (uid "));
}

// A punch set aside after clock calls that were sent and never answered: the list says to clean up in
// Skello first, and putting it back keeps the records of those calls.
TEST_F(QueueCmdTest, ASetAsidePunchWithAnUnknownOutcomeSaysToLookInSkelloFirst) {
  seedQueue();
  const QueuedPunch ann{"7", "Ann", "", "1", "2025-01-09T08:00:00.000+01:00", "1", "", "541"};
  {
    TdmDDBB store;
    store.connectar(store_file());
    // Each pass stands for one failed run that leaves its own outcome-unknown record. The three
    // records are not merged although they concern the same punch, so the list counts 3.
    for (int run = 0; run < 3; ++run) {
      store.RecordFailedAttempt(ann, "a clock call was sent and no usable answer came",
                                "2025-01-09T08:15:00+01:00");
      store.RecordOutcomeUnknown(ann, "a clock call was sent and no usable answer came",
                                 "2025-01-09T08:15:00+01:00");
      store.CountFailedRun(ann);
    }
    store.SetAside(ann, "2025-01-09T10:00:00+01:00");
  }
  ASSERT_EQ(run(admincli::queueList, {}), admincli::kExitOk) << err_.str();
  EXPECT_THAT(out_.str(),
              HasSubstr("SET ASIDE since 2025-01-09T10:00:00+01:00 after 3 failed runs, last answer: a clock "
                        "call was sent and no usable answer came (outcome unknown: remove from Skello the "
                        "entries its unanswered calls left (listed below), then queue retry 1 puts it "
                        "back)\n"));
  EXPECT_THAT(out_.str(), HasSubstr("3 punch(es) with an outcome unknown"));

  ASSERT_EQ(run(admincli::queueRetry, {"1"}), admincli::kExitOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("Its outcome-unknown record(s) stay: once Skello holds the punch once, "
                                    "\"queue forget 1\" removes them\n"));
  // Retry lifts the set-aside state but must keep these records: they are what tells the
  // administrator that Skello may already hold the punch. Removing them is left to queue forget.
  EXPECT_EQ(PunchStoreView(store_file()).OutcomesUnknown().size(), 3u);
  ASSERT_EQ(run(admincli::queueList, {}), admincli::kExitOk);
  EXPECT_THAT(out_.str(), Not(HasSubstr("SET ASIDE")));
}

}  // namespace
