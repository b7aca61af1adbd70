// The keep-alive step before each job, against the fake vendor service.
#include "service/core/keep_alive_step.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "service/core/app_service.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/comuns.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "shared/vendor/vendor_api.h"
#include "support/service_fixture.h"
#include "tools/sim/fake_server.h"
#include "tools/sim/vendor_fake.h"

namespace {

// GoogleTest builds this fixture anew for each test, so the requests and log lines one test counts
// cannot come from another. The fixture clock stands at 2025-01-09 10:17:00, the time stamp the
// log checks expect.
class KeepAliveStep : public servicetest::ServiceFixture {
 protected:
  KeepAliveStep() {
    // The fake is started before its address is read, because the step finds the vendor service
    // only through the URL setting stored on the next line.
    vendor_.start();
    setString(settings::vendor_service_url, vendor_.url());
    setString(settings::vendor_service_user, "quendra");
    setString(settings::vendor_service_password, TCrypt::Scramble("secret"));
    setString(settings::client_id, "B12345678");
    client_ = std::make_unique<TDM_apiMorvaneKeepAlive>();
  }

  void setBool(const std::string& name, bool v) {
    TAPIRegistry::SetBool(appIdentity().config_folder, name, v);
  }
  void run() { RunKeepAliveStep(comuns_, *client_, "refresh-punch", next_); }

  sim::VendorFake vendor_;
  TDM_Comuns comuns_;
  std::unique_ptr<TDM_apiMorvaneKeepAlive> client_;
  const isotime::TimePoint next_ = isotime::parseOrThrow("2025-01-09T10:32:00+01:00");
};

TEST_F(KeepAliveStep, ReportsTheNextDueTimeAndTheInstallationThenHandlesRequests) {
  run();
  const auto keep_alives = vendor_.keepAlives();
  ASSERT_EQ(keep_alives.size(), 1u);
  const auto& body = keep_alives[0].body;
  EXPECT_EQ(keep_alives[0].path, "/aplicacio_client/keep_alive_i_versio_2");
  EXPECT_EQ(body["id_license"], "B12345678");
  EXPECT_EQ(body["aplicacio"], "Quendra");
  EXPECT_EQ(body["versio"], "V.1.1.03 (x64)");
  // The reported time lies one minute past the job's due time: a job due at 10:32 is announced as
  // 10:33.
  EXPECT_EQ(body["next_datetime"], TDM_apiMorvaneKeepAlive::DateTimeText(next_ + std::chrono::seconds(60)));
  EXPECT_EQ(keep_alives[0].info, comuns_.Info());
  EXPECT_FALSE(body.contains("email_contact"));

  // A successful step leaves one line per reply, the keep-alive reply first and the request
  // handling second.
  const auto lines = todaysLogLines();
  ASSERT_EQ(lines.size(), 2u) << todaysLog();
  EXPECT_TRUE(lines[0].starts_with("2025-01-09 10:17:00 - Keep Alive: {")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("2025-01-09 10:17:00 - Gestionar Peticions: {")) << lines[1];
}

// The settings change while the same client lives on, so the step must look at the option on each
// run. The first run does not touch the option at all and still expects no contact member in the
// body.
TEST_F(KeepAliveStep, ContactAddressesGoOnlyWhenTheirOptionIsOn) {
  setString(settings::E_send_email_on_service_not_working, "it@example.com;boss@example.com");
  run();
  setBool(settings::CB_send_email_on_service_not_working, false);
  run();
  setBool(settings::CB_send_email_on_service_not_working, true);
  run();
  const auto keep_alives = vendor_.keepAlives();
  ASSERT_EQ(keep_alives.size(), 3u);
  EXPECT_FALSE(keep_alives[0].body.contains("email_contact"));
  EXPECT_FALSE(keep_alives[1].body.contains("email_contact"));
  EXPECT_EQ(keep_alives[2].body["email_contact"], "it@example.com;boss@example.com");
}

TEST_F(KeepAliveStep, ALogFileRequestIsServedFromTheServiceLogFolder) {
  // This line creates the log file of the fixture's day, the very file the queued request names.
  // Without it the request would have nothing to send.
  TAppService::GuardarLog("a line worth reading");
  vendor_.queueRequest("B12345678", "[LOG]support@example.com", "log_20250109.log");
  run();
  const auto emails = vendor_.emails();
  ASSERT_EQ(emails.size(), 1u);
  EXPECT_EQ(emails[0].to, "support@example.com");
  EXPECT_NE(emails[0].body.find("a line worth reading"), std::string::npos) << emails[0].body;
}

TEST_F(KeepAliveStep, AnUnreachableOrRefusingVendorServiceFailsTheStep) {
  // The refusal is set on the leading part of the posted path, and the test relies on it catching
  // the longer keep_alive_i_versio_2 call.
  vendor_.refuse("/aplicacio_client/keep_alive", "ERROR", "license expired", 1);
  try {
    run();
    // FAIL returns from the test at once, so a step that does not throw never gets as far as the
    // unreachable case below.
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "ERROR \"/license_morvane/src/public/apliacio_client/keep_alive\": ERROR POST-> "
        "apiMorvaneKeepAlive./aplicacio_client/keep_alive_i_versio_2:"))
        << e.what();
    EXPECT_NE(std::string(e.what()).find("license expired"), std::string::npos);
  }

  // Here the connection itself fails instead of the reply. The client was built with the old
  // address, so this also needs the URL to be taken from the settings at run time.
  setString(settings::vendor_service_url, "http://127.0.0.1:" + std::to_string(sim::closedPort()));
  EXPECT_THROW(run(), std::runtime_error);
  EXPECT_EQ(todaysLog(), "");  // neither reply line was written
}

}  // namespace
