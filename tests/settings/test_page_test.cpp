// The test page against the fakes: employee pages, free requests, punches with the page's shift, the CSN
// card, the output memo.
#include "settings/pages/test_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimeEdit>
#include <nlohmann/json.hpp>

#include "settings/dialogs/start_date_dialog.h"
#include "support/find_child.h"
#include "support/page_site.h"

using settingstest::PageSite;

namespace {

// Runs the page alone, without the main window, on the modules and fakes of PageSite. Tests act
// through the page's widgets, found by object name, and check both what the memo shows and what
// the fakes received or now hold.
class TestPageTest : public ::testing::Test {
 protected:
  // The account and shop are put into the combos by hand, since no main window fills them here;
  // "77" is the shop id that the punches are expected to carry.
  TestPageTest() : page(env.bs2, env.skello) {
    page.accountCombo()->addItem("Main");
    page.shopCombo()->addItem("77");
    page.resize(900, 600);
    page.show();
  }
  // The runner is global and the lambdas given to it may capture locals of a test, so it must not
  // outlive the test.
  ~TestPageTest() override { startdate::setRunner({}); }

  template <class T>
  T* child(const char* name) {
    return settingstest::childOf<T>(page, name);
  }
  void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
  void typeEmployee(const QString& id) {
    auto* field = child<QLineEdit>("E_test_employee_id");
    field->clear();
    // Typed key by key, so the field's own filter sees the characters as it would from a person;
    // clearing first keeps a second id from being appended to the first.
    QTest::keyClicks(field, id);
  }
  void request(const QString& url, const QString& body = "") {
    // Both fields are set on each call, so a body left from an earlier request cannot turn the
    // next one into a POST.
    child<QComboBox>("CE_test_endpoint_url")->setEditText(url);
    child<QPlainTextEdit>("M_test_endpoint_body")->setPlainText(body);
    click("Btn_test_endpoint_send");
  }
  QStringList lines() const { return page.output()->toPlainText().split('\n'); }
  // Splitting an empty memo still yields one empty string, so back() has an element even before
  // anything is written.
  QString lastLine() const { return lines().back(); }
  sim::SkelloFake& skello() { return env.site.skello(); }
  sim::BioStarFake& biostar() { return env.site.biostar(); }

  // The page holds on to the modules of env, so env is declared first: built before the page and
  // destroyed after it.
  PageSite env;
  TestPage page;
};

TEST_F(TestPageTest, ControlsCarryTheirCaptionsHintsAndTags) {
  EXPECT_EQ(child<QPushButton>("Btn_test_get_employees")->text(), "Emp.");
  EXPECT_EQ(child<QPushButton>("Btn_test_get_employees")->toolTip(), "Get Employees");
  const std::vector<std::pair<const char*, int>> punches{{"Btn_test_post_clock_in", 1},
                                                         {"Btn_test_post_clock_out", 2},
                                                         {"Btn_test_post_clock_io", 3},
                                                         {"Btn_test_port_break_start", 4}};
  // The tag tells the punches apart: 1 in, 2 out, 3 in or out, 4 break. The two menu actions below
  // repeat tags 1 and 2, for in and out at a chosen time.
  for (const auto& [name, tag] : punches) EXPECT_EQ(child<QPushButton>(name)->property("tag").toInt(), tag);
  EXPECT_EQ(child<QAction>("change_date_time_in")->property("tag").toInt(), 1);
  EXPECT_EQ(child<QAction>("change_date_time")->property("tag").toInt(), 2);
  EXPECT_EQ(child<QComboBox>("cbx_select_account_test")->toolTip(), "Account");
  EXPECT_EQ(child<QComboBox>("cbx_select_shopid_test")->toolTip(), "ShopId");
  EXPECT_EQ(child<QLineEdit>("E_test_employee_id")->placeholderText(), "employee_id");
  EXPECT_EQ(child<QLineEdit>("E_test_csn_card")->placeholderText(), "csn card");
  EXPECT_EQ(child<QPushButton>("Btn_test_add_csn_card")->toolTip(),
            "Send \"CSN Card\" as the employee's first \"CSN Biostar Card\"");
  // Fixed-pitch with the fonts scripts/bootstrap installs, whatever else the machine has.
  EXPECT_TRUE(page.output()->font().fixedPitch());
  // font() is only what the page asked for; QFontInfo tells which font the system really found,
  // which could be a proportional one.
  EXPECT_TRUE(QFontInfo(page.output()->font()).fixedPitch())
      << QFontInfo(page.output()->font()).family().toStdString();
}

TEST_F(TestPageTest, TheUrlFieldOffersTheInstallationsOwnAddresses) {
  auto* urls = child<QComboBox>("CE_test_endpoint_url");
  // Must stop the test on a mismatch, as the lines below read items by index. The prefix before
  // the address, SKL or BS2, selects the server a free request goes to.
  ASSERT_EQ(urls->count(), 3);
  EXPECT_EQ(urls->itemText(0).toStdString(), "SKL:" + skello().organisationsUrl() + "/org-1/config");
  EXPECT_EQ(urls->itemText(1).toStdString(), "BS2:" + biostar().apiUrl() + "devices");
  EXPECT_EQ(urls->itemText(2).toStdString(), "BS2:" + biostar().apiUrl() + "users");
}

// Five employees at two a page make three pages (2, 2 and 1), so three requests go out, numbered
// from 1, and each answer states the total of 3.
TEST_F(TestPageTest, AnEmployeeListOfThreePagesWritesThreeAnswers) {
  skello().setPageSize(2);
  for (const char* id : {"11", "12", "13", "14", "15"}) {
    env.site.addEmployee(sim::SkelloFake::makeEmployee(id, "Ana", std::string("Surname") + id));
  }
  click("Btn_test_get_employees");
  const auto asked = PageSite::requestsTo(skello(), "/v1/employees");
  ASSERT_EQ(asked.size(), 3u);
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].query, "organisationId=org-1&currentPage=" + std::to_string(i + 1));
  }
  const QString text = page.output()->toPlainText();
  EXPECT_EQ(text.count("\"totalPages\":3"), 3);
  EXPECT_EQ(text.count("\n  \"profile\""), 5) << "each employee's profile on a line of its own";
  EXPECT_EQ(text.count("\n\"{\"contracts\""), 0);
}

// The organisation is replaced by one the fake does not know, so the first page already fails.
// Exactly one request shows that the page neither retries nor goes on to page 2.
TEST_F(TestPageTest, AFailingEmployeeListWritesTheErrorAndStops) {
  env.site.setString("skello-api-url-1", "unknown-org");
  click("Btn_test_get_employees");
  const QString error = QString::fromStdString("ERROR \"" + skello().employeesUrl() + "\":ERROR SKELLOL -> ");
  EXPECT_TRUE(page.output()->toPlainText().startsWith(error)) << page.output()->toPlainText().toStdString();
  EXPECT_EQ(PageSite::requestsTo(skello(), "/v1/employees").size(), 1u);
}

// The page has no choice of method: a body makes the request a POST, and an empty or blank one a
// GET. The body must arrive character for character as typed.
TEST_F(TestPageTest, FreeRequestsGoByTheirTargetAndBody) {
  const QString skl = QString::fromStdString("SKL:" + skello().organisationsUrl() + "/org-1/config");
  request(skl);
  request(skl, "  \n ");
  request(QString::fromStdString("SKL:" + skello().clocksUrl()),
          R"({"badgedFrom":"api","in":"x","userId":"5"})");
  const auto skello_asked = skello().requests();
  ASSERT_EQ(skello_asked.size(), 3u);
  EXPECT_EQ(skello_asked[0].method, "GET");
  EXPECT_EQ(skello_asked[1].method, "GET") << "white space is no body";
  EXPECT_EQ(skello_asked[2].method, "POST");
  EXPECT_EQ(skello_asked[2].body, R"({"badgedFrom":"api","in":"x","userId":"5"})");

  biostar().clearRequests();
  request(QString::fromStdString("BS2:" + biostar().apiUrl() + "devices"));
  request(QString::fromStdString("BS2:" + biostar().apiUrl() + "v2/users/search"), R"({"limit": 0})");
  const auto bs2_asked = biostar().requests();
  ASSERT_EQ(bs2_asked.size(), 2u);
  EXPECT_EQ(bs2_asked[0].method, "GET");
  EXPECT_EQ(bs2_asked[1].method, "POST");
  EXPECT_EQ(bs2_asked[1].body, R"({"limit": 0})");
  // The header shows that a free BioStar 2 request travels in the logged-in session.
  EXPECT_FALSE(bs2_asked[1].header("bs-session-id").empty());

  // An empty memo already counts one block, so a written line raises the count by one only when
  // text is there; the answers above provide it.
  const int before = page.output()->blockCount();
  skello().clearRequests();
  request("XYZ:http://127.0.0.1/");
  EXPECT_EQ(page.output()->blockCount(), before + 1);
  EXPECT_EQ(lastLine(), "No \"SKL:\" & No \"BS2\" URL !");
  EXPECT_EQ(skello().requestCount(), 0u);
}

TEST_F(TestPageTest, AFreeRequestToNowhereOrToGarbageWritesALine) {
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/api/devices";
  request(QString::fromStdString("BS2:" + nowhere));
  EXPECT_TRUE(lastLine().startsWith(QString::fromStdString("ERROR \"BS2:" + nowhere + "\":")))
      << lastLine().toStdString();

  // The fault answers with status 200, so the HTTP call itself succeeds and only the reading of
  // the JSON can fail. The "{}" sent as body is what makes this request a POST.
  sim::Fault garbage;
  garbage.path_prefix = "/v1/garbage";
  garbage.status = 200;
  garbage.body = "<html>not json</html>";
  skello().addFault(garbage);
  request(QString::fromStdString("SKL:" + skello().baseUrl() + "/v1/garbage"), "{}");
  EXPECT_EQ(lastLine(), "{}") << "a POST answer that is not JSON reads as an empty object";
}

// The page remembers one open shift and its employee, and that memory decides what the in-or-out
// button does. For 11 the presses go in, out, in; changing to 12 drops the memory, so the next
// press clocks 12 in. In the end 11 has a closed and an open shift, and 12 an open one.
TEST_F(TestPageTest, ClockIoTwiceForOneEmployeeThenForAnother) {
  typeEmployee("11");
  click("Btn_test_post_clock_io");
  auto shifts = skello().shiftsOf("11");
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_TRUE(shifts[0].open());
  EXPECT_EQ(shifts[0].shop_id, "77");
  EXPECT_EQ(lastLine().toStdString(),
            "id=" + std::to_string(shifts[0].id) + "  //  break=[]  //  employee=11");

  click("Btn_test_post_clock_io");
  shifts = skello().shiftsOf("11");
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_FALSE(shifts[0].open()) << "the second press clocks out";
  // Blank id and employee in the line mean the page has forgotten the shift, so the next press
  // starts a new one.
  EXPECT_EQ(lastLine(), "id=  //  break=[]  //  employee=");

  click("Btn_test_post_clock_io");  // 11 in again
  typeEmployee("12");
  click("Btn_test_post_clock_io");
  EXPECT_EQ(skello().shiftsOf("11").size(), 2u);
  EXPECT_TRUE(skello().shiftsOf("11")[1].open()) << "the other employee's shift is forgotten, not closed";
  ASSERT_EQ(skello().shiftsOf("12").size(), 1u);
  EXPECT_TRUE(skello().shiftsOf("12")[0].open());
  EXPECT_EQ(page.employee(), "12");
  EXPECT_EQ(page.clockId(), std::to_string(skello().shiftsOf("12")[0].id));
}

// A break is a list of its times: the first press adds the start and the second adds the end to
// the same break, giving one break of two entries instead of two breaks. Clocking out then clears
// the remembered employee.
TEST_F(TestPageTest, ClockInBreakTwiceAndClockOut) {
  typeEmployee("21");
  click("Btn_test_post_clock_in");
  click("Btn_test_port_break_start");
  click("Btn_test_port_break_start");
  const auto open = skello().shiftsOf("21").at(0);
  ASSERT_EQ(open.breaks.size(), 1u);
  EXPECT_EQ(open.breaks[0].size(), 2u) << "the second press ends the break";
  click("Btn_test_post_clock_out");
  EXPECT_FALSE(skello().shiftsOf("21").at(0).open());
  EXPECT_EQ(page.employee(), "");
}

// A break belongs to an open shift, and the page has none here. The call ends in an error line,
// and no shift is created on the server along the way.
TEST_F(TestPageTest, BreakBeforeAnyClockInFails) {
  typeEmployee("31");
  click("Btn_test_port_break_start");
  EXPECT_TRUE(
      lastLine().startsWith("ERROR \"Btn_test_post_clock_inoutClick\": ERROR endpointSKELLO.ClockBreak: "))
      << lastLine().toStdString();
  EXPECT_EQ(skello().shiftCount(), 0u);
}

// Letters are dropped while typing, so "4a2b" leaves 42. An empty id is caught before anything is
// sent, as the request count of zero shows.
TEST_F(TestPageTest, AnEmployeeIdTakesDigitsOnlyAndAnEmptyOneIsAskedFor) {
  typeEmployee("4a2b");
  EXPECT_EQ(child<QLineEdit>("E_test_employee_id")->text(), "42");
  typeEmployee("");
  click("Btn_test_post_clock_in");
  EXPECT_EQ(lastLine(), "Needed \"Employee Id.\"");
  EXPECT_EQ(skello().requestCount(), 0u);
}

TEST_F(TestPageTest, TheMenuItemPunchesAtTheChosenDateTimeOnlyOnOk) {
  typeEmployee("41");
  QString caption;
  // The runner takes the place of showing the dialog and waiting for a person; its return value
  // says whether the choice was accepted.
  startdate::setRunner([&](StartDateDialog& dialog) {
    caption = dialog.windowTitle();
    dialog.dateField()->setDate(QDate(2025, 3, 4));
    dialog.timeField()->setTime(QTime(8, 15, 0));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    return dialog.result() == QDialog::Accepted;
  });
  child<QAction>("change_date_time_in")->trigger();
  EXPECT_EQ(caption, "Clock datetime");
  ASSERT_EQ(skello().shiftsOf("41").size(), 1u);
  // The chosen time is sent with milliseconds and its UTC offset, here +01:00 for a date in early
  // March.
  EXPECT_EQ(skello().shiftsOf("41")[0].in, "2025-03-04T08:15:00.000+01:00");

  startdate::setRunner([](StartDateDialog& dialog) {
    dialog.reject();
    return false;
  });
  // This is the clock-out action, so a punch sent in spite of the cancel would have closed the
  // shift opened above.
  child<QAction>("change_date_time")->trigger();
  EXPECT_TRUE(skello().shiftsOf("41")[0].open()) << "closing the dialog sends nothing";
}

class CsnCardTest : public TestPageTest {
 protected:
  void assign(const QString& user_id, const QString& number) {
    typeEmployee(user_id);
    // The number is set whole instead of typed, so quotes, braces and backslashes reach the page
    // unchanged.
    child<QLineEdit>("E_test_csn_card")->setText(number);
    click("Btn_test_add_csn_card");
  }
  std::vector<std::string> cardNumbersOf(const std::string& user_id) {
    std::vector<std::string> numbers;
    // A card has two identifiers: card_id is the number a person knows, while id is the server's
    // own key, which the user's card list refers to.
    for (const auto& card : biostar().cardsOf(user_id)) numbers.push_back(card.card_id);
    return numbers;
  }
};

// The page first creates the card and then writes the user's list with the id the server gave it,
// not with the number 123456. The memo repeats the list exactly as it was sent.
TEST_F(CsnCardTest, AUserWithoutCardsGetsTheNewCardAlone) {
  env.site.addUser("501", "Ann");
  assign("501", "123456");
  const auto card = biostar().cardByNumber("123456");
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(cardNumbersOf("501"), std::vector<std::string>{"123456"});
  const auto put = PageSite::requestsTo(biostar(), "/api/users/501", "PUT");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].body, "{\"User\": {\"cards\":[{\"id\":\"" + card->id + "\"}]}}");
  EXPECT_EQ(lastLine().toStdString(),
            "MOD (CARD): User.Id=501 -> New UNIQUE CSN Card: 123456  body = \"cards\":[{\"id\":\"" +
                card->id + "\"}]");
}

TEST_F(CsnCardTest, TheNewCardReplacesTheCsnCardsAndKeepsTheOthers) {
  sim::Bs2Card wiegand = sim::bs2Card("W-9");
  wiegand.type_id = 1;
  wiegand.type_name = "WIEGAND";
  // Cards go in before the user, because the user's list needs the ids that addCard returns.
  const std::string wiegand_id = biostar().addCard(wiegand);
  const std::string old_csn = biostar().addCard(sim::bs2Card("111"));
  sim::Bs2User user = sim::bs2User("502", "Bea");
  user.cards = {old_csn, wiegand_id};
  env.site.addUser(user);
  assign("502", "222");
  const auto new_card = biostar().cardByNumber("222");
  ASSERT_TRUE(new_card.has_value());
  const auto put = PageSite::requestsTo(biostar(), "/api/users/502", "PUT");
  ASSERT_EQ(put.size(), 1u);
  // The PUT replaces the whole list, so a card left out is taken from the user: the old CSN card
  // is missing, the new one comes first, and the Wiegand card must be named again to be kept.
  EXPECT_EQ(put[0].body,
            "{\"User\": {\"cards\":[{\"id\":\"" + new_card->id + "\"},{\"id\":\"" + wiegand_id + "\"}]}}");
  EXPECT_TRUE(page.output()->toPlainText().contains(
      QString::fromStdString("Id.=" + old_csn + " / CardId_CSN / 111 / CSN / Card Type = 1")))
      << page.output()->toPlainText().toStdString();
}

TEST_F(CsnCardTest, ANumberTheUserHasWritesOnlyTheCardLines) {
  sim::Bs2User user = sim::bs2User("503", "Cid");
  user.cards = {biostar().addCard(sim::bs2Card("333"))};
  env.site.addUser(user);
  // Gives the memo a first line, since writing into an empty one would not raise the block count.
  page.writeLine("start");
  const int before = page.output()->blockCount();
  // Drops the requests made so far, so the checks below see only what the assignment itself sends.
  biostar().clearRequests();
  assign("503", "333");
  EXPECT_EQ(page.output()->blockCount(), before + 1);
  EXPECT_TRUE(lastLine().startsWith("Id.=")) << lastLine().toStdString();
  EXPECT_TRUE(PageSite::requestsTo(biostar(), "/api/cards", "POST").empty());
  EXPECT_TRUE(PageSite::requestsTo(biostar(), "/api/users/503", "PUT").empty());
}

// Card 444 exists but belongs to 504. Both lists are compared, because a wrong PUT could take the
// card from its holder or wipe 555 from the user who asked.
TEST_F(CsnCardTest, ANumberHeldByAnotherUserIsNotAssignedAndTheUserKeepsItsCards) {
  sim::Bs2User holder = sim::bs2User("504", "Dan");
  holder.cards = {biostar().addCard(sim::bs2Card("444"))};
  env.site.addUser(holder);
  sim::Bs2User user = sim::bs2User("505", "Eve");
  user.cards = {biostar().addCard(sim::bs2Card("555"))};
  env.site.addUser(user);
  assign("505", "444");
  EXPECT_EQ(lastLine(),
            " ->  User Id.:505 -> Can't assign card: \"444\" is assigned or blocked on another User Id.");
  EXPECT_EQ(cardNumbersOf("505"), std::vector<std::string>{"555"});
  EXPECT_EQ(cardNumbersOf("504"), std::vector<std::string>{"444"});
}

TEST_F(CsnCardTest, ANumberWithQuotesAndBracesKeepsTheBodiesValidJson) {
  env.site.addUser("506", "Fay");
  // The characters are 7"}],{\x. Put into a body without escaping, the quote would end the string
  // early, the brackets would close the list, and \x is no JSON escape.
  const std::string number = "7\"}],{\\x";
  assign("506", QString::fromStdString(number));
  const auto posted = PageSite::requestsTo(biostar(), "/api/cards", "POST");
  ASSERT_EQ(posted.size(), 1u);
  // With exceptions switched off, parse() marks bad text as discarded, so the failure message can
  // show the body.
  const auto body = nlohmann::json::parse(posted[0].body, nullptr, false);
  ASSERT_FALSE(body.is_discarded()) << posted[0].body;
  EXPECT_EQ(body["CardCollection"]["rows"][0]["card_id"], number);
  EXPECT_EQ(cardNumbersOf("506"), std::vector<std::string>{number});
  const auto put = PageSite::requestsTo(biostar(), "/api/users/506", "PUT");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_FALSE(nlohmann::json::parse(put[0].body, nullptr, false).is_discarded()) << put[0].body;
}

// The user is looked up before the card is created, so a mistyped id leaves no ownerless card 666
// on the server.
TEST_F(CsnCardTest, AnUnknownUserGetsNoCard) {
  assign("599", "666");
  EXPECT_TRUE(lastLine().startsWith("ERROR \"User not found")) << lastLine().toStdString();
  EXPECT_FALSE(biostar().cardByNumber("666").has_value());
}

TEST_F(TestPageTest, TheClearButtonsEmptyTheMemoWhichFollowsTheNewestLine) {
  for (int i = 0; i < 200; ++i) page.writeLine("line " + std::to_string(i));
  auto* bar = page.output()->verticalScrollBar();
  // A scroll range above zero proves that 200 lines overflow the page; without it, value and
  // maximum would both be zero and the next check would pass for nothing.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  click("Btn_test_clear");
  EXPECT_TRUE(page.output()->toPlainText().isEmpty());
  page.writeLine("a\r\nb");
  // The Windows line end becomes a single break, and the first line after clearing has no blank
  // line before it.
  EXPECT_EQ(page.output()->toPlainText(), "a\nb");
  click("Btn_test_2_clear");
  EXPECT_TRUE(page.output()->toPlainText().isEmpty());
}

}  // namespace
