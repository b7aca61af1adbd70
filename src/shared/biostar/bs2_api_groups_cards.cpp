// TDM_BS2API: user groups and cards.
#include <stdexcept>

#include "shared/biostar/bs2_api.h"
#include "shared/biostar/bs2_body.h"
#include "shared/biostar/bs2_values.h"

namespace {

using Json = jsonpath::Json;
// Serves as both the page size and the step of the offset in getCard; the two must stay equal, or
// cards would be skipped or read twice.
constexpr int32_t kCardPage = 200;

// The elements of collection.rows, each appended to `list` first and then loaded.
template <typename T>
void appendRows(const Json& answer, std::string_view collection, std::vector<T>& list) {
  const Json* rows = bs2::member(answer, std::string(collection) + ".rows");
  // An answer without a rows array, such as a refusal, adds nothing and raises no error here.
  if (rows == nullptr || !rows->is_array()) return;
  for (const auto& row : *rows) {
    list.emplace_back();
    list.back().Load(row);
  }
}

// Walks one card row in member order; false as soon as its "card_id" differs from card_id.
bool readCardRow(const Json& row, const std::string& card_id, TCard& card) {
  if (!row.is_object()) return false;
  bool found = false;
  for (const auto& [name, value] : row.items()) {
    if (name == "card_id") {
      // Members standing before "card_id" have already been written to card by now, so its
      // contents count only when the result is true.
      if (jsonpath::text(value) != card_id) return false;
      found = true;
      card.setCardId(jsonpath::text(value));
    } else if (name == "id") {
      card.setId(jsonpath::text(value));
    } else if (name == "display_card_id") {
      card.setDisplayCardId(jsonpath::text(value));
    } else if (name == "status") {
      card.setStatus(bs2::intOf(value));
    } else if (name == "is_blocked") {
      card.setIsBlocked(bs2::boolOf(value));
    } else if (name == "is_assigned") {
      card.setIsAssigned(bs2::boolOf(value));
    } else if (name == "mobile_card") {
      card.setMobileCard(bs2::boolOf(value));
    } else if (name == "user_id" && value.is_object()) {
      // The owner is a nested object with its own "user_id" and "name". When the outer member is
      // null or plain text, the branch is skipped and the card's user fields stay as they were.
      if (const auto* id = bs2::member(value, "user_id")) card.setUserId(jsonpath::text(*id));
      if (const auto* user_name = bs2::member(value, "name")) card.setUserName(jsonpath::text(*user_name));
    }
  }
  // A row without any "card_id" ends here as false, although its other members were copied.
  return found;
}

}  // namespace

// ---- User groups

TDM_BS2API::Json TDM_BS2API::getUserGroups(TResponse& response, TUserGroups& userGroups) {
  // The empty object still counts as a body, so request() sends it with the JSON content type; an
  // empty string would send neither.
  Json answer = request("POST", "v2/user_groups/search", "{}");
  appendRows(answer, "UserGroupCollection", userGroups.userGroup);
  ParseResponse(response, answer);
  userGroups.message = response.message;
  userGroups.status_code = response.code;
  return answer;
}

TDM_BS2API::Json TDM_BS2API::BS2_getUserGroups(TResponse& response, T2UserGroups& userGroups) {
  // Uses a different path and method from getUserGroups, but the rows sit under the same
  // collection name, so appendRows serves both element types.
  Json answer = request("GET", "user_groups");
  appendRows(answer, "UserGroupCollection", userGroups.userGroup);
  ParseResponse(response, answer);
  userGroups.message = response.message;
  userGroups.status_code = response.code;
  return answer;
}

TDM_BS2API::Json TDM_BS2API::addUserGroups(TResponse& response, const std::string& t_name,
                                           const std::string& t_parent_id) {
  // The parent id stands in the body as a bare number, without quotes, and therefore goes through
  // wholeNumber; the name is quoted and needs escaping instead.
  const std::string body =
      "{\"UserGroup\": {\"parent_id\":{\"id\":" + bs2::wholeNumber(t_parent_id, "parent group id") + "}" +
      ",\"name\":\"" + bs2::esc(t_name) + "\"" + "}" + "}";
  Json answer = request("POST", "user_groups", body);
  ParseResponse(response, answer);
  return answer;
}

// ---- Cards

TDM_BS2API::Json TDM_BS2API::getCards(TResponse& response, int32_t& total, int32_t offset, int32_t limit) {
  Json answer =
      request("GET", "cards", "", {{"offset", std::to_string(offset)}, {"limit", std::to_string(limit)}});
  // Reset first, so that an answer without a total reports 0, which also makes getCard stop after
  // that page.
  total = 0;
  if (const auto* t = bs2::member(answer, "CardCollection.total")) total = bs2::intOf(*t);
  ParseResponse(response, answer);
  return answer;
}

// Pages through the cards until one matches, with three outcomes: the matching row with
// response.ok true, nullopt with it false when the pages run out, or an empty object with it false
// when a page was refused. Code and message come from the last page read, so a card that was not
// found can still show code "0".
std::optional<TDM_BS2API::Json> TDM_BS2API::getCard(TResponse& response, TCard& card,
                                                    const std::string& card_id) {
  int32_t offset = 0;
  while (true) {
    int32_t total = 0;
    // Sets response.ok anew for this page, which undoes the false left by the page before.
    Json answer = getCards(response, total, offset, kCardPage);
    if (!response.ok) return Json::object();
    response.ok = false;  // from here on: the card was found
    const Json* rows = bs2::member(answer, "CardCollection.rows");
    if (rows != nullptr && rows->is_array()) {
      for (const auto& row : *rows) {
        if (readCardRow(row, card_id, card)) {
          response.ok = true;
          // The row is copied into the result, since answer ends with this pass of the loop.
          return row;
        }
      }
    }
    offset += kCardPage;
    // With a total of 450 the pages start at 0, 200 and 400, and 600 ends the search. A total of
    // exactly 200 ends after one page, without asking for an empty second one.
    if (offset >= total) return std::nullopt;
  }
}

TDM_BS2API::Json TDM_BS2API::postCard(TResponse& response, uint8_t card_type_id, uint8_t card_type_kind,
                                      const std::string& card_number, const std::string& wiegand_format_id) {
  const std::string number = bs2::esc(card_number);
  // std::to_string turns the uint8_t values into digits; appended directly they would be taken as
  // characters. The same escaped number fills both card_id and display_card_id.
  const std::string body = "{\"CardCollection\": {\"rows\": [{\"card_type\": {\"id\":\"" +
                           std::to_string(card_type_id) + "\",\"type\":\"" + std::to_string(card_type_kind) +
                           "\"}," + "\"card_id\":\"" + number + "\"," + "\"display_card_id\":\"" + number +
                           "\"," + "\"idDel\":false," + "\"wiegand_format_id\": {\"id\":\"" +
                           bs2::esc(wiegand_format_id) + "\"}" + "}]}" + "}";
  Json answer = request("POST", "cards", body);
  ParseResponse(response, answer);
  return answer;
}

std::string TDM_BS2API::postCard(TResponse& response, std::string& new_card_id, uint8_t card_type_id,
                                 uint8_t card_type_kind, const std::string& card_number,
                                 const std::string& wiegand_format_id) {
  // Cleared before the request, so that an exception from it cannot leave the id of an earlier
  // card with the caller.
  new_card_id.clear();
  const Json answer = postCard(response, card_type_id, card_type_kind, card_number, wiegand_format_id);
  std::string text = jsonpath::dump(answer);
  new_card_id = newCardId(response, answer);
  return text;
}

std::string TDM_BS2API::postNewCard(TResponse& response, uint8_t card_type_id, uint8_t card_type_kind,
                                    const std::string& card_number, const std::string& wiegand_format_id) {
  // postCard runs before the body of newCardId, and response is passed by reference, so newCardId
  // sees the status of this very request.
  return newCardId(response,
                   postCard(response, card_type_id, card_type_kind, card_number, wiegand_format_id));
}

// The id of the first card of a card answer; "" with response.ok cleared when the answer holds none.
std::string TDM_BS2API::newCardId(TResponse& response, const Json& answer) {
  if (!response.ok) return "";
  if (bs2::member(answer, "CardCollection") == nullptr ||
      jsonpath::toInt(jsonpath::getText(answer, "CardCollection.total")) <= 0) {
    // An accepted answer without a card becomes a failure here, while code and message keep the
    // server's values; callers must test ok, not code.
    response.ok = false;
    return "";
  }
  const Json* rows = bs2::member(answer, "CardCollection.rows");
  if (rows == nullptr || !rows->is_array() || rows->empty()) {
    // A positive total without a first row contradicts itself and raises an error: total 0 gives
    // "", but total 1 with empty rows throws.
    throw std::runtime_error("CardCollection.rows: list index 0 out of bounds");
  }
  // Takes "id", which is a separate member from the "card_id" that carried the card number in the
  // request.
  return jsonpath::getText((*rows)[0], "id");
}
