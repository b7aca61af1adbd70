// The posting of one queued punch: key lookups, the Skello account and employee of the user, and the
// failures that keep a punch queued or drop it.
#include "service/punch/posting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "service/core/service_module.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"
#include "support/site_fixture.h"
#include "tools/sim/fake_server.h"

namespace {

// The time of the punches sent by post(). The AUTO-IN tests open their first shift at 08:00, one
// hour earlier and so well inside the 12-hour limit.
const std::string kT = "2025-01-09T09:00:00.000+01:00";

// Tests call the posting functions directly instead of running a job, so the fixture does the
// preparation itself: it logs in to BioStar and connects the store. Key 1 is "in" with a shop, key
// 2 is "out" without one, and key 3 is left unmapped on purpose for the test of keys without an
// action.
class PostingTest : public testsupport::SiteTest {
 protected:
  PostingTest() {
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-1");
    site.mapKey("541", 2, "out");
    site.addUser("7", "Ann", "1", "ann@example.com", "T7");
    site.loginBioStar();
    site.service().dmDDBB().connectar(site.ddbbPath().string());
  }
  // Runs before the base fixture is torn down, so the store is disconnected while the site still
  // exists.
  ~PostingTest() override { site.service().dmDDBB().desconnectar(); }

  std::unique_ptr<TAPIRegistry> folder() { return TAPIRegistry::Create(appIdentity().config_folder, true); }
  // Only key, user and title vary; the name and e-mail stay Ann's even when another user id is
  // passed.
  void post(int key, const std::string& user = "7", const std::string& title = "T7") {
    PostQueuedPunch(site.service(), *folder(),
                    {user, "Ann", "ann@example.com", std::to_string(key), kT, "1", title, "541"});
  }
  // Returns the exception's text, or "" when nothing was thrown, so comparing with a non-empty
  // text also fails if the post succeeds. The exception's type is lost here; tests that depend on
  // it catch it themselves.
  std::string failure(int key) {
    try {
      post(key);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(PostingTest, AMappedKeySendsItsActionWithItsShop) {
  post(1);
  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_EQ(shifts[0].shop_id, "shop-1");
  const auto requests = site.skello().requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole body is compared, so the order of the fields counts. userId is the user id "7"
  // although the punch also carries the title "T7".
  EXPECT_EQ(requests[0].body,
            "{\"badgedFrom\":\"api\",\"in\":\"" + kT + "\",\"shopId\":\"shop-1\",\"userId\":\"7\"}");
}

TEST_F(PostingTest, AShopIdZeroMeansNoShop) {
  // Maps key 1 again, replacing the fixture's "shop-1".
  site.mapKey("541", 1, "in", "0");
  post(1);
  ASSERT_EQ(site.skello().shifts().size(), 1u);
  EXPECT_EQ(site.skello().shifts()[0].shop_id, "");
}

TEST_F(PostingTest, AKeyWithoutActionSendsNothingAndLogsNothing) {
  post(3);  // no value at all
  site.mapKey("541", 4, "");
  post(4);  // mapped to <no use>
  EXPECT_EQ(site.skello().requestCount(), 0u);
  EXPECT_EQ(site.logText(), "");
}

TEST_F(PostingTest, FailuresNameTheUserTheTimeAndTheAction) {
  // A clock-out without an open shift: Skello refuses the empty entry id.
  const std::string message = failure(2);
  // rfind with position 0 tests for a prefix; what follows it, the detail of Skello's refusal, is
  // left open.
  EXPECT_EQ(
      message.rfind("ERR.PF [User Id. 7] - " + kT + " - tnakey=out: ERROR endpointSKELLO.ClockOut: ", 0), 0u)
      << message;
}

TEST_F(PostingTest, NoAnswerFromSkelloPassesTheMarkerUnchanged) {
  site.skello().stop();
  // The text must equal the marker exactly, without the "ERR.PF" prefix that other failures get.
  EXPECT_EQ(failure(1), TDM_apiSKELLO::NoAnswerMarker());
  EXPECT_THROW(post(1), TDM_apiSKELLO::NoAnswer);  // callers tell it by its type
}

TEST_F(PostingTest, TheEmployeeIdIsTheTitleUnlessTheAccountSaysId) {
  site.setString(settings::skelloIdToBiostar(1), "title");
  post(1);
  post(1, "8", "");  // no title: the employee id is empty
  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_EQ(shifts[0].user_id, "T7");
  EXPECT_EQ(shifts[1].user_id, "");
  // The shift state is stored under the employee id sent to Skello, "T7", not under the BioStar
  // user id "7".
  EXPECT_TRUE(site.shiftState("T7").has_value());
}

// The first "in" at 08:00 opens shift 1001. The second at 09:00 must close it before opening
// another, and that closing call gets no usable answer. The whole punch then has to fail before
// its clock-in, otherwise the retry would find two open shifts.
TEST_F(PostingTest, AutoInWithoutAnswerFromSkelloKeepsThePunch) {
  site.setBool(settings::CB_autodefine_in, true);
  site.setString(settings::E_autodefine_in_worktime_hours, "12");
  PostFitxatge(site.service(), *folder(), {"7", "Ann", "ann@example.com", "T7"}, "in",
               "2025-01-09T08:00:00.000+01:00", "");
  const auto before = site.shiftState("7");
  // The && keeps before-> from being evaluated on an empty optional.
  ASSERT_TRUE(before && before->id == "1001");

  // The fault matches PATCH, the closing call, and is used up by one request, so the later retry
  // goes through. A 503 with an HTML page counts as no answer from Skello.
  site.skello().addFault({"/v1/clocks-in-out", "PATCH", 503, std::nullopt, "text/html", {}, 1});
  EXPECT_EQ(failure(1), TDM_apiSKELLO::NoAnswerMarker());
  EXPECT_EQ(site.shiftState("7")->id, "1001");
  EXPECT_EQ(site.skello().shifts().size(), 1u);  // no second clock-in while the first shift stays open
  EXPECT_EQ(site.logCount("AUTO_IN ERROR"), 0);

  post(1);  // the retry closes the first shift and opens the second
  const auto shifts = site.skello().shifts();
  ASSERT_EQ(shifts.size(), 2u);
  // The repaired shift ends at the time of the new punch: it runs from 08:00 to 09:00.
  EXPECT_EQ(shifts[0].out, kT);
}

// The worktime limit the options page shows when nothing (or nothing but "") is stored, 12 hours, is the one
// AUTO-IN uses: the second "in" an hour later closes the open shift and opens another.
TEST_F(PostingTest, AutoInWithoutAStoredWorktimeUsesTheShownDefault) {
  for (const bool empty_text : {false, true}) {
    SCOPED_TRACE(empty_text ? "stored as \"\"" : "absent");
    // The second pass uses another user because user 7 still has the shift state left by the first
    // pass; clearShifts empties only the fake's list.
    const std::string user = empty_text ? "8" : "7";
    if (empty_text) {
      site.addUser("8", "Bob", "1", "bob@example.com", "T8");
      site.setString(settings::E_autodefine_in_worktime_hours, "");
    }
    site.setBool(settings::CB_autodefine_in, true);
    site.skello().clearShifts();
    PostFitxatge(site.service(), *folder(), {user, "Ann", "ann@example.com", "T" + user}, "in",
                 "2025-01-09T08:00:00.000+01:00", "");
    post(1, user, "T" + user);
    const auto shifts = site.skello().shifts();
    ASSERT_EQ(shifts.size(), 2u);
    EXPECT_EQ(shifts[0].out, kT);
  }
}

// Unlike the 503 case, a 422 with a JSON body is a real answer, so repeating the call is not
// expected to help. The failure is logged once, the new clock-in is sent anyway, and the stored
// state moves from shift 1001 to 1002.
TEST_F(PostingTest, AutoInFailureWithAnAnswerIsLoggedAndTheClockInGoesOn) {
  site.setBool(settings::CB_autodefine_in, true);
  site.setString(settings::E_autodefine_in_worktime_hours, "12");
  PostFitxatge(site.service(), *folder(), {"7", "Ann", "ann@example.com", "T7"}, "in",
               "2025-01-09T08:00:00.000+01:00", "");
  site.skello().addFault(
      {"/v1/clocks-in-out", "PATCH", 422, R"({"error":"locked"})", "application/json", {}, 1});
  post(1);
  EXPECT_EQ(site.logCount("AUTO_IN ERROR\" = ERROR endpointSKELLO.ClockOut: "), 1) << site.logText();
  EXPECT_EQ(site.skello().shifts().size(), 2u);
  EXPECT_EQ(site.shiftState("7")->id, "1002");
}

// FindUserAccount with three accounts: the user's "ACCOUNT" custom field names the account.
struct AccountCase {
  const char* name;
  // The position in the list decides the field id: the first entry gets "1", the second "2".
  std::vector<std::pair<std::string, std::string>> fields;  // field name, value
  bool user_known;
  // Compared only when found is true; the 0 in the other cases is a filler.
  int account;
  bool found;
};

class AccountLookup : public PostingTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(AccountLookup, FindsTheAccountNamedByTheUser) {
  const AccountCase& c = GetParam();
  site.configureAccount(2, "Second", "org-2", "key-2");
  site.configureAccount(3, "Third", "org-3", "key-3");
  sim::Bs2User user;
  user.user_id = "20";
  user.name = "Multi";
  for (size_t i = 0; i < c.fields.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    site.biostar().addCustomField({id, c.fields[i].first});
    user.custom_fields[id] = c.fields[i].second;
  }
  // For an unknown user the record is built but never added, so BioStar has nobody with id 20.
  if (c.user_known) site.addUser(user);

  const std::optional<int> result = FindUserAccount(site.service(), *folder(), "20");
  const bool found = result.has_value();
  const int account = result.value_or(0);

  EXPECT_EQ(found, c.found);
  if (c.found) {
    EXPECT_EQ(account, c.account);
  }
  if (!c.user_known) {
    EXPECT_TRUE(site.logHasLine("ERROR: User.Id.\"20\" Not Exists in Biostar")) << site.logText();
  }
}

// "Second" under Department is a valid account name in the wrong field and must not match.
// "Account manager" merely starts with the right field name, so it must not override the account 2
// already found. The lower-case "account" field shows that case is ignored.
INSTANTIATE_TEST_SUITE_P(
    Accounts, AccountLookup,
    ::testing::Values(
        AccountCase{"FirstAccount", {{"Account", "Main"}}, true, 1, true},
        AccountCase{"ThirdAccount", {{"account", "Third"}}, true, 3, true},
        AccountCase{"NameMatchesNoAccount", {{"Account", "Nope"}}, true, 0, false},
        AccountCase{"OtherFieldsDoNotCount", {{"Department", "Second"}, {"Account", "Nope"}}, true, 0, false},
        AccountCase{"ALaterAccountFieldDoesNotMoveTheAccount",
                    {{"Account", "Second"}, {"Account manager", "Bob"}},
                    true,
                    2,
                    true},
        AccountCase{"UnknownUser", {}, false, 0, false}),
    [](const ::testing::TestParamInfo<AccountCase>& info) { return std::string(info.param.name); });

// The two outcomes differ for the queue: a missing value throws KeepQueued, so the punch is tried
// again later, while a value naming no account returns normally, so the punch is not held. Neither
// sends anything to Skello.
TEST_F(PostingTest, AUserWithoutAnAccountValueIsHeldOneNamingNoAccountSendsNothing) {
  // A second account makes the lookup matter, since the user's field now has to choose between
  // two.
  site.configureAccount(2, "Second", "org-2", "key-2");
  site.setBool(settings::CB_use_debug_info_in_log_file, true);
  // User 7 has no "Account" value yet: the punch waits for the employee job to write it.
  try {
    post(1);
    ADD_FAILURE() << "a user without an \"Account\" value must keep the punch queued";
  } catch (const KeepQueued& e) {
    // BioStar answered properly and only the value is missing, so this does not count as a remote
    // failure.
    EXPECT_FALSE(e.remoteFailure());
  }
  EXPECT_TRUE(
      site.logHasLine("ERROR PostFitxatge - User.Id. 7 has no \"Account\" value in BioStar 2: the "
                      "punch stays queued until the employee job writes it"))
      << site.logText();
  EXPECT_EQ(site.logCount("without assigned account"), 0);

  site.biostar().addCustomField({"1", "Account"});
  // Copies the stored user and adds it again under the same id, so the rest of Ann's data stays as
  // it was.
  sim::Bs2User ann = *site.biostar().user("7");
  ann.custom_fields["1"] = "Nope";
  site.addUser(ann);
  EXPECT_NO_THROW(post(1));
  EXPECT_EQ(site.skello().requestCount(), 0u);
  EXPECT_TRUE(site.logHasLine("ERR PostFitxatge - User.Id. 7 without assigned account")) << site.logText();
  EXPECT_NE(site.errorLogText().find(" - ##_account_assigned=False## [account_num=3] ERR PostFitxatge - "
                                     "User.Id. 7 without assigned account"),
            std::string::npos)
      << site.errorLogText();
}

TEST_F(PostingTest, AUserAnswerOfTheWrongShapeKeepsThePunch) {
  // The status is 200 and the response code "0", so only the shape of user_custom_fields can
  // reveal that the answer is unusable. Reading it as "no account" would blame the user's data for
  // a bad reply, hence remoteFailure() is true here.
  site.configureAccount(2, "Second", "org-2", "key-2");
  // An object where the list of custom fields belongs: nothing can be told about the account.
  site.biostar().addFault({"/api/users/7",
                           "GET",
                           200,
                           R"({"Response":{"code":"0"},"User":{"user_id":"7","name":"Ann",)"
                           R"("user_group_id":{"id":"1"},"user_custom_fields":{"item":"Second"}}})",
                           "application/json",
                           {},
                           1});
  try {
    post(1);
    ADD_FAILURE() << "an unusable user answer must keep the punch queued";
  } catch (const KeepQueued& e) {
    EXPECT_TRUE(e.remoteFailure());
    EXPECT_NE(std::string(e.what()).find("\"user_custom_fields\" is object where a list is expected"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(site.skello().requestCount(), 0u);
}

// The token in the Authorization header shows which account was used: the user's field names
// "Second", which is account 2, so the request must carry token-2. The key in custom_fields has to
// equal the id given to addCustomField.
TEST_F(PostingTest, ASecondAccountPunchGoesWithThatAccountsToken) {
  site.configureAccount(2, "Second", "org-2", "key-2");
  site.biostar().addCustomField({"1", "Account"});
  sim::Bs2User user;
  user.user_id = "21";
  user.name = "Zoe";
  user.custom_fields["1"] = "Second";
  site.addUser(user);
  post(1, "21", "");
  const auto requests = site.skello().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-2");
}

}  // namespace
