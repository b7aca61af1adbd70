/*
 * Brings BioStar 2 users in line with the wanted users of one Skello account, one Apply call per
 * employee. Apply picks deletion, update or creation; an update goes on to the card and then the
 * "Account" value, while a creation takes the card first and writes the account value last.
 * Changes are sent through userWrites(), and except for a deletion a refusal found in the
 * TResponse becomes a log line instead of an exception. The count of users handled grows over all
 * pages of the account.
 */
#include "service/employees/employee_user_sync.h"

#include <exception>
#include <string_view>

#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "service/core/app_service.h"
#include "service/core/service_log.h"
#include "service/employees/user_writes.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"

namespace employeesync {

namespace {

// An OLE date counts days from 30 December 1899, with the time of day as the fraction: 2.5 is noon
// on 1 January 1900.
isotime::TimePoint oleWall(double ole) {
  return isotime::fromOleDate(ole);
}

std::string cantAssign(const std::string& user_id, const std::string& csn) {
  return " ->  User Id.:" + user_id + " -> Can't assign card: \"" + csn +
         "\" is assigned or blocked on another User Id.";
}

// The id is escaped because it goes into hand-built JSON: 12 becomes {"id":"12"}.
std::string cardRef(const std::string& id) {
  return "{\"id\":\"" + jsonpath::jsonEscape(id) + "\"}";
}

// Why BioStar 2 turned a request down, for the log.
std::string refusal(const TResponse& response) {
  return "refused by BioStar 2 (code " + response.code + "): " + response.message;
}

// For example, Name with "Ana" and "Anna" gives: --> Name --> "Ana" <> "Anna".
std::string changeLine(const char* what, const std::string& current, const std::string& wanted) {
  return std::string(" --> ") + what + " --> \"" + current + "\" <> \"" + wanted + "\"";
}

}  // namespace

std::string regionalDateTime(isotime::TimePoint wall) {
  return servicelog::wallTimestamp(wall);
}

std::string plainDateTime(isotime::TimePoint wall) {
  return servicelog::plainWallDateTime(wall);
}

UserSync::UserSync(TDM_BS2API& api, const TAPIRegistry& reg, const RunSettings& run, const Account& account)
    : api_(api), reg_(reg), run_(run), account_(account) {}

// Every line here quotes outside text (names, titles, e-mails, ids, cards from Skello or BioStar 2): it
// stays one line, its control characters made visible.
void UserSync::log(const std::string& line) const {
  TAppService::GuardarLog(textcodec::visibleControls(line));
}

// Asked both by Apply and by the page's read-ahead, so the users read in advance are those Apply
// will look up. A disabled employee in Delete mode needs no read, since the deletion uses nothing
// but the wanted user.
bool UserSync::ReadsCurrentUser(const WantedUser& wanted) const {
  return !(run_.mode == TerminatedMode::Delete && wanted.user.Disabled() == "true");
}

void UserSync::Apply(WantedUser& wanted) {
  if (!ReadsCurrentUser(wanted)) {
    Delete(wanted);
    return;
  }
  TUser current;
  TResponse response;
  api_.getUser(response, current, wanted.user.UserId());
  if (response.ok) {
    // Counted before the write, so a user whose update is refused still counts. Deleted users
    // don't.
    ++counted_;
    // Without a current user, creation needs both the option and an employee who is not disabled.
    // A terminated employee unknown to BioStar 2 is therefore neither added nor counted.
    Update(current, wanted);
  } else if (run_.add_users && wanted.user.Disabled() == "false") {
    ++counted_;
    Create(wanted);
  }
}

void UserSync::Delete(const WantedUser& wanted) {
  TResponse response;
  userWrites().Delete(api_, wanted.user, response);
  if (run_.debug) {
    log("DEL: " + wanted.user.UserId() + " / " + wanted.user.Name() +
        " (terminated_on: " + plainDateTime(oleWall(wanted.user.ExpiryDatetime())) + ")");
  }
}

// Compares field by field and sends one update for all differences together. With no difference no
// update is sent, but the card and account steps still run.
void UserSync::Update(TUser& current, const WantedUser& wanted) {
  const TUser& wanted_user = wanted.user;
  const bool name = run_.update_name && current.Name() != wanted_user.Name();
  const bool email = run_.update_email && current.Email() != wanted_user.Email();
  const bool phone = run_.update_phone && current.PhoneNumber() != wanted_user.PhoneNumber();
  // Titles have no run option; the account's title path decides whether they are compared.
  const bool title = account_.titlesManaged() && current.UserTitle() != wanted_user.UserTitle();
  // In Leave mode the disabled state is not compared, so a difference there neither starts an
  // update nor sets its flag.
  const bool disabled = current.Disabled() != wanted_user.Disabled() && run_.mode != TerminatedMode::Leave;

  if (name || email || phone || title || disabled) {
    if (name) log(changeLine("Name", current.Name(), wanted_user.Name()));
    if (email) log(changeLine("Email", current.Email(), wanted_user.Email()));
    if (phone) log(changeLine("Phone", current.PhoneNumber(), wanted_user.PhoneNumber()));
    if (title) log(changeLine("UserTitle", current.UserTitle(), wanted_user.UserTitle()));
    if (disabled) log(changeLine("Disabled", current.Disabled(), wanted_user.Disabled()));
    // Must be filled before the setters below, which overwrite the old values in current.
    std::vector<FieldChange> changes;
    if (name) changes.push_back({"Name", current.Name(), wanted_user.Name()});
    if (email) changes.push_back({"Email", current.Email(), wanted_user.Email()});
    if (phone) changes.push_back({"Phone", current.PhoneNumber(), wanted_user.PhoneNumber()});
    if (title) changes.push_back({"UserTitle", current.UserTitle(), wanted_user.UserTitle()});
    if (disabled) changes.push_back({"Disabled", current.Disabled(), wanted_user.Disabled()});

    // The wanted values are copied whether or not they differ; the flags in update tell which ones
    // count as changed. With update_email off, current carries the wanted e-mail but upg_email
    // stays false. Group and department have no flag, so a difference in them alone starts no
    // update.
    current.setName(wanted_user.Name());
    current.setEmail(wanted_user.Email());
    current.setPhoneNumber(wanted_user.PhoneNumber());
    current.UserGroup.setId(wanted_user.UserGroup.Id());
    current.setUserTitle(wanted_user.UserTitle());
    current.setDepartment(wanted_user.Department());
    current.setDisabled(wanted_user.Disabled());

    TResponse response;
    TDM_BS2API::UserUpdate update;
    update.upg_name = name;
    update.upg_email = email;
    update.upg_phone = phone;
    update.upg_disabled = disabled;
    update.upg_user_title = title;
    userWrites().Update(api_, current, update, changes, response);
    if (response.ok) {
      log("MOD: " + wanted_user.UserId() + " / " + wanted_user.Name() + " / " + wanted_user.Email() + " / " +
          wanted_user.PhoneNumber() + " / " + wanted_user.UserGroup.Id() + " / " + wanted_user.UserTitle() +
          " / " + wanted_user.Department());
    } else {
      log("ERR: MOD: " + wanted_user.UserId() + " --> " + refusal(response));
    }
  }

  // Reached even after a refused update, as cards and the account value are separate requests. An
  // employee without a card number keeps the cards the user has.
  if (account_.cardsManaged() && !wanted.csn.empty()) CardStep(current, wanted.csn);
  AccountStep(current);
}

// The "Account" value is compared like the other fields: a user whose value was never written (the write
// after its creation failed, or the job stopped in between) gets it now, so its punches can be posted.
void UserSync::AccountStep(const TUser& current) {
  if (!reg_.ReadBool(settings::CB_enable_multi_account) || account_.name.empty()) return;
  std::string field_id;
  try {
    field_id = std::to_string(reg_.ReadInteger(settings::CB_enable_multi_account_id));
  } catch (const std::exception&) {
    return;  // no field to compare with; creating a user says so
  }
  std::string value;
  // A user without the field leaves value empty, which differs from the non-empty account name, so
  // the value gets written. The ids are compared as text, hence the conversion of field_id above.
  for (const TIdName& field : current.CampsAfegits) {
    if (field.IdId() == field_id) value = field.Name();
  }
  if (value == account_.name) return;
  log(changeLine("Account", value, account_.name));
  MultiAccount(current);
}

// Both callers take an empty result to mean that no card could be had for this number.
std::string UserSync::NewCsnCard(const std::string& csn) {
  return userWrites().NewCsnCard(api_, csn);
}

// Gives the user the wanted CSN card in place of its earlier CSN cards and keeps its cards of
// other types. The new card must exist before the list is sent, because the list refers to cards
// by their BioStar 2 id, not by their number.
void UserSync::CardStep(const TUser& current, const std::string& csn) {
  std::string others;
  if (current.CardCount() != 0) {
    for (const TCard& card : current.Cards) {
      if (card.CardId() == csn) return;  // the user already has the card
    }
    for (const TCard& card : current.Cards) {
      // Earlier CSN cards are left out of the list, which makes the new one the only CSN card in
      // it.
      if (card.TypeId() == TCard_Id::CardId_CSN) continue;
      if (!others.empty()) others += ",";
      others += cardRef(card.Id());
    }
  }

  const std::string new_card_id = NewCsnCard(csn);
  if (new_card_id.empty()) {
    // Without the new card the user keeps the cards it has: its badge goes on working.
    log(cantAssign(current.UserId(), csn));
    log("ERR: MOD (CARD): User.Id=" + current.UserId() + " --> the CSN card \"" + csn +
        "\" could not be created; the user keeps its cards");
    return;
  }
  // With new card 50 and other cards 7 and 9 the list is
  // "cards":[{"id":"50"},{"id":"7"},{"id":"9"}]. The new card comes first, and the comma is added
  // only when others follow.
  const std::string card_list = others.empty() ? "\"cards\":[" + cardRef(new_card_id) + "]"
                                               : "\"cards\":[" + cardRef(new_card_id) + "," + others + "]";

  TResponse response;
  userWrites().ReplaceCards(api_, current, csn, "{\"User\": {" + card_list + "}}", response);
  if (response.ok) {
    log("MOD (CARD): User.Id=" + current.UserId() + " -> New UNIQUE CSN Card: " + csn +
        "  body = " + card_list);
  } else {
    log("ERR: MOD (CARD): User.Id=" + current.UserId() + " --> " + refusal(response));
  }
}

// The card is made first so that the user can be created with it in one request. If that fails,
// the user is still created, without a card. The new card is added to the caller's wanted user
// itself.
void UserSync::Create(WantedUser& wanted) {
  TUser& wanted_user = wanted.user;
  if (account_.cardsManaged() && !wanted.csn.empty()) {
    const std::string new_card_id = NewCsnCard(wanted.csn);
    if (!new_card_id.empty()) {
      TCard card;
      card.setId(new_card_id);
      wanted_user.Cards.push_back(card);
    } else {
      log(cantAssign(wanted_user.UserId(), wanted.csn));
    }
  }

  TResponse response;
  userWrites().Create(api_, wanted_user, response);
  if (run_.debug) {
    // The request trace: its own two lines (method and address, then the body), each kept to one line.
    const auto split = response.endpoint.find("\r\n");
    // Split at the first line break and cleaned part by part, since log() would make that break
    // visible too and run both lines together. Without a break, substr(0, npos) takes the whole
    // text and nothing follows; otherwise + 2 skips the break itself.
    TAppService::GuardarLog("NEW: " + textcodec::visibleControls(response.endpoint.substr(0, split)) +
                            (split == std::string::npos
                                 ? ""
                                 : "\r\n" + textcodec::visibleControls(response.endpoint.substr(split + 2))));
  }
  if (!response.ok) {
    log("ERR: NEW: " + wanted_user.UserId() + " / " + wanted_user.Name() + " --> " + refusal(response));
    // The account value is written to an existing user, so a refused creation ends here.
    return;
  }

  MultiAccount(wanted_user);

  log("NEW: " + wanted_user.UserId() + " / " + wanted_user.Name() + " / " +
      regionalDateTime(oleWall(wanted_user.StartDatetime())) + " / " +
      regionalDateTime(oleWall(wanted_user.ExpiryDatetime())) + " / " + wanted_user.Email() + " / " +
      wanted_user.PhoneNumber() + " / " + wanted_user.UserTitle());
}

// Writes the account name into the configured custom field. Standard exceptions end here as log
// lines, so a failure doesn't undo the creation or update before it; AccountStep finds the value
// still different in a later run and tries again.
void UserSync::MultiAccount(const TUser& wanted_user) {
  try {
    // Checked here as well because Create calls this directly, without going through AccountStep.
    if (!reg_.ReadBool(settings::CB_enable_multi_account) || account_.name.empty()) return;
    // Throws when no field number can be read; the catch below logs it.
    const int field_id = reg_.ReadInteger(settings::CB_enable_multi_account_id);
    const std::string body = "{\"User\":{\"user_custom_fields\":[{\"item\": \"" +
                             jsonpath::jsonEscape(account_.name) + "\",\"custom_field\": {\"id\": \"" +
                             std::to_string(field_id) + "\"}}]}}";
    TResponse response;
    userWrites().SetAccount(api_, wanted_user, account_.name, body, response);
    if (!response.ok) {
      log("ERR: PUT user_custom_fiels:account.account_name=" + account_.name + " --> " + refusal(response));
    }
  } catch (const std::exception& e) {
    log("ERR: PUT user_custom_fiels:account.account_name=" + account_.name + " --> " + e.what());
  }
}

}  // namespace employeesync
