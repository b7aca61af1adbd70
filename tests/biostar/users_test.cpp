// TDM_BS2API users and custom fields against the fake BioStar 2 server: exact bodies, list readers, dates,
// sanitizing, escaping and the failure messages.
#include <gtest/gtest.h>

#include "bs2_test_fixture.h"
#include "platform/iso_time.h"

namespace {

using bs2test::Bs2ApiTest;
using bs2test::errorOf;

// Runs the user and custom field calls of TDM_BS2API against a fake server and checks both sides:
// the request that arrived, and what the caller gets back in the response, the record or the
// exception. Each test starts from the sample site, already logged in, and many compare whole
// bodies as text, so member order and spacing are part of the check. A refusal by the server shows
// up as response.ok false with a code, while an HTTP error or an unreadable answer throws. Answers
// or failures planted with answerOnce and failOnce serve one request, so they are set just before
// the call they are meant for.
double ole(const char* iso) {
  return isotime::toOleDate(isotime::parseOrThrow(iso));
}
// Goes the opposite way to ole, so a date that a call has changed in the record can be compared as
// UTC text with milliseconds.
std::string iso(double ole_date) {
  return isotime::formatUtc(isotime::fromOleDate(ole_date));
}

// The start date lies before 2001 on purpose: bodies built from this record show it raised to
// 2001-01-01T00:00. The expiry in 2037 goes through an add unchanged.
TUser newUser(const std::string& id, const std::string& name) {
  TUser u;
  u.setUserId(id);
  u.setName(name);
  u.UserGroup.setId("1");
  u.setStartDatetime(ole("1999-06-01T10:00:00Z"));
  u.setExpiryDatetime(ole("2037-05-01T00:00:00Z"));
  u.setUserTitle("Chef");
  u.setDepartment("Kitchen");
  return u;
}

class UsersTest : public Bs2ApiTest {
 protected:
  // The base fixture goes first, because the sample site is loaded into its server and the login
  // is made against it.
  void SetUp() override {
    Bs2ApiTest::SetUp();
    fake.loadSampleSite();
    login();
  }
};

TEST_F(UsersTest, AddUserWithoutEmailOrCards) {
  TUser u = newUser("201", "Joan Mas");
  u.setPhoneNumber("+34 600-111");
  // An email of blanks only is left out of the body altogether, whereas an empty phone is still
  // sent as "phone":"".
  u.setEmail("   ");
  // The last argument decides whether response.endpoint is filled with the method, address and
  // body; with false it stays empty, as the next test checks.
  api.addUser(response, u, true);
  EXPECT_TRUE(response.ok) << response.message;
  const std::string body =
      R"({"User": {"user_id":"201","name":"Joan Mas","phone":"+34600111","user_group_id":{"id":1},)"
      R"("disabled":"false","start_datetime":"2001-01-01T00:00:00.000Z","expiry_datetime":"2037-05-01T00:00:00.000Z",)"
      R"("user_title":"Chef","department":"Kitchen"}})";
  auto sent = onlyRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/api/users");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(response.endpoint, "POST " + fake.apiUrl() + "users\r\n" + body);
  // The adjusted and sanitized values are left in the record.
  EXPECT_EQ(iso(u.StartDatetime()), "2001-01-01T00:00:00.000Z");
  EXPECT_EQ(u.PhoneNumber(), "+34600111");
  auto stored = fake.user("201");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->phone, "+34600111");
  EXPECT_EQ(stored->email, "");
}

TEST_F(UsersTest, AddUserWithEmailAndCards) {
  // The cards have to be in the fake first, so that the new user can be given them. Id and number
  // differ on purpose: the body names a card by its id, 12, while cardsOf shows its number,
  // 900012.
  for (const char* id : {"11", "12"}) {
    auto card = sim::bs2Card(std::string("9000") + id);
    card.id = id;
    fake.addCard(card);
  }
  TUser u = newUser("202", "O'Neil J.");
  u.setEmail("o+neil@example.com");
  // An expiry before 2001 is raised to 2001-01-01T23:59, the end of the day to which an early
  // start is raised at 00:00, so the start still comes before the expiry.
  u.setExpiryDatetime(ole("1990-01-01T00:00:00Z"));
  u.Cards.resize(2);
  u.Cards[0].setId("11");
  u.Cards[1].setId("12");
  api.addUser(response, u, false);
  EXPECT_TRUE(response.ok) << response.message;
  EXPECT_EQ(onlyRequest().body,
            R"({"User": {"user_id":"202","name":"O Neil J ","email":"oneil@example.com","phone":"",)"
            R"("user_group_id":{"id":1},"disabled":"false","start_datetime":"2001-01-01T00:00:00.000Z",)"
            R"("expiry_datetime":"2001-01-01T23:59:00.000Z","user_title":"Chef","department":"Kitchen",)"
            R"("cards":[{"id":"11"},{"id":"12"}]}})");
  EXPECT_EQ(response.endpoint, "");
  ASSERT_EQ(fake.cardsOf("202").size(), 2u);
  EXPECT_EQ(fake.cardsOf("202")[1].card_id, "900012");
}

TEST_F(UsersTest, InsertedTextsAreEscapedAndGroupIdsMustBeWholeNumbers) {
  TUser u = newUser("203", "Anna");
  u.setUserTitle("Chef \"Top\"");
  u.setDepartment("R\\D\n2");
  api.addUser(response, u, false);
  EXPECT_TRUE(response.ok) << response.message;
  EXPECT_NE(onlyRequest().body.find(R"("user_title":"Chef \"Top\"","department":"R\\D\n2")"),
            std::string::npos);
  EXPECT_EQ(fake.user("203")->user_title, "Chef \"Top\"");
  EXPECT_EQ(fake.user("203")->department, "R\\D\n2");

  // The group id goes into the body as a bare number without quotes, so a text such as 1} would
  // break the JSON. It is therefore checked before anything is sent, and even a trailing space is
  // refused.
  for (const char* group : {"", "1}", "1.5", "abc", "1 "}) {
    fake.clearRequests();
    TUser bad = newUser("204", "Bad");
    bad.UserGroup.setId(group);
    const std::string error = errorOf([&] { api.addUser(response, bad, false); });
    EXPECT_EQ(error, std::string("The user group id \"") + group + "\" is not a whole number") << group;
    EXPECT_EQ(fake.requestCount(), 0u);
    // The selective update applies the same check when the group flag is set, again before any
    // request.
    EXPECT_NE(errorOf([&] { api.putUser(response, bad, {.upg_user_group_id = true}); }), "");
    EXPECT_EQ(fake.requestCount(), 0u);
  }
}

TEST_F(UsersTest, AddUserFailureCarriesTheBody) {
  failOnce("/api/users", 500);
  TUser u = newUser("205", "Anna");
  const std::string error = errorOf([&] { api.addUser(response, u, false); });
  // For an add, the exception text is the body first, then a line break and the HTTP error. The
  // selective update puts the error first and the body after it in brackets.
  EXPECT_EQ(
      error,
      R"({"User": {"user_id":"205","name":"Anna","phone":"","user_group_id":{"id":1},"disabled":"false",)"
      R"("start_datetime":"2001-01-01T00:00:00.000Z","expiry_datetime":"2037-05-01T00:00:00.000Z",)"
      R"("user_title":"Chef","department":"Kitchen"}})"
      "\r\nHTTPProtocolError:500");
  // A refusal is no failure.
  api.addUser(response, u, false);
  // The planted failure was used up by the first call, so the add before this one stored user 205.
  // This one repeats an existing id and gets code 21 in the response, without an exception.
  api.addUser(response, u, false);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "21");
}

struct PutCase {
  const char* name;
  std::array<bool, 9> flags;  // name, email, phone, group, disabled, start, expiry, title, department
  const char* body;
};

class SelectivePutTest : public UsersTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(SelectivePutTest, SendsOnlyTheChosenMembers) {
  fake.addUser(sim::bs2User("300", "Old Name"));
  TUser u = newUser("300", "Pere Roca");
  u.setEmail("pere@example.com");
  u.setPhoneNumber("600 700");
  u.setDisabled("true");
  // Both dates lie beyond the accepted range and are pulled back to the same day: the start to
  // 2030-12-31T00:00 and the expiry to 23:59. This is not a plain upper limit of 2030, since an
  // add leaves an expiry of 2037-05-01 as it is.
  u.setStartDatetime(ole("2040-02-01T08:00:00Z"));
  u.setExpiryDatetime(ole("2040-12-01T00:00:00Z"));
  const auto& f = GetParam().flags;
  // The flags are passed by position, so their order in PutCase must match the order in which the
  // options are declared. Reordering either one would silently select other members.
  api.putUser(response, u, {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
  EXPECT_TRUE(response.ok) << response.message;
  auto sent = onlyRequest();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.path, "/api/users/300");
  EXPECT_EQ(sent.body, GetParam().body);
  // The adjusted expiry is written back into the record whatever the flags say; this holds even
  // for the cases that do not send the expiry.
  EXPECT_EQ(iso(u.ExpiryDatetime()), "2030-12-31T23:59:00.000Z");
}

// With no flag set, a request with an empty User object is still sent. The case names become part
// of the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Flags, SelectivePutTest,
    ::testing::Values(
        PutCase{"DisabledOnly",
                {false, false, false, false, true, false, false, false, false},
                R"({"User": {"disabled":"true"}})"},
        PutCase{"None", {false, false, false, false, false, false, false, false, false}, R"({"User": {}})"},
        PutCase{"ExpiryCapped",
                {false, false, false, false, false, false, true, false, false},
                R"({"User": {"expiry_datetime":"2030-12-31T23:59:00.000Z"}})"},
        PutCase{
            "All",
            {true, true, true, true, true, true, true, true, true},
            R"({"User": {"name":"Pere Roca","email":"pere@example.com","phone":"600700",)"
            R"("user_group_id":{"id":1},"disabled":"true","start_datetime":"2030-12-31T00:00:00.000Z",)"
            R"("expiry_datetime":"2030-12-31T23:59:00.000Z","user_title":"Chef","department":"Kitchen"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsersTest, SelectivePutChangesTheStoredUserAndReportsFailuresWithTheBody) {
  TUser u = newUser("101", "Anna Puig-Ros");
  u.setDisabled("true");
  api.putUser(response, u, {.upg_name = true, .upg_disabled = true});
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(fake.user("101")->name, "Anna Puig-Ros");
  EXPECT_EQ(fake.user("101")->disabled, "true");
  // The new record has no email, but its flag is not set, so the stored address must survive the
  // update.
  EXPECT_EQ(fake.user("101")->email, "anna.puig@example.com");

  failOnce("/api/users/101", 404);
  EXPECT_EQ(errorOf([&] { api.putUser(response, u, {.upg_disabled = true}); }),
            R"(HTTPProtocolError:404[{"User": {"disabled":"true"}}])");
}

TEST_F(UsersTest, PutUserByFieldAndByBody) {
  // This overload takes one member name and a plain value and does the escaping itself: Head
  // "chef" goes out as Head \"chef\".
  api.putUser(response, "101", "user_title", "Head \"chef\"");
  EXPECT_EQ(onlyRequest().body, R"({"User": {"user_title":"Head \"chef\""}})");
  EXPECT_EQ(fake.user("101")->user_title, "Head \"chef\"");

  fake.clearRequests();
  const std::string body =
      R"({"User":{"user_custom_fields":[{"item": "Second","custom_field": {"id": "1"}}]}})";
  // The overload with a ready body sends it byte for byte, including its uneven spacing, so the
  // caller is responsible for valid JSON.
  api.putUser(response, "101", body);
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(onlyRequest().body, body);
  EXPECT_EQ(fake.user("101")->custom_fields.at("1"), "Second");

  api.putUser(response, "999", body);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "20");
}

TEST_F(UsersTest, DelUserRemovesTheUserAndFreesItsCards) {
  api.delUser(response, "101");
  EXPECT_TRUE(response.ok);
  auto sent = onlyRequest();
  EXPECT_EQ(sent.method, "DELETE");
  EXPECT_EQ(sent.path, "/api/users");
  // The id travels as a query value on the collection address, not as a path segment as in the
  // other calls for a single user.
  EXPECT_EQ(sent.query, "id=101");
  EXPECT_FALSE(fake.user("101"));
  // The card itself stays on the server; only its link to the deleted user is emptied.
  EXPECT_EQ(fake.cardByNumber("3523117591")->user_id, "");
  api.delUser(response, "101");
  EXPECT_FALSE(response.ok);
}

TEST_F(UsersTest, GetUserLoadsTheRecordWithPhotoOrReportsAnUnknownUser) {
  Bs2ApiTest::fake.addUser([] {
    auto u = sim::bs2User("110", "Photo Person", "1002");
    u.photo = "QUJD";
    return u;
  }());
  TUser u;
  api.getUser(response, u, "101");
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(onlyRequest().path, "/api/users/101");
  EXPECT_EQ(u.Name(), "Anna Puig");
  EXPECT_EQ(u.UserGroup.Name(), "Kitchen");
  EXPECT_EQ(u.FingerprintTemplateCount(), 2);
  ASSERT_EQ(u.Cards.size(), 1u);
  EXPECT_EQ(u.Cards[0].CardId(), "3523117591");
  ASSERT_EQ(u.CampsAfegits.size(), 1u);
  // For a custom field, Id holds the field's name and Name holds the user's value. The number of
  // the field, "1" for Account, is not what Id gives.
  EXPECT_EQ(u.CampsAfegits[0].Id(), "Account");
  EXPECT_EQ(u.CampsAfegits[0].Name(), "Main");

  TUser with_photo;
  api.getUser(response, with_photo, "110");
  EXPECT_EQ(with_photo.Photo(), "QUJD");

  TUser missing;
  api.getUser(response, missing, "nobody");
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "20");
  // On a refusal nothing is filled in, so an empty user id also tells the caller that no record
  // was loaded.
  EXPECT_EQ(missing.UserId(), "");
}

// Users read ahead: each answer goes, whole, to the next read of its user, once; a write of a user, or
// dropping them, leaves the next read of that user to BioStar 2.
TEST_F(UsersTest, AUserReadAheadIsTheNextReadsAnswerUntilTheUserIsWritten) {
  Bs2ApiTest::fake.addUser([] {
    auto u = sim::bs2User("110", "Photo Person", "1002");
    u.photo = "QUJD";
    return u;
  }());
  // Counts only GET requests for exactly this user, so the PUT to the same path further down does
  // not add to the number.
  auto reads_of = [&](const std::string& id) {
    size_t n = 0;
    for (const auto& r : fake.requests()) n += r.method == "GET" && r.path == "/api/users/" + id;
    return n;
  };
  // One request goes out for each id, the unknown one included. Its refusal is kept like any other
  // answer, so the later read of "nobody" reports code 20 without asking the server.
  api.ReadUsersAhead({"101", "102", "110", "nobody"});
  EXPECT_EQ(fake.requests().size(), 4u);
  fake.clearRequests();

  TUser anna, photo, missing;
  api.getUser(response, anna, "101");
  api.getUser(response, photo, "110");
  api.getUser(response, missing, "nobody");
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.code, "20");
  ASSERT_EQ(anna.Cards.size(), 1u);
  EXPECT_EQ(anna.Cards[0].CardId(), "3523117591");
  EXPECT_EQ(anna.FingerprintTemplateCount(), 2);
  EXPECT_EQ(photo.Photo(), "QUJD");
  // The kept answer for 101 was used up by the first read, so this second read must reach the
  // server.
  api.getUser(response, anna, "101");
  EXPECT_EQ(reads_of("101"), 1u) << "taken once";

  // The answer kept for 102 still holds the old name, Marc Vidal. The write has to discard it, or
  // the next read would bring back the name from before the change.
  api.putUser(response, "102", "name", "Marc Nou");
  TUser marc;
  api.getUser(response, marc, "102");
  EXPECT_EQ(reads_of("102"), 1u);
  EXPECT_EQ(marc.Name(), "Marc Nou");

  api.ReadUsersAhead({"101", "102"});
  // Without this call the read of 101 below would be answered from the second read-ahead and the
  // count would stay at 0.
  api.DropUsersReadAhead();
  fake.clearRequests();
  api.getUser(response, anna, "101");
  EXPECT_EQ(reads_of("101"), 1u);
}

TEST_F(UsersTest, GetUserAsTextReturnsTheUserObject) {
  // The overload that returns text gives the user object itself, without the User wrapper, so
  // members are looked up from the root. Having no response to fill, it reports an unknown user by
  // throwing.
  const auto user = jsonpath::parse(api.getUser("102"));
  EXPECT_EQ(jsonpath::getText(user, "name"), "Marc Vidal");
  EXPECT_EQ(jsonpath::getText(user, "pin_exists"), "true");
  const std::string error = errorOf([&] { api.getUser("nobody"); });
  // rfind with position 0 gives 0 only when the text starts with the prefix, so the rest of the
  // server's answer is free to differ.
  EXPECT_EQ(error.rfind("ERROR: JSON->{\"Response\":{\"code\":\"20\"", 0), 0u) << error;
  EXPECT_THROW(api.getUser("nobody"), TDM_BS2API::UserUnknown);
}

TEST_F(UsersTest, SearchListAlwaysSendsGroupOneAndNameOrder) {
  for (const std::string text : {"Puig", "", "a\"b"}) {
    fake.clearRequests();
    TUsers users;
    api.getUsersList(response, users, text);
    EXPECT_TRUE(response.ok);
    auto sent = onlyRequest();
    EXPECT_EQ(sent.path, "/api/v2/users/search");
    // The search text is escaped before it goes into the body; a"b is sent as a\"b and cannot end
    // the string early.
    EXPECT_EQ(sent.body, R"({"limit": 0,"search_text": ")" + jsonpath::jsonEscape(text) +
                             R"(","user_group_id": "1","order_by": "name:false"})");
    if (text == "Puig") {
      ASSERT_EQ(users.user.size(), 1u);
      EXPECT_EQ(users.user[0].UserId(), "101");
    }
    if (text.empty()) {
      // An empty search text is no filter: the search gives all four users of the sample site.
      EXPECT_EQ(users.user.size(), 4u);
    }
  }
}

TEST_F(UsersTest, GroupListReadsTheGroupAndItsSubgroupsInOrder) {
  TUsers users;
  // The true after the column name means descending, so Marc Vidal comes before Anna Puig; with
  // false the order is ascending.
  api.getUsersList(response, users, 1002, "name:true");
  auto sent = onlyRequest();
  EXPECT_EQ(sent.path, "/api/users");
  EXPECT_EQ(sent.query, "limit=0&group_id=1002&order_by=name:true");
  EXPECT_EQ(users.total, 2);
  ASSERT_EQ(users.user.size(), 2u);
  EXPECT_EQ(users.user[0].Name(), "Marc Vidal");
  EXPECT_EQ(users.user[1].Name(), "Anna Puig");

  // The user-id page's order texts hold spaces and plus signs.
  TUsers by_id;
  // The order text has to be encoded in the address to arrive intact. Descending by user id, 103
  // comes first and 1 last.
  api.getUsersList(response, by_id, 1, "user_id:true + name:false");
  ASSERT_EQ(by_id.user.size(), 4u);
  EXPECT_EQ(by_id.user[0].UserId(), "103");
  EXPECT_EQ(by_id.user[3].UserId(), "1");

  fake.clearRequests();
  TUsers unordered;
  api.getUsersList(response, unordered, 1004, "");
  // An empty order leaves the order_by parameter out, instead of sending it without a value.
  EXPECT_EQ(onlyRequest().query, "limit=0&group_id=1004");
  ASSERT_EQ(unordered.user.size(), 1u);
  EXPECT_EQ(unordered.user[0].Disabled(), "true");
}

TEST_F(UsersTest, GroupListEdgeCases) {
  struct Case {
    const char* answer;
    std::string error;
    size_t users;
  };
  // A total of 0 ends the reading, so a row that is there all the same is ignored, and null rows
  // give an empty list even when the total is 2. A refusal is not an error here. In the last case
  // both users are in the list when the second one's card_count fails to parse, so after an
  // exception the list may be partly filled.
  const std::vector<Case> cases = {
      {R"({"UserCollection":{"total":"0","rows":[{"user_id":"x"}]},"Response":{"code":"0"}})", "", 0},
      {R"({"UserCollection":{"total":"x"},"Response":{"code":"0"}})", "1'x' is not a valid integer value", 0},
      {R"({"UserCollection":{},"Response":{"code":"0"}})", "1JSON member \"UserCollection.total\" not found",
       0},
      {R"({"Response":{"code":"3","message":"no"}})", "", 0},
      {R"({"UserCollection":{"total":"2","rows":null},"Response":{"code":"0"}})", "", 0},
      {R"({"UserCollection":{"total":"2","rows":[{"user_id":"a"},{"user_id":"b","card_count":"z"}]},)"
       R"("Response":{"code":"0"}})",
       "1'z' is not a valid integer value", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    answerOnce("/api/users", c.answer);
    TUsers users;
    EXPECT_EQ(errorOf([&] { api.getUsersList(response, users, 1, ""); }), c.error);
    EXPECT_EQ(users.user.size(), c.users);
  }
  answerOnce("/api/users", R"({"Response":{"code":"3","message":"no"}})");
  TUsers none;
  // A refused list returns an empty JSON object, not null, so a caller can look up members in the
  // result.
  EXPECT_EQ(api.getUsersList(response, none, 1, ""), jsonpath::Json::object());
}

TEST_F(UsersTest, ParamsListReadsOnlyWithACollectionAndQuotesTheAnswerOnFailure) {
  TUsers users;
  api.getUsersParamsList(response, users, "limit=2&offset=1&group_id=1&order_by=user_id:false");
  EXPECT_EQ(onlyRequest().query, "limit=2&offset=1&group_id=1&order_by=user_id:false");
  ASSERT_EQ(users.user.size(), 2u);
  EXPECT_EQ(users.user[0].UserId(), "101");
  // The total counts every match on the server, while limit=2 cuts the returned rows to two; the
  // two numbers must not be taken for each other.
  EXPECT_EQ(users.total, 4);

  // An answer with no collection is accepted and leaves the list empty. The list by group differs:
  // once it reads a collection, a missing total is an error.
  answerOnce("/api/users", R"({"Response":{"code":"0"}})");
  TUsers empty;
  api.getUsersParamsList(response, empty, "limit=0");
  EXPECT_TRUE(empty.user.empty());

  const std::string answer = R"({"UserCollection":{"total":"many"},"Response":{"code":"0"}})";
  answerOnce("/api/users", answer);
  TUsers failing;
  // The message joins the full address, the raw answer and the reason with line breaks, so the
  // failing value can be found in the text.
  EXPECT_EQ(errorOf([&] { api.getUsersParamsList(response, failing, "limit=0"); }),
            fake.apiUrl() + "users?limit=0\r\n" + answer + "\r\n'many' is not a valid integer value");
}

TEST_F(UsersTest, CustomFieldsAreFoundByNameInAnyCase) {
  std::string id;
  EXPECT_TRUE(api.assignedCustomUserField("account", id));
  EXPECT_EQ(id, "1");
  EXPECT_EQ(onlyRequest().path, "/api/setting/custom_fields");
  // On a miss the output argument keeps its old value, so callers have to go by the returned bool
  // and not by the id.
  std::string other = "unchanged";
  EXPECT_FALSE(api.assignedCustomUserField("Badge", other));
  EXPECT_EQ(other, "unchanged");
  EXPECT_EQ(api.getCustomUserFields_name_csv(), "Account;Locker");

  answerOnce("/api/setting",
             R"({"CustomFieldCollection":{"total":"0","rows":[{"id":"1","name":"Account"}]}})");
  // A total of 0 takes precedence over the rows here too: Account is listed but not found.
  EXPECT_FALSE(api.assignedCustomUserField("Account", id));
  answerOnce("/api/setting", R"({"CustomFieldCollection":{"rows":[]}})");
  EXPECT_EQ(errorOf([&] { api.assignedCustomUserField("Account", id); }),
            "ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> JSON member "
            "\"CustomFieldCollection.total\" not found");
  failOnce("/api/setting", 500);
  EXPECT_EQ(errorOf([&] { api.getCustomUserFields_name_csv(); }),
            "ERROR getCUF: Biostar2 - /api/setting/custom_fields -> HTTPProtocolError:500");
}

}  // namespace

namespace {

// A user id that comes from Skello stays one path segment or one query value, whatever it holds.
TEST_F(UsersTest, UserIdsWithAddressCharactersCannotChangeTheRequest) {
  const std::string id = "7?x=1&id=101#";
  TUser usr;
  api.getUser(response, usr, id);
  auto sent = onlyRequest();
  EXPECT_EQ(sent.path, "/api/users/" + id);  // the fake reads the decoded segment
  EXPECT_EQ(sent.query, "");
  EXPECT_FALSE(response.ok);

  fake.clearRequests();
  api.delUser(response, id);
  sent = onlyRequest();
  EXPECT_EQ(sent.path, "/api/users");
  // Each character with a meaning in an address is percent-encoded, so ?, =, & and # stay inside
  // the one id value. Unencoded, id=101 would arrive as a parameter of its own.
  EXPECT_EQ(sent.query, "id=7%3Fx%3D1%26id%3D101%23");
  EXPECT_EQ(sent.params.count("x"), 0u);
  EXPECT_FALSE(response.ok);

  fake.clearRequests();
  api.putUser(response, id, "name", "Ann");
  EXPECT_EQ(onlyRequest().path, "/api/users/" + id);
  EXPECT_TRUE(fake.user("101"));  // user 101 was neither deleted nor renamed
  EXPECT_NE(fake.user("101")->name, "Ann");

  // A slash cannot climb to another resource: the request stays below users/ and fails there.
  fake.clearRequests();
  EXPECT_NE(bs2test::errorOf([&] { api.getUser(response, usr, "../devices"); }), "");
  EXPECT_EQ(onlyRequest().path, "/api/users/../devices");
}

}  // namespace
