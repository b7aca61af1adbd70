// The built BS2_Quendra running one "refresh-users" tick (--run-once) against the fakes of this process:
// users created, changed and deleted in the fake BioStar 2, the log of the tick, the figures.
#include <gtest/gtest.h>

#include <string>

#include "shared/foundation/settings_index.h"
#include "support/employee_scenario.h"
#include "support/site_fixture.h"

namespace {

using employeetest::employee;
using employeetest::endedEmployee;
using employeetest::Json;
using employeetest::requestsTo;

const std::string kBinary = QUENDRA_SERVICE_BIN;

class EmployeeProgramRun : public testsupport::SiteTest {};

TEST_F(EmployeeProgramRun, OneTickCreatesUpdatesAndDeletesUsers) {
  // Makes the employee field "badge" the source of the first card, which is how CSN-1 reaches E1
  // below.
  site.setString(settings::skelloCsnCard(1), "badge");
  site.setInteger(settings::CB_delete_user_if_terminated_date, 1);
  // Three employees at two per page need a second page, so the tick has to follow the paging to
  // see them all.
  site.skello().setPageSize(2);
  // E2 and E3 exist beforehand and E1 does not, so one tick has to update, delete and create.
  site.addUser("E2", "Bo Old");
  site.addUser("E3", "Cy Gone");
  Json ana = employee("E1", "Ana", "Lopez");
  ana["badge"] = "CSN-1";
  Json bo = employee("E2", "Bo", "Berg");
  // With no card on either side, the name is the only difference left for E2, and the request body
  // below can be compared whole.
  bo["badge"] = "";
  site.addEmployee(ana);
  site.addEmployee(bo);
  Json cy = endedEmployee("E3", "Cy", "Gone");
  cy["badge"] = "CSN-3";
  site.addEmployee(cy);

  // The fakes live in this process and outlast the program, so their state can be checked after it
  // has ended.
  ASSERT_EQ(testsupport::SiteFixture::runOnce(kBinary, settings::job_refresh_users), 0) << site.logText();

  ASSERT_TRUE(site.biostar().user("E1").has_value()) << site.logText();
  // Asserted, not expected, because the next line reads element 0.
  ASSERT_EQ(site.biostar().cardsOf("E1").size(), 1u);
  EXPECT_EQ(site.biostar().cardsOf("E1")[0].card_id, "CSN-1");
  EXPECT_EQ(site.biostar().user("E2")->name, "Bo Berg");
  EXPECT_FALSE(site.biostar().user("E3").has_value()) << site.logText();
  EXPECT_FALSE(site.biostar().cardByNumber("CSN-3").has_value());  // no card for an ended employee
  const auto puts = requestsTo(site.biostar(), "PUT", "/api/users/E2");
  ASSERT_EQ(puts.size(), 1u);
  // The exact text shows that only the changed field is sent.
  EXPECT_EQ(puts[0].body, "{\"User\": {\"name\":\"Bo Berg\"}}");

  EXPECT_TRUE(site.logHasLine("************** Refresh users ****************"));
  EXPECT_TRUE(site.logHasLine("START update-users: (1)"));
  EXPECT_TRUE(site.logHasLine(" --> Name --> \"Bo Old\" <> \"Bo Berg\""));
  EXPECT_EQ(site.logCount("NEW: E1 / Ana Lopez / "), 1);
  EXPECT_EQ(site.logCount("Start User Read"), 2);
  EXPECT_TRUE(site.logHasLine("-> Updated Users from account: Main"));
  EXPECT_TRUE(site.logHasLine("END update-users: (1)"));
  EXPECT_EQ(site.logCount("Next \"refresh-users\" day "), 1);
  EXPECT_EQ(site.getString(settings::info_num_accounts), "1");
  EXPECT_EQ(site.getString(settings::info_skello_users), "2");  // the deleted one is not counted
  EXPECT_EQ(site.getString(settings::info_biostar_version), "2.9.6.17");
}

TEST_F(EmployeeProgramRun, PageFailureEndsTheRunWithoutFigures) {
  site.skello().addFault(employeetest::fault("/v1/employees", "GET", 503));
  // Ana would be created by a working run, so the empty user list at the end shows the failure
  // stopped it before any user was written.
  site.addEmployee(employee("E1", "Ana", "Lopez"));

  // The run ended with an error line: --run-once says so.
  ASSERT_EQ(testsupport::SiteFixture::runOnce(kBinary, settings::job_refresh_users), 1) << site.logText();

  EXPECT_EQ(site.logCount("--> ERROR: PostUsuaris: ERROR \"" + site.skello().employeesUrl() + "\": "), 1)
      << site.logText();
  // The closing line is logged after a failure too, so it does not tell a good run from a bad one;
  // the missing "Updated Users" line does.
  EXPECT_TRUE(site.logHasLine("END update-users: (1)"));
  EXPECT_EQ(site.logCount("-> Updated Users from account: "), 0);
  // Checks that the value does not exist at all: a stored 0 or empty text would fail here.
  EXPECT_FALSE(site.valueExists(settings::info_num_accounts));
  EXPECT_FALSE(site.valueExists(settings::info_skello_users));
  EXPECT_TRUE(site.biostar().users().empty());
}

}  // namespace
