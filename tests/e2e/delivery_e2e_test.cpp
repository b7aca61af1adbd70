// The built BS2_Quendra where punch delivery meets other processes: two runs at once on one service folder,
// a second service process, and a run killed right after Skello took a clock-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "platform/file_lock.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/settings_index.h"
#include "support/site_fixture.h"

// POSIX leaves this declaration to the program itself; unistd.h need not provide it.
extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::string kBinary = QUENDRA_SERVICE_BIN;

// Taken afresh at each start, so a variable changed in this process before the start reaches the
// child.
std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// Device 541 in UTC+1, keys 1 in and 2 out; Ann (7) and Bob (8) clock in and out.
class DeliveryProgram : public testsupport::SiteTest {
 protected:
  DeliveryProgram() {
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-A");
    site.mapKey("541", 2, "out");
    site.enableGroup("1", "541");
    site.addUser("7", "Ann", "1", "ann@example.com");
    site.addUser("8", "Bob", "1", "bob@example.com");
    // Times are given in UTC: 08:00Z is 09:00 on this device, the form the log line checked in the
    // kill test has.
    site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
    site.addPunch("541", "8", "2025-01-09T08:05:00Z", 1);
    site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
    site.addPunch("541", "8", "2025-01-09T16:05:00Z", 2);
  }

  std::unique_ptr<e2e::Program> start(const std::vector<std::string>& args) {
    return std::make_unique<e2e::Program>(kBinary, args, currentEnvironment(), site.home());
  }
  std::unique_ptr<e2e::Program> runOnce() { return start({"--run-once", settings::job_refresh_punch}); }

  std::string lockFile(const char* name) const { return (site.home() / name).string(); }
  bool held(const char* name) const { return FileLock::holder(lockFile(name)).has_value(); }

  // The first clock-in is answered only after `delay`: a run is then surely under way.
  void slowFirstClockIn(std::chrono::milliseconds delay) {
    // The closing 1 limits the fault to one call, so later clock calls are answered without delay.
    // Status 0 and no body leave the answer itself to the fake, which still records the shift.
    site.skello().addFault({"/v1/clocks-in-out", "POST", 0, std::nullopt, "text/html", delay, 1});
  }

  // Counts requests and not shifts, so a punch posted twice shows here even when the shifts would
  // look right.
  size_t clockCalls() {
    size_t n = 0;
    for (const auto& r : site.skello().requests()) n += r.path == "/v1/clocks-in-out";
    return n;
  }
};

TEST_F(DeliveryProgram, OfTwoRunsAtOnceTheSecondDoesNothingAndSkelloGetsEachCallOnce) {
  slowFirstClockIn(1500ms);
  auto first = runOnce();
  // The hit means the first run has sent its clock-in and is waiting for the answer. The second
  // run has to start inside that 1.5 s window to meet a job in progress.
  ASSERT_TRUE(e2e::waitUntil([&] { return site.skello().faultsHit() == 1; }, 30s));

  auto second = runOnce();
  const std::optional<int> refused = second->waitExit(60s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, 1) << second->output();
  // Looked up before waiting for the first run to end, while there is still a holder to name.
  // Without one, the -1 makes the message check below fail.
  const pid_t holder = FileLock::holder(lockFile("DDBB.lock")).value_or(-1);
  EXPECT_NE(second->output().find("--run-once refresh-punch: nothing done: process " +
                                  std::to_string(holder) + " is running a job on "),
            std::string::npos)
      << second->output();

  ASSERT_EQ(first->waitExit(60s), std::optional<int>(0)) << first->output();
  // Two clock-ins and two clock-outs make four calls; each clock-out closes the shift its clock-in
  // opened, which leaves two shifts.
  EXPECT_EQ(clockCalls(), 4u) << site.logText();
  EXPECT_EQ(site.skello().shiftCount(), 2u);
  EXPECT_TRUE(site.queuedPunches().empty());
  EXPECT_EQ(site.logCount("START refresh-punch"), 1) << site.logText();
}

TEST_F(DeliveryProgram, ASecondServiceRefusesToStartAndTheServiceWaitsForAJobOfAnotherProcess) {
  // This process runs a job on the folder while the service starts.
  std::optional<FileLock> job = FileLock::tryAcquire(lockFile("DDBB.lock"));
  ASSERT_TRUE(job.has_value());
  auto service = start({});
  // The service lock is separate from the job lock, so the service gets it although this test
  // holds DDBB.lock. Waiting for it here settles which of the two services is refused.
  ASSERT_TRUE(e2e::waitUntil([&] { return held("BS2_Quendra.lock"); }, 30s)) << service->output();

  auto second = start({});
  const std::optional<int> refused = second->waitExit(30s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, 1);
  EXPECT_NE(
      second->output().find("BS2_Quendra: the service does not start: another BS2_Quendra service (process "),
      std::string::npos)
      << second->output();

  // The first check of refresh-users (after 5 s) is skipped with one line; once the job lock is free the
  // next check runs it.
  const std::string skipped = " not run now: process " + std::to_string(::getpid()) + " is running a job on ";
  ASSERT_TRUE(e2e::waitUntil([&] { return site.logCount(skipped) >= 1; }, 60s)) << site.logText();
  // Released only after the skip was logged; any earlier, the first check could run the job and
  // the skip line would not appear.
  job.reset();
  ASSERT_TRUE(e2e::waitUntil([&] { return site.logCount("Next \"refresh-users\" day ") >= 1; }, 120s))
      << site.logText();
  // Exit status 0 shows the service handled the signal and stopped by itself; had SIGTERM ended
  // it, waitExit would give 128 + 15 = 143.
  service->signal(SIGTERM);
  EXPECT_EQ(service->waitExit(60s), std::optional<int>(0)) << service->output();
  EXPECT_EQ(site.logCount("Start - "), 1) << "the second service wrote nothing";
}

TEST_F(DeliveryProgram, AKillRightAfterSkelloTookAClockInRepostsThatPunchOnceAndNothingElse) {
  // With these mails switched on and an address set, the empty mailbox at the end proves that no
  // clock-out was forced.
  site.setBool(settings::CB_send_email_on_forced_attendance, true);
  site.setString(settings::E_send_email_on_forced_attendance, "hr@example.com");
  slowFirstClockIn(1500ms);
  auto killed = runOnce();
  ASSERT_TRUE(e2e::waitUntil([&] { return site.skello().faultsHit() == 1; }, 30s));
  // SIGKILL cannot be caught, so the run gets no chance to store an outcome on its way out.
  killed->signal(SIGKILL);
  // Reaped before the queue is read, so the killed run can no longer touch the store.
  killed->waitExit(30s);
  // Skello takes the clock-in after its delay, with no one left to hear the answer.
  ASSERT_TRUE(e2e::waitUntil([&] { return site.skello().shiftCount() == 1; }, 30s));
  ASSERT_EQ(site.queuedPunches().size(), 4u) << "nothing of the killed posting was stored";

  auto next = runOnce();
  ASSERT_EQ(next->waitExit(60s), std::optional<int>(0)) << next->output();

  const std::string log = site.logText();
  EXPECT_EQ(site.logCount("is unknown (the service stopped while it was being posted); it is posted again"),
            1)
      << log;
  EXPECT_EQ(site.logCount("the outcome of the punch of user \"7\" at 2025-01-09T09:00:00.000+01:00"), 1)
      << log;
  // One call of the killed run plus the four punches of the next run.
  EXPECT_EQ(clockCalls(), 5u) << "Ann's clock-in once more, nothing else";
  const auto ann = site.skello().shiftsOf("7");
  // The killed call opened the first shift and the repeated clock-in the second; Ann's clock-out
  // then closes the second one.
  ASSERT_EQ(ann.size(), 2u) << site.skello().summary();
  EXPECT_TRUE(ann[0].open()) << "the shift whose answer was lost stays open, named by the line above";
  EXPECT_FALSE(ann[1].open());
  const auto state = site.shiftState("7");
  ASSERT_TRUE(state.has_value());
  // No shift is left open in the stored state: the id is empty and the closed id is that of the
  // second shift.
  EXPECT_EQ(state->id, "");
  EXPECT_EQ(state->id_closed, std::to_string(ann[1].id));
  EXPECT_TRUE(site.queuedPunches().empty());
  EXPECT_TRUE(site.vendor().emails().empty()) << "no forced clock-out";
}

}  // namespace
