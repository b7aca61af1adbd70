// Skello answering 429 with Retry-After: the punch stays queued, the draining ends without counting a
// failure, and the punch job's next run is put off until the time Skello asked for (one log line).
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "service/core/app_service.h"
#include "service/core/job_delay.h"
#include "service/core/schedule_grid.h"
#include "service/punch/punch_job.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/clock_fault.h"
#include "support/site_fixture.h"

namespace {

using testsupport::clockFault;

// Reads back when the punch job may next run. The value is stored as the bytes of an OLE date in
// local time, so it has to be turned into an instant before it can be compared with qclock times.
isotime::TimePoint storedNextRun() {
  const auto conf = TAPIRegistry::OpenReadOnly(appIdentity().config_folder);
  const std::string name = settings::jobNext(settings::job_refresh_punch);
  return isotime::localOleToInstant(schedule::oleDateFromBytes(conf->ReadBinary(name), name));
}

class RetryAfterTest : public testsupport::SiteTest {
 protected:
  RetryAfterTest() {
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-1");
    site.enableGroup("1", "541");
    site.addUser("7", "Ann", "1");
    site.addUser("8", "Bob", "1");
    site.setString(settings::skelloIdToBiostar(1), "id");
    // Two punches are queued so that a draining that stops at the first answer can be told from
    // one that tries both.
    site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
    site.addPunch("541", "8", "2025-01-09T08:05:00Z", 1);
  }
};

TEST_F(RetryAfterTest, KeepsThePunchesEndsTheDrainingAndPutsOffTheNextRun) {
  site.skello().addFault(clockFault(429, "", -1, {{"Retry-After", "900"}}));
  // Taken before the run, so the wait of 900 seconds must start between this instant and the later
  // qclock::now(). The bounds 899 and 901 leave one second of slack on either side.
  const isotime::TimePoint before = qclock::now();
  site.runPunchTick();
  EXPECT_EQ(site.queuedPunches().size(), 2u) << site.logText();
  EXPECT_EQ(site.skello().faultsHit(), 1u) << "the draining ended at the first 429";
  // Both counters stay at zero because a punch put off is neither sent nor failed.
  EXPECT_TRUE(site.logHasLine("->punch's DDBB to API.Skello: OK=0 / ERRORS=0")) << site.logText();
  EXPECT_EQ(site.logCount("Skello asked to wait (HTTP 429, Retry-After: 900)"), 1);
  EXPECT_EQ(site.logCount("ERROR apiSKELLO"), 0);
  const isotime::TimePoint next = storedNextRun();
  EXPECT_GE(next, before + std::chrono::seconds(899));
  EXPECT_LE(next, qclock::now() + std::chrono::seconds(901));

  // The scheduler's next check leaves the job alone until then.
  site.skello().clearFaults();
  // With the fault gone a run could post the punches, and with the request log emptied the zero
  // below counts only what this check sends.
  site.skello().clearRequests();
  TAppService scheduler(&site.service(), TAppService::StartMode::RunOnce);
  TTimerAppService& timer = scheduler.PrepareTimer(
      settings::job_refresh_punch, [this] { TimerRefreshPunch(site.service()); }, false);
  // Calls the timer's handler directly, so the due time is checked without waiting for a real
  // timer.
  scheduler.TimerPeriodically_Timer(timer);
  EXPECT_EQ(site.queuedPunches().size(), 2u) << "not due before the time Skello asked for";
  EXPECT_EQ(site.skello().requestCount(), 0u);
}

TEST_F(RetryAfterTest, WithoutRetryAfterA429StaysTheStopItWas) {
  site.skello().addFault(clockFault(429));
  site.runPunchJob();
  EXPECT_EQ(site.queuedPunches().size(), 2u);
  EXPECT_EQ(site.logCount("Skello asked to wait"), 0);
  EXPECT_EQ(site.logCount("Stop pendent punches for later"), 1) << site.logText();
}

// The current time is passed in, so the results do not depend on a clock.
TEST(RetryAfterValue, ReadsSecondsAndHttpDatesAndCutsLongWaits) {
  const isotime::TimePoint now = isotime::parseOrThrow("2026-10-21T07:00:00Z");
  EXPECT_EQ(jobdelay::retryAfter("120", now), now + std::chrono::seconds(120));
  EXPECT_EQ(jobdelay::retryAfter("Wed, 21 Oct 2026 07:28:00 GMT", now),
            isotime::parseOrThrow("2026-10-21T07:28:00Z"));
  // A past date gives now itself, not a negative wait.
  EXPECT_EQ(jobdelay::retryAfter("Wed, 21 Oct 2026 06:00:00 GMT", now), now) << "a date gone by";
  // 9999999 seconds are about 115 days, so the cap decides the result.
  EXPECT_EQ(jobdelay::retryAfter("9999999", now), now + std::chrono::hours(jobdelay::kLongestWaitHours));
  // Text that is neither a number nor a date gives no value, which callers can tell from a wait of
  // zero.
  EXPECT_EQ(jobdelay::retryAfter("soon", now), std::nullopt);
  EXPECT_EQ(jobdelay::retryAfter("", now), std::nullopt);
}

}  // namespace
