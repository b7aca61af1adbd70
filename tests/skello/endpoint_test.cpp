/*
 * Drives the clock-in, clock-out and break calls of TEndpoint against a fake Skello and checks
 * both sides of each exchange: the request that went out and what the caller's variables hold
 * afterwards. The clock id and the breaks text are passed from call to call: a clock-in fills
 * them, a break changes the breaks, and a clock-out empties the id. Tests that need an open shift
 * start with clockIn(), which also leaves a stored token, so that later calls reach the clock
 * address at once. Failures are provoked by one-time faults in the fake, by ids it does not know
 * or by a closed port.
 */
#include "shared/skello/endpoint.h"

#include <gtest/gtest.h>

#include "platform/json_path.h"
#include "skello/skello_fixture.h"

namespace {

// Compared with the whole failure text, so a call that put its own prefix before it would fail the
// test.
const std::string kMarker = "no_ha_passat_per_restrequesthttpprtocolerror";
// The instants lie in the order 08:00, 12:00, 12:30, 17:00 with one offset, so both break times
// fall inside the shift. They are expected back character by character, without any reformatting.
const std::string kIn = "2025-01-09T08:00:00.000+01:00";
const std::string kOut = "2025-01-09T17:00:00.000+01:00";
const std::string kB1 = "2025-01-09T12:00:00.000+01:00";
const std::string kB2 = "2025-01-09T12:30:00.000+01:00";

class EndpointTest : public SkelloFixture {
 protected:
  // Opens a shift and forgets the requests that took.
  void clockIn(const std::string& user = "42") {
    // Fills id and breaks from the fake's answer. As the first call of a test it is also the one
    // that has to fetch the token.
    TEndpoint::ClockIn(api, 1, kIn, "7", user, id, breaks);
    // Request counts and lookups in the tests therefore start after the shift was opened.
    fake.clearRequests();
  }
  // Needs at least one request to that path, since back() of an empty list is undefined. When a
  // call was repeated after a token fetch, this is the repeat.
  std::string lastClockBody() const { return requestsTo("/v1/clocks-in-out").back().body; }

  // Passed to the calls as in-out values. An id means an open shift, and it becomes empty once the
  // clock-out is done.
  std::string id;
  // JSON text of an array of breaks: one time in an inner array is an open break, two times a
  // closed one.
  std::string breaks;
};

// The empty shop id must still be sent, as an empty text, not left out of the body.
TEST_F(EndpointTest, ClockInSendsItsBodyAndTakesIdAndBreaksFromTheAnswer) {
  TEndpoint::ClockIn(api, 1, kIn, "", "42", id, breaks);
  EXPECT_EQ(lastClockBody(),
            R"({"badgedFrom":"api","in":"2025-01-09T08:00:00.000+01:00","shopId":"","userId":"42"})");
  EXPECT_EQ(requestsTo("/v1/clocks-in-out").back().method, "POST");
  EXPECT_EQ(id, "1001");
  EXPECT_EQ(breaks, "[]");
  const auto shift = fake.shift(1001);
  ASSERT_TRUE(shift);
  EXPECT_EQ(shift->user_id, "42");
  EXPECT_EQ(shift->in, kIn);
  EXPECT_TRUE(shift->open());
}

// The user id is ab"c\d. It has to travel as ab\"c\\d inside the JSON and arrive at the fake in
// its first form, which proves that the body is still valid JSON.
TEST_F(EndpointTest, InsertedTextsAreEscaped) {
  TEndpoint::ClockIn(api, 1, kIn, "7", "ab\"c\\d", id, breaks);
  EXPECT_EQ(lastClockBody(),
            R"({"badgedFrom":"api","in":"2025-01-09T08:00:00.000+01:00","shopId":"7","userId":"ab\"c\\d"})");
  EXPECT_EQ(fake.shift(1001)->user_id, "ab\"c\\d");
}

TEST_F(EndpointTest, ClockOutWithoutBreaksClosesTheShift) {
  clockIn();
  // Copied because the clock-out empties id, while the query is checked afterwards.
  const auto open_id = id;
  // Starts as true so that the check below proves the call writes false itself when no break was
  // open.
  bool forced = true;
  TEndpoint::ClockOut(api, 1, kOut, id, breaks, forced);
  const auto request = requestsTo("/v1/clocks-in-out").back();
  EXPECT_EQ(request.method, "PATCH");
  EXPECT_EQ(request.query, "id=" + open_id);
  EXPECT_EQ(request.body, R"({"badgedFrom":"api","out":"2025-01-09T17:00:00.000+01:00","breaks":[]})");
  EXPECT_FALSE(forced);
  EXPECT_EQ(id, "");
  EXPECT_EQ(breaks, "[]");
  EXPECT_EQ(fake.shift(1001)->out, kOut);
}

// The first break has both times and must stay untouched. The second has only its start, 12:00, so
// the clock-out adds its own 17:00 as the end and reports that through forced.
TEST_F(EndpointTest, ClockOutClosesAnOpenBreakAtTheClockOutTime) {
  clockIn();
  breaks =
      R"([["2025-01-09T10:00:00.000+01:00","2025-01-09T10:15:00.000+01:00"],["2025-01-09T12:00:00.000+01:00"]])";
  bool forced = false;
  TEndpoint::ClockOut(api, 1, kOut, id, breaks, forced);
  EXPECT_TRUE(forced);
  EXPECT_EQ(
      lastClockBody(),
      R"({"badgedFrom":"api","out":"2025-01-09T17:00:00.000+01:00","breaks":[["2025-01-09T10:00:00.000+01:00","2025-01-09T10:15:00.000+01:00"],["2025-01-09T12:00:00.000+01:00","2025-01-09T17:00:00.000+01:00"]]})");
  EXPECT_EQ(fake.shift(1001)->breaks.size(), 2u);
  EXPECT_EQ(fake.shift(1001)->breaks[1][1], kOut);
}

struct BreakCase {
  // Becomes the last part of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::string before;
  // Serves as the expected request, the expected local text and the expected state of the fake, as
  // the fake answers with the breaks it was given.
  std::string sent;
};

class ClockBreakRules : public EndpointTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(ClockBreakRules, SendsTheChangedBreaksAndKeepsWhatSkelloAnswers) {
  clockIn();
  const auto open_id = id;
  breaks = GetParam().before;
  // The same call starts or ends a break. Which of the two it does depends on whether the last
  // break in the text is still open.
  TEndpoint::ClockBreak(api, 1, kB2, id, breaks);
  EXPECT_EQ(lastClockBody(), "{\"badgedFrom\":\"api\",\"breaks\":" + GetParam().sent + "}");
  EXPECT_EQ(breaks, GetParam().sent);
  EXPECT_EQ(id, open_id);
  EXPECT_EQ(fake.shift(1001)->breaks.dump(), GetParam().sent);
  EXPECT_TRUE(fake.shift(1001)->open());
}

// With the call at 12:30, no breaks become [[12:30]], a closed 08:00 to 12:00 gets a second entry
// [12:30], and an open [12:00] becomes [12:00, 12:30]. The spaced text shows that the breaks are
// parsed and written anew rather than edited as text.
INSTANTIATE_TEST_SUITE_P(Breaks, ClockBreakRules,
                         ::testing::Values(BreakCase{"NoneOpensOne", "[]", "[[\"" + kB2 + "\"]]"},
                                           BreakCase{"ClosedOneAddsAnOpenOne",
                                                     "[[\"" + kIn + "\",\"" + kB1 + "\"]]",
                                                     "[[\"" + kIn + "\",\"" + kB1 + "\"],[\"" + kB2 + "\"]]"},
                                           BreakCase{"OpenOneIsClosed", "[[\"" + kB1 + "\"]]",
                                                     "[[\"" + kB1 + "\",\"" + kB2 + "\"]]"},
                                           BreakCase{"SpacedTextIsSentCompact", "[ [ \"" + kB1 + "\" ] ]",
                                                     "[[\"" + kB1 + "\",\"" + kB2 + "\"]]"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndpointTest, ClockBreakKeepsTheAnswerNotTheLocalCopy) {
  clockIn();
  // Skello answers with breaks of its own (another device added one meanwhile).
  sim::Fault f;
  f.path_prefix = "/v1/clocks-in-out";
  f.status = 200;
  // These texts cannot come from the local calculation, which would give one open break at 12:00,
  // so finding them in breaks proves that the answer was taken.
  f.body = R"({"data":{"id":1001,"breaks":[["x","y"],["z"]]}})";
  f.content_type = "application/json";
  f.remaining = 1;
  fake.addFault(f);
  TEndpoint::ClockBreak(api, 1, kB1, id, breaks);
  EXPECT_EQ(breaks, R"([["x","y"],["z"]])");
}

TEST_F(EndpointTest, FailuresCarryTheOperationPrefixAndLeaveTheRightState) {
  clockIn();
  // A clock id Skello does not know.
  std::string unknown = "999";
  std::string b = "[[\"" + kB1 + "\"]]";
  bool forced = false;
  auto message = failureOf([&] { TEndpoint::ClockOut(api, 1, kOut, unknown, b, forced); });
  // A search that may only match at position 0 makes this a check of the start. The operation's
  // prefix stands before the message of the lower layer.
  EXPECT_EQ(message.rfind("ERROR endpointSKELLO.ClockOut: \r\n  ERROR SKELLO -> ", 0), 0u) << message;
  // The id stays after a refusal, so the caller still knows which shift it was closing.
  EXPECT_EQ(unknown, "999");
  // The open break was given its end before the request went out, and the failure does not take
  // that back. A second attempt would thus find no open break.
  EXPECT_EQ(b, "[[\"" + kB1 + "\",\"" + kOut + "\"]]") << "breaks already closed locally";
  EXPECT_TRUE(forced);

  std::string b2 = "[]";
  message = failureOf([&] { TEndpoint::ClockBreak(api, 1, kB1, unknown, b2); });
  EXPECT_EQ(message.rfind("ERROR endpointSKELLO.ClockBreak: ", 0), 0u) << message;
  // A failed break call, unlike the clock-out above, leaves the text as it was.
  EXPECT_EQ(b2, "[]");

  // Valid JSON but an object, so it passes the parsing and is refused for not being an array.
  std::string not_array = "{\"a\":1}";
  message = failureOf([&] { TEndpoint::ClockBreak(api, 1, kB1, id, not_array); });
  EXPECT_EQ(message.rfind("ERROR endpointSKELLO.ClockBreak: ", 0), 0u) << message;
  message = failureOf([&] { TEndpoint::ClockOut(api, 1, kOut, id, not_array, forced); });
  EXPECT_EQ(message.rfind("ERROR endpointSKELLO.ClockOut: ", 0), 0u) << message;
  // The two are the clock-out and the break for id 999; the calls with the object added none.
  EXPECT_EQ(fake.requestCount(), 2u) << "nothing sent for bad breaks";
}

TEST_F(EndpointTest, AClockOutAnsweredWithAPageInsteadOfJsonIsNoAnswer) {
  clockIn();
  sim::Fault f;
  f.path_prefix = "/v1/clocks-in-out";
  // Limits the fault to the clock-out, which is sent as a PATCH.
  f.method = "PATCH";
  f.status = 200;
  f.body = "<html>maintenance</html>";
  f.remaining = 1;
  fake.addFault(f);
  bool forced = false;
  EXPECT_EQ(failureOf([&] { TEndpoint::ClockOut(api, 1, kOut, id, breaks, forced); }),
            TDM_apiSKELLO::NoAnswerMarker());
  EXPECT_EQ(id, "1001") << "the shift is still the open one";
  EXPECT_TRUE(fake.shift(1001)->open());
  TEndpoint::ClockOut(api, 1, kOut, id, breaks, forced);  // an ordinary answer closes it
  EXPECT_EQ(id, "");
}

// A 2xx answer without a usable clock id or breaks: the call is not taken as done (the punch is kept) and
// the in-out values stay as they were.
TEST_F(EndpointTest, AnAnswerWithoutAUsableClockIdOrBreaksIsNoAnswer) {
  // The bodies differ in what is wrong: id absent, id an object, id empty, breaks a text beside a
  // good id, a page, and nothing at all.
  for (const char* body : {R"({"data":{"breaks":[]}})", R"({"id":{"n":1001}})",
                           R"({"data":{"id":{"n":1001},"breaks":[]}})", R"({"data":{"id":"","breaks":[]}})",
                           R"({"data":{"id":"5","breaks":"none"}})", "<html>maintenance</html>", ""}) {
    SCOPED_TRACE(body);
    sim::Fault f;
    f.path_prefix = "/v1/clocks-in-out";
    f.status = 200;
    f.body = body;
    f.content_type = "application/json";
    f.remaining = 1;
    fake.addFault(f);
    // Values no answer here contains, so a partial takeover, such as id "5" without its breaks,
    // would show.
    std::string keep_id = "old", keep_breaks = "[[\"a\"]]";
    EXPECT_EQ(failureOf([&] { TEndpoint::ClockIn(api, 1, kIn, "7", "42", keep_id, keep_breaks); }),
              TDM_apiSKELLO::NoAnswerMarker());
    EXPECT_EQ(keep_id, "old");
    EXPECT_EQ(keep_breaks, "[[\"a\"]]");
  }
}

// Skello's own answer to a clock-in, however unusable, may mean the shift was opened: its outcome is
// unknown. A page from something in between says nothing of the kind.
TEST_F(EndpointTest, AClockInAnsweredByAJsonWithoutIdHasAnUnknownOutcome) {
  for (const auto& [body, unknown] :
       {std::pair{R"({"data":{"breaks":[]}})", true}, std::pair{"<html>maintenance</html>", false}}) {
    SCOPED_TRACE(body);
    sim::Fault f;
    f.path_prefix = "/v1/clocks-in-out";
    f.status = 200;
    f.body = body;
    // The type goes with the body, so the JSON counts as coming from Skello and the page does not.
    f.content_type = unknown ? "application/json" : "text/html";
    f.remaining = 1;
    fake.addFault(f);
    std::string keep_id, keep_breaks = "[]";
    try {
      TEndpoint::ClockIn(api, 1, kIn, "7", "42", keep_id, keep_breaks);
      ADD_FAILURE() << "an unusable answer is no answer";
    } catch (const TDM_apiSKELLO::NoAnswer& e) {
      EXPECT_EQ(e.outcomeUnknown(), unknown);
      // Both answers stop the draining; only the verdict on the outcome tells them apart.
      EXPECT_TRUE(e.stopDraining());
    }
  }
}

// The address is changed after the clock-in, so id is that of a really open shift and must survive
// the failed clock-out.
TEST_F(EndpointTest, NoAnswerLeavesEveryCallWithTheBareMarker) {
  clockIn();
  set(settings::endpoint_clocks,
      "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/v1/clocks-in-out");
  std::string new_id = "", new_breaks = "[]";
  EXPECT_EQ(failureOf([&] { TEndpoint::ClockIn(api, 1, kIn, "7", "42", new_id, new_breaks); }), kMarker);
  bool forced = false;
  std::string b = breaks;
  EXPECT_EQ(failureOf([&] { TEndpoint::ClockOut(api, 1, kOut, id, b, forced); }), kMarker);
  EXPECT_EQ(id, "1001");
  EXPECT_EQ(failureOf([&] { TEndpoint::ClockBreak(api, 1, kB1, id, b); }), kMarker);
  // Callers can tell this failure by its type as well as by its text.
  EXPECT_THROW(TEndpoint::ClockBreak(api, 1, kB1, id, b), TDM_apiSKELLO::NoAnswer);
}

TEST_F(EndpointTest, NumericAndTextClockIdsAreReadAsText) {
  sim::Fault f;
  f.path_prefix = "/v1/clocks-in-out";
  f.status = 201;
  f.body = R"({"data":{"id":"abc-7","breaks":[["t"]]}})";
  f.content_type = "application/json";
  f.remaining = 1;
  // With the token already stored, the clock-in needs no repeat and meets the single fault with
  // its first request.
  api.Get(1, fake.organisationsUrl() + "/org-1/config", false);  // token first
  fake.addFault(f);
  TEndpoint::ClockIn(api, 1, kIn, "7", "42", id, breaks);
  EXPECT_EQ(id, "abc-7");
  EXPECT_EQ(breaks, R"([["t"]])");
}

}  // namespace
