/*
 * Exercises the HTTP layer below the clock calls: tokens, headers, the texts of failures and the
 * limits on answers, with a fake server that records requests and can be told to misbehave. A
 * request refused for its token leads to one token fetch and one repeat, whose result is final.
 * Failures of POST and PATCH fall into two kinds: no usable answer, which gives the bare marker
 * and logs the cause, and a definite refusal, which gives a composed message. GET puts the details
 * into its message instead. Tests about a single request call primeToken() first, so that no token
 * fetch gets in between.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "platform/http_client.h"
#include "platform/json_path.h"
#include "skello/skello_fixture.h"

namespace {

// Doubles as the failure text of a clock call and as the status code of the last answer when
// nothing came back.
const std::string kMarker = "no_ha_passat_per_restrequesthttpprtocolerror";
const std::string kClocks = "/v1/clocks-in-out";
const std::string kToken = "/v1/jwt_token";
// Sent as it stands and compared byte for byte with what the fake received, both at first and in
// the repeat.
const std::string kClockInBody =
    R"({"badgedFrom":"api","in":"2025-01-09T08:00:00.000+01:00","shopId":"7","userId":"42"})";

// With the default remaining of -1 the fault stays in force for repeated requests; a positive
// number lets it wear off after that many.
sim::Fault fault(const std::string& path, int status, std::string body = "", int remaining = -1,
                 std::string content_type = "application/json") {
  sim::Fault f;
  f.path_prefix = path;
  f.status = status;
  f.body = std::move(body);
  f.content_type = std::move(content_type);
  f.remaining = remaining;
  return f;
}

using SkelloApiTest = SkelloFixture;

// One call makes three requests: the clock-in without a token, the token request, and the same
// clock-in with the new token. The order of the recorded requests is part of the check.
TEST_F(SkelloApiTest, FirstRequestSendsEmptyBearerFetchesTokenAndRepeatsOnce) {
  const auto answer = jsonpath::parse(api.Post(1, fake.clocksUrl(), kClockInBody));
  EXPECT_EQ(jsonpath::getText(answer, "data.userId"), "42");

  const auto all = fake.requests();
  // Stops the test here if the number differs, because the lines below index into the list.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].path, kClocks);
  EXPECT_EQ(all[0].header("Authorization"), "Bearer")
      << "an absent token sends \"Bearer \" (the server trims the blank)";
  EXPECT_EQ(all[0].header("cache-control"), "no-cache");
  EXPECT_EQ(all[0].header("Content-Type"), "application/json");
  EXPECT_EQ(all[0].header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
  EXPECT_EQ(all[0].header("Accept-Charset"), "utf-8, *;q=0.8");
  EXPECT_EQ(all[0].body, kClockInBody);

  EXPECT_EQ(all[1].path, kToken);
  EXPECT_EQ(all[1].method, "POST");
  EXPECT_EQ(all[1].header("X-API-Key"), kApiKey);
  // The token request identifies itself by the API key alone, without the bearer header of the
  // other calls.
  EXPECT_EQ(all[1].header("Authorization"), "");
  EXPECT_EQ(all[1].body, "{}");

  const auto token = storedToken();
  EXPECT_TRUE(fake.tokenValid(token));
  EXPECT_NE(get(settings::skelloApiAccessToken(1)), token) << "the token is stored scrambled";
  EXPECT_EQ(all[2].path, kClocks);
  EXPECT_EQ(all[2].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(all[2].body, kClockInBody);
  // The refused first attempt opened nothing, so the repeat does not double the shift.
  EXPECT_EQ(fake.shiftCount(), 1u);
}

TEST_F(SkelloApiTest, CachedTokenIsUsedUntilSkelloRejectsIt) {
  api.Post(1, fake.clocksUrl(), kClockInBody);
  fake.clearRequests();
  api.Post(1, fake.clocksUrl(), kClockInBody);
  // One request means that the stored token was accepted, with neither a fetch nor a repeat.
  EXPECT_EQ(fake.requestCount(), 1u);

  // The stored text stays the same but the fake no longer accepts it. The client learns this only
  // from the refusal, and a GET renews the token just as a POST does.
  fake.expireTokens();
  fake.clearRequests();
  api.Get(1, fake.organisationsUrl() + "/org-1/config", false);
  EXPECT_EQ(requestsTo(kToken).size(), 1u);
  // One was issued for the first POST and one after the expiry.
  EXPECT_EQ(fake.tokensIssued(), 2);
  EXPECT_TRUE(fake.tokenValid(storedToken()));
}

TEST_F(SkelloApiTest, TokensBelongToTheirAccount) {
  set(settings::skelloApiKey(2), TCrypt::Scramble("second-account-key"));
  fake.addApiKey("second-account-key");
  api.Post(2, fake.clocksUrl(), kClockInBody);
  EXPECT_EQ(api.currentAccount(), 2);
  EXPECT_EQ(requestsTo(kToken).at(0).header("X-API-Key"), "second-account-key");
  EXPECT_TRUE(fake.tokenValid(storedToken(2)));
  // The fetch for account 2 must not write into the slot of account 1, which made no call here.
  EXPECT_EQ(storedToken(1), "");
}

// The fault has no limit, so the repeat with the new token is refused as well. That must end the
// call, or it would go on fetching tokens without end.
TEST_F(SkelloApiTest, SecondRejectionIsNotFollowedByAnotherFetch) {
  fake.addFault(fault(kClocks, 401, R"({"message":"no"})"));
  // Refused again with a token fetched a moment ago: kept, with the cause on one line.
  EXPECT_EQ(failureOf([&] { api.Post(1, fake.clocksUrl(), kClockInBody); }), kMarker);
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.back().find("HTTP 401"), std::string::npos) << logged.back();
  EXPECT_NE(logged.back().find("freshly fetched token"), std::string::npos) << logged.back();
  EXPECT_EQ(requestsTo(kToken).size(), 1u);
  // The first attempt and its single repeat.
  EXPECT_EQ(requestsTo(kClocks).size(), 2u);

  fake.clearRequests();
  // A 403 leads to a token fetch like a 401, although the token stored by the calls above is still
  // valid. A GET refused twice ends with a text of its own, not with the marker.
  fake.addFault(fault("/v1/organisations", 403));
  EXPECT_EQ(failureOf([&] { api.Get(1, fake.organisationsUrl() + "/org-1/config", false); }),
            "TOKEN_EXPIRED");
  EXPECT_EQ(requestsTo(kToken).size(), 1u);
}

TEST_F(SkelloApiTest, TheLastAnswerOfAGetHoldsItsCompactTextWhenAskedFor) {
  const std::string config = fake.organisationsUrl() + "/org-1/config";
  const auto answer = api.GetJson(1, config);
  EXPECT_EQ(api.lastAnswer().status_code, "200");
  EXPECT_FALSE(answer.empty());
  // GetJson returns the parsed answer, so the text in lastAnswer must be the compact dump of the
  // same value.
  EXPECT_EQ(api.lastAnswer().body, jsonpath::dump(answer));
  const std::string text = api.Get(1, config, false);
  EXPECT_EQ(api.lastAnswer().body, text);

  fake.addFault(fault("/v1/organisations", 200, "<html>maintenance</html>", 1, "text/html"));
  // A page is no failure at this level: the caller gets an empty object, and foreign_body is what
  // tells it from a real {}.
  EXPECT_EQ(api.GetJson(1, config), jsonpath::Json::object());
  EXPECT_TRUE(api.lastAnswer().foreign_body);
  EXPECT_EQ(api.lastAnswer().body, "{}");

  // A good answer first, so that lastAnswer holds a body that the failing call has to clear.
  api.GetJson(1, config);
  const std::string closed = "http://127.0.0.1:" + std::to_string(sim::closedPort()) + kClocks;
  EXPECT_THROW(api.GetJson(1, closed), std::runtime_error);
  EXPECT_EQ(api.lastAnswer().status_code, kMarker);
  EXPECT_EQ(api.lastAnswer().body, "") << "nothing of the answer before";
}

TEST_F(SkelloApiTest, ClosedPortGivesTheMarkerForPostAndPatchAndTheComposedMessageForGet) {
  const std::string url = "http://127.0.0.1:" + std::to_string(sim::closedPort()) + kClocks;
  EXPECT_EQ(failureOf([&] { api.Post(1, url, kClockInBody); }), kMarker);
  EXPECT_EQ(failureOf([&] { api.Patch(1, url + "?id=1", "{}"); }), kMarker);
  EXPECT_EQ(api.lastAnswer().status_code, kMarker);
  // One line for the POST and one for the PATCH, since their marker alone says nothing of the
  // cause.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("SKELLO POST " + url), std::string::npos);
  EXPECT_NE(logged[0].find("no answer"), std::string::npos);

  const auto get = failureOf([&] { api.Get(1, url, false); });
  // The marker stands where the status code would be, and the status text after the slash is empty
  // as no answer arrived.
  EXPECT_EQ(
      get.rfind("ERROR SKELLOL -> \r\n  -->Status Code / Text: " + kMarker + " / \r\n\r\n  -->Message: ", 0),
      0u)
      << get;
  EXPECT_NE(get.find("\r\n  --> GET: " + url), std::string::npos);
  // The message ends with the address, with nothing added after it.
  EXPECT_EQ(get.substr(get.size() - url.size()), url);
}

// How a POST fails when Skello or its token service answers with an error (or not at all).
struct FailureCase {
  const char* name;
  std::string path;  // where the fault is injected ("" = the token service is unreachable)
  // Not used when path is empty, as no fault is injected then.
  int status;
  std::string body;
  bool expect_marker;
  // Only the beginning is compared, so a text can stop where the address of the fake would follow.
  std::string expect_start;  // when not the marker
};

class SkelloPostFailure : public SkelloFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SkelloPostFailure, KeepsThePunchOnlyWhenSkelloGaveNoUsableAnswer) {
  const auto& c = GetParam();
  // An unreachable token service cannot be played by a fault in the fake, so its address is
  // pointed at a closed port.
  if (c.path.empty()) {
    set(settings::endpoint_jwt_token, "http://127.0.0.1:" + std::to_string(sim::closedPort()) + kToken);
  } else {
    fake.addFault(fault(c.path, c.status, c.body));
  }
  // Stays empty when something other than NoAnswer was thrown. The comparison further down then
  // fails, so it checks the type of the failure too.
  std::optional<bool> stops;  // the NoAnswer's verdict on the draining
  std::string message;
  try {
    // If this returned normally, message would stay empty and match neither the marker nor an
    // expected start.
    api.Post(1, fake.clocksUrl(), kClockInBody);
  } catch (const TDM_apiSKELLO::NoAnswer& e) {
    message = e.what();
    stops = e.stopDraining();
  } catch (const std::exception& e) {
    message = e.what();
  }
  if (c.expect_marker) {
    // For example, a 503 from the clock address gives false, while a 429 there or a 503 from the
    // token service gives true.
    EXPECT_EQ(message, kMarker);
    ASSERT_EQ(logged.size(), 1u) << "the real cause is logged first";
    EXPECT_NE(logged[0].find("SKELLO POST"), std::string::npos);
    // Only a server error on the clock call itself lets the draining go on with other employees.
    EXPECT_EQ(stops, !(c.path == kClocks && c.status >= 500)) << logged[0];
  } else {
    EXPECT_EQ(message.rfind(c.expect_start, 0), 0u) << message;
    // A refusal already carries its cause in the message, so nothing is logged for it.
    EXPECT_TRUE(logged.empty());
  }
  // Holds in both kinds of failure: no row may leave a shift behind in the fake.
  EXPECT_EQ(fake.shiftCount(), 0u);
}

// On the clock address 429 and the 5xx codes keep the punch, while 400, 404 and 422 are final. On
// the token address 401 and 403 keep it as well, and so does a 200 page, because it holds no
// token. An error body that is not JSON is quoted as {}.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SkelloPostFailure,
    ::testing::Values(
        FailureCase{"Clock429", kClocks, 429, R"({"message":"slow down"})", true, ""},
        FailureCase{"Clock500", kClocks, 500, "<html>oops</html>", true, ""},
        FailureCase{"Clock503", kClocks, 503, "", true, ""},
        FailureCase{
            "Clock400", kClocks, 400, R"({"message":"bad shop"})", false,
            "\r\n  ERROR SKELLO -> \r\n  -->Message: HTTPProtocolError = {\"message\":\"bad shop\"}\r\n"
            "  --> POST: "},
        FailureCase{"Clock404Html", kClocks, 404, "<html>nope</html>", false,
                    "\r\n  ERROR SKELLO -> \r\n  -->Message: HTTPProtocolError = {}\r\n"},
        FailureCase{"Clock422", kClocks, 422, R"({"message":"bad"})", false, "\r\n  ERROR SKELLO -> "},
        FailureCase{"TokenServiceUnreachable", "", 0, "", true, ""},
        FailureCase{"Token503", kToken, 503, "", true, ""},
        FailureCase{"Token429", kToken, 429, "", true, ""},
        FailureCase{"Token400", kToken, 400, R"({"message":"bad request"})", false,
                    "ERROR SKELLO -> POST: \"jwt_token\": HTTPProtocolError = {\"message\":\"bad request\"}"},
        // A wrong or revoked key: nothing is given up until an administrator puts it right.
        FailureCase{"TokenRefusesKey", kToken, 401, R"({"message":"Invalid API key"})", true, ""},
        FailureCase{"TokenForbidden", kToken, 403, R"({"message":"Forbidden"})", true, ""},
        FailureCase{"TokenHtmlPage", kToken, 200, "<html>maintenance</html>", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SkelloApiTest, RepeatAfterTheTokenFetchThatGetsNoUsableAnswerGivesTheMarker) {
  // The fault is added at the moment the token is issued, so the first PATCH gets the ordinary
  // refusal and only the repeat meets the 502.
  fake.setOnTokenIssued([this] { fake.addFault(fault(kClocks, 502, "", 1)); });
  EXPECT_EQ(failureOf([&] { api.Patch(1, fake.clocksUrl() + "?id=5", "{}"); }), kMarker);
  // The refused attempt and the repeat; a 502 brings no third try.
  EXPECT_EQ(requestsTo(kClocks).size(), 2u);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("HTTP 502"), std::string::npos) << logged[0];

  fake.setOnTokenIssued([this] { fake.addFault(fault(kClocks, 400, R"({"m":1})", 1)); });
  // Without this the token from the first half would be accepted, no token would be issued and the
  // new fault would never be set.
  fake.expireTokens();
  // A refusal of the repeat comes through bare, without the frame naming the method and address
  // that a first attempt gets.
  EXPECT_EQ(failureOf([&] { api.Patch(1, fake.clocksUrl() + "?id=5", "{}"); }),
            "HTTPProtocolError = {\"m\":1}");
}

TEST_F(SkelloApiTest, PatchFailureNamesTheUrlWithoutBlank) {
  // Keeps the 404 on the first attempt, whose message has the full frame with address and body.
  primeToken();
  const auto url = fake.clocksUrl() + "?id=999";
  const auto message = failureOf([&] { api.Patch(1, url, R"({"breaks":[]})"); });
  EXPECT_EQ(
      message,
      "\r\n  ERROR SKELLO -> \r\n  -->Message: HTTPProtocolError = {\"message\":\"Clock not found\"}\r\n"
      "  --> PATCH:" +
          url + "\r\n  --> Body: {\"breaks\":[]}");
  // The answer stays readable after the exception, so a caller can look at the code without
  // searching the text.
  EXPECT_EQ(api.lastAnswer().status_code, "404");
  EXPECT_EQ(api.lastAnswer().body, R"({"message":"Clock not found"})");
}

TEST_F(SkelloApiTest, EmptyOrNonJsonAnswerReadsAsEmptyObject) {
  api.Post(1, fake.clocksUrl(), kClockInBody);  // fetches the token
  fake.addFault(fault(kClocks, 204, "", 1));
  // An empty 204 is a success here. Whether {} is enough is decided by the layer above, which
  // wants an id after a clock-in.
  EXPECT_EQ(api.Post(1, fake.clocksUrl(), kClockInBody), "{}");
  fake.addFault(fault(kClocks, 200, "<html>maintenance</html>", 1, "text/html"));
  EXPECT_EQ(api.Patch(1, fake.clocksUrl() + "?id=1", "{}"), "{}");
}

TEST_F(SkelloApiTest, GetErrorMessageCarriesTheLastAnswer) {
  primeToken();
  const auto url = fake.employeesUrl() + "?organisationId=nowhere&currentPage=1";
  auto message = failureOf([&] { api.Get(1, url, false); });
  EXPECT_EQ(message,
            "ERROR SKELLOL -> \r\n  -->Status Code / Text: 404 / Not Found\r\n"
            "{\"message\":\"Organisation not found\"}\r\n"
            "  -->Message: HTTPProtocolError = {\"message\":\"Organisation not found\"}\r\n"
            "  --> GET: " +
                url);
  // A 404 says nothing about the token, so it causes no fetch.
  EXPECT_EQ(requestsTo(kToken).size(), 0u);

  // After a token fetch the repeat's own message passes unchanged.
  fake.expireTokens();
  message = failureOf([&] { api.Get(1, url, false); });
  EXPECT_EQ(message, "HTTPProtocolError = {\"message\":\"Organisation not found\"}");
}

TEST_F(SkelloApiTest, GetFormatsCompactOrIndented) {
  fake.addShop("org-1", 11, "Main street");
  const auto url = fake.organisationsUrl() + "/org-1/config";
  // Keeps the order of the keys as the server sent them: shopId before name, not sorted.
  EXPECT_EQ(api.Get(1, url, false),
            R"({"data":{"id":"org-1","network":[{"shopId":11,"name":"Main street"}]}})");
  const auto indented = api.Get(1, url, true);
  // The second argument asks for indentation, two blanks for each level.
  EXPECT_NE(indented.find("{\n  \"data\": {\n    \"id\": \"org-1\""), std::string::npos) << indented;
  const auto get = requestsTo("/v1/organisations/org-1/config").back();
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.body, "");
  // Without a body there is no content type to declare, unlike in a POST.
  EXPECT_EQ(get.header("Content-Type"), "");
}

TEST_F(SkelloApiTest, EmployeePagesCarryDataAndTotalPages) {
  // Five employees at two to a page give the pages 1-2, 3-4 and 5, so page 3 is the last and holds
  // one entry, the employee with id 5.
  fake.setPageSize(2);
  for (int i = 1; i <= 5; ++i) {
    fake.addEmployee("org-1", sim::SkelloFake::makeEmployee(std::to_string(i), "First", "Last"));
  }
  const auto page3 =
      jsonpath::parse(api.Get(1, fake.employeesUrl() + "?organisationId=org-1&currentPage=3", false));
  EXPECT_EQ(jsonpath::getInt(page3, "meta.pagination.totalPages"), 3);
  ASSERT_EQ(jsonpath::find(page3, "data")->size(), 1u);
  EXPECT_EQ(jsonpath::getText(jsonpath::find(page3, "data")->at(0), "profile.identity.firstName"), "First");
  EXPECT_EQ(jsonpath::getText(jsonpath::find(page3, "data")->at(0), "id"), "5");
}

TEST_F(SkelloApiTest, SecretsNeverReachFailureMessagesOrLogLines) {
  // A token service that echoes the key, and an answer holding the token under another name.
  fake.addFault(fault(kToken, 400, std::string(R"({"message":"unknown key )") + kApiKey + "\"}", 1));
  auto message = failureOf([&] { api.Post(1, fake.clocksUrl(), kClockInBody); });
  EXPECT_EQ(message.find(kApiKey), std::string::npos) << message;
  // The rest of the service's message stays readable; only the key is replaced by asterisks.
  EXPECT_NE(message.find("unknown key ***"), std::string::npos) << message;

  // The field is not the one the client reads, so no token is found and the whole answer is quoted
  // in the log. The value must be masked there even under this name.
  fake.addFault(fault(kToken, 200, R"({"token":"secret-token-value","expires":3600})", 1));
  message = failureOf([&] { api.Post(1, fake.clocksUrl(), kClockInBody); });
  EXPECT_EQ(message, kMarker);  // an answer without a token: kept
  ASSERT_FALSE(logged.empty());
  // Compared whole, which also fixes that harmless parts such as the 3600 stay visible.
  EXPECT_EQ(logged.back(),
            "SKELLO POST " + fake.clocksUrl() +
                " not done, will be tried again: ERROR SKELLO -> POST: \"jwt_token\": ERROR SKELLO -> POST "
                "\"jwt_token\": JSON Return = \"{\"token\":\"***\",\"expires\":3600}\"");

  // Here the failure text is the marker, so the log line is the one place where the key could show
  // up.
  fake.addFault(fault(kToken, 503, std::string(R"({"message":"down for )") + kApiKey + "\"}", 1));
  EXPECT_EQ(failureOf([&] { api.Post(1, fake.clocksUrl(), kClockInBody); }), kMarker);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().find(kApiKey), std::string::npos) << logged.back();
}

// Hostile answers: the clock call keeps its punch (the no-answer marker) and no failure text or log line
// carries more than an excerpt of the answer.
// The verdict of a clock call without an answer: one that could not be sent stops the draining (Skello is
// out of reach); one sent and never answered may be Skello hanging on that one request, and may be done.
TEST_F(SkelloApiTest, ACallSentAndNeverAnsweredLetsTheDrainingGoOnAndACallNotSentStopsIt) {
  // Makes the clock request the one that hangs, rather than a token request before it.
  primeToken();
  // The total of one second ends the wait, so the hour of delay below never runs its course.
  api.setLimits({.connect_seconds = 5, .idle_seconds = 5, .total_seconds = 1, .max_answer_bytes = 1u << 20});
  sim::Fault hang = fault(kClocks, 0, "", 1);
  hang.delay = std::chrono::hours(1);
  fake.addFault(hang);
  const std::string closed = "http://127.0.0.1:" + std::to_string(sim::closedPort()) + kClocks;
  // The first address accepts the request and stays silent; the second refuses the connection, so
  // nothing is sent.
  for (const auto& [url, sent] : {std::pair{fake.clocksUrl(), true}, std::pair{closed, false}}) {
    SCOPED_TRACE(url);
    try {
      api.Post(1, url, kClockInBody);
      ADD_FAILURE() << "no answer is no success";
    } catch (const TDM_apiSKELLO::NoAnswer& e) {
      // A request that left may have opened the shift, so its outcome is unknown. One that never
      // left certainly did not.
      EXPECT_EQ(e.outcomeUnknown(), sent);
      EXPECT_EQ(e.stopDraining(), !sent);
    }
  }
}

TEST_F(SkelloApiTest, HugeAnswersAreCutAndQuotedShort) {
  primeToken();
  // 1u << 20 is 1048576 bytes, the number quoted in the expected messages. The one second ends the
  // dripping answer.
  api.setLimits({.connect_seconds = 5, .idle_seconds = 5, .total_seconds = 1, .max_answer_bytes = 1u << 20});
  struct Case {
    const char* name;
    sim::Fault fault;
    bool post;            // POST a clock-in, else GET a page of employees
    const char* message;  // part of the failure (POST: of the log line; the failure is the marker)
  };
  sim::Fault huge_ok;  // 200 with 20 MB of garbage
  // 20u << 20 is 20971520 bytes, twenty times the limit set above.
  huge_ok.body_bytes = 20u << 20;
  // An error answer under the limit.
  const sim::Fault huge_error =
      fault(kClocks, 400, std::string(R"({"message":")") + std::string(900'000, 'e') + "\"}");
  // Sends its answer in small pieces with pauses, so bytes keep arriving and only the limit on the
  // total time can end it.
  sim::Fault drip;
  drip.drip = std::chrono::milliseconds(50);
  // The 900014 bytes are 12 for the opening {"message":", 900000 letters and 2 for the closing
  // quote and brace. That is below the limit, so this answer is read in full and shortened only
  // when quoted.
  const Case cases[] = {
      {"POST, 200 beyond the limit", huge_ok, true, "larger than the 1048576 bytes"},
      {"GET, 200 beyond the limit", huge_ok, false, "larger than the 1048576 bytes"},
      {"POST, 400 with a big body", huge_error, true, "... (900014 bytes)"},
      {"POST, dripping answer", drip, true, "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The faults have no use-up count of their own to rely on, so one case must not answer for the
    // next.
    fake.clearFaults();
    logged.clear();
    // A copy, because the same oversized answer serves a POST and a GET and needs a different path
    // in each.
    sim::Fault f = c.fault;
    f.path_prefix = c.post ? kClocks : "/v1/employees";
    fake.addFault(f);
    const std::string failure = failureOf([&] {
      if (c.post) {
        api.Post(1, fake.clocksUrl(), kClockInBody);
      } else {
        api.Get(1, fake.employeesUrl() + "?organisationId=org-1&currentPage=1", false);
      }
    });
    // Joins the two places where the cause can be: in the log line for a kept POST, in the failure
    // itself for a GET or a refused POST.
    const std::string text = failure + (logged.empty() ? "" : logged.front());
    // The case with status 400 is a refusal and fails with its own text, so the marker is not
    // expected there.
    if (c.post && f.status == 0) {
      EXPECT_EQ(failure, kMarker);
    }
    EXPECT_NE(text.find(c.message), std::string::npos) << text.substr(0, 2000);
    // Far less than the 900014 bytes of the error answer, so only an excerpt can have been quoted.
    EXPECT_LT(text.size(), 2000u);
  }
}

}  // namespace
