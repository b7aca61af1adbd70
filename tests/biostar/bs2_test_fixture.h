// Fixture of the BioStar 2 client tests: a temporary hive, the service identity, the fake BioStar 2
// server on a free port and one client logged in or not.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http_client.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/app_identity.h"
#include "support/error_of.h"
#include "support/temp_hive.h"
#include "tools/sim/biostar_fake.h"

namespace bs2test {

inline std::string certFile() {
  return std::string(QUENDRA_SOURCE_DIR) + "/tools/sim/certs/test_cert.pem";
}
inline std::string keyFile() {
  return std::string(QUENDRA_SOURCE_DIR) + "/tools/sim/certs/test_key.pem";
}

class Bs2ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitServiceAppIdentity();
    fake.start();
  }

  // Logs in by address with the fake's default credentials and forgets the login request.
  void login() {
    TResponse r;
    api.Login(r, fake.apiUrl(), "admin", "admin123", "");
    ASSERT_TRUE(r.ok);
    fake.clearRequests();
  }

  // The only request recorded since the last clearRequests().
  sim::RecordedRequest onlyRequest() const {
    auto all = fake.requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? sim::RecordedRequest{} : all.back();
  }

  // An answer of 200 with this body for the next request to `path`.
  void answerOnce(const std::string& path, const std::string& body) {
    sim::Fault fault;
    fault.path_prefix = path;
    fault.status = 200;
    fault.body = body;
    fault.content_type = "application/json";
    fault.remaining = 1;
    fake.addFault(fault);
  }

  void failOnce(const std::string& path, int status) {
    sim::Fault fault;
    fault.path_prefix = path;
    fault.status = status;
    fault.body = "{\"Response\":{\"code\":\"99\",\"message\":\"refused\"}}";
    fault.content_type = "application/json";
    fault.remaining = 1;
    fake.addFault(fault);
  }

  testsupport::TempHive hive;
  sim::BioStarFake fake;
  TDM_BS2API api;
  TResponse response;
};

using testsupport::errorOf;

}  // namespace bs2test
