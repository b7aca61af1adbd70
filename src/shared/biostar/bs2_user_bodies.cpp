/*
 * Builds the JSON texts of user updates by joining fixed pieces with values from a user's record.
 * To move credentials, credentialMembers copies them from the source record and credentialMoveBody
 * wraps them, while credentialClearBody holds the text that empties a user. To change a card list,
 * nonCsnCards picks the cards to keep, cardsMember puts the new one before them and userCardsBody
 * wraps the result.
 */
#include "shared/biostar/bs2_user_bodies.h"

#include <exception>

#include "platform/json_path.h"
#include "shared/biostar/bs2_body.h"
#include "shared/biostar/bs2_user.h"

namespace bs2 {
namespace {

// The member, or nullptr when it is absent or null.
const jsonpath::Json* present(const jsonpath::Json& user, const char* name) {
  // Null counts as absent so that callers write their empty default instead of a literal null.
  const auto* value = jsonpath::find(user, name);
  return value == nullptr || value->is_null() ? nullptr : value;
}

// A missing or unreadable flag counts as false, so it leaves the pin out instead of failing the
// body.
bool readsTrue(const jsonpath::Json* value) {
  if (value == nullptr) return false;
  try {
    return jsonpath::toBool(jsonpath::text(*value));
  } catch (const std::exception&) {
    return false;
  }
}

std::string cardObject(const std::string& id) {
  return "{\"id\":\"" + esc(id) + "\"}";
}

}  // namespace

std::string credentialMembers(const std::string& user_json) {
  const jsonpath::Json user = jsonpath::parse(user_json);
  const auto* fingerprints = present(user, "fingerprint_templates");
  const auto* cards = present(user, "cards");
  const auto* credentials = present(user, "credentials");
  const auto* pin = present(user, "pin");
  std::string text = "\"fingerprint_templates\":" + (fingerprints ? jsonpath::dump(*fingerprints) : "[]");
  text += ",\"cards\":" + (cards ? jsonpath::dump(*cards) : "[]");
  text += ",\"credentials\":" +
          (credentials ? jsonpath::dump(*credentials) : std::string("{\"faces\": [],\"visualFaces\":[]}"));
  // The flag goes out as "true" only together with a pin value.
  if (readsTrue(present(user, "pin_exists")) && pin != nullptr) {
    text += ",\"pin_exists\":\"true\",\"pin\":" + jsonpath::dump(*pin);
  } else {
    text += ",\"pin_exists\":\"false\"";
  }
  return text;
}

std::string credentialMoveBody(const std::string& user_json) {
  return "{\"User\":{" + credentialMembers(user_json) + "}}";
}

const std::string& credentialClearBody() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string body =
      "{\"User\":{\"fingerprint_templates\":[],\"cards\":[],\"credentials\": {\"faces\": "
      "[],\"visualFaces\":[]},"
      "\"pin\":\"\"}}";
  return body;
}

std::string nonCsnCards(const TUser& user) {
  std::string kept;
  for (const auto& card : user.Cards) {
    // Cards 7 (CSN), 8 and 9 (both WIEGAND) give {"id":"8"},{"id":"9"}.
    if (card.TypeId() == TCard_Id::CardId_CSN) continue;
    if (!kept.empty()) kept += ",";
    kept += cardObject(card.Id());
  }
  return kept;
}

std::string cardsMember(const std::string& new_card_id, const std::string& kept_cards) {
  // With no new card and none kept this gives "cards":[], an empty list.
  if (new_card_id.empty()) return "\"cards\":[" + kept_cards + "]";
  return "\"cards\":[" + cardObject(new_card_id) + (kept_cards.empty() ? "" : "," + kept_cards) + "]";
}

std::string userCardsBody(const std::string& cards_member) {
  return "{\"User\": {" + cards_member + "}}";
}

}  // namespace bs2
