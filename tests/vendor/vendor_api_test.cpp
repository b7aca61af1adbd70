/*
 * Runs the vendor client against the fake service that the fixture starts, then compares what the
 * client put on the wire with exact texts. The usual path is one client call, a look at the fake's
 * newest recorded request, and a check of the fake's own records (keep-alives, e-mails, variables)
 * or of the values handed back. Failures are provoked by refusing a path, adding a fault or
 * changing a setting, and their whole message or its beginning is compared. Bodies compared as
 * text fix the key order and spacing too. Tests that look at local dates set the time zone, and
 * the clock where the current time is sent.
 */
#include <gtest/gtest.h>

#include "platform/http_client.h"
#include "platform/json_path.h"
#include "vendor/vendor_fixture.h"

namespace {

using VendorApiTest = VendorFixture;

// Two fixed instants six minutes apart: kNow replaces the clock where a body carries the current
// time, and kNext is passed in as the time of the next contact.
const isotime::TimePoint kNow = isotime::parseOrThrow("2025-01-31T09:00:00.000Z");
const isotime::TimePoint kNext = isotime::parseOrThrow("2025-01-31T09:06:00.000Z");

TEST_F(VendorApiTest, FullKeepAliveBodyWithVersionSuffixAndLocalDates) {
  // In this POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC, with no summer
  // time. So 09:00Z has to appear as 10:00+01:00 in both dates of the body.
  ScopedTimeZone tz("CET-1");
  qclock::setNowSource([] { return kNow; });
  // Two keys have no value, so this text cannot be parsed as JSON. It can travel inside the JSON
  // body because the client sends it as base64.
  const std::string info = R"({ "version":"V.1.1.03","num_ta_devices":,"skello_users":})";
  const auto answer = api->KeepAlive("CLIENT-7", "Quendra", "V.1.1.03", "", kNext, info);
  EXPECT_EQ(jsonpath::getText(jsonpath::parse(answer), "result"), "true");

  const auto request = fake.requests().back();
  EXPECT_EQ(request.path, "/aplicacio_client/keep_alive_i_versio_2");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // The client adds " (x64)" to the version it was given. The contact argument was empty, so the
  // body has no email_contact key at all, not an empty one.
  EXPECT_EQ(request.body,
            "{\"id_license\":\"CLIENT-7\",\"aplicacio\":\"Quendra\",\"versio\":\"V.1.1.03 (x64)\","
            "\"actual_datetime\":\"2025-01-31T10:00:00.000+01:00\","
            "\"next_datetime\":\"2025-01-31T10:06:00.000+01:00\",\"info\":\"" +
                sim::VendorFake::base64Encode(info) + "\"}");
  // An ASSERT, because the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(fake.keepAlives().size(), 1u);
  EXPECT_EQ(fake.keepAlives()[0].info, info) << "the info text arrives as it is, even when it is not JSON";
}

TEST_F(VendorApiTest, KeepAliveCarriesContactsOnlyWhenGiven) {
  ScopedTimeZone tz("UTC0");
  qclock::setNowSource([] { return kNow; });
  api->KeepAlive("C", "Quendra", "V.1.1.03", "a@b.c;d@e.f", kNext, "{}");
  const auto body = jsonpath::parse(fake.requests().back().body);
  EXPECT_EQ(jsonpath::getText(body, "email_contact"), "a@b.c;d@e.f");
  // With no offset the time ends in Z, not in +00:00.
  EXPECT_EQ(jsonpath::getText(body, "actual_datetime"), "2025-01-31T09:00:00.000Z") << "zero offset: Z";

  // This overload takes neither contact nor info. The contact key is left out of the body, and
  // info reads as an empty text.
  api->KeepAlive("C", "Quendra", "V.1.1.03", kNext);
  const auto version_only = jsonpath::parse(fake.requests().back().body);
  EXPECT_FALSE(jsonpath::has(version_only, "email_contact"));
  EXPECT_EQ(jsonpath::getText(version_only, "info"), "");
}

TEST_F(VendorApiTest, ShortKeepAliveAndUpgradeInfoBodies) {
  ScopedTimeZone tz("UTC0");
  // The shortest overload uses another path and sends no current time, so this test leaves the
  // clock alone and sets just the zone.
  api->KeepAlive("C1", "Quendra", kNext);
  EXPECT_EQ(fake.requests().back().path, "/aplicacio_client/keep_alive");
  EXPECT_EQ(fake.requests().back().body,
            R"({"id_license":"C1","aplicacio":"Quendra","next_datetime":"2025-01-31T09:06:00.000Z"})");
  api->KeepAliveAplicacio("C1", "Quendra", "abc");
  EXPECT_EQ(fake.requests().back().path, "/aplicacio_client/upgrade_info");
  // The info is encoded on this path as well: the three bytes of "abc" become the four characters
  // YWJj.
  EXPECT_EQ(fake.requests().back().body, R"({"id_license":"C1","aplicacio":"Quendra","info":"YWJj"})");
}

TEST_F(VendorApiTest, InsertedValuesAreEscaped) {
  // A quote and a backslash would end or corrupt a JSON string if they were pasted in raw. Parsing
  // the body and getting the same characters back proves that they were escaped exactly once.
  api->KeepAlive("id\"x", "Quendra", "V\\1", "", kNext, "");
  const auto body = jsonpath::parse(fake.requests().back().body);
  EXPECT_EQ(jsonpath::getText(body, "id_license"), "id\"x");
  EXPECT_EQ(jsonpath::getText(body, "versio"), "V\\1 (x64)");
}

TEST_F(VendorApiTest, BasicAuthenticationFromTheScrambledSettings) {
  api->KeepAlive("C", "Quendra", kNext);
  // The fixture stores the password scrambled, so a header built from the plain one shows that the
  // client unscrambled it before encoding user:password.
  EXPECT_EQ(fake.requests().back().header("Authorization"),
            "Basic " + sim::VendorFake::base64Encode(std::string(kUser) + ":" + kPassword));

  // A password written in the clear does not decode and is refused; it never shows in the message.
  set(settings::vendor_service_password, kPassword);
  // A second client, built after the setting was changed, so that it starts from the clear-text
  // value.
  TDM_apiMorvaneKeepAlive clear_text;
  // The fake still expects this same password. The refusal therefore comes from what the client
  // made of the setting, not from a mismatch between two passwords.
  fake.setCredentials(kUser, kPassword);
  const auto message = failureOf([&] { clear_text.KeepAlive("C", "Quendra", kNext); });
  // The refused login is reported as HTTPProtocolError followed by the JSON answer, not in the
  // "status: message" form of the refusals in the next test.
  EXPECT_EQ(message,
            "ERROR POST-> apiMorvaneKeepAlive./aplicacio_client/keep_alive:HTTPProtocolError = "
            "{\"result\":false,\"status\":\"unauthorized\",\"message\":\"Invalid credentials\"}");
  EXPECT_EQ(message.find(kPassword), std::string::npos);
}

TEST_F(VendorApiTest, FailuresCarryTheOperationPrefix) {
  fake.refuse("/aplicacio_client/keep_alive_i_versio_2", "license_expired", "The license has expired");
  // A refusal is reported as the operation prefix, then the status and the message joined by a
  // colon and a space.
  EXPECT_EQ(failureOf([&] { api->KeepAlive("C", "Quendra", "V.1.1.03", "", kNext, ""); }),
            "ERROR POST-> apiMorvaneKeepAlive./aplicacio_client/keep_alive_i_versio_2:"
            "license_expired: The license has expired");

  // A gateway page in HTML instead of a JSON answer: the message shows {} in place of the page, so
  // no markup reaches the reader.
  sim::Fault html;
  html.path_prefix = "/ultima_versio";
  html.status = 502;
  html.body = "<html>bad gateway</html>";
  fake.addFault(html);
  std::string version, text;
  // The operation is named here without a leading slash, while the keep-alive calls give their
  // full path. The texts are compared literally, so both forms have to stay.
  EXPECT_EQ(failureOf([&] { api->UltimaVersio("Quendra", version, text); }),
            "ERROR POST-> apiMorvaneKeepAlive.ultima_versio:HTTPProtocolError = {}");

  set(settings::vendor_service_url, "http://127.0.0.1:" + std::to_string(sim::closedPort()));
  const auto message = failureOf([&] { api->KeepAlive("C", "Quendra", kNext); });
  // rfind with start 0 can match at position 0 alone, which makes it a "starts with" test. The
  // reason for a failed connection depends on the system, so only the prefix is fixed here, and
  // the size check below demands that some reason follows it.
  EXPECT_EQ(message.rfind("ERROR POST-> apiMorvaneKeepAlive./aplicacio_client/keep_alive:", 0), 0u);
  EXPECT_GT(message.size(),
            std::string("ERROR POST-> apiMorvaneKeepAlive./aplicacio_client/keep_alive:").size());
}

TEST_F(VendorApiTest, SendEmailEscapesSubjectAndBodyOnceAndReportsTheRequestOnFailure) {
  // Starts non-empty, so that the empty text expected after the call proves that the call cleared
  // it.
  std::string error = "old";
  EXPECT_TRUE(api->SendEmail("a@b.c;d@e.f", "Say \"hi\"", "<p>C:\\logs\tx</p>", error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(fake.requests().back().body,
            R"({"to":"a@b.c;d@e.f","subject":"Say \"hi\"","body":"<p>C:\\logs\tx</p>"})");
  ASSERT_EQ(fake.emails().size(), 1u);
  EXPECT_EQ(fake.emails()[0].to, "a@b.c;d@e.f");
  EXPECT_EQ(fake.emails()[0].subject, "Say \"hi\"");
  EXPECT_EQ(fake.emails()[0].body, "<p>C:\\logs\tx</p>");

  fake.refuse("/send_email", "smtp", "relay down", 1);
  // This failure also carries the URL and the body that was sent, each after a CR LF. The other
  // operations tested here stop at the reason.
  EXPECT_EQ(failureOf([&] { api->SendEmail("a@b.c", "S", "B", error); }),
            "ERROR POST-> apiMorvaneKeepAlive.send_email:smtp: relay down\r\n" + fake.url() +
                "/send_email\r\n{\"to\":\"a@b.c\",\"subject\":\"S\",\"body\":\"B\"}");
  // The failure is raised by the call itself; the error argument stays empty.
  EXPECT_EQ(error, "");
}

TEST_F(VendorApiTest, SendEmailToTheInstallationContact) {
  fake.setContact("C9", "boss@site.example");
  std::string error;
  // Five arguments instead of four select the overload that names an installation. Its body has no
  // address: the service looks up the contact of C9, as the recorded recipient shows.
  EXPECT_TRUE(api->SendEmail("C9", "Quendra", "Subj", "Body", error));
  EXPECT_EQ(fake.requests().back().body,
            R"({"id_license":"C9","aplicacio":"Quendra","subject":"Subj","body":"Body"})");
  EXPECT_EQ(fake.emails().back().to, "boss@site.example");
  // No contact was set for this client, so the service refuses. The prefix names a different
  // operation from that of the direct mail.
  EXPECT_EQ(failureOf([&] { api->SendEmail("nobody", "Quendra", "S", "B", error); }),
            "ERROR POST-> apiMorvaneKeepAlive.send_email_to_aplicacio:no_contact: The client has no contact "
            "address");
}

TEST_F(VendorApiTest, LatestVersionGivesTheStoredVersionAndTheReleaseText) {
  fake.setLatestVersion("Quendra", "V.1.1.04", "Faster punches");
  set(settings::version, "V.1.1.04");
  std::string version, text;
  EXPECT_TRUE(api->UltimaVersio("Quendra", version, text));
  EXPECT_EQ(fake.requests().back().body, R"({"aplicacio":"Quendra"})");
  EXPECT_EQ(version, "V.1.1.04");
  EXPECT_EQ(text, "Faster punches");
  // No version was set for "Other". Only the start of the message is compared, which leaves the
  // service's wording open.
  EXPECT_EQ(failureOf([&] {
              api->UltimaVersio("Other", version, text);
            }).rfind("ERROR POST-> apiMorvaneKeepAlive.ultima_versio:", 0),
            0u);
}

TEST_F(VendorApiTest, VariablesAreWrittenAndReadBack) {
  api->VariableWrite("C", "Quendra", "limit", "12");
  EXPECT_EQ(fake.requests().back().body,
            R"({"id_license":"C","aplicacio":"Quendra","variable":"limit","valor":"12"})");
  // The value is read from the fake's own store, so the write is proved without relying on
  // VariableRead.
  EXPECT_EQ(fake.variable("C", "limit"), "12");
  std::string text;
  api->VariableRead("C", "Quendra", "limit", text);
  EXPECT_EQ(fake.requests().back().body, R"({"id_license":"C","aplicacio":"Quendra","variable":"limit"})");
  EXPECT_EQ(text, "12");
  int32_t number = 0;
  // The integer overload converts the stored text "12". Its last argument is the fallback, and an
  // empty one means that there is none, as the next test shows.
  api->VariableRead("C", "Quendra", "limit", number, "");
  EXPECT_EQ(number, 12);
}

TEST_F(VendorApiTest, IntegerVariableFallsBackOnlyWhenAFallbackIsGiven) {
  // Starts at 5, a value that no step expects, so the 0 below must have been written by the
  // fallback.
  int32_t number = 5;
  api->VariableRead("C", "Quendra", "missing", number, "0");
  EXPECT_EQ(number, 0);
  // Without a fallback, a missing variable is an error that names the variable.
  EXPECT_EQ(failureOf([&] { api->VariableRead("C", "Quendra", "missing", number, ""); }),
            "ERROR on reading Variable \"missing\"");
  // The variable exists but its text is not a number. That takes the fallback in the same way as a
  // missing variable does.
  fake.setVariable("C", "word", "twelve");
  api->VariableRead("C", "Quendra", "word", number, "7");
  EXPECT_EQ(number, 7);
  std::string text;
  EXPECT_EQ(failureOf([&] { api->VariableRead("C", "Quendra", "missing", text); }),
            "ERROR on reading Variable \"missing\"");
  fake.refuse("/aplicacio_client/variable_write", "ro", "read only", 1);
  // Variable errors name the variable only; the service's own reason ("ro", "read only") does not
  // appear in them.
  EXPECT_EQ(failureOf([&] { api->VariableWrite("C", "Quendra", "v", "1"); }),
            "ERROR on writing Variable \"v\"");
}

TEST_F(VendorApiTest, HugeOrDrippingAnswersFailShortAndClear) {
  // The total limit of 2 seconds is shorter than the idle limit of 5. An answer that drips every
  // 50 ms never stays idle long enough for the idle limit, so the total has to end it. The size
  // limit, 1u << 20, is the 1048576 quoted in the first expected text.
  api->setLimits({.connect_seconds = 5, .idle_seconds = 5, .total_seconds = 2, .max_answer_bytes = 1u << 20});
  sim::Fault not_json;  // 100 MB that is not JSON
  not_json.body_bytes = 100u << 20;
  sim::Fault error_page;  // an error answer just under the limit
  error_page.status = 500;
  // 1,000,000 letters plus four characters make 1,000,004 bytes, below the limit of 1,048,576. The
  // page is therefore read in full, and it is the message that has to be shortened.
  error_page.body = "[\"" + std::string(1'000'000, 'z') + "\"]";
  error_page.content_type = "application/json";
  sim::Fault answer_text;  // not JSON, under the limit
  answer_text.body = std::string(500'000, 'q');
  sim::Fault drip;
  drip.drip = std::chrono::milliseconds(50);
  const std::pair<sim::Fault, const char*> cases[] = {
      {not_json, "larger than the 1048576 bytes this client accepts"},
      {error_page, "HTTPProtocolError = [\"zzz"},
      {answer_text, "the answer is not JSON: qqq"},
      {drip, "timed out"},
  };
  for (const auto& [f, text] : cases) {
    SCOPED_TRACE(text);
    // Removes the fault of the previous case, which has the same path and could otherwise answer
    // this one.
    fake.clearFaults();
    sim::Fault fault = f;
    fault.path_prefix = "/aplicacio_client/keep_alive_i_versio_2";
    fake.addFault(fault);
    const std::string failure =
        failureOf([&] { api->KeepAlive("C-1", "Quendra", "V.1.1.03", "", kNext, ""); });
    EXPECT_EQ(failure.rfind("ERROR POST-> apiMorvaneKeepAlive./aplicacio_client/keep_alive_i_versio_2:", 0),
              0u);
    EXPECT_NE(failure.find(text), std::string::npos) << failure.substr(0, 500);
    // The answers hold up to 100 MB, yet the message must stay short: it may quote the beginning
    // of an answer, never the whole.
    EXPECT_LT(failure.size(), 600u);
  }
}

}  // namespace
