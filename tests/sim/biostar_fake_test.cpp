// The fake BioStar 2 server on its own: sessions, refusals and the event search conditions it applies.
#include "tools/sim/biostar_fake.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"

namespace {

using Json = nlohmann::ordered_json;

// Sends HTTP requests to an in-process fake server and checks the status, the response code and
// the JSON that come back. SetUp seeds the sample site, starts the server and logs in, and the
// session id from the login answer's header then goes with the later calls. send builds the
// request; post goes through it and search goes through post. Tests also ask the fake directly, to
// confirm what a request changed in users and cards. Googletest builds a new fixture for each
// test, so cards, events and the login count start over every time.
class BioStarFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.loadSampleSite();
    fake.start();
    http::Response login = post("login", R"({"User": {"login_id": "admin","password": "admin123"}})", "");
    // A fatal failure in SetUp keeps the test body from running, so tests can take a started
    // server and a session for granted.
    ASSERT_EQ(login.status, 200);
    session = login.header("bs-session-id");
    ASSERT_FALSE(session.empty());
  }

  http::Response send(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& session_id) {
    http::Request req;
    req.method = method;
    req.url = fake.apiUrl() + path;
    // An empty id leaves the header out altogether, which is how login is called and how a request
    // without a session is made.
    if (!session_id.empty()) req.headers = {{"bs-session-id", session_id}};
    req.body = body;
    req.content_type = "application/json";
    return client.send(req);
  }
  http::Response post(const std::string& path, const std::string& body, const std::string& session_id) {
    return send("POST", path, body, session_id);
  }

  // The ids of the events a query finds.
  std::vector<std::string> search(const Json& query) {
    http::Response res = post("events/search", Json{{"Query", query}}.dump(), session);
    EXPECT_EQ(res.status, 200) << res.body;
    std::vector<std::string> ids;
    const Json answer = Json::parse(res.body);
    // Rows keep the order of the answer, so callers can check sorting as well as membership. An id
    // that is not a JSON string would throw here.
    for (const auto& row : answer["EventCollection"]["rows"]) ids.push_back(row["id"]);
    return ids;
  }

  // Braced strings passed as values become a JSON array, because they are not name and value
  // pairs: {"6401", "4118"} arrives as ["6401","4118"]. The braces in the body hold pairs that
  // start with a string, so they give an object.
  static Json condition(const std::string& column, int op, Json values) {
    return {{"column", column}, {"operator", op}, {"values", values}};
  }

  sim::BioStarFake fake;
  http::Client client;
  std::string session;
};

TEST_F(BioStarFakeTest, LoginAnswerAndSessionRules) {
  http::Response bad = post("login", R"({"User": {"login_id": "admin","password": "nope"}})", "");
  EXPECT_EQ(bad.status, 401);
  EXPECT_NE(Json::parse(bad.body)["Response"]["code"], "0");
  // The one login counted is SetUp's; the refused attempt above must not add to it.
  EXPECT_EQ(fake.loginCount(), 1);

  // A request without the header and one with an unknown id must be refused alike, with 401 and
  // code "1".
  for (const std::string& sid : {std::string(), std::string("forged")}) {
    http::Response res = send("GET", "devices", "", sid);
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(Json::parse(res.body)["Response"]["code"], "1");
  }
  // This comes last because it ends the session SetUp opened, and that id is refused from here on.
  fake.expireSessions();
  EXPECT_EQ(send("GET", "devices", "", session).status, 401);
}

TEST_F(BioStarFakeTest, RefusalsCarryNonZeroCodes) {
  struct Case {
    std::string method, path, body;
  };
  // These requests carry the valid session, so a 400 is about the request itself; a session
  // problem would show as 401.
  for (const Case& c :
       {Case{"GET", "users/nobody", ""}, Case{"POST", "users", "not json"},
        Case{"POST", "users", R"({"User":{"user_id":"101"}})"},
        Case{"POST", "users", R"({"User":{"user_id":"9","user_group_id":{"id":77}}})"},
        Case{"PUT", "users/101", R"({"User":{"cards":[{"id":"404"}]}})"}, Case{"GET", "devices/1/config", ""},
        Case{"POST", "events/search",
             R"({"Query":{"conditions":[{"column":"door","operator":0,"values":[1]}]}})"}}) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    http::Response res = send(c.method, c.path, c.body, session);
    EXPECT_EQ(res.status, 400);
    EXPECT_NE(Json::parse(res.body)["Response"]["code"], "0");
  }
  // A refused card list leaves the user's cards as they were.
  EXPECT_EQ(fake.cardsOf("101").size(), 1u);
}

TEST_F(BioStarFakeTest, EventSearchAppliesEveryCondition) {
  const Json all_types = Json::array({"4867", "4118", "6401"});
  // A limit of 0 sets no cap: all six events come back. The last search of this test has a limit
  // of 2 and gets two.
  EXPECT_EQ(search({{"limit", 0}, {"conditions", Json::array()}}),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(search({{"conditions", {condition("device_id", 0, {"546832455"})}}}),
            (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(search({{"conditions", {condition("event_type_id", 2, {"6401", "4118"})}}}),
            (std::vector<std::string>{"3", "4", "6"}));
  // "later than" is strict; "between" holds both ends.
  EXPECT_EQ(search({{"conditions", {condition("datetime", 5, {"2025-07-01T10:00:00.000Z"})}}}),
            (std::vector<std::string>{"4", "5", "6"}));
  // 12:00 at +02:00 is 10:00Z, so the range runs from 10:00Z to 14:00Z. Event 3 is found here but
  // not by the strict search from 10:00Z, so it lies exactly on the lower end. Event 6 was later
  // than 10:00Z and is missing here, so it lies past the upper end.
  EXPECT_EQ(search({{"conditions",
                     {condition("datetime", 3, {"2025-07-01T12:00:00+02:00", "2025-07-01T14:00:00Z"})}}}),
            (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(search({{"limit", 2},
                    {"conditions", {condition("user_id", 0, {"101"})}},
                    {"orders", {{{"column", "datetime"}, {"descending", true}}}}}),
            (std::vector<std::string>{"5", "4"}));
}

TEST_F(BioStarFakeTest, EventsCarryTheDeviceZoneAndTheUsersGroup) {
  // The offset in the text must be converted on the way out: 08:00 at +02:00 is answered as
  // 06:00Z. The row splits the two hours into a zone hour of 1 and is_dst 1.
  sim::Bs2Event e = sim::bs2Event("2025-07-02T08:00:00+02:00", "546832455", "102", 2);
  const std::string id = fake.addEvent(e);
  http::Response res = post(
      "events/search",
      R"({"Query":{"conditions":[{"column":"datetime","operator":5,"values":["2025-07-02T00:00:00Z"]}]}})",
      session);
  const Json row = Json::parse(res.body)["EventCollection"]["rows"][0];
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["datetime"], "2025-07-02T06:00:00.000Z");
  EXPECT_EQ(row["timezone"]["hour"], "1");
  EXPECT_EQ(row["is_dst"], "1");
  EXPECT_EQ(row["tna_key"], "2");
  // Neither the group nor the device name is passed to bs2Event; the answer has to look them up
  // from user 102 and the device id.
  EXPECT_EQ(row["user_group_id"]["id"], "1002");
  EXPECT_EQ(row["device_id"]["name"], "FaceStation Kitchen");
}

TEST_F(BioStarFakeTest, CardsMoveBetweenUsersOnlyWhenFree) {
  // A card list names cards by record id, not by card number, hence the lookup first. This card is
  // already held, so the whole request is refused.
  http::Response taken =
      send("PUT", "users/102",
           R"({"User":{"cards":[{"id":")" + fake.cardByNumber("3523117591")->id + R"("}]}})", session);
  EXPECT_EQ(taken.status, 400);
  const std::string free_id = fake.cardByNumber("3523117593")->id;
  http::Response ok =
      send("PUT", "users/102", R"({"User":{"cards":[{"id":")" + free_id + R"("}]}})", session);
  EXPECT_EQ(ok.status, 200);
  ASSERT_EQ(fake.cardsOf("102").size(), 1u);
  EXPECT_EQ(fake.cardsOf("102")[0].card_id, "3523117593");
  EXPECT_EQ(fake.cardByNumber("3523117592")->user_id, "");  // dropped from the list: no longer assigned
}

// The card lookups by number and by holder follow every change: a user deleted, created with the card,
// emptied of cards, and a card record replaced by seeding.
TEST_F(BioStarFakeTest, CardLookupsFollowEveryChange) {
  const std::string number = "3523117591";
  const std::string id = fake.cardByNumber(number)->id;
  // Cards are created by number but assigned by record id, so the two fragments carry different
  // keys for the same card.
  const std::string add_card = R"({"CardCollection":{"rows":[{"card_id":")" + number + R"("}]}})";
  const std::string cards = R"("cards":[{"id":")" + id + R"("}])";

  ASSERT_EQ(send("DELETE", "users?id=101", "", session).status, 200);
  EXPECT_EQ(fake.cardByNumber(number)->user_id, "");
  http::Response handed_back = post("cards", add_card, session);
  ASSERT_EQ(handed_back.status, 200) << handed_back.body;
  // Posting a number that exists but has no holder hands back the existing record instead of
  // making a second one.
  EXPECT_EQ(Json::parse(handed_back.body)["CardCollection"]["rows"][0]["id"], id);

  ASSERT_EQ(post("users", R"({"User":{"user_id":"104","name":"Pau",)" + cards + "}}", session).status, 200);
  EXPECT_EQ(fake.cardByNumber(number)->user_id, "104");
  // The same request that succeeded while the card was free is refused now that user 104 holds it.
  EXPECT_EQ(post("cards", add_card, session).status, 400);

  ASSERT_EQ(send("PUT", "users/104", R"({"User":{"cards":[]}})", session).status, 200);
  EXPECT_EQ(fake.cardByNumber(number)->user_id, "");
  ASSERT_EQ(send("PUT", "users/102", R"({"User":{)" + cards + "}}", session).status, 200);
  EXPECT_EQ(fake.cardByNumber(number)->user_id, "102");

  sim::Bs2Card renumbered = sim::bs2Card("77");
  // Reusing the record id makes addCard replace the record. The old number must then find nothing,
  // and the new one must lead to the same id.
  renumbered.id = id;
  fake.addCard(renumbered);
  EXPECT_FALSE(fake.cardByNumber(number));
  EXPECT_EQ(fake.cardByNumber("77")->id, id);
}

}  // namespace
