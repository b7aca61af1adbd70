// The user update bodies of the settings program's tools, without a window: the credential move of the
// user-id change and the card list of the test page.
#include <gtest/gtest.h>

#include <stdexcept>

#include "shared/biostar/bs2_user.h"
#include "shared/biostar/bs2_user_bodies.h"

namespace {

// Compares the JSON text of the credential and card builders by exact string, so member order
// counts and so does the space in "faces": []. The credential half is table-driven: a user record
// goes in, and one expected member list is checked bare and then wrapped in a User object. The
// card half chains its calls: nonCsnCards gives the fragment of cards to keep, cardsMember puts
// the new card in front of it, and userCardsBody wraps the result.
struct CredentialCase {
  const char* what;
  const char* user;
  const char* members;
};

class CredentialMembersTest : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(CredentialMembersTest, TakesTheRecordsCredentialsInFixedOrder) {
  const auto& c = GetParam();
  EXPECT_EQ(bs2::credentialMembers(c.user), c.members) << c.what;
  EXPECT_EQ(bs2::credentialMoveBody(c.user), std::string("{\"User\":{") + c.members + "}}") << c.what;
}

// The output order does not follow the record: templates come first, then cards, credentials,
// pin_exists and pin. The quote inside the pin must stay escaped, as a"b does here. A pin moves
// only when pin_exists is true and the pin itself is there; otherwise pin_exists goes out as
// "false" with no pin member.
INSTANTIATE_TEST_SUITE_P(
    Records, CredentialMembersTest,
    ::testing::Values(
        CredentialCase{"everything, pin included; other members left out",
                       R"({"user_id":"7","name":"Anna","pin":"a\"b","pin_exists":"true",)"
                       R"("credentials":{"faces":[{"index":"0"}],"visualFaces":[]},)"
                       R"("cards":[{"id":"11"}],"fingerprint_templates":[{"finger_index":"1"}]})",
                       R"("fingerprint_templates":[{"finger_index":"1"}],"cards":[{"id":"11"}],)"
                       R"("credentials":{"faces":[{"index":"0"}],"visualFaces":[]},)"
                       R"("pin_exists":"true","pin":"a\"b")"},
        CredentialCase{
            "absent and null members give empty ones", R"({"user_id":"7","cards":null})",
            R"("fingerprint_templates":[],"cards":[],"credentials":{"faces": [],"visualFaces":[]},)"
            R"("pin_exists":"false")"},
        CredentialCase{
            "a pin without pin_exists true is not moved", R"({"pin":"1234","pin_exists":"false"})",
            R"("fingerprint_templates":[],"cards":[],"credentials":{"faces": [],"visualFaces":[]},)"
            R"("pin_exists":"false")"},
        CredentialCase{
            "pin_exists true without a pin", R"({"pin_exists":"true"})",
            R"("fingerprint_templates":[],"cards":[],"credentials":{"faces": [],"visualFaces":[]},)"
            R"("pin_exists":"false")"}));

// The clear body differs from a move without a pin: it sends an empty pin and no pin_exists.
TEST(CredentialBodies, ARecordThatIsNotJsonThrowsAndTheClearBodyEmptiesEverything) {
  EXPECT_ANY_THROW(bs2::credentialMembers("<html>busy</html>"));
  EXPECT_EQ(bs2::credentialClearBody(),
            R"({"User":{"fingerprint_templates":[],"cards":[],"credentials": {"faces": [],"visualFaces":[]},)"
            R"("pin":""}})");
}

TCard card(const std::string& id, TCard_Id type) {
  TCard c;
  c.setId(id);
  c.setTypeId(type);
  return c;
}

TEST(CardBodies, TheNewCsnCardReplacesTheOldOnesAndTheOthersStay) {
  TUser user;
  user.Cards = {card("11", TCard_Id::CardId_CSN), card("12", TCard_Id::CardId_WIEGAND),
                card("1\"3", TCard_Id::CardId_SECURE)};
  const std::string kept = bs2::nonCsnCards(user);
  EXPECT_EQ(kept, R"({"id":"12"},{"id":"1\"3"})");
  EXPECT_EQ(bs2::cardsMember("20", kept), R"("cards":[{"id":"20"},{"id":"12"},{"id":"1\"3"}])");
  EXPECT_EQ(bs2::userCardsBody(bs2::cardsMember("20", kept)),
            R"({"User": {"cards":[{"id":"20"},{"id":"12"},{"id":"1\"3"}]}})");
}

TEST(CardBodies, WithoutKeptOrNewCardTheListIsShorter) {
  TUser only_csn;
  only_csn.Cards = {card("11", TCard_Id::CardId_CSN)};
  EXPECT_EQ(bs2::nonCsnCards(only_csn), "");
  // An empty new id or an empty kept fragment drops out together with its comma, so no {"id":""}
  // entry and no stray separator gets into the array.
  EXPECT_EQ(bs2::cardsMember("20", ""), R"("cards":[{"id":"20"}])");
  EXPECT_EQ(bs2::cardsMember("", R"({"id":"12"})"), R"("cards":[{"id":"12"}])");
}

}  // namespace
