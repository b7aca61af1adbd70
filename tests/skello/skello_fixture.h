// A temporary hive with one Skello account pointed at a fake Skello, and the transport with its log lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"
#include "support/error_of.h"
#include "support/temp_hive.h"
#include "tools/sim/skello_fake.h"

class SkelloFixture : public ::testing::Test {
 protected:
  static constexpr const char* kApiKey = "api-key-0123456789";

  void SetUp() override {
    InitServiceAppIdentity();
    fake.addApiKey(kApiKey);
    fake.addOrganisation("org-1");
    fake.start();
    set(settings::endpoint_jwt_token, fake.tokenUrl());
    set(settings::endpoint_clocks, fake.clocksUrl());
    set(settings::endpoint_employees, fake.employeesUrl());
    set(settings::endpoint_organisations, fake.organisationsUrl());
    set(settings::skelloApiUrl(1), "org-1");
    set(settings::skelloApiKey(1), TCrypt::Scramble(kApiKey));
  }

  static void set(const std::string& name, const std::string& value) {
    TAPIRegistry::SetString(appIdentity().config_folder, name, value);
  }
  static std::string get(const std::string& name) {
    return TAPIRegistry::GetString(appIdentity().config_folder, name);
  }
  static std::string storedToken(int account = 1) {
    return TCrypt::Unscramble(get(settings::skelloApiAccessToken(account)));
  }

  // Gives account 1 a valid token, so the next request is not answered 401 first.
  void primeToken() {
    fake.addToken("primed-token-1");
    set(settings::skelloApiAccessToken(1), TCrypt::Scramble("primed-token-1"));
  }

  // The recorded requests to one path.
  std::vector<sim::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<sim::RecordedRequest> found;
    for (auto& r : fake.requests()) {
      if (r.path == path) found.push_back(r);
    }
    return found;
  }

  // The message of the failure fn raises ("" when it raises none).
  template <typename Fn>
  static std::string failureOf(Fn&& fn) {
    return testsupport::errorOf(std::forward<Fn>(fn));
  }

  testsupport::TempHive hive;
  sim::SkelloFake fake;
  std::vector<std::string> logged;
  TDM_apiSKELLO api{[this](const std::string& line) { logged.push_back(line); }};
};
