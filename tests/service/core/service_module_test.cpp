// The service module: start-up order, the service run and stop, and one job tick on demand.
#include "service/core/service_module.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/service_host.h"
#include "service/admin/service_program.h"
#include "service/core/app_service.h"
#include "service/core/schedule_grid.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "support/service_fixture.h"
#include "tools/sim/fake_server.h"
#include "tools/sim/vendor_fake.h"

namespace {

// Gives every test a running vendor fake and the settings needed to reach it, but no job schedule.
// Tests that want a job to run have to call scheduleJob first.
class ServiceModule : public servicetest::ServiceFixture {
 protected:
  ServiceModule() {
    // The stop request outlives a single service object, so it is cleared both before and after
    // each test. One left over would end the next ServiceExecute at once.
    svchost::resetStop();
    vendor_.start();
    setString(settings::vendor_service_url, vendor_.url());
    setString(settings::vendor_service_user, "quendra");
    setString(settings::vendor_service_password, TCrypt::Scramble("secret"));
    setString(settings::client_id, "B12345678");
  }
  ~ServiceModule() override { svchost::resetStop(); }

  // Stores the description, start minute and period that a job needs before it counts as ready;
  // without them a tick ends with the "NOT ready" line.
  void scheduleJob(const std::string& job, const std::string& description, int start, int period) {
    setString(settings::jobDescripcio(job), description);
    setInteger(settings::jobStartTime(job), start);
    setInteger(settings::jobRepetitions(job), period);
  }
  // Returns nothing when no slot was ever stored, which the tests must tell apart from a stored
  // date. Malformed bytes throw instead of passing for a missing value.
  std::optional<double> storedNext(const std::string& job) {
    auto conf = TAPIRegistry::Create(appIdentity().config_folder, true);
    if (!conf->ValueExists(settings::jobNext(job))) return std::nullopt;
    return schedule::oleDateFromBytes(conf->ReadBinary(settings::jobNext(job)), settings::jobNext(job));
  }
  bool logHas(const std::string& text) { return todaysLog().find(text) != std::string::npos; }

  sim::VendorFake vendor_;
};

TEST_F(ServiceModule, CreatesEveryInstanceAndFixesTheIdentity) {
  auto modules = CreateServiceModules();
  ASSERT_TRUE(modules->BS2_TemplateService_Service);
  TBS2_TemplateService_Service& service = *modules->BS2_TemplateService_Service;
  EXPECT_EQ(service.Name(), "BS2_Quendra_Service");
  EXPECT_EQ(service.DisplayName(), "MORVANE-BS2 - SKELLO To Biostar2");
  // The service must refer to the very objects held by the module set and not to copies, hence the
  // comparison of addresses.
  EXPECT_EQ(&service.dmDDBB(), modules->dmDDBB.get());
  EXPECT_EQ(&service.DM_apiMorvaneKeepAlive(), modules->DM_apiMorvaneKeepAlive.get());
  EXPECT_EQ(service.JobRunCounter(), 0);
  EXPECT_EQ(service.Scheduler(), nullptr);
}

TEST_F(ServiceModule, AnUnknownJobIsRefusedBeforeAnythingHappens) {
  auto modules = CreateServiceModules();
  // The name is checked first, so a wrong one costs neither a log line nor a call to the vendor
  // service.
  EXPECT_THROW(modules->BS2_TemplateService_Service->RunOnce("refresh-everything"), std::invalid_argument);
  EXPECT_EQ(todaysLog(), "");
  EXPECT_TRUE(vendor_.keepAlives().empty());
}

TEST_F(ServiceModule, RunOnceOnAnEmptyConfigurationLogsNotReadyAndStoresNothing) {
  auto modules = CreateServiceModules();
  modules->BS2_TemplateService_Service->RunOnce("refresh-punch");
  // The quoted description is empty because that setting is missing too. The message ends in a
  // line end of its own, so the log shows a blank line after it.
  EXPECT_TRUE(
      logHas("BS2_Quendra_Service: \" ERROR: BS2_Quendra_Service: \"\" NOT ready "
             "(\"refresh-punch-timer-periodically-repetitions\" integer don't exists.).\r\n"
             "  --> Execute \"BS2_Quendra_Settings\" to finish installation\r\n\r\n"))
      << todaysLog();
  // With no period there is no grid to take a slot from, and a job that is not ready does not
  // announce itself to the vendor service either.
  EXPECT_FALSE(storedNext("refresh-punch").has_value());
  EXPECT_TRUE(vendor_.keepAlives().empty());
}

TEST_F(ServiceModule, RunOnceRunsTheWholeTickAndTheRunCounterIsShared) {
  scheduleJob("refresh-punch", "Refresh punch", 0, 5);
  scheduleJob("refresh-users", "Refresh users", 2, 30);
  auto modules = CreateServiceModules();
  TBS2_TemplateService_Service& service = *modules->BS2_TemplateService_Service;
  // The job with the later slot runs first, so the log order checked below follows the calls and
  // not the due times.
  service.RunOnce("refresh-users");
  service.RunOnce("refresh-punch");

  // Both jobs raise the same counter, and each tick sends its own keep-alive.
  EXPECT_EQ(service.JobRunCounter(), 2);
  EXPECT_EQ(vendor_.keepAlives().size(), 2u);
  // Local clock time is stored, so the expected values are written with Z to avoid a shift. From
  // 10:17 the 30-minute grid starting at minute 2 gives 10:32, and the 5-minute grid starting at 0
  // gives 10:20.
  EXPECT_EQ(storedNext("refresh-users"), isotime::toOleDate(isotime::parseOrThrow("2025-01-09T10:32:00Z")));
  EXPECT_EQ(storedNext("refresh-punch"), isotime::toOleDate(isotime::parseOrThrow("2025-01-09T10:20:00Z")));
  const std::string log = todaysLog();
  const size_t users = log.find("************** Refresh users ****************");
  const size_t users_end = log.find("Next \"refresh-users\" day 09 at 10:32\r\n");
  const size_t punch = log.find("************** Refresh punch ****************");
  const size_t punch_end = log.find("************ END. \"Refresh punch\" *************\r\n\r\n");
  // These stop the test when a marker is missing. Otherwise npos, the largest size_t, could
  // satisfy one of the order checks by accident.
  ASSERT_NE(users, std::string::npos) << log;
  ASSERT_NE(users_end, std::string::npos) << log;
  ASSERT_NE(punch, std::string::npos) << log;
  ASSERT_NE(punch_end, std::string::npos) << log;
  EXPECT_LT(users, users_end);
  EXPECT_LT(users_end, punch);
  EXPECT_LT(punch, punch_end);
  EXPECT_NE(log.find("Keep Alive: "), std::string::npos);
  // Running a job on demand goes past the scheduler, so none may have been created.
  EXPECT_EQ(service.Scheduler(), nullptr);
}

// The keep-alive comes before the job, so its failure means the job is not run or counted. The
// slot still moves on to 10:20, so the failed one is not left due.
TEST_F(ServiceModule, AnUnreachableVendorServiceSkipsTheJobButMovesItsSlot) {
  scheduleJob("refresh-punch", "Refresh punch", 0, 5);
  setString(settings::vendor_service_url, "http://127.0.0.1:" + std::to_string(sim::closedPort()));
  auto modules = CreateServiceModules();
  modules->BS2_TemplateService_Service->RunOnce("refresh-punch");
  EXPECT_EQ(modules->BS2_TemplateService_Service->JobRunCounter(), 0);  // the job did not run
  EXPECT_TRUE(
      logHas("BS2_Quendra_Service: \"Refresh punch ERROR: ERROR "
             "\"/license_morvane/src/public/apliacio_client/keep_alive\": "))
      << todaysLog();
  EXPECT_FALSE(logHas("Next \"refresh-punch\""));
  EXPECT_EQ(storedNext("refresh-punch"), isotime::toOleDate(isotime::parseOrThrow("2025-01-09T10:20:00Z")));
}

TEST_F(ServiceModule, AStopBeforeTheFirstCheckRegistersBothJobsAndWritesTheStopLines) {
  auto modules = CreateServiceModules();
  // Asked for before the service starts, so ServiceExecute goes through start-up and shutdown
  // without waiting for a job to fall due. It must not clear the request itself, or this call
  // would not return.
  svchost::requestStop();
  modules->BS2_TemplateService_Service->ServiceExecute();

  // The empty entries come from messages that carry their own line end, one after the start line
  // and one after the end line.
  EXPECT_EQ(todaysLogLines(), (std::vector<std::string>{
                                  "2025-01-09 10:17:00 - BS2_Quendra: Start - V.1.1.03",
                                  "",
                                  "2025-01-09 10:17:00 - Service Stopped",
                                  "2025-01-09 10:17:00 - BS2_Quendra: End",
                                  "",
                              }));
  // Start-up gives both jobs the current local time as their next run, not a grid slot, and does
  // so although neither has a schedule here.
  const double registered = isotime::instantToLocalOle(now());
  EXPECT_EQ(storedNext("refresh-punch"), registered);
  EXPECT_EQ(storedNext("refresh-users"), registered);
  EXPECT_EQ(TAPIRegistry::GetString("BS2_Quendra_Service", settings::service_Description),
            "SKELLO To Biostar2 - V.1.1.03");
  // The scheduler exists only while ServiceExecute runs, so nobody may hold on to the pointer
  // after it returns.
  EXPECT_EQ(modules->BS2_TemplateService_Service->Scheduler(), nullptr);
  EXPECT_TRUE(vendor_.keepAlives().empty());
}

TEST_F(ServiceModule, ASchedulerThatCannotStartEndsTheServiceWithItsError) {
  // The folder has to go first, because a file cannot be opened under the name of an existing
  // folder. With a file in its place, nothing can be created below the service home.
  std::filesystem::remove_all(home());
  std::ofstream(home()) << "a file where the service folder should be";
  auto modules = CreateServiceModules();
  // The error must reach the caller instead of being swallowed, and the half-started scheduler
  // must be gone afterwards, just as after a normal stop.
  EXPECT_THROW(modules->BS2_TemplateService_Service->ServiceExecute(), std::runtime_error);
  EXPECT_EQ(modules->BS2_TemplateService_Service->Scheduler(), nullptr);
}

}  // namespace
