// TDM_BS2API session and transport against the fake BioStar 2 server: login forms, the standard request,
// the status block, the protocol-error rule, TLS settings, free-form and T&A requests, sanitizers.
#include <gtest/gtest.h>

#include "bs2_test_fixture.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"

namespace {

using bs2test::Bs2ApiTest;
using bs2test::errorOf;

TEST_F(Bs2ApiTest, LoginSendsTheExactBodyAndKeepsTheSessionHeader) {
  auto answer = api.Login(response, fake.apiUrl(), "admin", "admin123", "");
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(response.code, "0");
  // Login returns the whole parsed answer, so callers can read the server version without another
  // request.
  EXPECT_EQ(jsonpath::getText(answer, "version.dbBiostarVersion"), "2.9.6.17");
  auto login = onlyRequest();
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.path, "/api/login");
  // The body is compared as text, so even the spaces after the colons are part of the expectation.
  EXPECT_EQ(login.body, R"({"User": {"login_id": "admin","password": "admin123"}})");
  EXPECT_EQ(login.header("Content-Type"), "application/json");
  EXPECT_EQ(login.header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
  EXPECT_EQ(login.header("Accept-Charset"), "utf-8, *;q=0.8");
  // There is no session yet. The id comes from a header of the login answer, and later requests
  // send it back under the same name.
  EXPECT_EQ(login.header("bs-session-id"), "");
  ASSERT_FALSE(api.sessionId().empty());

  fake.clearRequests();
  TDevices devices;
  api.getDevicesList(response, devices);
  EXPECT_EQ(onlyRequest().header("bs-session-id"), api.sessionId());
  EXPECT_TRUE(response.ok);
}

TEST_F(Bs2ApiTest, LoginByPartsBuildsBothBaseAddresses) {
  const std::string port = std::to_string(fake.port());
  // The flag selects https and the last argument is the port of the T&A server, which shares
  // scheme and host with the main one.
  api.Login(response, false, "127.0.0.1", port, "admin", "admin123", "3002");
  // Both base addresses end in a slash, because paths such as "users/101" are appended to them
  // directly.
  EXPECT_EQ(api.apiUrl(), "http://127.0.0.1:" + port + "/api/");
  EXPECT_EQ(api.taUrl(), "http://127.0.0.1:3002/tna/");
  EXPECT_EQ(api.loginId(), "admin");

  // https against a plain server fails in transport, after the addresses were stored.
  EXPECT_NE(errorOf([&] { api.Login(response, true, "127.0.0.1", port, "admin", "admin123", "3002"); }), "");
  // The new addresses replace the old ones even though this login failed, so later calls go to the
  // https address.
  EXPECT_EQ(api.apiUrl(), "https://127.0.0.1:" + port + "/api/");
  EXPECT_EQ(api.taUrl(), "https://127.0.0.1:3002/tna/");
}

TEST_F(Bs2ApiTest, RejectedLoginIsInvalidLoginAndStoresWhatWasTried) {
  // The exception has one fixed text, while the server's own code stays readable in the response.
  EXPECT_EQ(errorOf([&] { api.Login(response, fake.apiUrl(), "admin", "wrong", ""); }), "Invalid Login");
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "2");
  // The login id is stored even when the server refuses it; the session id is not set.
  EXPECT_EQ(api.loginId(), "admin");
  EXPECT_EQ(api.sessionId(), "");

  // Answers without a "Response" block or with another code are no login either.
  for (const char* body : {R"({"User":{}})", R"({"Response":{"code":"1","message":"no"}})"}) {
    answerOnce("/api/login", body);
    EXPECT_EQ(errorOf([&] { api.Login(response, fake.apiUrl(), "admin", "admin123", ""); }), "Invalid Login")
        << body;
  }
}

TEST_F(Bs2ApiTest, LoginValuesAreEscapedIntoTheBody) {
  fake.setCredentials("ad\"min", "pa\\ss\"word");
  api.Login(response, fake.apiUrl(), "ad\"min", "pa\\ss\"word", "");
  // The fake compares the decoded values with its plain credentials, so success shows that the
  // escaping is undone correctly on the other side.
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(onlyRequest().body, R"({"User": {"login_id": "ad\"min","password": "pa\\ss\"word"}})");
}

TEST_F(Bs2ApiTest, LoginWithoutSessionHeaderLeavesItEmptyAndLaterRequestsAreRefused) {
  fake.setCredentials("admin", "admin123");
  // This canned answer reports success but brings no session header, and the login still counts as
  // done.
  answerOnce("/api/login", R"({"Response":{"code":"0","message":"ok"}})");
  api.Login(response, fake.apiUrl(), "admin", "admin123", "");
  EXPECT_EQ(api.sessionId(), "");
  TUser u;
  api.getUser(response, u, "101");  // 401 is read as an answer
  // The refusal does not throw; code and message are taken from the body of the 401 answer.
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "1");
  EXPECT_EQ(response.message, "Login required.");
}

TEST_F(Bs2ApiTest, ErrorStatusesOtherThan400And401Fail) {
  login();
  struct Case {
    int status;
    // An empty text means that no exception is expected.
    std::string error;
  };
  for (const Case& c : {Case{404, "HTTPProtocolError:404"}, Case{500, "HTTPProtocolError:500"},
                        Case{503, "HTTPProtocolError:503"}, Case{400, ""}}) {
    SCOPED_TRACE(c.status);
    // Parsing keeps old values when an answer lacks them, so a reset makes sure that the code
    // checked below belongs to this round.
    response = TResponse{};
    failOnce("/api/devices", c.status);
    TDevices devices;
    EXPECT_EQ(errorOf([&] { api.getDevicesList(response, devices); }), c.error);
    // Status 400 is read like a normal answer and its status block tells the failure; the other
    // three statuses throw before any block is read.
    if (c.error.empty()) {
      EXPECT_FALSE(response.ok);
      EXPECT_EQ(response.code, "99");
    }
    // The free-form request follows the same rule, although it does not parse the answer.
    failOnce("/api/anything", c.status);
    EXPECT_EQ(errorOf([&] { api.Get(fake.apiUrl() + "anything"); }), c.error);
  }
}

TEST_F(Bs2ApiTest, AnExpiredSessionLogsInOnceMoreAndRepeatsTheRequest) {
  login();
  fake.addUser(sim::bs2User("101", "Anna Puig"));
  // The client still holds its old id and sends it, but the fake no longer accepts it.
  fake.expireSessions();
  fake.clearRequests();
  EXPECT_NE(api.getUser("101").find("Anna Puig"), std::string::npos);
  const auto sent = fake.requests();
  // The first request is refused, the second logs in again, and the third repeats the first with
  // the new id. The caller sees only the last answer.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].path, "/api/login");
  EXPECT_EQ(sent[2].header("bs-session-id"), api.sessionId());

  // A 401 right after the fresh login is the answer: the user check reads it as it stands.
  failOnce("/api/users/101", 401);
  // Two refusals are needed: the first sets off the new login, the second meets the repeated
  // request. With one alone the retry would succeed and hide it.
  failOnce("/api/users/101", 401);
  TUser u;
  api.getUser(response, u, "101");
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "99");
}

TEST_F(Bs2ApiTest, AnswersThatAreNotJsonObjectsFailClearly) {
  login();
  // An error page, an array, an empty body and a cut-off object all throw, and the device list
  // stays empty.
  for (const char* body : {"<html>proxy error</html>", "[1,2]", "", "{\"Response\":"}) {
    SCOPED_TRACE(body);
    answerOnce("/api/devices", body);
    TDevices devices;
    EXPECT_NE(errorOf([&] { api.getDevicesList(response, devices); }), "");
    EXPECT_TRUE(devices.device.empty());
  }
}

TEST_F(Bs2ApiTest, HugeAnswersAreCutAndQuotedShortWithTheirSize) {
  login();
  // The ceiling of 1u << 20 is 1048576 bytes, the number quoted in the expected error.
  api.setLimits({.connect_seconds = 5, .idle_seconds = 5, .total_seconds = 5, .max_answer_bytes = 1u << 20});
  sim::Fault huge;
  huge.path_prefix = "/api/devices";
  huge.body_bytes = 30u << 20;
  sim::Fault page;  // JSON but not an object, under the limit
  page.path_prefix = "/api/devices";
  // The 800000 letters plus two brackets and two quotes make 800004 bytes. That is below the
  // ceiling, so this answer fails for its form and not for its size.
  page.body = "[\"" + std::string(800'000, 'p') + "\"]";
  const std::pair<sim::Fault, std::string> cases[] = {
      {huge, "larger than the 1048576 bytes this client accepts"},
      {page, "The answer is not a JSON object: [\"ppp"},
  };
  for (const auto& [fault, text] : cases) {
    SCOPED_TRACE(text);
    // A fault added this way stays active until it is cleared, so the first one would otherwise
    // answer the second round too.
    fake.clearFaults();
    fake.addFault(fault);
    TDevices devices;
    const std::string failure = errorOf([&] { api.getDevicesList(response, devices); });
    EXPECT_NE(failure.find(text), std::string::npos) << failure.substr(0, 500);
    // The error quotes only the start of the answer, which keeps it short however large the body
    // was.
    EXPECT_LT(failure.size(), 500u);
  }
  // The page fault of the last round is still active, so one more call is enough to check the size
  // given in the text.
  EXPECT_NE(errorOf([&] {
              TDevices devices;
              api.getDevicesList(response, devices);
            }).find("... (800004 bytes)"),
            std::string::npos);
}

TEST_F(Bs2ApiTest, TransportFailuresCarryTheClientsText) {
  TResponse r;
  // Nothing listens on this port, so the connection itself fails and there is no answer to read.
  const std::string closed = "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/api/";
  const std::string error = errorOf([&] { api.Login(r, closed, "admin", "admin123", ""); });
  EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;

  // Every operation goes to the stored address, also after a failed login.
  TDevices devices;
  // The failed login has stored its address, and the error of this call names the same host.
  const std::string later = errorOf([&] { api.getDevicesList(r, devices); });
  EXPECT_NE(later.find("127.0.0.1"), std::string::npos) << later;
}

TEST(Bs2ParseResponse, ReadsTheResponseBlockAndKeepsOldValues) {
  // One response object goes through all four answers, so each check depends on what the previous
  // ones left behind.
  TResponse r;
  TDM_BS2API::ParseResponse(r, jsonpath::parse(R"({"a":1,"Response":{"code":"0","message":"Success"}})"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "Success");
  // Set by hand to show that parsing a refused answer turns it off again.
  r.ta_ok = true;
  TDM_BS2API::ParseResponse(r, jsonpath::parse(R"({"Response":{"code":7,"message":"Refused"}})"));
  EXPECT_FALSE(r.ok);
  // A numeric code is stored as text, so comparisons with "0" work for both forms.
  EXPECT_EQ(r.code, "7");
  EXPECT_FALSE(r.ta_ok);
  // Without a status block ok turns false, but code and message keep their old values. They may
  // therefore describe an earlier answer.
  TDM_BS2API::ParseResponse(r, jsonpath::parse(R"({"UserCollection":{}})"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.code, "7");
  EXPECT_EQ(r.message, "Refused");
  TDM_BS2API::ParseResponse(r, jsonpath::parse(R"({"Response":{"code":"0"}})"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "Refused");  // not cleared when the answer has no message
}

TEST_F(Bs2ApiTest, LogoutEndsTheSession) {
  login();
  api.Logout(response);
  EXPECT_TRUE(response.ok);
  // The client forgets its id at logout, and the next request is refused through the response, not
  // by an exception.
  EXPECT_EQ(api.sessionId(), "");
  auto logout = onlyRequest();
  EXPECT_EQ(logout.method, "POST");
  EXPECT_EQ(logout.path, "/api/logout");
  EXPECT_EQ(logout.body, "");
  TDevices devices;
  api.getDevicesList(response, devices);
  EXPECT_FALSE(response.ok);
}

TEST_F(Bs2ApiTest, GetAndPostUseTheAddressAsGivenAndReturnTheTextUnchanged) {
  login();
  // No user exists yet, and the 400 answer comes back as text without an exception.
  EXPECT_NE(api.Get(fake.apiUrl() + "users/101").find("User not found"), std::string::npos);  // a 400 answer
  fake.addUser(sim::bs2User("101", "Anna Puig"));
  EXPECT_NE(api.Get(fake.apiUrl() + "users/101").find("\"name\":\"Anna Puig\""), std::string::npos);
  answerOnce("/api/raw", "not json at all");
  // The text is handed over unparsed, so the rule that an answer must be a JSON object does not
  // apply here.
  EXPECT_EQ(api.Get(fake.baseUrl() + "/api/raw"), "not json at all");

  fake.clearRequests();
  api.Post(fake.apiUrl() + "v2/user_groups/search", "{}");
  auto post = onlyRequest();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, "{}");
  EXPECT_EQ(post.header("bs-session-id"), api.sessionId());
}

TEST_F(Bs2ApiTest, TaCallSendsToTheTnaAddressAndFormatsTheAnswer) {
  api.Login(response, fake.apiUrl(), "admin", "admin123", fake.taUrl());
  fake.clearRequests();
  // The path is appended to the T&A base address. The last argument selects the layout: false
  // gives one line, true gives lines indented by two spaces.
  const std::string compact = api.taCall("reports/daily", "{\"a\":1}", "PUT", false);
  auto call = onlyRequest();
  EXPECT_EQ(call.method, "PUT");
  EXPECT_EQ(call.path, "/tna/reports/daily");
  EXPECT_EQ(call.body, "{\"a\":1}");
  // The session id of the main server is not sent to the T&A address, although a session is open.
  EXPECT_EQ(call.header("bs-session-id"), "");
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_NE(compact.find("\"path\":\"/tna/reports/daily\""), std::string::npos);
  const std::string indented = api.taCall("x", "{}", "POST", true);
  // The fake answers with a copy of the request, which shows both the path it received and the
  // layout chosen.
  EXPECT_NE(indented.find("\n  \"request\": {"), std::string::npos);
}

struct SanitizerCase {
  // The sanitizers need no object or session, so plain function pointers can hold them.
  std::string (*fn)(const std::string&);
  std::string in;
  std::string out;
};

TEST(Bs2Sanitizers, KeepOnlyWhatTheServerAccepts) {
  // Names replace each unwanted character with one space, so "J. Smith" ends up with two; accented
  // letters and hyphens pass. Phones and mail addresses drop characters instead: a phone keeps
  // digits and the plus sign, while a mail address loses its plus.
  const std::vector<SanitizerCase> cases = {
      {&TDM_BS2API::FieldName_AllowedCharacters, "J. Smith", "J  Smith"},
      {&TDM_BS2API::FieldName_AllowedCharacters, "O'Neil/Ruiz", "O Neil Ruiz"},
      {&TDM_BS2API::FieldName_AllowedCharacters, "a.b'c\"d|e\\f/g*h?i:j\tk", "a b c d e f g h i j k"},
      {&TDM_BS2API::FieldName_AllowedCharacters, "Núria Ça-Lopez", "Núria Ça-Lopez"},
      {&TDM_BS2API::FieldPhone_AllowedCharacters, "+3 (4) 5-6", "+3456"},
      {&TDM_BS2API::FieldPhone_AllowedCharacters, "call me", ""},
      {&TDM_BS2API::FieldEMail_AllowedCharacters, "ab+c@mail.example.com", "abc@mail.example.com"},
      {&TDM_BS2API::FieldEMail_AllowedCharacters, "a'b\"c|d\\e/f*g?h:i\tj_k-l.m@x", "abcdefghij_k-l.m@x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

// ---- TLS: the connection's settings come from the configuration folder at login.

class Bs2TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The identity comes first, because set() takes the configuration folder from it.
    InitServiceAppIdentity();
    fake.start();
  }
  // Login reads these values, so a test has to write them before it calls Login.
  void set(const std::string& name, const std::string& value) {
    TAPIRegistry::SetString(appIdentity().config_folder, name, value);
  }
  // Members are built in this order and destroyed in reverse, so the hive exists before the fake
  // and the client and outlasts both.
  testsupport::TempHive hive;
  sim::BioStarFake fake{bs2test::certFile(), bs2test::keyFile()};
  TDM_BS2API api;
  TResponse response;
};

TEST_F(Bs2TlsTest, LogsInOverHttpsWithTheCaFileSetting) {
  set(settings::bs2_api_ca_file, bs2test::certFile());
  // The fake's own certificate file serves as the CA file, so the chain ends at a certificate the
  // client was told to accept.
  api.Login(response, fake.apiUrl(), "admin", "admin123", "");
  EXPECT_TRUE(response.ok);
  TDevices devices;
  api.getDevicesList(response, devices);
  EXPECT_TRUE(response.ok);
}

TEST_F(Bs2TlsTest, AnUntrustedCertificateIsRefused) {
  const std::string error = errorOf([&] { api.Login(response, fake.apiUrl(), "admin", "admin123", ""); });
  EXPECT_NE(error.find("certificate"), std::string::npos) << error;
  // The handshake fails before any HTTP request is sent, so the login name and password never
  // reach the server.
  EXPECT_EQ(fake.requestCount(), 0u);

  set(settings::bs2_api_ca_file, "/nonexistent/ca.pem");
  // A CA file that cannot be opened makes the login fail; verification is not skipped for it.
  EXPECT_NE(errorOf([&] { api.Login(response, fake.apiUrl(), "admin", "admin123", ""); }), "");
}

TEST_F(Bs2TlsTest, VerificationCanBeSwitchedOffExplicitly) {
  // No CA file is set in this test, so this switch alone lets the login through.
  TAPIRegistry::SetBool(appIdentity().config_folder, settings::bs2_api_tls_no_verify, true);
  api.Login(response, fake.apiUrl(), "admin", "admin123", "");
  EXPECT_TRUE(response.ok);
  TAPIRegistry::SetBool(appIdentity().config_folder, settings::bs2_api_tls_no_verify, false);
  // The same client object refuses the certificate again, because the switch is read anew at each
  // login and not kept from the first.
  EXPECT_NE(errorOf([&] { api.Login(response, fake.apiUrl(), "admin", "admin123", ""); }), "");
}

}  // namespace
