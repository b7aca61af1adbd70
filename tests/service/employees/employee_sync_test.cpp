// The employee job against the fakes, user by user: create with and without a CSN card, selective update,
// the e-mail and phone switches, the CSN card step, the identifier "null" and the per-employee failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/foundation/settings_index.h"
#include "support/employee_scenario.h"

namespace {

using employeetest::contract;
using employeetest::employee;
using employeetest::Json;
using employeetest::messagesWith;
using employeetest::requestsTo;
using testsupport::SiteTest;

// Most tests here follow one pattern: seed a user in BioStar 2 and an employee in Skello, run the
// job, then compare the exact request bodies, the stored user and the log. Exact bodies matter
// because an update may carry only what changed. An empty list from putsOf or cardPosts is the
// proof that nothing was touched.
class EmployeeSyncTest : public SiteTest {
 protected:
  // Makes the first account read the card number from the employee's "badge" member. From then on
  // that member has to be present: an empty or null value means no card, but an employee without
  // it is abandoned.
  void manageCards() { site.setString(settings::skelloCsnCard(1), "badge"); }
  void addEmployee(Json e) { site.addEmployee(e); }
  // Field changes, the card list and the account field are all sent as a PUT to this path, so an
  // empty result rules out each of them.
  std::vector<sim::RecordedRequest> putsOf(const std::string& user_id) {
    return requestsTo(site.biostar(), "PUT", "/api/users/" + user_id);
  }
  // Creating a card is a request of its own, separate from giving it to a user.
  std::vector<sim::RecordedRequest> cardPosts() { return requestsTo(site.biostar(), "POST", "/api/cards"); }
};

TEST_F(EmployeeSyncTest, CreatesUsersWithAndWithoutCsnCard) {
  manageCards();
  Json a = employee("E1", "Ana", "Lopez");
  a["badge"] = "11AA22";
  Json b = employee("E2", "Bo", "Berg");
  b["badge"] = "";
  addEmployee(a);
  addEmployee(b);

  site.runUsersJob();

  const auto ana = site.biostar().user("E1");
  ASSERT_TRUE(ana.has_value());
  EXPECT_EQ(ana->name, "Ana Lopez");
  EXPECT_EQ(ana->group_id, "1");
  EXPECT_EQ(ana->disabled, "false");
  EXPECT_EQ(ana->start_datetime, "2023-05-01T00:00:00.000Z");
  EXPECT_EQ(ana->expiry_datetime, "2040-12-31T23:59:59.000Z");  // addUser has no upper bound
  const auto cards = site.biostar().cardsOf("E1");
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].card_id, "11AA22");

  const auto bo = site.biostar().user("E2");
  ASSERT_TRUE(bo.has_value());
  EXPECT_TRUE(site.biostar().cardsOf("E2").empty());

  // One card request, for Ana only, and the card travels in her creation body.
  const auto posts = cardPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0].body.find("\"card_id\":\"11AA22\""), std::string::npos);
  const auto adds = requestsTo(site.biostar(), "POST", "/api/users");
  // The creations follow the order of the employees, so adds[0] is Ana and adds[1] is Bo.
  ASSERT_EQ(adds.size(), 2u);
  // The body refers to the card by the id BioStar 2 gave it, not by its number 11AA22. The card
  // therefore has to be created before the user, or there would be no id to send.
  EXPECT_NE(adds[0].body.find(",\"cards\":[{\"id\":\"" + cards[0].id + "\"}]}}"), std::string::npos)
      << adds[0].body;
  EXPECT_EQ(adds[1].body.find("\"cards\""), std::string::npos);
  EXPECT_EQ(adds[0].body.find("\"email\""), std::string::npos);  // e-mail updating is off by default

  EXPECT_TRUE(site.logHasLine("NEW: E1 / Ana Lopez / 2023-05-01 / 2040-12-31 23:59:59 /  /  / "));
  EXPECT_TRUE(site.logHasLine("NEW: E2 / Bo Berg / 2023-05-01 / 2040-12-31 23:59:59 /  /  / "));
  EXPECT_EQ(site.getString(settings::info_skello_users), "2");
  EXPECT_EQ(site.getString(settings::info_num_accounts), "1");
}

TEST_F(EmployeeSyncTest, CardThatCannotBeAssignedStillCreatesTheUser) {
  manageCards();
  // This card belongs to nobody but is flagged so that it cannot be assigned. The run has to log
  // that and go on to create the user without a cards member.
  site.biostar().addCard(employeetest::card("77", "", true));
  Json a = employee("E1", "Ana", "Lopez");
  a["badge"] = "77";
  addEmployee(a);

  site.runUsersJob();

  ASSERT_TRUE(site.biostar().user("E1").has_value());
  EXPECT_TRUE(site.biostar().cardsOf("E1").empty());
  EXPECT_TRUE(site.logHasLine(
      " ->  User Id.:E1 -> Can't assign card: \"77\" is assigned or blocked on another User Id."));
  EXPECT_EQ(requestsTo(site.biostar(), "POST", "/api/users")[0].body.find("\"cards\""), std::string::npos);
}

TEST_F(EmployeeSyncTest, UpdatesTheNameOnly) {
  site.addUser("E1", "Old Name");
  // The e-mail and phone are given on purpose. Their switches are off by default, so neither may
  // show up in the log or in the body.
  addEmployee(employee("E1", "New", "Name", "new@example.com", "+34 600"));

  site.runUsersJob();

  // One difference line and no more: a field that is equal or not managed is not logged.
  EXPECT_EQ(messagesWith(site, " --> "),
            std::vector<std::string>{" --> Name --> \"Old Name\" <> \"New Name\""});
  const auto puts = putsOf("E1");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, "{\"User\": {\"name\":\"New Name\"}}");
  EXPECT_EQ(site.logCount("MOD: "), 1);
  EXPECT_TRUE(site.logHasLine("MOD: E1 / New Name /  /  / 1 /  / "));
  EXPECT_EQ(site.biostar().user("E1")->name, "New Name");
  EXPECT_EQ(site.biostar().user("E1")->expiry_datetime, "2030-12-31T23:59:00.000Z");  // dates untouched
  // The user is read once, before the comparison, and not again after the update.
  EXPECT_EQ(requestsTo(site.biostar(), "GET", "/api/users/E1").size(), 1u);
  EXPECT_TRUE(requestsTo(site.biostar(), "POST", "/api/users").empty());
  EXPECT_EQ(site.getString(settings::info_skello_users), "1");
}

TEST_F(EmployeeSyncTest, UnchangedUserGetsNoRequestBeyondTheRead) {
  site.addUser("E1", "Ana Lopez");
  addEmployee(employee("E1", "Ana", "Lopez"));
  site.runUsersJob();
  EXPECT_TRUE(putsOf("E1").empty());
  EXPECT_EQ(site.logCount("MOD"), 0);
}

// BioStar 2 holds the e-mail without the characters it refuses; that is no change to send again.
TEST_F(EmployeeSyncTest, AnEmailWithAPlusIsChangedOnceNotAtEveryRun) {
  site.setBool(settings::CB_update_email_from_skello_to_biostar, true);
  sim::Bs2User old;
  old.user_id = "E1";
  old.name = "Ana Lopez";
  old.email = "old@example.com";
  site.addUser(old);
  addEmployee(employee("E1", "Ana", "Lopez", "ana+work@example.com", ""));

  site.runUsersJob();
  site.runUsersJob();

  const auto puts = putsOf("E1");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, "{\"User\": {\"email\":\"anawork@example.com\"}}");
  EXPECT_EQ(site.logCount(" --> Email --> "), 1);
  EXPECT_EQ(site.biostar().user("E1")->email, "anawork@example.com");
}

TEST_F(EmployeeSyncTest, NameUpdatingOffLeavesTheName) {
  // The names differ, but with this switch off the difference does not count, and as nothing else
  // differs no PUT is sent.
  site.setBool(settings::CB_update_name_from_skello_to_biostar, false);
  site.addUser("E1", "Old Name");
  addEmployee(employee("E1", "New", "Name"));
  site.runUsersJob();
  EXPECT_TRUE(putsOf("E1").empty());
  EXPECT_EQ(site.biostar().user("E1")->name, "Old Name");
}

struct SwitchCase {
  bool email;
  bool phone;
  // The exact body of the PUT to E1, the user that exists before the run. The two members after it
  // describe E2, which the run creates.
  std::string update_body;  // "" = no update
  std::string new_email;    // of the created user
  std::string new_phone;
};

class EmployeeSwitchTest : public EmployeeSyncTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(EmployeeSwitchTest, EmailAndPhoneFollowTheSwitches) {
  const SwitchCase& c = GetParam();
  site.setBool(settings::CB_update_email_from_skello_to_biostar, c.email);
  site.setBool(settings::CB_update_phone_from_skello_to_biostar, c.phone);
  sim::Bs2User old;
  old.user_id = "E1";
  old.name = "Ana Lopez";
  old.email = "old@example.com";
  old.phone = "111";
  site.addUser(old);
  // The phone number is cleaned before it is compared and sent: spaces, brackets and hyphens go
  // and the leading plus stays, so "+34 (600) 22-33" becomes "+346002233". For E2, "600 44"
  // becomes "60044".
  addEmployee(employee("E1", "Ana", "Lopez", "ana@example.com", "+34 (600) 22-33"));
  addEmployee(employee("E2", "Bo", "Berg", "bo@example.com", "600 44"));

  site.runUsersJob();

  const auto puts = putsOf("E1");
  // With both switches off, E1 has no difference left, since its name is already right. The old
  // e-mail must then survive.
  if (c.update_body.empty()) {
    EXPECT_TRUE(puts.empty());
    EXPECT_EQ(site.biostar().user("E1")->email, "old@example.com");
  } else {
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, c.update_body);
  }
  // A field whose switch is off is not even logged as different, so the line count follows the
  // switch.
  EXPECT_EQ(site.logCount(" --> Email --> \"old@example.com\" <> \"ana@example.com\""), c.email ? 1 : 0);
  EXPECT_EQ(site.logCount(" --> Phone --> \"111\" <> \"+346002233\""), c.phone ? 1 : 0);
  const auto bo = site.biostar().user("E2");
  ASSERT_TRUE(bo.has_value());
  EXPECT_EQ(bo->email, c.new_email);
  EXPECT_EQ(bo->phone, c.new_phone);
}

// All four combinations of the two switches. With both on, the changes share one PUT, with the
// e-mail first, and are not sent one by one.
INSTANTIATE_TEST_SUITE_P(
    Switches, EmployeeSwitchTest,
    ::testing::Values(
        SwitchCase{false, false, "", "", ""},
        SwitchCase{true, false, "{\"User\": {\"email\":\"ana@example.com\"}}", "bo@example.com", ""},
        SwitchCase{false, true, "{\"User\": {\"phone\":\"+346002233\"}}", "", "60044"},
        SwitchCase{true, true, "{\"User\": {\"email\":\"ana@example.com\",\"phone\":\"+346002233\"}}",
                   "bo@example.com", "60044"}));

TEST_F(EmployeeSyncTest, TitleIsManagedWhenItsPathIsSet) {
  // The dot in the path steps into a nested object, so the title is read from the "title" member
  // of "job".
  site.setString(settings::skelloFieldTitle(1), "job.title");
  site.addUser("E1", "Ana Lopez", "1", "", "Waiter");
  Json a = employee("E1", "Ana", "Lopez");
  a["job"] = {{"title", "Cook"}};
  addEmployee(a);
  site.runUsersJob();
  const auto puts = putsOf("E1");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, "{\"User\": {\"user_title\":\"Cook\"}}");
  EXPECT_TRUE(site.logHasLine(" --> UserTitle --> \"Waiter\" <> \"Cook\""));
}

TEST_F(EmployeeSyncTest, ExistingUserWithTheCsnCardGetsNoCardRequest) {
  manageCards();
  // The card is added before the user because the user's card list needs the id that addCard
  // returns.
  const std::string card = site.biostar().addCard(employeetest::card("CSN-7", "E1"));
  sim::Bs2User u;
  u.user_id = "E1";
  u.name = "Ana Lopez";
  u.cards = {card};
  site.addUser(u);
  Json a = employee("E1", "Ana", "Lopez");
  // The same number the user already holds, so the card step finds nothing to do: no card is
  // created and no list is sent.
  a["badge"] = "CSN-7";
  addEmployee(a);

  site.runUsersJob();

  EXPECT_TRUE(cardPosts().empty());
  EXPECT_TRUE(putsOf("E1").empty());
  EXPECT_EQ(site.logCount("MOD (CARD)"), 0);
}

TEST_F(EmployeeSyncTest, NewCsnCardReplacesOtherCsnCardsAndKeepsTheRest) {
  manageCards();
  const std::string old_csn = site.biostar().addCard(employeetest::card("OLD-1", "E1"));
  // The last argument gives this card another type than CSN. That difference is what decides
  // whether a card is replaced or kept.
  const std::string wiegand = site.biostar().addCard(employeetest::card("W-9", "E1", false, 1));
  sim::Bs2User u;
  u.user_id = "E1";
  u.name = "Ana Lopez";
  u.cards = {old_csn, wiegand};
  site.addUser(u);
  Json a = employee("E1", "Ana", "Lopez");
  a["badge"] = "NEW-2";
  addEmployee(a);

  site.runUsersJob();

  ASSERT_EQ(cardPosts().size(), 1u);
  const auto fresh = site.biostar().cardByNumber("NEW-2");
  ASSERT_TRUE(fresh.has_value());
  // The PUT carries the full list the user shall have: the new card first, then the kept W-9.
  // OLD-1 is removed simply by not being listed, so a card forgotten here would be lost to the
  // user.
  const std::string list = "\"cards\":[{\"id\":\"" + fresh->id + "\"},{\"id\":\"" + wiegand + "\"}]";
  const auto puts = putsOf("E1");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, "{\"User\": {" + list + "}}");
  EXPECT_TRUE(site.logHasLine("MOD (CARD): User.Id=E1 -> New UNIQUE CSN Card: NEW-2  body = " + list));
  std::vector<std::string> numbers;
  // Read back from the fake to confirm that the list had the intended effect, in the same order.
  for (const auto& c : site.biostar().cardsOf("E1")) numbers.push_back(c.card_id);
  EXPECT_EQ(numbers, (std::vector<std::string>{"NEW-2", "W-9"}));
}

TEST_F(EmployeeSyncTest, CsnCardOfAnotherUserIsNotAssignedAndTheUserKeepsItsCards) {
  manageCards();
  site.addUser("OTHER", "Someone Else");
  site.biostar().addCard(employeetest::card("TAKEN", "OTHER"));
  site.addUser("E1", "Ana Lopez");
  site.biostar().addCard(employeetest::card("OLD-1", "E1"));
  Json a = employee("E1", "Ana", "Lopez");
  // The number exists and belongs to OTHER. A card list without a usable new card would only take
  // OLD-1 away, so the whole card step is dropped for this user.
  a["badge"] = "TAKEN";
  addEmployee(a);

  site.runUsersJob();

  EXPECT_TRUE(putsOf("E1").empty());  // the old card is not taken away
  // Two lines are expected, one from the attempt to get the card and one from the card step, which
  // says that the user keeps its cards.
  EXPECT_TRUE(site.logHasLine(
      " ->  User Id.:E1 -> Can't assign card: \"TAKEN\" is assigned or blocked on another User Id."));
  EXPECT_TRUE(
      site.logHasLine("ERR: MOD (CARD): User.Id=E1 --> the CSN card \"TAKEN\" could not be created; "
                      "the user keeps its cards"))
      << site.logText();
  ASSERT_EQ(site.biostar().cardsOf("E1").size(), 1u);
  EXPECT_EQ(site.biostar().cardByNumber("OLD-1")->user_id, "E1");
  // Both cards must still be with their first owners.
  EXPECT_EQ(site.biostar().cardByNumber("TAKEN")->user_id, "OTHER");
}

TEST_F(EmployeeSyncTest, IdentifierNullForAnEmptyOrNullValue) {
  // The identifier in BioStar 2 is now taken from this member and no longer from the employee's
  // own id, so no user "E1" is involved.
  site.setString(settings::skelloIdToBiostar(1), "badgeCode");
  Json a = employee("E1", "Ana", "Lopez");
  // A null identifier does not stop the employee: it becomes the four letters null, and the user
  // is read and created under that name.
  a["badgeCode"] = nullptr;
  addEmployee(a);

  site.runUsersJob();

  ASSERT_TRUE(site.biostar().user("null").has_value());
  EXPECT_EQ(site.biostar().user("null")->name, "Ana Lopez");
  EXPECT_EQ(requestsTo(site.biostar(), "GET", "/api/users/null").size(), 1u);
}

TEST_F(EmployeeSyncTest, EmptyIdentifierPathGivesNull) {
  // Without a path there is no member to read, and the result is the same text as for a null
  // value, even though the employee has an id.
  site.setString(settings::skelloIdToBiostar(1), "");
  addEmployee(employee("E1", "Ana", "Lopez"));
  site.runUsersJob();
  EXPECT_TRUE(site.biostar().user("null").has_value());
}

TEST_F(EmployeeSyncTest, FailingEmployeeIsAbandonedAndTheOthersGoOn) {
  manageCards();
  Json broken = employee("E1", "Ana", "Lopez");
  // Without a last name the employee cannot be processed.
  broken["profile"]["identity"].erase("lastName");
  Json no_badge = employee("E2", "Bo", "Berg");  // no "badge" member
  addEmployee(broken);
  addEmployee(no_badge);
  Json fine = employee("E3", "Cy", "Dahl");
  // An empty badge is accepted as no card, unlike the absent one of E2, so E3 goes through.
  fine["badge"] = "";
  addEmployee(fine);

  site.runUsersJob();

  const std::string log = site.logText();
  // The log repeats the whole employee as JSON, so an abandoned one can be identified from the log
  // alone.
  EXPECT_NE(log.find(" - ERR: " + broken.dump() + "\r\n"), std::string::npos) << log;
  // Here a second line follows, naming the path that could not be read.
  EXPECT_NE(log.find("ERR: " + no_badge.dump() + "\r\nERROR employee.badge: "), std::string::npos) << log;
  EXPECT_FALSE(site.biostar().user("E1").has_value());
  EXPECT_FALSE(site.biostar().user("E2").has_value());
  EXPECT_TRUE(site.biostar().user("E3").has_value());
  // Only E3 is counted; an employee abandoned at these steps does not enter the figure.
  EXPECT_EQ(site.getString(settings::info_skello_users), "1");
  EXPECT_TRUE(site.logHasLine("END update-users: (1)"));
}

// Only a refusal (400/401 with a non-zero code) means "no such user"; any other error status abandons the
// employee instead of creating a duplicate.
TEST_F(EmployeeSyncTest, ServerErrorOnTheUserReadDoesNotCreate) {
  // The fault covers the read of E1 only, so E2 shows that the run continues.
  site.biostar().addFault(employeetest::fault("/api/users/E1", "GET", 500));
  addEmployee(employee("E1", "Ana", "Lopez"));
  addEmployee(employee("E2", "Bo", "Berg"));

  site.runUsersJob();

  // The one creation belongs to E2.
  EXPECT_TRUE(requestsTo(site.biostar(), "POST", "/api/users").size() == 1u);
  EXPECT_FALSE(site.biostar().user("E1").has_value());
  EXPECT_TRUE(site.biostar().user("E2").has_value());
  EXPECT_NE(site.logText().find("HTTPProtocolError:500"), std::string::npos);
}

TEST_F(EmployeeSyncTest, AddingOffCreatesNobody) {
  site.setBool(settings::CB_add_users_from_skello_to_biostar, false);
  addEmployee(employee("E1", "Ana", "Lopez"));
  site.runUsersJob();
  EXPECT_TRUE(site.biostar().users().empty());
  // An employee whose user is missing and may not be created is not counted as handled.
  EXPECT_EQ(site.getString(settings::info_skello_users), "0");
}

TEST_F(EmployeeSyncTest, DebugLineTracesTheCreation) {
  site.setBool(settings::CB_use_debug_info_in_log_file, true);
  addEmployee(employee("E1", "Ana", "Lopez"));
  site.runUsersJob();
  const auto adds = requestsTo(site.biostar(), "POST", "/api/users");
  ASSERT_EQ(adds.size(), 1u);
  // The address and the exact body form one log entry over several lines, so the text is searched
  // as a whole instead of line by line.
  EXPECT_NE(
      site.logText().find(" - NEW: POST " + site.biostar().apiUrl() + "users\r\n" + adds[0].body + "\r\n"),
      std::string::npos)
      << site.logText();
}

TEST_F(EmployeeSyncTest, ValuesWithQuotesStillMakeValidBodies) {
  // The name holds a letter of two bytes in UTF-8 and double quotes. It is placed inside a JSON
  // string, where an unescaped quote would end the value early and break the body. Reading the
  // same text back from the fake shows that both survived.
  site.setString(settings::skelloApiName(1), "Caf\xC3\xA9 \"Nord\"");
  site.setBool(settings::CB_enable_multi_account, true);
  site.setInteger(settings::CB_enable_multi_account_id, 3);
  site.biostar().addCustomField(sim::Bs2CustomField{"3", "Account"});
  addEmployee(employee("E1", "Ana", "Lopez"));
  site.runUsersJob();
  ASSERT_TRUE(site.biostar().user("E1").has_value());
  EXPECT_EQ(site.biostar().user("E1")->custom_fields.at("3"), "Caf\xC3\xA9 \"Nord\"");
}

// A refusal by BioStar 2 is no failure of the run, but it is not reported as done either.
TEST_F(EmployeeSyncTest, RefusedCreationIsReportedNotLoggedAsNew) {
  // The account field is switched on so that a creation wrongly taken as successful would show
  // itself by a PUT for the new user.
  site.setBool(settings::CB_enable_multi_account, true);
  site.setInteger(settings::CB_enable_multi_account_id, 7);
  // The refusal applies to every creation, so both employees meet it.
  site.biostar().addFault(employeetest::fault(
      "/api/users", "POST", 400, "{\"Response\":{\"code\":\"21\",\"message\":\"User id already exists\"}}",
      "application/json"));
  addEmployee(employee("E1", "Ana", "Lopez"));
  addEmployee(employee("E2", "Bo", "Berg"));

  site.runUsersJob();

  EXPECT_TRUE(
      site.logHasLine("ERR: NEW: E1 / Ana Lopez --> refused by BioStar 2 (code 21): User id already exists"));
  // The leading dash matters: it matches a message that starts with NEW and leaves out those that
  // start with "ERR: NEW: ".
  EXPECT_EQ(site.logCount(" - NEW: "), 0);
  EXPECT_TRUE(requestsTo(site.biostar(), "PUT", "/api/users/", true).empty());  // no account field either
  EXPECT_EQ(site.getString(settings::info_skello_users), "2");  // counted before the creation request
  EXPECT_TRUE(site.logHasLine("END update-users: (1)"));
}

TEST_F(EmployeeSyncTest, RefusedUpdateIsReportedNotLoggedAsMod) {
  site.addUser("E1", "Old Name");
  site.biostar().addFault(employeetest::fault("/api/users/E1", "PUT", 400,
                                              "{\"Response\":{\"code\":\"10\",\"message\":\"Invalid name\"}}",
                                              "application/json"));
  addEmployee(employee("E1", "New", "Name"));

  site.runUsersJob();

  // The difference is logged before the PUT is sent, so this line stays even though the change was
  // then refused.
  EXPECT_TRUE(site.logHasLine(" --> Name --> \"Old Name\" <> \"New Name\""));
  EXPECT_TRUE(site.logHasLine("ERR: MOD: E1 --> refused by BioStar 2 (code 10): Invalid name"));
  // As with a refused creation, the dash restricts the search to messages that start with MOD.
  EXPECT_EQ(site.logCount(" - MOD: "), 0);
  EXPECT_EQ(site.biostar().user("E1")->name, "Old Name");
}

// An employee whose card value is JSON null has no card: no card numbered "null" is made, and the CSN
// cards of existing users are left alone.
TEST_F(EmployeeSyncTest, NullCardValueMeansNoCard) {
  manageCards();
  const std::string kept = site.biostar().addCard(employeetest::card("KEEP-1", "E1"));
  sim::Bs2User u;
  u.user_id = "E1";
  u.name = "Ana Lopez";
  u.cards = {kept};
  site.addUser(u);
  Json a = employee("E1", "Ana", "Lopez");
  // E1 has a card and E2 has none, so the null value is tried both on an existing user and on a
  // creation.
  a["badge"] = nullptr;
  Json b = employee("E2", "Bo", "Berg");
  b["badge"] = nullptr;
  addEmployee(a);
  addEmployee(b);

  site.runUsersJob();

  EXPECT_TRUE(cardPosts().empty());
  // A card list sent now could only take KEEP-1 away, so no PUT at all is expected.
  EXPECT_TRUE(putsOf("E1").empty());
  ASSERT_EQ(site.biostar().cardsOf("E1").size(), 1u);
  EXPECT_TRUE(site.biostar().user("E2").has_value());
  EXPECT_TRUE(site.biostar().cardsOf("E2").empty());
  // This is the opposite of the identifier, where a null value does become the text "null".
  EXPECT_FALSE(site.biostar().cardByNumber("null").has_value());
}

}  // namespace
