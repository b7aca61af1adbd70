// The remote events export: a stored "[EVT" request becomes an export file in the log folder and a "[LOG]"
// request at the vendor service; a failed try leaves the request stored.
#include "service/core/remote_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "service/core/service_module.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/site_fixture.h"

namespace fs = std::filesystem;

namespace {

// The times carry a +01:00 offset, so a correct export has to shift them by an hour: the first of
// January at midnight becomes 23:00 UTC on the last day of December.
const std::string kRequest =
    R"({"events":"all","devices":"all","from":"2025-01-01T00:00:00.000+01:00","to":"2025-01-31T23:59:59.000+01:00","email":"ops@example.com"})";

// Sets up a whole site, with fake BioStar and vendor servers, one device, one user and two
// punches, so that an export has events to deliver. Tests store a request, call handle() once and
// then look at what each server received and which files moved.
class RemoteRequestsTest : public testsupport::SiteTest {
 protected:
  RemoteRequestsTest() : exports_(site.hive().folder() / "exports") {
    fs::create_directories(exports_);
    // The fake server writes its exports to the same folder that the service setting names. If the
    // two differed, the service would look for the export file in the wrong place.
    site.biostar().setExportFolder(exports_.string());
    site.setString(settings::event_export_path, exports_.string());
    site.addDevice("541", "Entrance", 1);
    site.addUser("7", "Ann");
    site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
    site.addPunch("541", "7", "2025-01-09T16:00:00Z", 2);
    site.loginBioStar();
  }

  // The two lists arrive already quoted and separated by commas, because they end up as they are
  // inside the JSON arrays of the export query. They stand for the punch job's own lists, which a
  // request may or may not use.
  void handle(const std::string& event_types = "\"4867\"", const std::string& devices = "\"541\"") {
    auto reg = TAPIRegistry::Create(appIdentity().config_folder, true);
    HandleEventsRequest(site.service(), *reg, event_types, devices);
  }
  std::string stored() const { return site.getString(settings::gestio_peticions_EVENTS); }
  // Gives the body of the first export call, or an empty string when none was made; the test
  // without a pending request relies on the empty result.
  std::string exportBody() {
    for (const auto& r : site.biostar().requests()) {
      if (r.path == "/api/events/export") return r.body;
    }
    return "";
  }

  fs::path exports_;
};

TEST_F(RemoteRequestsTest, AnExportMovesIntoTheLogFolderAndIsQueuedForEmail) {
  site.setString(settings::gestio_peticions_EVENTS, kRequest);

  handle();

  const std::string body = exportBody();
  EXPECT_NE(body.find("\"values\": [\"2024-12-31T23:00:00.000Z\",\"2025-01-31T22:59:59.000Z\"]"),
            std::string::npos)
      << body;
  // A condition left out widens the query to everything, so for "all" the job's lists passed by
  // handle() must not show up in the body.
  EXPECT_EQ(body.find("event_type_id\",\"operator\""), std::string::npos) << body;  // "all": no condition
  EXPECT_EQ(body.find("device_id\",\"operator\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"limit\":3000"), std::string::npos) << body;

  // The export gets its name from the server, so the name is read back from the fake and then
  // followed through the move, the vendor request and the log line.
  ASSERT_EQ(site.biostar().exports().size(), 1u);
  const std::string name = site.biostar().exports()[0].uri;
  EXPECT_TRUE(fs::exists(site.logFolder() / name));
  EXPECT_FALSE(fs::exists(exports_ / name));
  const auto pending = site.vendor().pendingRequests(testsupport::SiteFixture::kClientId);
  ASSERT_EQ(pending.size(), 1u);
  // The message is the "[LOG]" mark joined to the address in the request, and the second part is
  // the bare file name. The vendor service later hands this back as a log file request, which is
  // why the export has to lie in the log folder.
  EXPECT_EQ(pending[0].first, "[LOG]ops@example.com");
  EXPECT_EQ(pending[0].second, name);
  EXPECT_TRUE(site.logHasLine("Gestió Peticio Events: \"" + name + "\"")) << site.logText();
  // Clearing the stored text marks the request as done; otherwise the next run would export the
  // same events again.
  EXPECT_EQ(stored(), "");
}

// The request asks for 4867 and 4868 but only 4867 is sent, so its own event list is not used:
// anything other than "all" falls back to the job's list. The upper-case "ALL" for devices also
// falls back, which shows that the comparison is case-sensitive.
TEST_F(RemoteRequestsTest, ARequestThatIsNotAllUsesThePunchJobsLists) {
  site.setString(
      settings::gestio_peticions_EVENTS,
      R"({"events":"4867,4868","devices":"ALL","from":"2025-01-01T00:00:00Z","to":"2025-02-01T00:00:00Z","email":"a@b.c"})");
  handle("\"4867\"", "\"541\",\"542\"");
  const std::string body = exportBody();
  EXPECT_NE(body.find(",{\"column\":\"device_id\",\"operator\":0,\"values\":[\"541\",\"542\"]}"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(",{\"column\":\"event_type_id\",\"operator\":2,\"values\":[\"4867\"]}"),
            std::string::npos)
      << body;
  EXPECT_EQ(stored(), "");
}

// A 400 answer with a BioStar response body counts as a final result: the request is logged,
// cleared and not tried again. Compare the 500 answer in the failure cases below, which keeps the
// request for another run.
TEST_F(RemoteRequestsTest, ARefusedExportIsLoggedWithNoEventsAndCleared) {
  site.setString(settings::gestio_peticions_EVENTS, kRequest);
  site.biostar().addFault({"/api/events/export",
                           "POST",
                           400,
                           R"({"Response":{"code":"51","message":"no"}})",
                           "application/json",
                           {},
                           1});
  handle();
  EXPECT_TRUE(site.logHasLine("Gestió Peticio Events: \"" + kRequest + "\" with no events"))
      << site.logText();
  EXPECT_EQ(stored(), "");
  EXPECT_TRUE(site.vendor().pendingRequests(testsupport::SiteFixture::kClientId).empty());
}

// With nothing stored the handler returns before calling the server or writing a log line, so a
// run without a request leaves no trace.
TEST_F(RemoteRequestsTest, NoPendingRequestDoesNothing) {
  handle();
  EXPECT_EQ(exportBody(), "");
  EXPECT_EQ(site.logText(), "");
}

// Every failed try leaves the request stored for the next run.
struct FailureCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores and must be
  // unique within the suite.
  const char* name;
  std::string request;
  // Breaks the site just before the call, or is null when the request text alone causes the
  // failure. A plain function pointer takes only lambdas without captures, so whatever a case
  // needs must come in through the arguments.
  void (*prepare)(testsupport::SiteFixture&, const fs::path& exports);
};

// Joins the site fixture with the parameter, so each case starts from a fresh site and cannot be
// upset by the fault another case left behind.
class RemoteRequestFailure : public RemoteRequestsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RemoteRequestFailure, LeavesTheRequestStored) {
  const FailureCase& c = GetParam();
  site.setString(settings::gestio_peticions_EVENTS, c.request);
  if (c.prepare != nullptr) c.prepare(site, exports_);
  EXPECT_ANY_THROW(handle());
  // The text must come back exactly as stored, since the next run parses it again from the start.
  // An empty vendor queue shows that no email was arranged for a try that did not finish.
  EXPECT_EQ(stored(), c.request);
  EXPECT_TRUE(site.vendor().pendingRequests(testsupport::SiteFixture::kClientId).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RemoteRequestFailure,
    ::testing::Values(
        FailureCase{"NotJson", "[EVT] all of january", nullptr},
        FailureCase{"MissingMember", R"({"events":"all","devices":"all","from":"2025-01-01T00:00:00Z"})",
                    nullptr},
        FailureCase{"ExportFolderNotSet", kRequest,
                    [](testsupport::SiteFixture& s, const fs::path&) {
                      s.setString(settings::event_export_path, "");
                    }},
        FailureCase{"TargetExists", kRequest,
                    [](testsupport::SiteFixture& s, const fs::path&) {
                      // The name is the one the fake gives its first export, so the move meets a
                      // file that already exists in the log folder and has to fail.
                      fs::create_directories(s.logFolder());
                      std::ofstream(s.logFolder() / "events_export_1.csv") << "older export";
                    }},
        FailureCase{
            "ExportServerError", kRequest,
            [](testsupport::SiteFixture& s, const fs::path&) {
              s.biostar().addFault({"/api/events/export", "POST", 500, std::nullopt, "text/html", {}, 1});
            }},
        FailureCase{"VendorRefusesTheQueuing", kRequest,
                    [](testsupport::SiteFixture& s, const fs::path&) {
                      // This failure comes latest of all, when the export has already been made,
                      // and even then the request has to stay stored.
                      s.vendor().refuse("/afegir_peticions", "refused", "queue full", 1);
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(RemoteRequestsTest, TheExportFileNameIsUsedAsAPlainName) {
  // The server names its file with folder parts: only the last component is looked for and written.
  site.setString(settings::gestio_peticions_EVENTS, kRequest);
  // The canned reply takes the place of a real export. Its JSON decodes to C:\exports\..\evil.csv,
  // so backslashes must count as separators for the name to come down to evil.csv.
  site.biostar().addFault({"/api/events/export",
                           "POST",
                           200,
                           R"({"Response":{"code":"0"},"File":{"uri":"C:\\exports\\..\\evil.csv"}})",
                           "application/json",
                           {},
                           1});
  // The canned reply only names a file, so the test creates it. The temporary stream closes at the
  // end of the statement, and the content is on disk before the handler looks for it.
  std::ofstream(exports_ / "evil.csv") << "Date,Door\r\n";
  handle();
  EXPECT_TRUE(fs::exists(site.logFolder() / "evil.csv"));
  EXPECT_FALSE(fs::exists(exports_ / "evil.csv"));
}

}  // namespace
