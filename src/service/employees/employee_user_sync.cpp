#include "service/employees/employee_user_sync.h"

#include <exception>
#include <string_view>

#include "platform/json_path.h"
#include "service/core/app_service.h"
#include "service/core/service_log.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"

namespace employeesync {

namespace {

constexpr uint8_t kCsnCardTypeId = 0;
constexpr uint8_t kCsnCardTypeKind = 1;

isotime::TimePoint oleWall(double ole) {
  return isotime::fromOleDate(ole);
}

std::string cantAssign(const std::string& user_id, const std::string& csn) {
  return " ->  User Id.:" + user_id + " -> Can't assign card: \"" + csn +
         "\" is assigned or blocked on another User Id.";
}

std::string cardRef(const std::string& id) {
  return "{\"id\":\"" + jsonpath::jsonEscape(id) + "\"}";
}

// Why BioStar 2 turned a request down, for the log.
std::string refusal(const TResponse& response) {
  return "refused by BioStar 2 (code " + response.code + "): " + response.message;
}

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

void UserSync::log(const std::string& line) const {
  TAppService::GuardarLog(line);
}

void UserSync::Apply(WantedUser& W) {
  if (run_.mode == TerminatedMode::Delete && W.user.Disabled() == "true") {
    Delete(W);
    return;
  }
  TUser C;
  TResponse response;
  api_.getUser(response, C, W.user.UserId());
  if (response.ok) {
    ++counted_;
    Update(C, W);
  } else if (run_.add_users && W.user.Disabled() == "false") {
    ++counted_;
    Create(W);
  }
}

void UserSync::Delete(const WantedUser& W) {
  TResponse response;
  api_.delUser(response, W.user.UserId());
  if (run_.debug) {
    log("DEL: " + W.user.UserId() + " / " + W.user.Name() +
        " (terminated_on: " + plainDateTime(oleWall(W.user.ExpiryDatetime())) + ")");
  }
}

void UserSync::Update(TUser& C, const WantedUser& W) {
  const TUser& w = W.user;
  const bool name = run_.update_name && C.Name() != w.Name();
  const bool email = run_.update_email && C.Email() != w.Email();
  const bool phone = run_.update_phone && C.PhoneNumber() != w.PhoneNumber();
  const bool title = account_.titlesManaged() && C.UserTitle() != w.UserTitle();
  const bool disabled = C.Disabled() != w.Disabled() && run_.mode != TerminatedMode::Leave;

  if (name || email || phone || title || disabled) {
    if (name) log(changeLine("Name", C.Name(), w.Name()));
    if (email) log(changeLine("Email", C.Email(), w.Email()));
    if (phone) log(changeLine("Phone", C.PhoneNumber(), w.PhoneNumber()));
    if (title) log(changeLine("UserTitle", C.UserTitle(), w.UserTitle()));
    if (disabled) log(changeLine("Disabled", C.Disabled(), w.Disabled()));

    C.setName(w.Name());
    C.setEmail(w.Email());
    C.setPhoneNumber(w.PhoneNumber());
    C.UserGroup.setId(w.UserGroup.Id());
    C.setUserTitle(w.UserTitle());
    C.setDepartment(w.Department());
    C.setDisabled(w.Disabled());

    TResponse response;
    api_.putUser(response, C, name, email, phone, false, disabled, false, false, title, false);
    if (response.ok) {
      log("MOD: " + w.UserId() + " / " + w.Name() + " / " + w.Email() + " / " + w.PhoneNumber() + " / " +
          w.UserGroup.Id() + " / " + w.UserTitle() + " / " + w.Department());
    } else {
      log("ERR: MOD: " + w.UserId() + " --> " + refusal(response));
    }
  }

  if (account_.cardsManaged() && !W.csn.empty()) CardStep(C, W.csn);
}

std::string UserSync::NewCsnCard(const std::string& csn) {
  TResponse response;
  std::string new_card_id;
  api_.postCard(response, new_card_id, kCsnCardTypeId, kCsnCardTypeKind, csn, "");
  return new_card_id;
}

void UserSync::CardStep(const TUser& C, const std::string& csn) {
  std::string others;
  if (C.CardCount() != 0) {
    for (const TCard& card : C.Cards) {
      if (card.CardId() == csn) return;  // the user already has the card
    }
    for (const TCard& card : C.Cards) {
      if (card.TypeId() == TCard_Id::CardId_CSN) continue;
      if (!others.empty()) others += ",";
      others += cardRef(card.Id());
    }
  }

  const std::string new_card_id = NewCsnCard(csn);
  std::string card_list;
  if (new_card_id.empty()) {
    card_list = "\"cards\":[" + others + "]";
    log(cantAssign(C.UserId(), csn));
  } else if (others.empty()) {
    card_list = "\"cards\":[" + cardRef(new_card_id) + "]";
  } else {
    card_list = "\"cards\":[" + cardRef(new_card_id) + "," + others + "]";
  }

  TResponse response;
  api_.putUser(response, C.UserId(), "{\"User\": {" + card_list + "}}");
  if (response.ok) {
    log("MOD (CARD): User.Id=" + C.UserId() + " -> New UNIQUE CSN Card: " + csn + "  body = " + card_list);
  } else {
    log("ERR: MOD (CARD): User.Id=" + C.UserId() + " --> " + refusal(response));
  }
}

void UserSync::Create(WantedUser& W) {
  TUser& w = W.user;
  if (account_.cardsManaged() && !W.csn.empty()) {
    const std::string new_card_id = NewCsnCard(W.csn);
    if (!new_card_id.empty()) {
      TCard card;
      card.setId(new_card_id);
      w.Cards.push_back(card);
    } else {
      log(cantAssign(w.UserId(), W.csn));
    }
  }

  TResponse response;
  api_.addUser(response, w, true);
  if (run_.debug) log("NEW: " + response.endpoint);
  if (!response.ok) {
    log("ERR: NEW: " + w.UserId() + " / " + w.Name() + " --> " + refusal(response));
    return;
  }

  MultiAccount(w);

  log("NEW: " + w.UserId() + " / " + w.Name() + " / " + regionalDateTime(oleWall(w.StartDatetime())) + " / " +
      regionalDateTime(oleWall(w.ExpiryDatetime())) + " / " + w.Email() + " / " + w.PhoneNumber() + " / " +
      w.UserTitle());
}

void UserSync::MultiAccount(const TUser& w) {
  try {
    if (!reg_.ReadBool(settings::CB_enable_multi_account) || account_.name.empty()) return;
    const int field_id = reg_.ReadInteger(settings::CB_enable_multi_account_id);
    const std::string body = "{\"User\":{\"user_custom_fields\":[{\"item\": \"" +
                             jsonpath::jsonEscape(account_.name) + "\",\"custom_field\": {\"id\": \"" +
                             std::to_string(field_id) + "\"}}]}}";
    TResponse response;
    api_.putUser(response, w.UserId(), body);
    if (!response.ok) {
      log("ERR: PUT user_custom_fiels:account.account_name=" + account_.name + " --> " + refusal(response));
    }
  } catch (const std::exception& e) {
    log("ERR: PUT user_custom_fiels:account.account_name=" + account_.name + " --> " + e.what());
  }
}

}  // namespace employeesync
