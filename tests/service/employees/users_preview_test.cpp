// The preview of an employee run: the users it would create, update field by field, disable or delete and
// the cards it would add or remove; nothing reaches BioStar 2, the hive or the logs, and the real run then
// makes those very changes.
#include "service/employees/users_preview.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "service/admin/preview_cmd.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/employee_scenario.h"

namespace {

using employeetest::employee;
using employeetest::Json;
using userspreview::Change;

// Runs the employee preview against a simulated site and proves two things: that it reports the
// right changes and that it leaves no trace. The fixture seeds four employees, each needing a
// different kind of change, and then clears the recorded requests. A test takes its picture of the
// hive before calling the preview, then compares hive, BioStar 2 writes and log afterwards. The
// main test finally runs the real job on the same site to confirm that the reported changes are
// the ones made.
std::vector<std::string> hiveValues() {
  std::vector<std::string> values;
  // Text and integer both go into the line, so a change to either kind of value shows up in the
  // comparison.
  for (const auto& v : TAPIRegistry::OpenReadOnly(appIdentity().config_folder)->ListValues())
    values.push_back(v.name + "=" + v.text + "/" + std::to_string(v.integer));
  return values;
}

size_t biostarWrites(testsupport::SiteFixture& site) {
  size_t writes = 0;
  // Logins are left out because a session is needed even for reading; any other request that is
  // not a GET adds one.
  for (const auto& r : site.biostar().requests())
    writes += r.method != "GET" && r.path.find("login") == std::string::npos;
  return writes;
}

sim::Bs2User user(const std::string& id, const std::string& name) {
  sim::Bs2User u;
  u.user_id = id;
  u.name = name;
  return u;
}

// Ana is new (with a CSN card), Bo's name changed in Skello, Cy has left (ended users are deleted by
// default), Di's badge is a new card.
class UsersPreviewTest : public testsupport::SiteTest {
 protected:
  UsersPreviewTest() {
    site.setString(settings::skelloCsnCard(1), "badge");
    Json ana = employee("E1", "Ana", "Lopez");
    ana["badge"] = "11AA22";
    site.addEmployee(ana);
    Json bo = employee("E2", "Bo", "Berg");
    // Present but empty: the configured card path still finds a member, and no card change is
    // expected for Bo.
    bo["badge"] = "";
    site.addEmployee(bo);
    Json cy = employeetest::endedEmployee("E3", "Cy", "Dahl");
    cy["badge"] = "";
    site.addEmployee(cy);
    Json di = employee("E4", "Di", "Eck");
    di["badge"] = "NEW2";
    site.addEmployee(di);
    site.addUser(user("E2", "Bo Old"));
    // The stored name already matches Skello, so the ended contract is the only reason for a
    // change.
    site.addUser(user("E3", "Cy Dahl"));
    sim::Bs2User di_user = user("E4", "Di Eck");
    // The card is registered in the simulator first, and what addCard returns is then attached to
    // the user.
    di_user.cards = {site.biostar().addCard(employeetest::card("OLD1", "E4"))};
    site.addUser(di_user);
    // Drops whatever the seeding recorded, so biostarWrites counts only what a test itself causes.
    site.biostar().clearRequests();
  }
};

TEST_F(UsersPreviewTest, ShowsEveryChangeAndWritesNothing) {
  const std::vector<std::string> hive = hiveValues();
  const userspreview::Result result = userspreview::Run(site.service());
  EXPECT_EQ(biostarWrites(site), 0u);
  EXPECT_EQ(hiveValues(), hive);
  EXPECT_EQ(site.logText(), "");

  std::vector<std::string> seen;
  for (const Change& c : result.changes) {
    // Each change is flattened to one line, so a single comparison covers the order, the kind, the
    // fields and the cards. Di gives her id, the number of Cards, then " +NEW2 -OLD1".
    std::string line = c.user_id + " " + std::to_string(static_cast<int>(c.kind));
    for (const auto& f : c.fields) line += " " + f.field + ":" + f.from + ">" + f.to;
    for (const auto& card : c.cards_added) line += " +" + card;
    for (const auto& card : c.cards_removed) line += " -" + card;
    seen.push_back(line);
  }
  auto k = [](Change::Kind kind) { return " " + std::to_string(static_cast<int>(kind)); };
  EXPECT_EQ(seen, (std::vector<std::string>{"E1" + k(Change::Kind::Create) + " +11AA22",
                                            "E2" + k(Change::Kind::Update) + " Name:Bo Old>Bo Berg",
                                            "E3" + k(Change::Kind::Delete),
                                            "E4" + k(Change::Kind::Cards) + " +NEW2 -OLD1"}));

  std::ostringstream text;
  userspreview::writeText(result, text);
  EXPECT_NE(text.str().find("Name: \"Bo Old\" -> \"Bo Berg\""), std::string::npos) << text.str();
  // Four changes were reported but only three are counted here: Di's change of cards alone is not
  // an update of the user.
  EXPECT_NE(text.str().find("Would create 1, update 1, disable 0 and delete 1 users"), std::string::npos);

  // The real run makes exactly these changes.
  site.runUsersJob();
  EXPECT_EQ(site.biostar().user("E1")->name, "Ana Lopez");
  EXPECT_EQ(site.biostar().user("E2")->name, "Bo Berg");
  EXPECT_FALSE(site.biostar().user("E3").has_value());
  // Exactly one card means OLD1 was taken away and not just joined by NEW2; the check also guards
  // the index below.
  ASSERT_EQ(site.biostar().cardsOf("E4").size(), 1u);
  EXPECT_EQ(site.biostar().cardsOf("E4")[0].card_id, "NEW2");
}

TEST_F(UsersPreviewTest, AnEndedEmployeeIsShownDisabledWhenTheSiteDisables) {
  // Zero selects disabling, so the same ended employee now gives a field change where the default
  // gives a deletion.
  site.setInteger(settings::CB_delete_user_if_terminated_date, 0);
  const userspreview::Result result = userspreview::Run(site.service());
  ASSERT_EQ(result.changes.size(), 4u);
  // Changes come in the order the employees were seeded, which puts Cy third.
  const Change& cy = result.changes[2];
  EXPECT_EQ(cy.user_id, "E3");
  EXPECT_EQ(cy.kind, Change::Kind::Disable);
  ASSERT_EQ(cy.fields.size(), 1u);
  EXPECT_EQ(cy.fields[0].field, "Disabled");
  EXPECT_EQ(cy.fields[0].to, "true");
  // The preview says "true" while the stored user still says "false", so nothing was applied.
  EXPECT_EQ(site.biostar().user("E3")->disabled, "false");
}

TEST_F(UsersPreviewTest, CommandExitsOneWhenSkelloCannotBeReached) {
  // Skello goes down before the command starts. The failure must reach the caller through the exit
  // code and the error stream, with the log still empty.
  site.skello().stop();
  std::ostringstream out, err;
  EXPECT_EQ(admincli::preview({"refresh-users", "--json"}, out, err), 1);
  EXPECT_NE(err.str().find("nothing could be previewed"), std::string::npos) << err.str();
  EXPECT_EQ(site.logText(), "");
}

}  // namespace
