/*
 * Drives the scheduler by hand: a test stores a job's start, period and next run in the hive,
 * fires a timer check, and reads back what ran, the new next run and the day's log. Two clocks are
 * involved: the fixture's settable wall clock decides whether a job is due, while the timers' own
 * clock decides when a check is made. Most tests call the check directly and need just the first;
 * those on registration and stopping go through RunDueTimers with times they work out themselves.
 * The tests of a starting service build their own scheduler, because construction is what writes
 * the service values and the start line.
 */
#include "service/core/app_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/file_lock.h"
#include "service/core/run_lock.h"
#include "service/core/schedule_grid.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/service_fixture.h"

namespace {

using servicetest::ServiceFixture;

const std::string kJob = "refresh-punch";

// Local wall time "2025-01-09 10:32" as an OLE date.
double wallOle(const std::string& wall_iso_utc) {
  // The stored next run is wall time without a zone. Writing the wall time with a Z keeps its
  // digits through the conversion: "2025-01-09T10:32:00Z" here means 10:32 on the local clock, not
  // 11:32.
  return isotime::toOleDate(isotime::parseOrThrow(wall_iso_utc));
}

// Holds one scheduler and a record of what it called. The usual order in a test is to store the
// schedule, make the timer, fire the check, then compare events, stored next run and log.
class SchedulerTick : public ServiceFixture {
 protected:
  // RunOnce writes no start line, so the log is empty before the first check and can be compared
  // as a whole.
  SchedulerTick() : scheduler_(nullptr, TAppService::StartMode::RunOnce) {}

  // A job timer for kJob that records what ran, in order.
  TTimerAppService& jobTimer(bool keep_alive = true) {
    // The hook notes the call before it throws, so a refused keep-alive still appears among the
    // events and can be told from one that was not made.
    scheduler_.SetBeforeRun([this](const std::string& job, isotime::TimePoint next) {
      events_.push_back("keep-alive " + job + " " + isotime::formatLocal(next));
      if (keep_alive_failure_)
        throw std::runtime_error("ERROR \"/license_morvane/src/public/apliacio_client/keep_alive\": refused");
    });
    // Unlike TimerPeriodically_Afegir, which stores the present time as the next run, this leaves
    // the stored next run as the test set it.
    return scheduler_.PrepareTimer(
        kJob,
        [this] {
          events_.push_back("job");
          // The action is looked up when the job runs, so a test can change it between two checks
          // of the same timer.
          if (job_action_) job_action_();
        },
        keep_alive);
  }

  // Stores the four values that a check needs. The next run is given as wall time with a Z, as
  // wallOle expects.
  void schedule(int start_minute, int period, const std::string& next_wall) {
    setString(settings::jobDescripcio(kJob), "Refresh punch");
    setInteger(settings::jobStartTime(kJob), start_minute);
    setInteger(settings::jobRepetitions(kJob), period);
    setBinary(settings::jobNext(kJob), schedule::oleDateBytes(wallOle(next_wall)));
  }

  double storedNext() {
    const std::string name = settings::jobNext(kJob);
    // Decodes the stored bytes. The tests compare the result for exact equality with wallOle, so
    // the value the scheduler stores has to be the slot itself, without rounding differences.
    return schedule::oleDateFromBytes(
        TAPIRegistry::Create(appIdentity().config_folder, true)->ReadBinary(name), name);
  }

  TAppService scheduler_;
  std::vector<std::string> events_;
  bool keep_alive_failure_ = false;
  // Empty means that the job is just recorded.
  std::function<void()> job_action_;
};

TEST_F(SchedulerTick, AnEmptyConfigurationIsNotReadyAndTheJobDoesNotRun) {
  TTimerAppService& timer = jobTimer();
  scheduler_.TimerPeriodically_Timer(timer);

  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(todaysLog(),
            "2025-01-09 10:17:00 - BS2_Quendra_Service: \" ERROR: BS2_Quendra_Service: \"\" NOT ready "
            "(\"refresh-punch-timer-periodically-repetitions\" integer don't exists.).\r\n"
            "  --> Execute \"BS2_Quendra_Settings\" to finish installation\r\n\r\n");
  // A check that could not run the job must still arm the timer again, or the job would stay dead
  // after the settings are completed. 60000 ms is the usual minute between checks.
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 60000);
}

TEST_F(SchedulerTick, AnUnopenableHiveIsAnErrorLineAndTheNextCheckComesAMinuteLater) {
  TTimerAppService& timer = jobTimer();
  // Any value other than 60000 would do: it shows that the failed check itself put the interval
  // back to a minute.
  timer.SetInterval(20000);
  // A regular file stands where the path needs a folder, so the hive can be neither opened nor
  // created, whatever rights the test runs with.
  std::ofstream(home() / "a-file") << "x";
  testsupport::ScopedEnv hive("BS2_QUENDRA_REGISTRY", (home() / "a-file" / "registry.db").string());
  scheduler_.TimerPeriodically_Timer(timer);

  EXPECT_TRUE(events_.empty());
  EXPECT_NE(todaysLog().find(" - BS2_Quendra_Service: \" ERROR: Error opening "
                             "\\SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF"),
            std::string::npos)
      << todaysLog();
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 60000);
}

TEST_F(SchedulerTick, ADueJobStoresItsNextRunThenKeepAliveThenJobThenNextAndEndLines) {
  // Start 2 and period 30 give slots at :02 and :32. At 10:17 the run of 10:02 is due, and the
  // next slot after now is 10:32.
  schedule(2, 30, "2025-01-09T10:02:00Z");
  job_action_ = [] { TAppService::GuardarLog("job line"); };
  scheduler_.TimerPeriodically_Timer(jobTimer());

  // The keep-alive receives the new slot, 10:32, so the next run is worked out before anything is
  // called.
  EXPECT_EQ(events_,
            (std::vector<std::string>{"keep-alive refresh-punch 2025-01-09T10:32:00.000+01:00", "job"}));
  EXPECT_EQ(storedNext(), wallOle("2025-01-09T10:32:00Z"));
  EXPECT_EQ(todaysLogLines(), (std::vector<std::string>{
                                  "2025-01-09 10:17:00 - ************** Refresh punch ****************",
                                  "2025-01-09 10:17:00 - job line",
                                  "2025-01-09 10:17:00 - Next \"refresh-punch\" day 09 at 10:32",
                                  "2025-01-09 10:17:00 - ************ END. \"Refresh punch\" *************",
                                  "",
                              }));
}

TEST_F(SchedulerTick, ANextRunStillAheadLeavesEverythingAlone) {
  // 10:32 is 15 minutes ahead, less than the period of 30, so this is plain waiting and not a
  // clock that went back. Such a check writes nothing, or the log would grow by a line a minute.
  schedule(2, 30, "2025-01-09T10:32:00Z");
  scheduler_.TimerPeriodically_Timer(jobTimer());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(todaysLog(), "");
  EXPECT_EQ(storedNext(), wallOle("2025-01-09T10:32:00Z"));
}

TEST_F(SchedulerTick, WithoutTheKeepAliveFlagOnlyTheJobRuns) {
  schedule(2, 30, "2025-01-09T10:02:00Z");
  scheduler_.TimerPeriodically_Timer(jobTimer(false));
  EXPECT_EQ(events_, std::vector<std::string>{"job"});
}

TEST_F(SchedulerTick, AFailedKeepAliveSkipsTheJobButKeepsTheNewSlot) {
  schedule(2, 30, "2025-01-09T10:02:00Z");
  keep_alive_failure_ = true;
  scheduler_.TimerPeriodically_Timer(jobTimer());

  EXPECT_EQ(events_.size(), 1u);  // the keep-alive, no job
  // The slot is moved before the keep-alive is called, so a refusal costs this one run and the
  // next attempt comes at 10:32, not a minute later.
  EXPECT_EQ(storedNext(), wallOle("2025-01-09T10:32:00Z"));
  EXPECT_EQ(todaysLogLines(), (std::vector<std::string>{
                                  "2025-01-09 10:17:00 - ************** Refresh punch ****************",
                                  "2025-01-09 10:17:00 - BS2_Quendra_Service: \"Refresh punch ERROR: ERROR "
                                  "\"/license_morvane/src/public/apliacio_client/keep_alive\": refused",
                                  "",
                              }));
}

TEST_F(SchedulerTick, AFailureEscapingTheJobIsTheErrorLineWithoutNextAndEnd) {
  schedule(2, 30, "2025-01-09T10:02:00Z");
  // The exception must end inside the check: it becomes a log line, the Next and END lines are
  // left out, and the timer is enabled again for the following checks.
  job_action_ = [] { throw std::runtime_error("escaped"); };
  TTimerAppService& timer = jobTimer();
  scheduler_.TimerPeriodically_Timer(timer);
  const std::string log = todaysLog();
  EXPECT_NE(log.find("BS2_Quendra_Service: \"Refresh punch ERROR: escaped\r\n\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Next \""), std::string::npos);
  EXPECT_TRUE(timer.Enabled());
}

// A schedule that cannot be used, with the text its log line must carry after the job's
// description.
struct BrokenSchedule {
  const char* what;
  int period;
  std::vector<uint8_t> next_bytes;  // empty: no next value at all
  const char* message;
};

class SchedulerTickBroken : public SchedulerTick, public ::testing::WithParamInterface<BrokenSchedule> {};

TEST_P(SchedulerTickBroken, LogsTheErrorAtEveryCheckAndNeverRuns) {
  const BrokenSchedule& c = GetParam();
  setString(settings::jobDescripcio(kJob), "Refresh punch");
  setInteger(settings::jobStartTime(kJob), 0);
  setInteger(settings::jobRepetitions(kJob), c.period);
  if (!c.next_bytes.empty()) setBinary(settings::jobNext(kJob), c.next_bytes);
  TTimerAppService& timer = jobTimer();
  scheduler_.TimerPeriodically_Timer(timer);
  // The second check has to write the same line again: the error is not reported once and then
  // kept quiet, and the timer goes on checking.
  scheduler_.TimerPeriodically_Timer(timer);

  EXPECT_TRUE(events_.empty()) << c.what;
  const std::string line =
      std::string("BS2_Quendra_Service: \"Refresh punch ERROR: ") + c.message + "\r\n\r\n";
  const std::string log = todaysLog();
  // Searching again from one character after the first match finds the line of the second check.
  const size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << c.what << "\n" << log;
  EXPECT_NE(log.find(line, first + 1), std::string::npos) << c.what;
}

// In the first two cases the next run is day 40000 of the OLE calendar, in 2009, so the job is
// long due and the period alone holds it back. In the last case the period is good, but an OLE
// date is a double of 8 bytes and 4 are stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerTickBroken,
    ::testing::Values(
        BrokenSchedule{"period 0", 0, schedule::oleDateBytes(40000.0),
                       "BS2_Quendra_Service: \"Refresh punch\" NOT ready "
                       "(\"refresh-punch-timer-periodically-repetitions\" is 0 minutes; the period "
                       "is at least 1 minute).\r\n  --> Execute \"BS2_Quendra_Settings\" to finish "
                       "installation"},
        BrokenSchedule{"period -5", -5, schedule::oleDateBytes(40000.0),
                       "BS2_Quendra_Service: \"Refresh punch\" NOT ready "
                       "(\"refresh-punch-timer-periodically-repetitions\" is -5 minutes; the "
                       "period is at least 1 minute).\r\n  --> Execute \"BS2_Quendra_Settings\" to "
                       "finish installation"},
        BrokenSchedule{"next value of 4 bytes",
                       5,
                       {1, 2, 3, 4},
                       "Invalid data type for 'refresh-punch-timer-periodically-next'"}));

// A job with a complete schedule but without a stored next run is not taken as due. Registration
// is what normally stores that value, and jobTimer does not.
TEST_F(SchedulerTick, AMissingNextValueIsAnErrorLine) {
  setString(settings::jobDescripcio(kJob), "Refresh punch");
  setInteger(settings::jobStartTime(kJob), 0);
  setInteger(settings::jobRepetitions(kJob), 5);
  scheduler_.TimerPeriodically_Timer(jobTimer());
  EXPECT_TRUE(events_.empty());
  EXPECT_NE(todaysLog().find("BS2_Quendra_Service: \"Refresh punch ERROR: "), std::string::npos);
}

TEST_F(SchedulerTick, AJobLongerThanItsPeriodRunsAgainAtTheFollowingCheck) {
  // The slot of 09:55 is due at 10:00, and the following one, 10:05, is stored before the job
  // starts. The job then moves the clock to 10:12, past that slot.
  schedule(0, 5, "2025-01-09T09:55:00Z");
  setNow("2025-01-09T10:00:00+01:00");
  job_action_ = [this] { setNow("2025-01-09T10:12:00+01:00"); };  // the run takes 12 minutes
  TTimerAppService& timer = jobTimer(false);
  scheduler_.TimerPeriodically_Timer(timer);
  EXPECT_EQ(storedNext(), wallOle("2025-01-09T10:05:00Z"));

  job_action_ = {};
  setNow("2025-01-09T10:13:00+01:00");  // one minute after the run ended
  scheduler_.TimerPeriodically_Timer(timer);
  EXPECT_EQ(events_.size(), 2u);
  // At 10:13 the overdue 10:05 runs once. The next run is the first slot after now, 10:15, so
  // 10:10 is dropped instead of being made up for.
  EXPECT_EQ(storedNext(), wallOle("2025-01-09T10:15:00Z"));  // realigned to the grid, missed slots dropped
}

TEST_F(SchedulerTick, AClockSetBackPlansTheNextRunFromTheNewTime) {
  // After the run at 10:00 the next one is 10:05. With the clock back at 09:01 that is 64 minutes
  // ahead, which a period of 5 minutes cannot give, and this is how the change is noticed. The new
  // plan is the first slot after 09:01, that is 09:05.
  schedule(0, 5, "2025-01-09T09:55:00Z");
  setNow("2025-01-09T10:00:00+01:00");
  TTimerAppService& timer = jobTimer(false);
  scheduler_.TimerPeriodically_Timer(timer);
  ASSERT_EQ(storedNext(), wallOle("2025-01-09T10:05:00Z"));

  setNow("2025-01-09T09:01:00+01:00");  // the wall clock set back by an hour
  scheduler_.TimerPeriodically_Timer(timer);
  EXPECT_EQ(events_.size(), 1u) << "nothing runs at the check that notices it";
  EXPECT_EQ(storedNext(), wallOle("2025-01-09T09:05:00Z"));
  EXPECT_NE(todaysLog().find("\"Refresh punch\" was planned 64 min ahead, more than its period: the clock "
                             "went back; Next \"refresh-punch\" day 09 at 09:05"),
            std::string::npos)
      << todaysLog();

  setNow("2025-01-09T09:05:00+01:00");
  scheduler_.TimerPeriodically_Timer(timer);
  EXPECT_EQ(events_.size(), 2u) << "the job runs five minutes later, not sixty-five";
}

TEST_F(SchedulerTick, RunNowIgnoresTheStoredNextRunButNotTheScheduleCheck) {
  // 23:02 is nearly 13 hours ahead, so an ordinary check would not run the job. Running it now
  // also plans anew from the present: 10:32 replaces 23:02.
  schedule(2, 30, "2025-01-09T23:02:00Z");
  TTimerAppService& timer = jobTimer(false);
  scheduler_.RunTimerNow(timer);
  EXPECT_EQ(events_, std::vector<std::string>{"job"});
  EXPECT_EQ(storedNext(), wallOle("2025-01-09T10:32:00Z"));

  // Without a period no next slot can be worked out, so even a forced run is refused and logged.
  TAPIRegistry::DelValue(appIdentity().config_folder, settings::jobRepetitions(kJob));
  scheduler_.RunTimerNow(timer);
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_NE(todaysLog().find("NOT ready"), std::string::npos);
}

TEST_F(SchedulerTick, RegistrationStoresNowAndTheFirstCheckComesAfterItsDelay) {
  setString(settings::jobDescripcio(kJob), "Refresh punch");
  setInteger(settings::jobStartTime(kJob), 0);
  setInteger(settings::jobRepetitions(kJob), 5);
  // Read before registering, so the timer's 20 seconds start at this moment or slightly later.
  // Asking at 19 and at 21 seconds leaves a second on either side.
  const auto registered = TTimerAppService::Clock::now();
  TTimerAppService& timer = scheduler_.TimerPeriodically_Afegir(
      kJob, [this] { events_.push_back("job"); }, 20, true);
  EXPECT_EQ(storedNext(), isotime::instantToLocalOle(now()));
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Tag, 1);

  EXPECT_EQ(scheduler_.RunDueTimers(registered + std::chrono::seconds(19)), 0);
  EXPECT_EQ(scheduler_.RunDueTimers(registered + std::chrono::seconds(21)), 1);
  EXPECT_EQ(events_, std::vector<std::string>{"job"});  // the stored next run is the registration time
  EXPECT_EQ(timer.Interval(), 60000);
  // After its first check the timer has changed from its 20-second delay to the interval of a
  // minute, so nothing is due 29 seconds later.
  EXPECT_EQ(scheduler_.RunDueTimers(registered + std::chrono::seconds(50)), 0);  // a minute after the tick
}

TEST_F(SchedulerTick, DueTimersStopRunningOnceAStopIsRequested) {
  int runs = 0;
  // The delay of 0 makes both timers due when asked a second later, so it is the stop request and
  // not the time that holds the second one back.
  scheduler_.TimerPeriodically_Afegir(
      "refresh-users", [&] { ++runs; }, 0, false);
  scheduler_.TimerPeriodically_Afegir(
      kJob, [&] { ++runs; }, 0, false);
  const auto later = TTimerAppService::Clock::now() + std::chrono::seconds(1);
  int asked = 0;
  // The first question is answered false and lets one timer through; the second is answered true
  // and ends the round. No start or period is stored in this test, so the 1 counts timers handled
  // and not jobs that did their work.
  EXPECT_EQ(scheduler_.RunDueTimers(later, [&] { return ++asked > 1; }), 1);
}

// Tests of what building the scheduler in its default mode writes. The scheduler is made inside
// each test, after the service values have been prepared.
class SchedulerStart : public ServiceFixture {
 protected:
  // Reads from the service's own folder of the hive, which is separate from the configuration
  // folder that holds the jobs.
  std::string serviceValue(const std::string& name) {
    return TAPIRegistry::GetString(appIdentity().service_name, name);
  }
};

TEST_F(SchedulerStart, WritesTheServiceKeyAndTheStartLine) {
  TAPIRegistry::SetString(appIdentity().service_name, settings::service_ImagePath,
                          "\"/opt/quendra/BS2_Quendra\"");
  { TAppService scheduler(nullptr); }
  EXPECT_EQ(serviceValue(settings::service_Description), "SKELLO To Biostar2 - V.1.1.03");
  // A path that already has its quotes must come through unchanged, not quoted a second time.
  EXPECT_EQ(serviceValue(settings::service_ImagePath), "\"/opt/quendra/BS2_Quendra\"");
  EXPECT_EQ(todaysLog(), "2025-01-09 10:17:00 - BS2_Quendra: Start - V.1.1.03\r\n\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(logFolder()));
}

TEST_F(SchedulerStart, QuotesAnUnquotedImagePathAndFillsAMissingOne) {
  TAPIRegistry::SetString(appIdentity().service_name, settings::service_ImagePath,
                          "/opt/quendra/BS2_Quendra");
  { TAppService scheduler(nullptr); }
  EXPECT_EQ(serviceValue(settings::service_ImagePath), "\"/opt/quendra/BS2_Quendra\"");

  // Without the value the scheduler has to find the path by itself. The test cannot know it, so it
  // checks the quotes and that the text between them names an existing file.
  TAPIRegistry::DelValue(appIdentity().service_name, settings::service_ImagePath);
  { TAppService scheduler(nullptr); }
  const std::string image = serviceValue(settings::service_ImagePath);
  ASSERT_GE(image.size(), 2u);
  EXPECT_EQ(image.front(), '"');
  EXPECT_EQ(image.back(), '"');
  EXPECT_TRUE(std::filesystem::exists(image.substr(1, image.size() - 2))) << image;
}

TEST_F(SchedulerStart, AfterInstallWritesTheProvisionalDescription) {
  TAppService::AfterInstall();
  EXPECT_EQ(serviceValue(settings::service_Description), "BS2_Quendra - PRE-INSTAL");
}

TEST_F(SchedulerStart, ARunOnceSchedulerWritesNoStartLine) {
  { TAppService scheduler(nullptr, TAppService::StartMode::RunOnce); }
  // A single run leaves no trace of a service start: no log line and no description, so it does
  // not look like the service itself.
  EXPECT_EQ(todaysLog(), "");
  EXPECT_EQ(serviceValue(settings::service_Description), "");
}

}  // namespace

namespace {

// A 5-minute job checked every minute across a clock change: the instants it ran at.
struct ClockChange {
  const char* what;
  const char* first_run;  // the stored next run, local wall time (as UTC text) ...
  const char* start;      // ... and the instant the checks start at
  int minutes;            // how long the checks go on
  size_t runs;            // one run per 5 minutes of elapsed time
};

// Uses the members of SchedulerTick, with a clock that moves on by a minute per check.
class SchedulerClockChange : public SchedulerTick, public ::testing::WithParamInterface<ClockChange> {};

TEST_P(SchedulerClockChange, AFiveMinuteJobRunsEveryFiveMinutesOfElapsedTime) {
  const ClockChange& c = GetParam();
  schedule(0, 5, c.first_run);
  std::vector<isotime::TimePoint> ran;
  job_action_ = [&] { ran.push_back(qclock::now()); };
  TTimerAppService& timer = jobTimer(false);
  const isotime::TimePoint start = isotime::parseOrThrow(c.start);
  // Both ends are included, so the job is due at minute 0 and at the last minute as well.
  for (int minute = 0; minute <= c.minutes; ++minute) {
    const isotime::TimePoint at = start + std::chrono::minutes(minute);
    // The instant is captured by value because the source is called later, while the check and the
    // job run.
    qclock::setNowSource([at] { return at; });
    scheduler_.TimerPeriodically_Timer(timer);
  }
  ASSERT_EQ(ran.size(), c.runs) << c.what << "\n" << todaysLog();
  for (size_t i = 1; i < ran.size(); ++i) {
    // The gaps are measured between instants, not wall times. Planning by wall time alone could
    // leave an hour without runs in autumn, when 02:00 to 02:55 comes twice.
    EXPECT_EQ(ran[i] - ran[i - 1], std::chrono::minutes(5))
        << c.what << " run " << i << " at " << isotime::formatLocal(ran[i]);
  }
}

// The checks start at the first run, so the count is the minutes divided by 5, plus one: 130 gives
// 27 and 50 gives 11. Both spans begin before the change and end after it. The last argument names
// the cases after their season.
INSTANTIATE_TEST_SUITE_P(
    BothChanges, SchedulerClockChange,
    ::testing::Values(
        // 03:00 summer time becomes 02:00 winter time: ... 02:55 (+02:00), 02:00, 02:05 ... (+01:00).
        ClockChange{"autumn", "2025-10-26T01:50:00Z", "2025-10-26T01:50:00+02:00", 130, 27},
        // 02:00 winter time becomes 03:00 summer time: ... 01:55 (+01:00), 03:00, 03:05 ... (+02:00).
        ClockChange{"spring", "2025-03-30T01:40:00Z", "2025-03-30T01:40:00+01:00", 50, 11}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SchedulerTick, ATickWhileAnotherProcessRunsAJobWaitsForTheNextCheck) {
  schedule(0, 5, "2025-01-09T10:15:00Z");
  TTimerAppService& timer = jobTimer(false);
  {
    // Another process holds the folder's job lock.
    std::optional<FileLock> other = FileLock::tryAcquire(runlock::jobLockFile());
    ASSERT_TRUE(other.has_value());
    scheduler_.TimerPeriodically_Timer(timer);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(storedNext(), wallOle("2025-01-09T10:15:00Z")) << "the next run is not moved";
    const std::string log = todaysLog();
    // The line names the process that holds the lock. Here this is the test's own number, because
    // the test took the lock itself in the part of the other process.
    EXPECT_NE(log.find("BS2_Quendra_Service: \"Refresh punch\" not run now: process " +
                       std::to_string(::getpid()) + " is running a job on "),
              std::string::npos)
        << log;
  }
  // The lock was released at the end of the block. The slot of 10:15 had not been moved, so it is
  // still due and the next check runs it; moving it earlier would have lost the run.
  scheduler_.TimerPeriodically_Timer(timer);
  EXPECT_EQ(events_, std::vector<std::string>{"job"});
}

}  // namespace
