// TDM_BS2API user groups and cards against the fake BioStar 2 server.
#include <gtest/gtest.h>

#include <functional>

#include "bs2_test_fixture.h"

namespace {

using bs2test::Bs2ApiTest;
using bs2test::errorOf;

// Every test here starts from the sample site with an open session. The requests it counts are its
// own, without the one that login() sent.
class GroupsCardsTest : public Bs2ApiTest {
 protected:
  void SetUp() override {
    // gtest calls only the most derived SetUp, so the base one has to be called by hand, before
    // the fake is used.
    Bs2ApiTest::SetUp();
    fake.loadSampleSite();
    login();
  }
};

TEST_F(GroupsCardsTest, UserGroupSearchSendsAnEmptyQueryAndListsGroups) {
  TUserGroups groups;
  api.getUserGroups(response, groups);
  EXPECT_TRUE(response.ok);
  auto sent = onlyRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/api/v2/user_groups/search");
  EXPECT_EQ(sent.body, "{}");
  ASSERT_EQ(groups.userGroup.size(), 4u);
  EXPECT_EQ(groups.userGroup[0].Id(), "1");
  EXPECT_EQ(groups.userGroup[0].Name(), "All Users");
  EXPECT_EQ(groups.userGroup[2].Name(), "Kitchen");
}

TEST_F(GroupsCardsTest, GroupTreeCarriesParentsAndDepth) {
  T2UserGroups groups;
  api.BS2_getUserGroups(response, groups);
  EXPECT_EQ(onlyRequest().path, "/api/user_groups");
  ASSERT_EQ(groups.userGroup.size(), 4u);
  const auto& top = groups.userGroup[0];
  const auto& kitchen = groups.userGroup[2];
  // The top group names itself as parent, so code that climbs the tree must stop at depth 0 and
  // not wait for an empty parent id.
  EXPECT_EQ(top.ParentId(), "1");
  EXPECT_EQ(top.Depth(), 0);
  EXPECT_EQ(kitchen.Name(), "Kitchen");
  EXPECT_EQ(kitchen.ParentId(), "1002");
  EXPECT_EQ(kitchen.ParentName(), "Staff");
  EXPECT_EQ(kitchen.Depth(), 2);

  // A refusal still hands over what the answer listed, and reports ok false.
  answerOnce("/api/user_groups",
             R"({"UserGroupCollection":{"rows":[{"id":"7","name":"X"}]},"Response":{"code":"4"}})");
  // A fresh list, so that the one row counted below can only come from the refused answer.
  T2UserGroups refused;
  api.BS2_getUserGroups(response, refused);
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(refused.userGroup.size(), 1u);
}

TEST_F(GroupsCardsTest, AddUserGroupSendsTheParentAsANumber) {
  api.addUserGroups(response, "Night \"shift\"", "1002");
  EXPECT_TRUE(response.ok) << response.message;
  // The parent id goes into the body as a bare number while the name is quoted and escaped. The
  // fake must then hold the name with its plain quotes.
  EXPECT_EQ(onlyRequest().body, R"({"UserGroup": {"parent_id":{"id":1002},"name":"Night \"shift\""}})");
  bool found = false;
  for (const auto& g : fake.groups()) found = found || (g.name == "Night \"shift\"" && g.parent_id == "1002");
  EXPECT_TRUE(found);

  fake.clearRequests();
  // Since the parent id is written without quotes, this text would close its object and add a
  // second name. It is refused by an exception, and the count of 0 shows that nothing was sent.
  EXPECT_EQ(errorOf([&] { api.addUserGroups(response, "X", "1002}, \"name\": \"Y"); }),
            "The parent group id \"1002}, \"name\": \"Y\" is not a whole number");
  EXPECT_EQ(fake.requestCount(), 0u);
  // A well-formed number passes that check, so here the server refuses the group: no exception,
  // only ok false.
  api.addUserGroups(response, "Orphan", "424242");
  EXPECT_FALSE(response.ok);
}

TEST_F(GroupsCardsTest, GetCardsSendsOffsetAndLimitAndReadsTheTotal) {
  int total = -1;
  api.getCards(response, total, 1, 2);
  EXPECT_TRUE(response.ok);
  auto sent = onlyRequest();
  EXPECT_EQ(sent.path, "/api/cards");
  EXPECT_EQ(sent.query, "offset=1&limit=2");
  // The total counts all cards on the server, not the rows of the page: limit 2 could return two
  // at most.
  EXPECT_EQ(total, 3);
  answerOnce("/api/cards", R"({"Response":{"code":"0"}})");
  api.getCards(response, total, 0, 200);
  // An answer without a card collection sets the total to 0 and does not leave the earlier 3.
  EXPECT_EQ(total, 0);
}

TEST_F(GroupsCardsTest, GetCardSearchesPageByPage) {
  // The added numbers run from 771000 to 771449.
  for (int i = 0; i < 450; ++i) fake.addCard(sim::bs2Card("77" + std::to_string(1000 + i)));  // 453 cards
  // Card record ids are numbered in order, so the last one lies on the third page of 200.
  fake.clearRequests();
  TCard card;
  auto row = api.getCard(response, card, "771449");
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(response.ok);
  EXPECT_EQ(card.CardId(), "771449");
  EXPECT_EQ(jsonpath::getText(*row, "card_id"), "771449");
  // The search stops at the page that holds the card: offsets 0, 200 and 400, the last one
  // covering rows 400 to 452.
  auto pages = fake.requests();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].query, "offset=400&limit=200");

  fake.clearRequests();
  TCard assigned;
  ASSERT_TRUE(api.getCard(response, assigned, "3523117591").has_value());
  EXPECT_EQ(assigned.UserId(), "101");
  EXPECT_EQ(assigned.UserName(), "Anna Puig");
  EXPECT_TRUE(assigned.IsAssigned());
  EXPECT_EQ(fake.requestCount(), 1u);

  fake.clearRequests();
  TCard none;
  EXPECT_FALSE(api.getCard(response, none, "no-such-card").has_value());
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(fake.requestCount(), 3u);  // every page was read

  // A refused request is told apart from a card that was not found: it gives an empty object, not
  // an empty optional. A returned row therefore does not prove that the card exists.
  failOnce("/api/cards", 400);
  auto refused = api.getCard(response, none, "771449");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, jsonpath::Json::object());
}

TEST_F(GroupsCardsTest, PostCardSendsTheCardNumberTwiceAndReturnsTheNewId) {
  std::string id;
  const std::string text = api.postCard(response, id, 0, 1, "4000123", "");
  EXPECT_TRUE(response.ok) << response.message;
  // The two numbers become the quoted id and type of card_type, and an empty format still sends
  // its wiegand_format_id block.
  EXPECT_EQ(onlyRequest().body,
            R"({"CardCollection": {"rows": [{"card_type": {"id":"0","type":"1"},"card_id":"4000123",)"
            R"("display_card_id":"4000123","idDel":false,"wiegand_format_id": {"id":""}}]}})");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(fake.cardByNumber("4000123")->id, id);
  EXPECT_NE(text.find("\"CardCollection\""), std::string::npos);

  // A number held by a user is refused: no id, ok false, no error.
  std::string taken = "stale";
  // The id starts as "stale" to show that a refusal clears it.
  api.postCard(response, taken, 0, 1, "3523117591", "");
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(taken, "");

  // The answer forms around the new id, posted with and without the answer's text.
  const std::function<std::string()> posts[] = {[&] {
                                                  std::string id = "stale";
                                                  api.postCard(response, id, 0, 1, "1", "");
                                                  return id;
                                                },
                                                [&] { return api.postNewCard(response, 0, 1, "1", ""); }};
  // Both forms must judge each answer alike, whether the id comes back through the parameter or as
  // the result.
  for (const auto& post : posts) {
    // A total of 0 means that no card was made, so ok turns false although the code is "0".
    answerOnce("/api/cards", R"({"CardCollection":{"total":"0","rows":[]},"Response":{"code":"0"}})");
    EXPECT_EQ(post(), "");
    EXPECT_FALSE(response.ok);
    // A total of 1 without a row contradicts itself, and this throws instead of returning an empty
    // id.
    answerOnce("/api/cards", R"({"CardCollection":{"total":"1","rows":[]},"Response":{"code":"0"}})");
    EXPECT_NE(errorOf(post), "");
    answerOnce("/api/cards", R"({"Response":{"code":"0"}})");
    EXPECT_EQ(post(), "");
    EXPECT_FALSE(response.ok);
    // Total and id may also come as JSON numbers: 77 is returned as the text "77".
    answerOnce("/api/cards", R"({"CardCollection":{"total":1,"rows":[{"id":77}]},"Response":{"code":"0"}})");
    EXPECT_EQ(post(), "77");
    EXPECT_TRUE(response.ok);
  }
}

TEST_F(GroupsCardsTest, PostCardEscapesTheNumberAndTheFormat) {
  api.postCard(response, 1, 2, "12\"34", "f\\1");
  EXPECT_EQ(onlyRequest().body,
            R"({"CardCollection": {"rows": [{"card_type": {"id":"1","type":"2"},"card_id":"12\"34",)"
            R"("display_card_id":"12\"34","idDel":false,"wiegand_format_id": {"id":"f\\1"}}]}})");
  // The fake finds the card by its plain number and holds a single backslash in the format, so the
  // escapes exist only in the body.
  EXPECT_EQ(fake.cardByNumber("12\"34")->wiegand_format_id, "f\\1");
}

}  // namespace
