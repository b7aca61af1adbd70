// The user-id change page against the fake BioStar 2: the list, the filter, picking, the move.
#include "settings/pages/user_id_change.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <nlohmann/json.hpp>

#include "support/page_site.h"
#include "support/prompt_script.h"

using settingstest::PageSite;
using Column = TFUserIdChange::Column;

namespace {

// The tests work the user-id change page with real mouse and key events and check both the grid
// and what the simulated server received and kept. The constructor adds the users before
// Inicialitza, which loads them into the grid. A typical test picks an origin and then
// destinations in the marker column, presses the change button, and compares the PUT requests, the
// server's users and the identity texts. Rows are found by user id, since their position follows
// the chosen order and the filter.
class UserIdChangeTest : public ::testing::Test {
 protected:
  UserIdChangeTest() {
    // The origin with every kind of credential the tests move: one card, two fingerprints, one
    // face, a PIN and a password, shown as C.1/FG.2/FC.1/VF.0/Pin/OL.
    sim::Bs2User normal = sim::bs2User("101", "Anna SMITH");
    normal.cards = {biostar().addCard(sim::bs2Card("9001"))};
    normal.fingerprint_count = 2;
    normal.face_count = 1;
    normal.pin = "hash-101";
    normal.has_password = true;
    env.site.addUser(normal);
    // With a PIN as its only credential this user gets "1" in the hidden SC_only_pin column, and
    // as origin it may serve several destinations.
    sim::Bs2User pin_only = sim::bs2User("102", "Bob Pin");
    pin_only.pin = "hash-102";
    env.site.addUser(pin_only);
    for (const char* id : {"201", "202", "203"}) env.site.addUser(id, std::string("New ") + id);
    // The only id with letters: it lets the filter test tell exact case from any case, and it
    // sorts after the numeric ids.
    env.site.addUser("ab12", "Zed");
    frame.resize(900, 500);
    frame.show();
    frame.Inicialitza(env.bs2);
  }

  // ADD_FAILURE records the failure but does not stop the test, so a caller goes on with row -1
  // when the id is not listed.
  int rowOf(const std::string& user_id) const {
    for (int row = 0; row < frame.grid()->rowCount(); ++row) {
      if (frame.cell(row, TFUserIdChange::SC_id).toStdString() == user_id) return row;
    }
    ADD_FAILURE() << "no row for " << user_id;
    return -1;
  }
  void pick(const std::string& user_id) {
    settingstest::clickCell(frame.grid(), rowOf(user_id), TFUserIdChange::GC_selected);
  }
  QString marker(const std::string& user_id) const { return frame.marker(rowOf(user_id)); }
  QString identity(const std::string& user_id) const {
    return frame.cell(rowOf(user_id), TFUserIdChange::SC_identity);
  }
  QStringList ids() const {
    QStringList list;
    for (int row = 0; row < frame.grid()->rowCount(); ++row) list << frame.cell(row, TFUserIdChange::SC_id);
    return list;
  }
  sim::BioStarFake& biostar() { return env.site.biostar(); }
  // Picks the origin and one destination, presses "Change" and returns the PUT requests it sent.
  std::vector<std::string> moveFromTo(const std::string& origin, const std::string& destination) {
    // The order of the two picks matters: the first marked row becomes the origin, the next one a
    // destination.
    pick(origin);
    pick(destination);
    biostar().clearRequests();
    QTest::mouseClick(frame.changeButton(), Qt::LeftButton);
    return puts();
  }
  // Keeps the requests in the order they were sent, each as path, space, body, and skips other
  // methods, so reads made during a move do not disturb the counts.
  std::vector<std::string> puts() {
    std::vector<std::string> order;
    for (const auto& request : biostar().requests()) {
      if (request.method == "PUT") order.push_back(request.path + " " + request.body);
    }
    return order;
  }

  // Declared before frame and therefore destroyed after it, so the bs2 object handed to
  // Inicialitza outlives the page.
  PageSite env;
  TFUserIdChange frame;
};

TEST_F(UserIdChangeTest, OpeningShowsTheUsersWithTheirIdentityInTheSixthOrder) {
  auto* grid = frame.grid();
  EXPECT_EQ(grid->horizontalHeaderItem(TFUserIdChange::SC_identity)->text(),
            "Card/Finger/Face/V.Face/Pin/Op.Level");
  EXPECT_EQ(grid->horizontalHeaderItem(TFUserIdChange::SC_group)->text(), "userGroup");
  EXPECT_TRUE(grid->isColumnHidden(TFUserIdChange::SC_only_pin));
  ASSERT_EQ(frame.orderCombo()->count(), 12);
  EXPECT_EQ(frame.orderCombo()->currentIndex(), 5);
  EXPECT_EQ(frame.orderCombo()->currentText(), "name:ASC + user_id:DESC");
  const auto listed = PageSite::requestsTo(biostar(), "/api/users", "GET");
  ASSERT_EQ(listed.size(), 1u);
  // The request carries a descending flag for each field: name:ASC becomes name:false and
  // user_id:DESC becomes user_id:true.
  EXPECT_EQ(listed[0].params.find("order_by")->second, "name:false + user_id:true");
  EXPECT_EQ(listed[0].params.find("group_id")->second, "1");
  // Ascending by name: Anna, Bob, the three New users, Zed. The ids happen to rise as well.
  EXPECT_EQ(ids(), QStringList({"101", "102", "201", "202", "203", "ab12"}));
  EXPECT_EQ(identity("101"), "C.1/FG.2/FC.1/VF.0/Pin/OL");
  EXPECT_EQ(identity("102"), "C.0/FG.0/FC.0/VF.0/Pin");
  EXPECT_EQ(frame.cell(rowOf("102"), TFUserIdChange::SC_only_pin), "1");
  EXPECT_EQ(frame.cell(rowOf("101"), TFUserIdChange::SC_only_pin), "");
  EXPECT_EQ(frame.cell(rowOf("101"), TFUserIdChange::SC_group), "All Users");

  // Choosing another order reloads the list at once, without the reload button. Ids compare as
  // text, so in descending order "ab12" comes before "203".
  frame.orderCombo()->setCurrentIndex(3);  // "user_id:DESC + name:DESC"
  EXPECT_EQ(ids().front(), "ab12");
  frame.Inicialitza(env.bs2);
  EXPECT_EQ(frame.orderCombo()->currentIndex(), 3) << "opening the page again keeps the chosen order";
}

TEST_F(UserIdChangeTest, TheFilterFindsNamesInAnyCaseAndIdsExactly) {
  QTest::keyClicks(frame.filterField(), "anna");
  QTest::keyClick(frame.filterField(), Qt::Key_Return);
  EXPECT_EQ(ids(), QStringList({"101"}));
  // No name contains "ab" in any case, so only the id could match, and "AB" differs from "ab12" by
  // case.
  frame.filterField()->setText("AB");
  QTest::mouseClick(frame.reloadButton(), Qt::LeftButton);
  EXPECT_EQ(ids(), QStringList()) << "an id matches only with its own case";
  frame.filterField()->setText("ab");
  QTest::mouseClick(frame.reloadButton(), Qt::LeftButton);
  EXPECT_EQ(ids(), QStringList({"ab12"}));
  // Part of an id is enough: "20" finds 201 to 203 but not 102, where these digits are not
  // adjacent.
  frame.filterField()->setText("20");
  QTest::keyClick(frame.filterField(), Qt::Key_Enter);
  EXPECT_EQ(ids(), QStringList({"201", "202", "203"}));
}

TEST_F(UserIdChangeTest, PickingFollowsTheMarkerColumnRules) {
  settingstest::clickCell(frame.grid(), rowOf("101"), TFUserIdChange::SC_name);
  EXPECT_EQ(frame.selected(), -1) << "a click outside the marker column picks nothing";
  pick("101");
  EXPECT_EQ(marker("101"), TFUserIdChange::kOriginPicture);
  // selected() counts the marked destinations: -1 without an origin, 0 with an origin alone, 1
  // after the first destination.
  EXPECT_EQ(frame.selected(), 0);
  pick("201");
  EXPECT_EQ(marker("201"), TFUserIdChange::kDestinationPicture);
  EXPECT_EQ(frame.selected(), 1) << "a normal origin takes one destination";
  pick("202");
  EXPECT_EQ(marker("202"), "");
  pick("101");
  EXPECT_EQ(marker("101"), TFUserIdChange::kOriginPicture)
      << "the origin stays while a destination is marked";
  // Unpicking runs backwards: the destination must be released first, and only then does a click
  // on the origin clear it.
  pick("201");
  EXPECT_EQ(marker("201"), "");
  EXPECT_EQ(frame.selected(), 0);
  pick("101");
  EXPECT_EQ(marker("101"), "");
  EXPECT_EQ(frame.selected(), -1);
  EXPECT_EQ(frame.originRow(), -1);

  // From the keyboard: Space in the marker column picks like a click.
  frame.grid()->setCurrentCell(rowOf("102"), TFUserIdChange::GC_selected);
  QTest::keyClick(frame.grid(), Qt::Key_Space);
  EXPECT_EQ(marker("102"), TFUserIdChange::kOriginPicture);
}

TEST_F(UserIdChangeTest, ChangeWithoutDestinationDoesNothing) {
  pick("101");
  biostar().clearRequests();
  QTest::mouseClick(frame.changeButton(), Qt::LeftButton);
  // Not even a read is sent when only an origin is marked, and the marker stays for the next pick.
  EXPECT_EQ(biostar().requestCount(), 0u);
  EXPECT_EQ(marker("101"), TFUserIdChange::kOriginPicture);
}

TEST_F(UserIdChangeTest, ANormalOriginMovesEverythingToOneDestination) {
  // Read before the move, because the origin's row is emptied by it and the destination must end
  // up showing this text.
  const QString origin_identity = identity("101");
  const auto order = moveFromTo("101", "201");
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(
      order[0],
      "/api/users/101 {\"User\":{\"fingerprint_templates\":[],\"cards\":[],\"credentials\": {\"faces\": "
      "[],\"visualFaces\":[]},\"pin\":\"\"}}")
      << "the origin is cleared first";
  // rfind with position 0 tests only the start of the string, so the templates that follow need
  // not be spelled out.
  EXPECT_EQ(order[1].rfind("/api/users/201 {\"User\":{\"fingerprint_templates\":[", 0), 0u) << order[1];
  EXPECT_NE(order[1].find(",\"pin_exists\":\"true\",\"pin\":\"hash-101\"}}"), std::string::npos) << order[1];

  const auto moved = biostar().user("201");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->fingerprint_count, 2);
  EXPECT_EQ(moved->face_count, 1);
  EXPECT_EQ(moved->pin, "hash-101");
  ASSERT_EQ(biostar().cardsOf("201").size(), 1u);
  EXPECT_EQ(biostar().cardsOf("201")[0].card_id, "9001");
  // Card 9001 must change hands, not be copied: it is now listed for 201 and no longer for 101.
  EXPECT_TRUE(biostar().cardsOf("101").empty());
  EXPECT_EQ(biostar().user("101")->fingerprint_count, 0);

  EXPECT_EQ(identity("101"), "C.0/FG.0/FC.0/VF.0");
  EXPECT_EQ(identity("201"), origin_identity);
  EXPECT_EQ(marker("101"), "");
  EXPECT_EQ(marker("201"), "");
  EXPECT_EQ(frame.selected(), -1);
}

TEST_F(UserIdChangeTest, APinOnlyOriginGivesItsPinToThreeDestinationsAndKeepsIt) {
  pick("102");
  // Picked as 203, 201, 202 on purpose: the PUT requests below must follow the order of picking,
  // not the order of the rows.
  pick("203");
  pick("201");
  pick("202");
  EXPECT_EQ(frame.destinationRows().size(), 3);
  biostar().clearRequests();
  QTest::mouseClick(frame.changeButton(), Qt::LeftButton);
  const auto order = puts();
  ASSERT_EQ(order.size(), 3u) << "a PIN-only origin is not cleared";
  EXPECT_EQ(order[0].rfind("/api/users/203 ", 0), 0u);
  EXPECT_EQ(order[1].rfind("/api/users/201 ", 0), 0u);
  EXPECT_EQ(order[2].rfind("/api/users/202 ", 0), 0u);
  for (const char* id : {"201", "202", "203"}) {
    EXPECT_EQ(biostar().user(id)->pin, "hash-102") << id;
    EXPECT_EQ(identity(id), "C.0/FG.0/FC.0/VF.0/Pin") << id;
  }
  EXPECT_EQ(biostar().user("102")->pin, "hash-102");
  EXPECT_EQ(identity("102"), "C.0/FG.0/FC.0/VF.0/Pin");
}

TEST_F(UserIdChangeTest, AFailingPutInTheMiddleShowsCodeAndMessageAndKeepsEarlierChanges) {
  settingstest::ScriptedPrompts prompts;
  pick("102");
  pick("201");
  pick("202");
  pick("203");
  // The refusal hits the second of three destinations, so one test covers a change already made
  // (201), the refused one (202) and one never tried (203).
  biostar().addFault(PageSite::refusal("/api/users/202", "PUT", "77", "User is locked"));
  QTest::mouseClick(frame.changeButton(), Qt::LeftButton);
  ASSERT_EQ(prompts.shown().size(), 1);
  EXPECT_EQ(prompts.lastText(), "77\r\nUser is locked");
  EXPECT_EQ(biostar().user("201")->pin, "hash-102") << "the change made before stays";
  EXPECT_EQ(biostar().user("202")->pin, "");
  EXPECT_EQ(biostar().user("203")->pin, "") << "nothing after the failure";
  EXPECT_EQ(frame.selected(), -1) << "the list is read again, nothing stays picked";
  EXPECT_EQ(identity("201"), "C.0/FG.0/FC.0/VF.0/Pin");
}

TEST_F(UserIdChangeTest, ARefusedDestinationGivesTheClearedOriginItsCredentialsBack) {
  settingstest::ScriptedPrompts prompts;
  pick("101");
  pick("201");
  // The origin is cleared before the destination is written, so at this refusal 101 is already
  // empty on the server. Its two fingerprints and its card are found there again only because the
  // page writes them back.
  biostar().addFault(PageSite::refusal("/api/users/201", "PUT", "30", "Card is assigned to another user"));
  QTest::mouseClick(frame.changeButton(), Qt::LeftButton);
  EXPECT_EQ(prompts.lastText(), "30\r\nCard is assigned to another user");
  EXPECT_EQ(biostar().user("101")->fingerprint_count, 2);
  EXPECT_EQ(biostar().cardsOf("101").size(), 1u);
  EXPECT_EQ(identity("101"), "C.1/FG.2/FC.1/VF.0/Pin/OL");
}

TEST_F(UserIdChangeTest, MissingOrNullCredentialsMoveAsEmptyOnes) {
  // Replaces just the answer to reading user 101: the templates are null, cards and credentials
  // are absent, and pin_exists is "false". The list was loaded earlier, so the grid still shows
  // the full identity.
  sim::Fault odd;
  odd.path_prefix = "/api/users/101";
  odd.method = "GET";
  odd.status = 200;
  odd.content_type = "application/json";
  odd.body =
      R"({"User":{"user_id":"101","fingerprint_templates":null,"pin_exists":"false"},"Response":{"code":"0"}})";
  biostar().addFault(odd);
  const auto order = moveFromTo("101", "201");
  ASSERT_EQ(order.size(), 2u);
  // Null and absent lists both go out as [], and with pin_exists "false" the body has no pin
  // field.
  EXPECT_EQ(order[1],
            "/api/users/201 {\"User\":{\"fingerprint_templates\":[],\"cards\":[],\"credentials\":{\"faces\": "
            "[],\"visualFaces\":[]},\"pin_exists\":\"false\"}}");
  EXPECT_EQ(identity("201"), "C.1/FG.2/FC.1/VF.0/Pin/OL") << "the identity shown is the origin's row";
}

}  // namespace
