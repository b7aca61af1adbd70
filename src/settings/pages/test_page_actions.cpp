// What the test page's buttons do: employee list, free request, punches and the CSN card.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <stdexcept>

#include "settings/dialogs/start_date_dialog.h"
#include "settings/pages/test_page.h"
#include "settings/pages/test_page_support.h"
#include "settings/widgets/off_ui_call.h"
#include "shared/biostar/bs2_api.h"
#include "shared/biostar/bs2_user_bodies.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/endpoint.h"
#include "shared/skello/skello_answers.h"
#include "shared/skello/skello_api.h"

using settingsui::runOffUiThread;

namespace {

bool holdsMoreThanWhiteSpace(const QString& text) {
  return !text.trimmed().isEmpty();
}

}  // namespace

// Fetches the pages one after the other and writes each as it arrives, so pages already shown stay
// when a later one fails. With 3 pages in total the loop ends after page 3; an answer without a
// page count ends it at once. The base URL is read outside the try because the error line quotes
// it.
void TestPage::Btn_test_get_employeesClick() {
  const std::string base = testpage::configText(settings::endpoint_employees);
  const int account = selectedAccount();
  const std::string organisation = testpage::configText(settings::skelloApiUrl(account));
  try {
    for (int page = 1;; ++page) {
      const std::string url =
          base + "?organisationId=" + organisation + "&currentPage=" + std::to_string(page);
      const std::string answer =
          runOffUiThread("Reading the Skello employees", [&] { return skello_.Get(account, url, false); });
      writeLine(testpage::employeePageBreaks(answer));
      const auto pages = skello::totalPages(answer);
      if (!pages || page >= *pages) break;
    }
  } catch (const std::exception& e) {
    writeLine("ERROR \"" + base + "\":" + e.what());
  }
}

void TestPage::Btn_test_endpoint_sendClick() {
  const QString whole = CE_test_endpoint_url->currentText();
  // The text is cut by position: "BS2:x/users" gives target "BS2" and URL "x/users". The fourth
  // character is skipped without being looked at, and the match is case-sensitive.
  const std::string target = whole.left(3).toStdString();
  const std::string url = whole.mid(4).toStdString();
  // A body of nothing but white space counts as empty and leads to a GET; any other body is sent
  // as typed, untrimmed.
  const bool with_body = holdsMoreThanWhiteSpace(M_test_endpoint_body->toPlainText());
  const std::string body = M_test_endpoint_body->toPlainText().toStdString();
  try {
    std::string answer;
    if (target == "SKL") {
      const int account = selectedAccount();
      answer = runOffUiThread("Sending the request to Skello", [&] {
        return with_body ? skello_.Post(account, url, body) : skello_.Get(account, url, false);
      });
    } else if (target == "BS2") {
      answer = runOffUiThread("Sending the request to BioStar 2",
                              [&] { return with_body ? bs2_.Post(url, body) : bs2_.Get(url); });
    } else {
      writeLine("No \"SKL:\" & No \"BS2\" URL !");
      return;
    }
    writeLine(testpage::requestAnswerBreaks(answer));
  } catch (const std::exception& e) {
    writeLine("ERROR \"" + whole.toStdString() + "\":" + e.what());
  }
}

// Refuses a punch without an employee, then shows the shift as punch() left it. After an exception
// only the error line appears, although the shift fields may have changed by then.
void TestPage::Btn_test_post_clock_inoutClick(int tag, const std::string& _dh) {
  if (employeeField().empty()) {
    writeLine("Needed \"Employee Id.\"");
    return;
  }
  try {
    punch(tag, _dh);
    writeLine("id=" + clock_id_ + "  //  break=" + breaks_ + "  //  employee=" + employee_);
  } catch (const std::exception& e) {
    writeLine(std::string("ERROR \"Btn_test_post_clock_inoutClick\": ") + e.what());
  }
}

// The punch of one tag on the page's shift. The clock calls update the shift in place (also a failed
// clock-out, which has already closed an open break), so they work on the page's own fields.
void TestPage::punch(int tag, const std::string& dh) {
  const int account = selectedAccount();
  // Clock-io picks its direction from the kept shift. With employee_ "12" and an open clock id,
  // field "12" becomes tag 2; field "15" first forgets the shift and becomes tag 1.
  if (tag == 3) {
    if (employeeField() != employee_) {
      clock_id_ = "";
      breaks_ = "[]";
    }
    tag = clock_id_.empty() ? 1 : 2;
  }
  switch (tag) {
    case 1: {
      // Set before the call because ClockIn receives it; it therefore holds the new employee even
      // when the clock-in fails.
      employee_ = employeeField();
      const std::string shop = cbx_select_shopid_test->currentText().toStdString();
      runOffUiThread("Posting the clock-in to Skello",
                     [&] { TEndpoint::ClockIn(skello_, account, dh, shop, employee_, clock_id_, breaks_); });
      break;
    }
    case 2: {
      bool forced_break = false;
      runOffUiThread("Posting the clock-out to Skello",
                     [&] { TEndpoint::ClockOut(skello_, account, dh, clock_id_, breaks_, forced_break); });
      // Not reached when ClockOut throws, so a failed clock-out keeps its employee. Once cleared,
      // the next clock-io finds a different employee and starts a fresh shift.
      employee_ = "";
      break;
    }
    case 4:
      runOffUiThread("Posting the break to Skello",
                     [&] { TEndpoint::ClockBreak(skello_, account, dh, clock_id_, breaks_); });
      break;
    default:
      throw std::invalid_argument("unknown punch " + std::to_string(tag));
  }
}

void TestPage::change_date_timeClick(int tag) {
  std::string dh = testpage::nowLocalIso();
  // dh goes in as the proposed time and comes back as the chosen one; a false result posts
  // nothing.
  if (!Execute_StartReadingDateFrom(this, "Clock datetime", dh)) return;
  Btn_test_post_clock_inoutClick(tag, dh);
}

void TestPage::writeCardLines(const TUser& user) {
  for (const auto& card : user.Cards) writeLine(testpage::cardLine(card));
}

// The typed number becomes the user's only CSN card; the user's other cards stay.
void TestPage::Btn_test_add_csn_cardClick() {
  const std::string number = E_test_csn_card->text().toStdString();
  if (number.empty()) return;
  const std::string user_id = employeeField();
  if (user_id.empty()) {
    writeLine("Needed \"Employee Id.\"");
    return;
  }
  try {
    TResponse response;
    TUser user;
    runOffUiThread("Reading the BioStar 2 user", [&] { bs2_.getUser(response, user, user_id); });
    // A refusal reported in the response is turned into an exception, so that it ends in the same
    // error line as a failed call.
    if (!response.ok) throw std::runtime_error(response.message);
    writeCardLines(user);
    // The card lines written just before already show the number, so there is nothing to create or
    // to update.
    if (testpage::hasCardNumber(user, number)) return;
    const std::string kept = bs2::nonCsnCards(user);
    std::string new_card_id;
    runOffUiThread("Creating the CSN card in BioStar 2",
                   [&] { bs2_.postCard(response, new_card_id, 0, 1, number, ""); });
    // An empty id, not response.ok, is the sign here that no card was created.
    if (new_card_id.empty()) {
      // Nothing is changed then: the user keeps the cards it has.
      writeLine(" ->  User Id.:" + user_id + " -> Can't assign card: \"" + number +
                "\" is assigned or blocked on another User Id.");
      return;
    }
    // The card must exist before this step, because its id goes into the list sent for the user,
    // together with the cards kept from before.
    const std::string cards = bs2::cardsMember(new_card_id, kept);
    runOffUiThread("Updating the BioStar 2 user",
                   [&] { bs2_.putUser(response, user_id, bs2::userCardsBody(cards)); });
    if (!response.ok) throw std::runtime_error(response.message);
    writeLine("MOD (CARD): User.Id=" + user_id + " -> New UNIQUE CSN Card: " + number + "  body = " + cards);
  } catch (const std::exception& e) {
    writeLine(std::string("ERROR \"") + e.what());
  }
}
