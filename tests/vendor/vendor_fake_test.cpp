// The fake vendor service as scenarios and bs2-sim use it: seeding from JSON, the request queue, printing.
#include <gtest/gtest.h>

#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "vendor/vendor_fixture.h"

namespace {

using VendorFakeTest = VendorFixture;

TEST_F(VendorFakeTest, ScenarioSeedsVersionVariablesContactsAndRequests) {
  writeLog("log_1.log", "hello");
  // A request name holds its kind in brackets and, for [LOG], the recipient directly after them;
  // the value is the log file to send.
  fake.loadScenario(nlohmann::json::parse(R"({
    "latest": {"Quendra": {"version": "V.1.1.09", "text": "New"}},
    "variables": {"C": {"limit": "3"}},
    "contacts": {"C": "boss@site.example"},
    "requests": {"C": {"[LOG]ops@v.example": "log_1.log"}}})"));
  std::string version, text, error;
  api->UltimaVersio("Quendra", version, text);
  EXPECT_EQ(text, "New");
  std::string value;
  api->VariableRead("C", "Quendra", "limit", value);
  EXPECT_EQ(value, "3");
  // The recipient comes from the seeded contact of C. This mail is the first of the two counted
  // below; the log request adds the second.
  EXPECT_TRUE(api->SendEmail("C", "Quendra", "S", "B", error));
  api->GestionarPeticions("C", "Quendra", logsPath());
  const auto mails = fake.emails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].to, "boss@site.example");
  EXPECT_EQ(mails[1].to, "ops@v.example");
  // The log line is closed with <br>, and the whole text is wrapped in one paragraph.
  EXPECT_EQ(mails[1].body, "<p>hello<br></p>");
  EXPECT_NE(fake.summary().find("2 e-mail(s)"), std::string::npos) << fake.summary();
}

TEST_F(VendorFakeTest, RepeatedRequestNamesWaitForTheNextFetch) {
  // Both requests have the same name, and requests travel as members of one JSON object, where a
  // name can stand for one value. The fake therefore hands out the first and keeps the second for
  // the next fetch.
  fake.queueRequest("C", "[EVT]", textcodec::base64Encode("{\"n\":1}"));
  fake.queueRequest("C", "[EVT]", textcodec::base64Encode("{\"n\":2}"));
  api->GestionarPeticions("C", "Quendra", logsPath());
  EXPECT_EQ(get(settings::gestio_peticions_EVENTS), "{\"n\":1}");
  EXPECT_EQ(fake.pendingRequests("C").size(), 1u);
  api->GestionarPeticions("C", "Quendra", logsPath());
  EXPECT_EQ(get(settings::gestio_peticions_EVENTS), "{\"n\":2}");
  // The third fetch finds the queue empty and returns an empty text for the requests.
  const auto none = jsonpath::parse(api->GestionarPeticions("C", "Quendra", logsPath()));
  EXPECT_EQ(jsonpath::getText(none, "peticions"), "");
}

TEST_F(VendorFakeTest, KeepAlivesAreRecordedWithTheirDecodedInfo) {
  api->KeepAliveAplicacio("C", "Quendra", "{ \"x\":}");
  ASSERT_EQ(fake.keepAlives().size(), 1u);
  EXPECT_EQ(fake.keepAlives()[0].path, "/aplicacio_client/upgrade_info");
  // The info is not valid JSON, so the fake has to keep it as decoded text and not as a parsed
  // value.
  EXPECT_EQ(fake.keepAlives()[0].info, "{ \"x\":}");
  EXPECT_EQ(jsonpath::getText(fake.keepAlives()[0].body, "id_license"), "C");
}

}  // namespace
