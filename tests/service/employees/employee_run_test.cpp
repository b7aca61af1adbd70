// The employee job's run against the fakes: ended employees by mode, pages, accounts and the account
// field, the figures, the log retention, and the failures that stop a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/service_host.h"
#include "shared/foundation/settings_index.h"
#include "support/employee_scenario.h"

namespace {

using employeetest::employee;
using employeetest::endedEmployee;
using employeetest::Json;
using employeetest::messagesWith;
using employeetest::requestsTo;
using testsupport::SiteTest;

// Each test here seeds the fakes and the settings through site, runs the job once or more with
// runUsersJob, then checks what is left behind. The evidence comes from the requests the fakes
// recorded, the users they hold afterwards, the log, and the figures stored as settings. These are
// checked side by side because one alone can mislead: a request may be sent and refused, and a log
// line may be written with no change made.
class EmployeeRunTest : public SiteTest {
 protected:
  // Returns the currentPage values of the recorded employee requests of one organisation, in the
  // order of the record. Repeats are kept, so a page asked twice shows up twice. An empty result
  // means that no page of that organisation was requested.
  std::vector<std::string> employeePages(const std::string& organisation) {
    std::vector<std::string> pages;
    for (const auto& r : requestsTo(site.skello(), "GET", "/v1/employees")) {
      const auto org = r.params.find("organisationId");
      const auto page = r.params.find("currentPage");
      if (org != r.params.end() && org->second == organisation && page != r.params.end())
        pages.push_back(page->second);
    }
    return pages;
  }
};

// ---- Ended employees

struct ModeCase {
  // Written as it is to CB_delete_user_if_terminated_date. The cases expect 0 to disable X, 1 to
  // delete, 2 to leave X alone and still create Y, and 5 to act like 0.
  int mode;
  bool existing_kept;              // the existing user X is still there
  std::string existing_put;        // body of the PUT to X ("" = none)
  bool missing_created;            // the ended employee Y without a user gets one
  // Counts requests, not users removed: mode 1 expects 2 although only X exists in BioStar 2,
  // because Y is sent a deletion too.
  int deletes;                     // DELETE requests sent
  bool existing_disabled = false;  // X is disabled in BioStar 2 before the run (and must stay so when kept
                                   // without a PUT)
};

// The test body below runs once for each ModeCase. The last member has a default, so a case that
// starts with an enabled X can leave it out.
class EndedEmployeeTest : public EmployeeRunTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EndedEmployeeTest, ModeDecidesDisableDeleteOrLeave) {
  const ModeCase& c = GetParam();
  site.setInteger(settings::CB_delete_user_if_terminated_date, c.mode);
  sim::Bs2User existing;  // as addUser("X", "Xe Ended") seeds it
  existing.user_id = "X";
  existing.name = "Xe Ended";
  existing.disabled = c.existing_disabled ? "true" : "false";
  site.addUser(existing);
  site.addEmployee(endedEmployee("X", "Xe", "Ended"));
  site.addEmployee(endedEmployee("Y", "Yo", "Ended"));

  site.runUsersJob();

  EXPECT_EQ(site.biostar().user("X").has_value(), c.existing_kept);
  const auto puts = requestsTo(site.biostar(), "PUT", "/api/users/X");
  // An empty existing_put demands that no PUT is sent at all. The disabled flag must then still
  // hold its seeded value, "true" for the second mode 2 case and "false" for the first.
  if (c.existing_put.empty()) {
    EXPECT_TRUE(puts.empty());
    if (c.existing_kept) {
      EXPECT_EQ(site.biostar().user("X")->disabled, c.existing_disabled ? "true" : "false");
    }
  } else {
    // The assertion stops the test here when the count is wrong, since the next line reads
    // puts[0].
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, c.existing_put);
    EXPECT_EQ(site.biostar().user("X")->disabled, "true");
    // The log puts the value held by BioStar 2 on the left and the wanted one on the right.
    EXPECT_TRUE(site.logHasLine(" --> Disabled --> \"false\" <> \"true\""));
  }
  const auto y = site.biostar().user("Y");
  EXPECT_EQ(y.has_value(), c.missing_created);
  // Only mode 2 gets here. Y is created enabled although its employee has ended, and the end date
  // is carried by the expiry instead of the disabled flag.
  if (y) {
    EXPECT_EQ(y->disabled, "false");
    EXPECT_EQ(y->expiry_datetime, employeetest::kEndedOn);
  }
  EXPECT_EQ(requestsTo(site.biostar(), "DELETE", "/api/users").size(), static_cast<size_t>(c.deletes));
  // An ended employee is deleted without looking first whether the user exists, so no user may
  // have been read in this mode.
  if (c.deletes > 0) {
    EXPECT_TRUE(requestsTo(site.biostar(), "GET", "/api/users/", true).empty());
  }
}

// X and Y are both ended in every case; they differ in that only X has a user beforehand. Mode 5
// shows that a value other than 0, 1 and 2 can fall back to disabling, and the repeated mode 2
// shows that leaving X alone also means not enabling it.
INSTANTIATE_TEST_SUITE_P(Modes, EndedEmployeeTest,
                         ::testing::Values(ModeCase{0, true, "{\"User\": {\"disabled\":\"true\"}}", false, 0},
                                           ModeCase{1, false, "", false, 2}, ModeCase{2, true, "", true, 0},
                                           ModeCase{2, true, "", true, 0, true},  // stays disabled
                                           ModeCase{5, true, "{\"User\": {\"disabled\":\"true\"}}", false,
                                                    0}));

TEST_F(EmployeeRunTest, DeletionIsSentAgainOnEveryRun) {
  site.setInteger(settings::CB_delete_user_if_terminated_date, 1);
  site.setBool(settings::CB_use_debug_info_in_log_file, true);
  site.addUser("X", "Xe Ended");
  site.addEmployee(endedEmployee("X", "Xe", "Ended"));
  // The first run removes X, but its ended employee is still listed, so the second run sends the
  // same deletion for a user that is gone and logs the same DEL line.
  site.runUsersJob();
  site.runUsersJob();
  const auto deletes = requestsTo(site.biostar(), "DELETE", "/api/users");
  ASSERT_EQ(deletes.size(), 2u);
  // The user to delete is named in the query and not in the path, which is why the deletions are
  // looked up under /api/users.
  EXPECT_EQ(deletes[1].query, "id=X");
  EXPECT_FALSE(site.biostar().user("X").has_value());
  EXPECT_EQ(site.logCount("DEL: X / Xe Ended (terminated_on: 2020-01-31 00:00:00)"), 2);
  EXPECT_EQ(site.logCount("ERR"), 0);  // the refusal of the second deletion is not an error
}

TEST_F(EmployeeRunTest, DisabledUserIsEnabledAgainWhenTheEmployeeReturns) {
  // Mode 0 disables ended employees, so this is the setting under which a user could be left
  // locked out. The employee below has not ended, and the run must clear the flag.
  site.setInteger(settings::CB_delete_user_if_terminated_date, 0);
  sim::Bs2User u;
  u.user_id = "X";
  u.name = "Xe Back";
  u.disabled = "true";
  site.addUser(u);
  site.addEmployee(employee("X", "Xe", "Back"));
  site.runUsersJob();
  EXPECT_EQ(site.biostar().user("X")->disabled, "false");
}

// ---- Users read ahead

// The users of a page are read together before its first employee is handled, each user for its first
// employee in the page; a later employee of the same user reads it after what the earlier ones wrote, as
// if nothing had been read ahead.
TEST_F(EmployeeRunTest, APagesUsersAreReadTogetherAndALaterEmployeeOfAUserSeesTheEarlierWrites) {
  // Mode 1 makes the first employee of X a deletion, which needs no read, while the two later ones
  // depend on the state that the previous one left.
  site.setInteger(settings::CB_delete_user_if_terminated_date, 1);
  site.addUser("X", "Xe Ended");
  site.addUser("Z", "Zed Same");
  site.addEmployee(endedEmployee("X", "Xe", "Ended"));  // deleted, then created again by the next one
  site.addEmployee(employee("X", "Xe", "Back"));
  site.addEmployee(employee("Y", "Yo", "New"));
  site.addEmployee(employee("Z", "Zed", "Same"));
  site.addEmployee(employee("X", "Xe", "Other"));  // reads the user the second one created
  // The delay keeps each read open for 200 ms so that reads running together overlap measurably.
  // Without it they could finish too fast for the fake to see two at once.
  sim::Fault slow;
  slow.path_prefix = "/api/users/";
  slow.method = "GET";
  slow.delay = std::chrono::milliseconds(200);
  site.biostar().addFault(slow);

  site.runUsersJob();

  // X is not among the reads made together, because its first employee in the page is ended. That
  // leaves Y and Z, hence at least 2.
  EXPECT_GE(site.biostar().mostDelayedAtOnce(), 2u) << "Y and Z read together";
  // Of the three employees of X, the first deletes without a read, the second reads, finds nobody
  // and creates "Xe Back", and the third reads that user and renames it: two reads.
  EXPECT_EQ(requestsTo(site.biostar(), "GET", "/api/users/X").size(), 2u) << "after the deletion, each time";
  EXPECT_EQ(requestsTo(site.biostar(), "GET", "/api/users/Y").size(), 1u);
  EXPECT_EQ(requestsTo(site.biostar(), "GET", "/api/users/Z").size(), 1u);
  EXPECT_EQ(requestsTo(site.biostar(), "DELETE", "/api/users").size(), 1u);
  EXPECT_EQ(requestsTo(site.biostar(), "POST", "/api/users").size(), 2u) << "X once, Y";
  ASSERT_TRUE(site.biostar().user("X").has_value());
  EXPECT_EQ(site.biostar().user("X")->name, "Xe Other");
  // "Xe Back" on the left proves that the last employee was compared with the user created earlier
  // in the same page and not with the seeded "Xe Ended".
  EXPECT_TRUE(site.logHasLine(" --> Name --> \"Xe Back\" <> \"Xe Other\"")) << site.logText();
  EXPECT_TRUE(site.biostar().user("Y").has_value());
  EXPECT_TRUE(requestsTo(site.biostar(), "PUT", "/api/users/Z").empty());
  EXPECT_EQ(site.logCount("ERR"), 0) << site.logText();
}

// ---- Pages and accounts

TEST_F(EmployeeRunTest, ReadsEveryPage) {
  site.skello().addToken("token-1");  // a valid token, so that no page is asked twice around a token fetch
  site.setSecret(settings::skelloApiAccessToken(1), "token-1");
  // Five employees at two per page give E1 and E2, then E3 and E4, then E5 alone, so exactly the
  // pages 1, 2 and 3 must be asked for.
  site.skello().setPageSize(2);
  for (int i = 1; i <= 5; ++i) site.addEmployee(employee("E" + std::to_string(i), "Emp", std::to_string(i)));

  site.runUsersJob();

  EXPECT_EQ(employeePages(testsupport::SiteFixture::kOrganisation),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(site.biostar().users().size(), 5u);
  // The line is logged once per page, not once per run or per employee.
  EXPECT_EQ(site.logCount("Start User Read"), 3);
  EXPECT_EQ(site.getString(settings::info_skello_users), "5");
  const auto r = requestsTo(site.skello(), "GET", "/v1/employees").back();
  EXPECT_EQ(r.query, "organisationId=org-1&currentPage=3");
}

TEST_F(EmployeeRunTest, PageWithoutPaginationIsTheLast) {
  // This answer has the data but no pagination member. The run must take it as complete and not
  // ask for page 2. E1 exists only in this body, so its user proves that the page was still
  // handled.
  site.skello().addFault(employeetest::fault(
      "/v1/employees", "GET", 200, Json{{"data", Json::array({employee("E1", "Ana", "Lopez")})}}.dump(),
      "application/json"));
  site.runUsersJob();
  EXPECT_EQ(employeePages(testsupport::SiteFixture::kOrganisation), std::vector<std::string>{"1"});
  EXPECT_TRUE(site.biostar().user("E1").has_value());
  EXPECT_EQ(site.getString(settings::info_num_accounts), "1");
}

TEST_F(EmployeeRunTest, TwoAccountsWriteTheAccountFieldAndRepairAMissingOne) {
  site.configureAccount(2, "Second", "org-2", "key-2");
  site.setBool(settings::CB_enable_multi_account, true);
  // The identifier has to match the custom field added below: the setting holds the number 7, the
  // fake knows the field as "7".
  site.setInteger(settings::CB_enable_multi_account_id, 7);
  site.biostar().addCustomField(sim::Bs2CustomField{"7", "Account"});
  site.addUser("OLD", "Old Timer");
  site.addEmployee(employee("A1", "Ana", "One"));
  site.addEmployee(employee("OLD", "Old", "Timer"));
  site.addEmployee(employee("B1", "Bo", "Two"), "org-2");

  site.runUsersJob();

  // Each user carries the name of the account its employee came from: A1 from the first, B1 from
  // org-2.
  EXPECT_EQ(site.biostar().user("A1")->custom_fields.at("7"), "Main");
  EXPECT_EQ(site.biostar().user("B1")->custom_fields.at("7"), "Second");
  // The existing user never got its value (a failed write after its creation): it is written now.
  EXPECT_EQ(site.biostar().user("OLD")->custom_fields.at("7"), "Main");
  // OLD already existed, so its field is compared and the difference logged. A1 and B1 are new and
  // produce no such line, which keeps the count at 1.
  EXPECT_EQ(site.logCount(" --> Account --> \"\" <> \"Main\""), 1) << site.logText();
  // The account field does not travel in the creation request; a new user gets it in a PUT of its
  // own afterwards.
  const auto puts = requestsTo(site.biostar(), "PUT", "/api/users/B1");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body,
            "{\"User\":{\"user_custom_fields\":[{\"item\": \"Second\",\"custom_field\": {\"id\": \"7\"}}]}}");
  EXPECT_EQ(messagesWith(site, "-> Updated Users from account: "),
            (std::vector<std::string>{"-> Updated Users from account: Main",
                                      "-> Updated Users from account: Second"}));
  EXPECT_EQ(site.getString(settings::info_num_accounts), "2");
  EXPECT_EQ(site.getString(settings::info_skello_users), "3");

  // A user whose value is right is left alone.
  const size_t before = requestsTo(site.biostar(), "PUT", "/api/users/OLD").size();
  site.runUsersJob();
  EXPECT_EQ(requestsTo(site.biostar(), "PUT", "/api/users/OLD").size(), before);
}

TEST_F(EmployeeRunTest, AccountAfterAnEmptyNameIsNeverRead) {
  // Account 2 is left without a name, which ends the list of accounts. Account 3 is complete and
  // has an employee, yet must not be asked for a page.
  site.configureAccount(3, "Third", "org-3", "key-3");
  site.addEmployee(employee("C1", "Cy", "Three"), "org-3");
  site.runUsersJob();
  EXPECT_TRUE(employeePages("org-3").empty());
  EXPECT_FALSE(site.biostar().user("C1").has_value());
  EXPECT_EQ(site.getString(settings::info_num_accounts), "1");
}

TEST_F(EmployeeRunTest, UnnamedFirstAccountIsHandled) {
  // An empty name ends the list only from the second account on; the first is handled even so, and
  // still counts as one account.
  site.setString(settings::skelloApiName(1), "");
  site.setBool(settings::CB_enable_multi_account, true);
  site.setInteger(settings::CB_enable_multi_account_id, 7);
  site.addEmployee(employee("A1", "Ana", "One"));
  site.runUsersJob();
  EXPECT_TRUE(site.biostar().user("A1").has_value());
  EXPECT_TRUE(site.logHasLine("-> Updated Users from account: "));
  EXPECT_EQ(site.getString(settings::info_num_accounts), "1");
  EXPECT_TRUE(requestsTo(site.biostar(), "PUT", "/api/users/A1").empty());  // no account name to write
}

TEST_F(EmployeeRunTest, FailedAccountFieldIsLoggedAndTheUserStays) {
  site.setBool(settings::CB_enable_multi_account, true);
  // The field is written after the user has been created, so this failure comes too late to undo
  // anything: the NEW line and the employee figure stand beside the error.
  site.setString(settings::CB_enable_multi_account_id, "seven");  // not an integer value
  site.addEmployee(employee("A1", "Ana", "One"));
  site.runUsersJob();
  EXPECT_TRUE(site.biostar().user("A1").has_value());
  EXPECT_EQ(site.logCount("ERR: PUT user_custom_fiels:account.account_name=Main --> "), 1);
  EXPECT_EQ(site.logCount("NEW: A1 / Ana One"), 1);
  EXPECT_EQ(site.getString(settings::info_skello_users), "1");
}

// ---- Run lines, figures and failures

TEST_F(EmployeeRunTest, RunLinesFiguresAndVersion) {
  site.biostar().setVersion("2.9.8.1");
  site.addEmployee(employee("A1", "Ana", "One"));
  site.runUsersJob();
  site.runUsersJob();
  // The number in brackets grows with each run of the same site.
  EXPECT_TRUE(site.logHasLine("START update-users: (1)"));
  EXPECT_TRUE(site.logHasLine("END update-users: (1)"));
  EXPECT_TRUE(site.logHasLine("START update-users: (2)"));
  EXPECT_TRUE(site.logHasLine("END update-users: (2)"));
  EXPECT_EQ(site.getString(settings::info_biostar_version), "2.9.8.1");
  // Still 1 after two runs, as the figure describes the last run and is not added up.
  EXPECT_EQ(site.getString(settings::info_skello_users), "1");
  EXPECT_EQ(site.biostar().loginCount(), 2);  // a fresh login every run
}

TEST_F(EmployeeRunTest, PageFailureStopsTheRunWithoutFigures) {
  // The second account is there to show that a failing page ends the whole run and not just the
  // account it belongs to.
  site.configureAccount(2, "Second", "org-2", "key-2");
  // A marker value: if it survives, the failed run wrote no account figure.
  site.setString(settings::info_num_accounts, "old");
  site.setBool(settings::CB_log_files_storage_duration_days, true);
  site.setString(settings::E_log_files_storage_duration_days, "0");
  site.skello().addFault(
      employeetest::fault("/v1/employees", "GET", 500, "{\"error\":\"down\"}", "application/json"));
  site.addEmployee(employee("A1", "Ana", "One"));

  site.runUsersJob();

  const std::string error_start = "--> ERROR: PostUsuaris: ERROR \"" + site.skello().employeesUrl() + "\": ";
  std::vector<std::string> tail;
  // Cuts each line after its first " - " so that the messages can be compared from their start. A
  // line without that separator, such as the continuation of a longer message, is kept whole.
  for (const auto& line : site.logLines()) {
    const size_t dash = line.find(" - ");
    tail.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
  }
  // Searching backwards from position 0 can only match at the very start, so this finds the first
  // message that begins with error_start.
  const auto error_at = std::find_if(tail.begin(), tail.end(),
                                     [&](const std::string& l) { return l.rfind(error_start, 0) == 0; });
  ASSERT_NE(error_at, tail.end()) << site.logText();
  EXPECT_NE(site.logText().find("HTTPProtocolError = {\"error\":\"down\"}"), std::string::npos);
  // The END line is written after a failure too, and nothing may follow it.
  EXPECT_EQ(tail.back(), "END update-users: (1)");
  EXPECT_EQ(site.logCount("-> Updated Users from account: "), 0);
  EXPECT_TRUE(employeePages("org-2").empty());
  EXPECT_EQ(site.getString(settings::info_num_accounts), "old");
  EXPECT_FALSE(site.valueExists(settings::info_skello_users));
  EXPECT_TRUE(site.logHasLine("START update-users: (1)"));  // retention 0 keeps today's log
}

TEST_F(EmployeeRunTest, AStopRequestEndsTheRunBeforeTheNextEmployee) {
  site.addEmployee(employee("A1", "Ana", "One"));
  site.addEmployee(employee("A2", "Bea", "Two"));
  // The request is set before the run begins, so it is already there when the first employee comes
  // up and neither A1 nor A2 is handled.
  svchost::requestStop();
  site.runUsersJob();
  // The request is not tied to this site, so it must be taken back here or the runs of later tests
  // in the same process would stop as well.
  svchost::resetStop();
  EXPECT_FALSE(site.biostar().user("A1").has_value());
  EXPECT_FALSE(site.biostar().user("A2").has_value());
  EXPECT_TRUE(site.logHasLine(
      "--> ERROR: PostUsuaris: service stop requested, the other employees wait for the next run"))
      << site.logText();
  EXPECT_TRUE(site.logHasLine("END update-users: (1)"));
  EXPECT_FALSE(site.valueExists(settings::info_skello_users));
}

TEST_F(EmployeeRunTest, PageWithoutDataStopsTheRun) {
  // The status is 200, but without a data member there are no employees to read. Unlike missing
  // pagination, this counts as a failure and the figures stay unwritten.
  site.skello().addFault(
      employeetest::fault("/v1/employees", "GET", 200, "{\"meta\":{}}", "application/json"));
  site.runUsersJob();
  EXPECT_EQ(site.logCount("--> ERROR: PostUsuaris: "), 1);
  EXPECT_TRUE(site.logHasLine("END update-users: (1)"));
  EXPECT_FALSE(site.valueExists(settings::info_num_accounts));
}

TEST_F(EmployeeRunTest, RefusedLoginStopsBeforeStart) {
  // Changes what the fake accepts, while the settings keep the old credentials, so the login is
  // refused.
  site.biostar().setCredentials("admin", "another");
  site.addEmployee(employee("A1", "Ana", "One"));
  site.runUsersJob();
  // The error is logged under TimerRefreshUsers and not PostUsuaris, because the login comes
  // before the START line and before any request to Skello.
  EXPECT_TRUE(site.logHasLine("--> ERROR: TimerRefreshUsers: Invalid Login"));
  EXPECT_EQ(site.logCount("START update-users"), 0);
  EXPECT_TRUE(requestsTo(site.skello(), "GET", "/v1/employees").empty());
  EXPECT_FALSE(site.valueExists(settings::info_num_accounts));
  // The refused password must not appear in the log.
  EXPECT_EQ(site.logText().find(testsupport::SiteFixture::kBs2Password), std::string::npos);
}

TEST_F(EmployeeRunTest, UnreachableBioStarStopsBeforeStart) {
  // Nothing listens on this port, so the connection itself fails and no login answer arrives. Only
  // the start of the error line is checked, as the rest depends on the connection error.
  site.setString(settings::bs2_api_url, "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/api/");
  site.runUsersJob();
  EXPECT_EQ(site.logCount("--> ERROR: TimerRefreshUsers: "), 1);
  EXPECT_EQ(site.logCount("START update-users"), 0);
}

// ---- Log retention

class EmployeeRetentionTest : public EmployeeRunTest {
 protected:
  // The replaced clock outlives the test object. Restoring it here also covers a test that ended
  // early on a failed assertion; otherwise later tests would run 40 days ahead.
  void TearDown() override { qclock::setNowSource({}); }
  // A file in the log folder, then a run 40 days later.
  void runLater(bool retention, const std::string& days) {
    std::filesystem::create_directories(site.logFolder());
    // The file gets its time from the real clock, before the job's clock is moved, and that makes
    // it 40 days old for the run.
    std::ofstream(site.logFolder() / "old.txt") << "x";
    site.setBool(settings::CB_log_files_storage_duration_days, retention);
    site.setString(settings::E_log_files_storage_duration_days, days);
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(24 * 40);
    // The moment is captured by value, so the clock stands still during the run. It is cut to
    // whole milliseconds, the precision returned to the job.
    qclock::setNowSource([later] { return std::chrono::floor<std::chrono::milliseconds>(later); });
    site.runUsersJob();
  }
};

TEST_F(EmployeeRetentionTest, DeletesOldLogFilesWhenOn) {
  // The file is 40 days old and the limit is 30, so it has to go.
  runLater(true, "30");
  EXPECT_FALSE(std::filesystem::exists(site.logFolder() / "old.txt"));
}

TEST_F(EmployeeRetentionTest, RunsAfterAFailedRunAndKeepsTodaysFilesAtZeroDays) {
  site.skello().addFault(
      employeetest::fault("/v1/employees", "GET", 500, "{\"error\":\"down\"}", "application/json"));
  // Zero days is the tightest limit: old.txt is removed while the log the run is writing stays.
  // The employee page fails as well, which shows that the clean-up does not depend on a successful
  // run.
  runLater(true, "0");
  EXPECT_FALSE(std::filesystem::exists(site.logFolder() / "old.txt"));
  EXPECT_EQ(site.logCount("--> ERROR: PostUsuaris: "), 1);
  EXPECT_EQ(site.logCount("Log File \"old.txt\" DELETED"), 1) << site.logText();
  EXPECT_TRUE(site.logHasLine("START update-users: (1)")) << "today's file was deleted";
}

TEST_F(EmployeeRetentionTest, KeepsThemWhenOffOrTheDaysAreUnreadable) {
  runLater(false, "30");
  EXPECT_TRUE(std::filesystem::exists(site.logFolder() / "old.txt"));
  // Unreadable days must not be taken as 0, since 0 would delete old.txt as in the previous test.
  // Nothing is deleted and the run still ends normally.
  runLater(true, "thirty");
  EXPECT_TRUE(std::filesystem::exists(site.logFolder() / "old.txt"));
  EXPECT_TRUE(site.logHasLine("END update-users: (2)"));
  EXPECT_EQ(site.getString(settings::info_num_accounts), "1");
}

}  // namespace
