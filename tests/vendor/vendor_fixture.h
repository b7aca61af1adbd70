// A temporary hive pointed at a fake vendor service, a log folder, and the vendor client.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/iso_time.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "shared/vendor/vendor_api.h"
#include "support/error_of.h"
#include "support/temp_hive.h"
#include "tools/sim/vendor_fake.h"

// SetUp prepares the settings before the client exists, and tests then use api for calls and fake
// for what arrived. The hive is declared first and so destroyed last, after the client and the
// fake.
class VendorFixture : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "quendra-site";
  static constexpr const char* kPassword = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

  void SetUp() override {
    // Has to come first: set() and get() take the settings folder from this identity.
    InitServiceAppIdentity();
    fake.setCredentials(kUser, kPassword);
    // Started before its URL is stored below, so that the setting holds the address of the running
    // service.
    fake.start();
    set(settings::vendor_service_url, fake.url());
    set(settings::vendor_service_user, kUser);
    set(settings::vendor_service_password, TCrypt::Scramble(kPassword));
    logs = hive.folder() / "logs";
    std::filesystem::create_directories(logs);
    api = std::make_unique<TDM_apiMorvaneKeepAlive>();
  }
  // Takes away the fixed clock a test may have installed, which would otherwise stay for the tests
  // after it.
  void TearDown() override { qclock::setNowSource({}); }

  static void set(const std::string& name, const std::string& value) {
    TAPIRegistry::SetString(appIdentity().config_folder, name, value);
  }
  static std::string get(const std::string& name) {
    return TAPIRegistry::GetString(appIdentity().config_folder, name);
  }
  void writeLog(const std::string& name, const std::string& text) const {
    // Binary mode keeps \r\n as written on every platform. The temporary stream closes at the end
    // of the statement, so the file is complete when the client reads it.
    std::ofstream(logs / name, std::ios::binary) << text;
  }
  // Ends in a slash because the expected subjects and messages are this text with the file name
  // put directly behind it.
  std::string logsPath() const { return logs.string() + "/"; }

  template <typename Fn>
  static std::string failureOf(Fn&& fn) {
    return testsupport::errorOf(std::forward<Fn>(fn));
  }

  testsupport::TempHive hive;
  sim::VendorFake fake;
  std::filesystem::path logs;
  std::unique_ptr<TDM_apiMorvaneKeepAlive> api;
};

// Sets $TZ for a test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) : env_("TZ", std::string(tz)) {}

 private:
  testsupport::ScopedEnv env_;
};
