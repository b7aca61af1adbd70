// SimSite: the scenario seeded into the fakes, and the state that tells what clients did to the site since
// the start (users created, changed, deleted; shifts per employee; e-mails; keep-alives), on every port.
#include "tools/sim/sim_site.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Runs the fakes of a whole site in one process, talks to them over HTTP as clients do, and then
// reads state() and summary() to see what was noticed. The constructor seeds the default scenario
// and starts on port 0 three times, which leaves the choice of free ports open, so tests ask each
// fake for its port. BioStar calls need the session id from login; Skello calls need a bearer
// token obtained with an API key. Changes are told relative to the seeded start, and each test has
// its own site.
class SimSiteTest : public ::testing::Test {
 protected:
  SimSiteTest() : site(sim::defaultScenario(), {}) { site.start(0, 0, 0); }

  // A BioStar 2 session as a client opens it.
  std::string login(httplib::Client& client) {
    auto res = client.Post("/api/login", R"({"User":{"login_id":"admin","password":"admin123"}})",
                           "application/json");
    // When no answer arrives the result is empty, and the failure shows in the calls that then use
    // it as a session.
    return res ? res->get_header_value("bs-session-id") : "";
  }

  sim::SimSite site;
};

TEST_F(SimSiteTest, TheScenarioIsSeededIntoTheFakes) {
  EXPECT_EQ(site.biostar().users().size(), 9u);
  // Asserted first, because the lines below dereference the optional.
  ASSERT_TRUE(site.biostar().user("101").has_value());
  EXPECT_EQ(site.biostar().cardsOf("101")[0].card_id, "3523117591");
  EXPECT_EQ(site.biostar().user("101")->custom_fields.at("1"), "Barcelona");
  EXPECT_EQ(site.biostar().cardByNumber("3523117600")->user_id, "");  // a spare card
  ASSERT_TRUE(site.biostar().device("547001203").has_value());
  EXPECT_EQ(site.biostar().device("547001203")->tna_keys[0].label, "Entrada");
  EXPECT_EQ(site.biostar().device("547001203")->tz_hour, 0);

  httplib::Client skello("127.0.0.1", site.skello().port());
  auto token = skello.Post("/v1/jwt_token", httplib::Headers{{"X-API-Key", "sk-lpa-5b08f3aa"}}, "", "");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->status, 200);
  const std::string bearer = json::parse(token->body)["access_token"];
  // The token came from the other account's key; the organisationId in the query is what selects
  // the employees listed.
  auto page = skello.Get("/v1/employees?organisationId=org-bcn&currentPage=2",
                         httplib::Headers{{"Authorization", "Bearer " + bearer}});
  ASSERT_TRUE(page);
  const json body = json::parse(page->body);
  EXPECT_EQ(body["meta"]["pagination"]["totalPages"], 2);  // 7 employees, 4 a page
  // Pages count from 1, so page 2 holds what the first leaves: 7 - 4 = 3.
  EXPECT_EQ(body["data"].size(), 3u);

  // Read after start, since the real ports are not known before.
  const sim::SimEndpoints e = site.endpoints();
  EXPECT_EQ(e.biostar_protocol, "http");
  EXPECT_EQ(e.biostar_port, site.biostar().port());
  EXPECT_EQ(e.skello_clocks_url, site.skello().clocksUrl());
}

TEST_F(SimSiteTest, TheStateTellsWhatChangedSinceTheStart) {
  httplib::Client biostar("127.0.0.1", site.biostar().port());
  const httplib::Headers session{{"bs-session-id", login(biostar)}};
  auto put =
      biostar.Put("/api/users/102", session, R"({"User":{"name":"Marc Vidal Roca"}})", "application/json");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 200) << put->body;
  auto add = biostar.Post(
      "/api/users", session,
      R"({"User":{"user_id":"103","name":"Laia Soler","user_group_id":{"id":1},)"
      R"("start_datetime":"2025-01-07T00:00:00.00Z","expiry_datetime":"2040-12-31T23:59:00.00Z"}})",
      "application/json");
  ASSERT_TRUE(add);
  ASSERT_EQ(add->status, 200) << add->body;
  auto del = biostar.Delete("/api/users?id=105", session);
  ASSERT_TRUE(del);

  const json state = site.state();
  const json& b = state["biostar"];
  EXPECT_EQ(b["created"], 1);
  EXPECT_EQ(b["changed"], 1);
  ASSERT_EQ(b["deleted"].size(), 1u);
  EXPECT_EQ(b["deleted"][0]["user_id"], "105");
  // Indexed by user id so the checks do not depend on the order of the list.
  std::map<std::string, json> users;
  for (const auto& u : b["users"]) users[u["user_id"]] = u;
  EXPECT_EQ(users["103"]["status"], "created");
  EXPECT_EQ(users["102"]["status"], "changed");
  // The list names just the field that differs, with the old and the new value, so the PUT must
  // not make other fields look changed.
  EXPECT_EQ(users["102"]["changes"], json::array({"name \"Marc Vidal\" -> \"Marc Vidal Roca\""}));
  EXPECT_EQ(users["101"]["status"], "unchanged");
  EXPECT_EQ(b["logins"], 1);
  // The four are the login, the PUT, the POST and the DELETE. state() is called directly here, so
  // it adds none.
  EXPECT_EQ(b["requests"], 4);

  const std::string text = site.summary();
  EXPECT_NE(text.find("created  103 Laia Soler"), std::string::npos) << text;
  EXPECT_NE(text.find("name \"Marc Vidal\" -> \"Marc Vidal Roca\""), std::string::npos) << text;
  // User 105 is gone from the fake by now, so the name must have been kept from before the
  // deletion.
  EXPECT_NE(text.find("deleted  105 Núria Camps"), std::string::npos) << text;
}

TEST_F(SimSiteTest, ShiftsAreShownPerEmployeeWithTheirBreaks) {
  httplib::Client skello("127.0.0.1", site.skello().port());
  auto token = skello.Post("/v1/jwt_token", httplib::Headers{{"X-API-Key", "sk-bcn-7d41c9e2"}}, "", "");
  const httplib::Headers auth{
      {"Authorization", "Bearer " + json::parse(token->body)["access_token"].get<std::string>()}};
  auto in = skello.Post(
      "/v1/clocks-in-out", auth,
      R"({"badgedFrom":"api","in":"2025-07-07T08:00:00.000+02:00","shopId":"101","userId":"101"})",
      "application/json");
  ASSERT_TRUE(in);
  // The server assigns the shift id, and the PATCH needs it to close this same shift instead of
  // opening another.
  const long id = json::parse(in->body)["data"]["id"];
  auto out = skello.Patch("/v1/clocks-in-out?id=" + std::to_string(id), auth,
                          R"({"badgedFrom":"api","out":"2025-07-07T16:00:00.000+02:00",)"
                          R"("breaks":[["2025-07-07T12:00:00.000+02:00","2025-07-07T12:30:00.000+02:00"]]})",
                          "application/json");
  ASSERT_TRUE(out);
  // An in without an out, for an id outside the scenario. It makes the second shift and the one
  // that stays open.
  skello.Post("/v1/clocks-in-out", auth, R"({"in":"2025-07-07T09:00:00.000+02:00","userId":"999"})",
              "application/json");

  const json state = site.state();
  const json& employees = state["skello"]["employees"];
  EXPECT_EQ(state["skello"]["shifts"], 2);
  EXPECT_EQ(state["skello"]["open"], 1);
  // If an employee is not found, its variable stays null; asking a null value for shifts gives
  // size 0, so the assertion fails cleanly instead of crashing.
  json anna, stranger;
  for (const auto& e : employees) {
    if (e["id"] == "101") anna = e;
    if (e["id"] == "999") stranger = e;
  }
  ASSERT_EQ(anna["shifts"].size(), 1u);
  EXPECT_EQ(anna["name"], "Anna Puig");
  EXPECT_EQ(anna["account"], "Barcelona");
  EXPECT_EQ(anna["shifts"][0]["out"], "2025-07-07T16:00:00.000+02:00");
  ASSERT_EQ(stranger["shifts"].size(), 1u);  // an id no employee has still shows
  const std::string text = site.summary();
  // Times are printed in the offset they were sent with, and that offset appears once in the
  // brackets instead of after each time.
  EXPECT_NE(text.find("2025-07-07  in 08:00:00  break 12:00:00-12:30:00  out 16:00:00  (UTC+02:00, shop 101"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("out (open)"), std::string::npos) << text;
}

TEST_F(SimSiteTest, EveryPortAnswersTheStateAsTextOrJson) {
  int answered = 0;
  // The callback refers to a local variable while the site outlives the test body, so the state
  // must not be requested over HTTP once the body has ended.
  site.onStateRequested([&answered](const std::string& text) {
    EXPECT_NE(text.find("==== bs2-sim state"), std::string::npos);
    ++answered;
  });
  for (int port : {site.biostar().port(), site.skello().port(), site.vendor().port()}) {
    httplib::Client client("127.0.0.1", port);
    auto text = client.Get(sim::kStatePath);
    ASSERT_TRUE(text) << port;
    EXPECT_EQ(text->status, 200);
    EXPECT_NE(text->body.find("Keep-alives received: 0"), std::string::npos);
    // The callback runs for this form too, and it still receives the text version, as its own
    // check on the heading shows.
    auto as_json = client.Get(std::string(sim::kStatePath) + "?format=json");
    ASSERT_TRUE(as_json);
    EXPECT_EQ(json::parse(as_json->body)["scenario"], "default");
  }
  // Three ports, each asked once for text and once for JSON.
  EXPECT_EQ(answered, 6);
  // Asking for the state is not counted as traffic of the site.
  EXPECT_EQ(site.state()["biostar"]["requests"], 0);
}

TEST(SimSiteScenario, ACardGivenToTwoUsersIsRefused) {
  // The document parses, since nothing is wrong with either user taken alone. The clash appears
  // when SimSite is constructed, before any port is opened.
  auto s = sim::parseScenario(json::parse(
      R"({"biostar":{"users":[{"user_id":"1","cards":["77"]},{"user_id":"2","cards":["77"]}]}})"));
  EXPECT_THROW(sim::SimSite(s, {}), sim::ScenarioError);
}

}  // namespace
