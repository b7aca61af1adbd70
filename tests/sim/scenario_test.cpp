// The scenario of bs2-sim: the built-in site holds together, short-form employees become what the employee
// job reads, and every mistake in a scenario is named by its member.
#include "tools/sim/scenario.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using sim::Scenario;
using sim::ScenarioError;
using json = nlohmann::json;

// Checks that the references inside the built-in site resolve, then what parseScenario makes of
// small documents. For the built-in site, group ids, account names and shop ids are collected into
// sets first, and users, devices and keys are then looked up in them. The parsed documents show
// short employee entries unfolded into nested JSON, defaults for what is left out, and errors that
// carry the path of the wrong member.
TEST(DefaultScenario, IsASmallSiteWhoseSettingsFitTogether) {
  const Scenario s = sim::defaultScenario();
  EXPECT_EQ(s.devices.size(), 3u);
  std::set<int> zones;
  // The hour is stored without its sign, so the sign is put back before comparing; otherwise UTC+1
  // and UTC-1 would count as one zone.
  for (const auto& d : s.devices) zones.insert(d.device.tz_hour * (d.device.tz_negative ? -1 : 1));
  EXPECT_EQ(zones.size(), 2u);
  ASSERT_EQ(s.accounts.size(), 2u);
  EXPECT_GE(s.users.size() + s.employeeCount(), 12u);

  // Group 1 is put in by hand, so users and devices may refer to it without the scenario listing
  // it.
  std::set<std::string> groups{"1"};
  for (const auto& g : s.groups) groups.insert(g.id);
  std::set<std::string> account_names;
  std::set<std::string> shops;
  for (const auto& a : s.accounts) {
    account_names.insert(a.name);
    // Shops are kept as JSON, where an id may be a number or a string; textOf brings it to the
    // text form that keys use.
    for (const auto& shop : a.shops) shops.insert(sim::textOf(shop["shopId"]));
    EXPECT_FALSE(a.employees.empty());
  }
  for (const auto& u : s.users) EXPECT_TRUE(groups.count(u.user.group_id)) << u.user.user_id;
  for (const auto& d : s.devices) {
    EXPECT_FALSE(d.keys.empty()) << d.device.id;
    // Asserted because the loop below indexes tna_keys by key code.
    ASSERT_EQ(d.device.tna_keys.size(), d.keys.size());
    for (const auto& k : d.keys) {
      // Codes count from 1 and the array from 0, so code 4 is found at index 3.
      EXPECT_EQ(d.device.tna_keys[k.code - 1].label, k.label);
      // An empty shop means that the key is tied to none, so there is nothing to look up.
      if (!k.shop.empty()) {
        EXPECT_TRUE(shops.count(k.shop)) << d.device.id << " key " << k.code;
      }
    }
    for (const auto& g : d.user_groups) EXPECT_TRUE(groups.count(g)) << d.device.id << " group " << g;
    for (const auto& a : d.accounts) EXPECT_TRUE(account_names.count(a)) << d.device.id << " account " << a;
  }
}

TEST(Scenario, ShortFormEmployeesBecomeTheObjectsSkelloLists) {
  const Scenario s = sim::parseScenario(json::parse(R"({"skello":{"accounts":[{
      "name":"Main","title_field":"job.title","csn_card_field":"badge",
      "employees":[{"id":7,"first_name":"Ada","last_name":"Lovelace","email":"ada@example.com",
                    "phone":"+34 600","title":"Cook","csn":"99",
                    "contracts":[{"start":"2024-01-01T00:00:00.000Z","trial_end":"2024-06-30T00:00:00.000Z"}]},
                   {"id":"8","first_name":"Bo","last_name":"Li"}]}]}})"));
  ASSERT_EQ(s.accounts.size(), 1u);
  const auto& a = s.accounts[0];
  // The document gives neither an organisation nor an identifier field; both are filled in while
  // parsing.
  EXPECT_EQ(a.organisation, "org-1");
  EXPECT_EQ(a.id_to_biostar, "id");
  const auto& ada = a.employees[0].json;
  EXPECT_EQ(ada["id"], 7);  // a number stays a number, as Skello sends it
  // The JSON keeps the number 7, but the identifier used for BioStar is the text "7".
  EXPECT_EQ(sim::employeeIdentifier(a, a.employees[0]), "7");
  EXPECT_EQ(a.employees[0].name, "Ada Lovelace");
  EXPECT_EQ(ada["profile"]["identity"]["firstName"], "Ada");
  EXPECT_EQ(ada["profile"]["contact"]["emails"][0]["email"], "ada@example.com");
  EXPECT_EQ(ada["profile"]["contact"]["phones"][0]["phone"], "+34 600");
  // The account chooses where these two values go. A dotted name is a path, so job.title puts the
  // title inside a job object, while badge has no dot and becomes a top-level member.
  EXPECT_EQ(ada["job"]["title"], "Cook");
  EXPECT_EQ(ada["badge"], "99");
  const auto& duration = ada["contracts"][0]["duration"];
  EXPECT_EQ(duration["startsAt"], "2024-01-01T00:00:00.000Z");
  // A contract without an end still gets the member, set to null, so an open contract can be told
  // from an incomplete object.
  EXPECT_TRUE(duration["endsAt"].is_null());
  EXPECT_EQ(duration["trialPeriodEndDate"], "2024-06-30T00:00:00.000Z");
  // Bo has only an id and a name. Lists come out empty rather than absent, so a reader can walk
  // them without checking, but the card field is left out completely.
  const auto& bo = a.employees[1].json;
  EXPECT_TRUE(bo["profile"]["contact"]["emails"].empty());
  EXPECT_TRUE(bo["contracts"].empty());
  EXPECT_FALSE(bo.contains("badge"));
}

TEST(Scenario, MembersLeftOutTakeTheirDefaults) {
  const Scenario s = sim::parseScenario(json::object());
  EXPECT_EQ(s.bs2_login, "admin");
  EXPECT_EQ(s.page_size, 50);
  // Jobs are filled in even when the document names none; at() would throw if one were missing.
  EXPECT_EQ(s.jobs.at("refresh-punch").every_minutes, 5);
  EXPECT_EQ(s.jobs.at("refresh-users").start_minute, 2);
  EXPECT_EQ(s.punch_event_types, std::vector<std::string>{"4867"});
}

TEST(Scenario, AMistakeIsNamedByItsMember) {
  // names is the part of the error text that must appear. Paths count array entries from 0, so
  // users[0] is the first user.
  struct Case {
    const char* document;
    const char* names;
  } cases[] = {
      {R"([])", "scenario: expected an object"},
      {R"({"biostar":{"users":[{"name":"x"}]}})", "biostar.users[0]: a user needs a \"user_id\""},
      {R"({"biostar":{"users":{"user_id":"1"}}})", "biostar.users: expected an array"},
      {R"({"biostar":{"devices":[{"id":"5","keys":[{"action":"clock"}]}]}})",
       "biostar.devices[0].keys[0].action"},
      {R"({"biostar":{"devices":[{"id":"5","keys":[{"code":17}]}]}})",
       "biostar.devices[0].keys[0]: a key code"},
      {R"({"biostar":{"devices":[{"id":"5","dst":"us"}]}})", "biostar.devices[0].dst"},
      {R"({"biostar":{"devices":[{"id":"5","tz_hour":"one"}]}})",
       "biostar.devices[0].tz_hour: expected a whole"},
      {R"({"biostar":{"events":[{"datetime":"yesterday"}]}})", "biostar.events[0].datetime"},
      {R"({"skello":{"page_size":0}})", "skello.page_size"},
      {R"({"skello":{"accounts":[{"employees":[{"first_name":"A"}]}]}})",
       "skello.accounts[0].employees[0]: an employee needs an \"id\""},
      {R"({"skello":{"accounts":[{"shops":[{"name":"A"}]}]}})", "skello.accounts[0].shops[0]"},
      {R"({"service":{"jobs":{"refresh-all":{}}}})", "service.jobs.refresh-all: unknown job"},
      {R"({"service":{"jobs":{"refresh-punch":{"every":0}}}})", "service.jobs.refresh-punch.every"},
      {R"({"service":{"options":{"CB_autodefine_in":[true]}}})", "service.options.CB_autodefine_in"},
  };
  for (const auto& c : cases) {
    try {
      sim::parseScenario(json::parse(c.document));
      // Reached when the document was accepted. The failure does not stop the loop, so one run
      // reports all the documents that slip through.
      ADD_FAILURE() << "accepted: " << c.document;
    } catch (const ScenarioError& e) {
      // The handler takes ScenarioError alone: any other exception, such as one for malformed JSON
      // in the table, leaves the test and fails it.
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what() << "\nfor " << c.document;
    }
  }
}

}  // namespace
